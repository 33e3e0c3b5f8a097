// One HTTP exchange as libcurl carries it: the easy handle set up from the exchange and its
// limits, the answer that libcurl's callbacks gather, and the outcome the transfer ends with.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "network/src/http_client.hpp"

namespace zanbrel::network::detail {

struct Transfer {
  Transfer(HttpExchange e, const HttpLimits& l, HttpClient::Done d, const HttpClient* o)
      : exchange(std::move(e)), limits(l), done(std::move(d)), owner(o) {}
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  HttpExchange exchange;
  HttpLimits limits;
  HttpClient::Done done;
  const HttpClient* owner;  // the client that started it, which fails it when it goes
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  size_t upload_offset = 0;
  bool too_large = false;
  // What the transfer was doing when an allocation failed in a callback, which failed it.
  const char* out_of_memory_while = nullptr;
  HttpResponse response;
  char error[CURL_ERROR_SIZE] = {};
};

// libcurl's global set-up, done once before any other call into it.
void ensure_curl_initialised();

// Makes the transfer's easy handle and sets it up; the client's text when libcurl refuses.
std::expected<void, std::string> set_up(Transfer& t);

// What the finished transfer yields for libcurl's result code; the answer is moved out.
HttpOutcome outcome_of(Transfer& t, CURLcode code);

// The failure of a transfer that never ran: the client could not start it, or it was shut down.
HttpOutcome client_failure(std::string text);

}  // namespace zanbrel::network::detail
