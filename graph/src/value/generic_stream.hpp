// GenericStream: the payload of the stream variants, a lazily evaluated sequence of items
// (each a value or an error) that any number of holders may share but only a sole holder may
// consume.
//
// Threading contract: copies and releases of a stream may happen on any thread (the count is
// atomic). `take_if_sole` is one compare-and-exchange of the count from one to zero, so of two
// holders racing to consume a stream at most one succeeds. A taken source is asked by its one
// owner only, from whichever pool thread runs the owning task.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/hasher.hpp"
#include "kit/src/id.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

class Type;

// One item of a stream: a value, or an error that travels as an item.
using StreamItem = Result<Type>;

// An asynchronous item source. Awaiting `next` yields the next item, or nothing at the end; a
// source that cannot answer yet suspends the asking task until it can. Nothing is computed
// before it is asked.
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  virtual Task<std::optional<StreamItem>> next() = 0;
};

// The step of a then-map source: exactly one item out per item in.
using StreamThenStep = std::function<Task<StreamItem>(StreamItem)>;
// The step of a filter-map source: one item out, or nothing to drop the item.
using StreamFilterStep = std::function<Task<std::optional<StreamItem>>(StreamItem)>;

class GenericStream {
 public:
  // Wraps a source as a stream holding the only reference.
  static GenericStream make(std::unique_ptr<StreamSource> source);
  // Exactly `item`, then the end.
  static GenericStream one_item(StreamItem item);
  // Each value in order, then the end.
  static GenericStream from_vector(std::vector<Type> items);
  // Per upstream item, in order, the step's item or nothing; ends with the upstream.
  static GenericStream filter_map(std::unique_ptr<StreamSource> upstream, StreamFilterStep step);
  // Per upstream item, in order, the step's item; ends with the upstream.
  static GenericStream then_map(std::unique_ptr<StreamSource> upstream, StreamThenStep step);

  GenericStream(const GenericStream& other) noexcept;
  GenericStream(GenericStream&& other) noexcept;
  GenericStream& operator=(GenericStream other) noexcept;
  ~GenericStream();

  // Takes the source out when `stream` is its only handle; otherwise releases that handle and
  // fails with StreamHadMultipleDependencies, leaving the stream to its other holders.
  static Result<std::unique_ptr<StreamSource>> take_if_sole(GenericStream stream);

  // The identity taken when the stream was made: copies share it, and no later stream reuses
  // it, even one that comes to live at the same address.
  UniqueId id() const;
  void hash(Hasher& h) const { id().hash(h); }
  // Handles that share this stream, this one included.
  size_t use_count() const;

 private:
  struct Record {
    std::atomic<size_t> refs{1};
    std::unique_ptr<StreamSource> source;
    UniqueId id;
  };
  explicit GenericStream(Record* record) : record_(record) {}
  void release() noexcept;

  Record* record_;
};

}  // namespace zanbrel
