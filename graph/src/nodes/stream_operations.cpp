// Stream sources made from lists and single values, and the first and collecting consumers.
#include "graph/src/nodes/stream_operations.hpp"

#include <utility>
#include <vector>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

namespace {

// Hands out a list's items in order, one copy at a time, so that a long list is never copied
// whole into the stream.
class ListSource final : public StreamSource {
 public:
  explicit ListSource(GenericList items) : items_(std::move(items)) {}
  Task<std::optional<StreamItem>> next() override {
    if (position_ >= items_.size()) co_return std::nullopt;
    co_return std::optional<StreamItem>(items_[position_++]);
  }

 private:
  GenericList items_;
  size_t position_ = 0;
};

}  // namespace

Result<std::unique_ptr<StreamSource>> take_stream_over(Type value) {
  GenericStream stream = ZB_TRY(Type::as_generic_stream(std::move(value)));
  return GenericStream::take_if_sole(std::move(stream));
}

Result<Type> list_to_stream(const Type& list) {
  // The family is asked first, so a value without a stream kind reports that rather than the
  // list check.
  TypeDefinition stream_kind = ZB_TRY(list.type_definition().stream());
  GenericList items = ZB_TRY(list.as_generic_list());
  return Type::stream(std::move(stream_kind),
                      GenericStream::make(std::make_unique<ListSource>(std::move(items))));
}

Result<Type> object_to_stream(const Type& object) {
  return Type::stream(object.type_definition(), GenericStream::one_item(object));
}

Task<Result<Type>> stream_first(Type stream) {
  auto taken = take_stream_over(std::move(stream));
  std::unique_ptr<StreamSource> source = ZB_CO_TRY(std::move(taken));
  auto first = co_await source->next();
  std::optional<StreamItem> item = ZB_CO_TRY(std::move(first));
  if (!item) co_return fail(errors::StreamEmpty{});
  co_return std::move(*item);
}

Task<Result<Type>> stream_collect(Type stream) {
  TypeDefinition stream_kind = stream.type_definition();
  auto taken = take_stream_over(std::move(stream));
  std::unique_ptr<StreamSource> source = ZB_CO_TRY(std::move(taken));
  GenericList::Builder values;
  while (true) {
    auto next = co_await source->next();
    std::optional<StreamItem> item = ZB_CO_TRY(std::move(next));
    if (!item) break;
    Type value = ZB_CO_TRY(std::move(*item));
    values.push_back(std::move(value));
  }
  source.reset();
  co_return Type::list(std::move(stream_kind), std::move(values).finish());
}

}  // namespace zanbrel
