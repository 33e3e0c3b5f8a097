/*
 * Keeps a process-wide, mutex-guarded list of abandoned thread ids that owners can consult before
 * joining; a thread that finds itself listed stops in park_abandoned_thread.
 */
#include "kit/src/runtime/abandoned_threads.hpp"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace zanbrel {

namespace {

struct Abandoned {
  std::mutex mutex;
  std::vector<std::thread::id> threads;
};

// Never destroyed: the process's last destructors may still ask.
Abandoned& abandoned() {
  // The heap object is never deleted, so it outlives static destructors.
  static Abandoned* const list = new Abandoned;
  return *list;
}

}  // namespace

void abandon_thread(std::thread::id thread) {
  Abandoned& list = abandoned();
  std::lock_guard lock(list.mutex);
  // A repeated id is not added again, so each thread is listed once.
  if (std::ranges::find(list.threads, thread) == list.threads.end()) list.threads.push_back(thread);
}

bool is_abandoned(std::thread::id thread) {
  Abandoned& list = abandoned();
  std::lock_guard lock(list.mutex);
  return std::ranges::find(list.threads, thread) != list.threads.end();
}

void park_abandoned_thread() {
  // pause returns after each handled signal; the loop puts the thread back to sleep.
  for (;;) ::pause();
}

}  // namespace zanbrel
