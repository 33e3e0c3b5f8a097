// Stream handles, take-over, and the four kinds of item source.
#include "graph/src/value/generic_stream.hpp"

#include <utility>

#include "graph/src/value/type.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

namespace {

// Gives its item on the first call and nothing on every call after.
class OneItemSource final : public StreamSource {
 public:
  explicit OneItemSource(StreamItem item) : item_(std::move(item)) {}
  Task<std::optional<StreamItem>> next() override {
    std::optional<StreamItem> out = std::move(item_);
    // Moving out of the optional leaves it engaged, holding a moved-from item; the reset is what
    // makes later calls return nothing.
    item_.reset();
    co_return out;
  }

 private:
  std::optional<StreamItem> item_;
};

class VectorSource final : public StreamSource {
 public:
  explicit VectorSource(std::vector<Type> items) : items_(std::move(items)) {}
  Task<std::optional<StreamItem>> next() override {
    // Each item is moved out exactly once, in order; once the position passes the end, every call
    // returns nothing.
    if (position_ >= items_.size()) co_return std::nullopt;
    co_return std::optional<StreamItem>(std::move(items_[position_++]));
  }

 private:
  std::vector<Type> items_;
  size_t position_ = 0;
};

// Asks the upstream for one item: the item, nothing at the end, or, when the asking machinery
// itself failed, that failure as an item.
#define ZB_ASK_UPSTREAM(upstream, item)                                                    \
  auto item##_asked = co_await (upstream).next();                                          \
  if (!item##_asked)                                                                       \
    co_return std::optional<StreamItem>(std::unexpected(std::move(item##_asked).error())); \
  if (!*item##_asked) co_return std::nullopt;                                              \
  StreamItem item = std::move(**item##_asked)

class ThenMapSource final : public StreamSource {
 public:
  ThenMapSource(std::unique_ptr<StreamSource> upstream, StreamThenStep step)
      : upstream_(std::move(upstream)), step_(std::move(step)) {}
  Task<std::optional<StreamItem>> next() override {
    ZB_ASK_UPSTREAM(*upstream_, item);
    // An upstream failure or end has already returned through the macro; whatever the step gives,
    // an error included, goes out as the item.
    StreamItem mapped = co_await step_(std::move(item));
    co_return std::optional<StreamItem>(std::move(mapped));
  }

 private:
  std::unique_ptr<StreamSource> upstream_;
  StreamThenStep step_;
};

class FilterMapSource final : public StreamSource {
 public:
  FilterMapSource(std::unique_ptr<StreamSource> upstream, StreamFilterStep step)
      : upstream_(std::move(upstream)), step_(std::move(step)) {}
  Task<std::optional<StreamItem>> next() override {
    // Keeps asking upstream until the step keeps an item. An empty result drops that item and
    // loops; a failed step ends this call with its error as the item.
    while (true) {
      ZB_ASK_UPSTREAM(*upstream_, item);
      auto kept = co_await step_(std::move(item));
      if (!kept) co_return std::optional<StreamItem>(std::unexpected(std::move(kept).error()));
      if (*kept) co_return std::move(*kept);
    }
  }

 private:
  std::unique_ptr<StreamSource> upstream_;
  StreamFilterStep step_;
};

}  // namespace

// Each stream made here gets a fresh id, and every copy of the handle shares that record and so
// that id.
GenericStream GenericStream::make(std::unique_ptr<StreamSource> source) {
  auto* record = new Record;
  record->source = std::move(source);
  record->id = UniqueId::create();
  return GenericStream(record);
}

GenericStream GenericStream::one_item(StreamItem item) {
  return make(std::make_unique<OneItemSource>(std::move(item)));
}

GenericStream GenericStream::from_vector(std::vector<Type> items) {
  return make(std::make_unique<VectorSource>(std::move(items)));
}

GenericStream GenericStream::filter_map(std::unique_ptr<StreamSource> upstream,
                                        StreamFilterStep step) {
  return make(std::make_unique<FilterMapSource>(std::move(upstream), std::move(step)));
}

GenericStream GenericStream::then_map(std::unique_ptr<StreamSource> upstream, StreamThenStep step) {
  return make(std::make_unique<ThenMapSource>(std::move(upstream), std::move(step)));
}

// Copies share one record. A relaxed increment suffices because the copier already holds a live
// reference.
GenericStream::GenericStream(const GenericStream& other) noexcept : record_(other.record_) {
  if (record_) record_->refs.fetch_add(1, std::memory_order_relaxed);
}

GenericStream::GenericStream(GenericStream&& other) noexcept
    : record_(std::exchange(other.record_, nullptr)) {}

// Taking the argument by value lets one swap serve both copy and move assignment; the old record
// is released when `other` is destroyed.
GenericStream& GenericStream::operator=(GenericStream other) noexcept {
  std::swap(record_, other.record_);
  return *this;
}

GenericStream::~GenericStream() { release(); }

void GenericStream::release() noexcept {
  Record* record = std::exchange(record_, nullptr);
  // The acquire-release decrement makes every other holder's earlier use visible before the last
  // holder deletes the record and its source.
  if (record && record->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete record;
}

// Hands out the source only when this handle holds the single reference. The compare-exchange from
// 1 to 0 fails if any copy exists; this handle's reference is then dropped and
// StreamHadMultipleDependencies is returned.
Result<std::unique_ptr<StreamSource>> GenericStream::take_if_sole(GenericStream stream) {
  Record* record = stream.record_;
  size_t sole = 1;
  if (record && record->refs.compare_exchange_strong(sole, 0, std::memory_order_acq_rel)) {
    stream.record_ = nullptr;
    std::unique_ptr<StreamSource> source = std::move(record->source);
    delete record;
    return source;
  }
  stream.release();
  return fail(errors::StreamHadMultipleDependencies{});
}

// A null handle, such as a moved-from one, answers a default id here and a use count of zero
// below.
UniqueId GenericStream::id() const { return record_ ? record_->id : UniqueId{}; }

size_t GenericStream::use_count() const {
  return record_ ? record_->refs.load(std::memory_order_acquire) : 0;
}

}  // namespace zanbrel
