// Making lists, choosing their storage, reading and appending items, and their typed views.
#include "graph/src/value/generic_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <utility>
#include <vector>

#include "graph/src/value/type.hpp"
#include "graph/src/value/typed_generic_list.hpp"
#include "kit/src/hasher.hpp"
#include "kit/src/saturating.hpp"

namespace zanbrel {

namespace {

using generic_list_detail::Items;
using generic_list_detail::Kept;
using generic_list_detail::KeptNotes;
using generic_list_detail::Packed;
using generic_list_detail::PackedCharacters;

// A character code whose lowest byte is this stands for a long character; Character::packed()
// never gives one.
constexpr uint64_t kLongTag = 0xFF;

// The variant of every item of storage S, or nothing when S keeps values.
template <class S>
constexpr std::optional<TypeKind> kind_of = std::nullopt;
template <TypeKind K, class P>
constexpr std::optional<TypeKind> kind_of<Packed<K, P>> = K;
template <>
constexpr std::optional<TypeKind> kind_of<PackedCharacters> = TypeKind::Character;

size_t count(const Kept& s) { return s.items.size(); }
template <TypeKind K, class P>
size_t count(const Packed<K, P>& s) {
  return s.items.size();
}
size_t count(const PackedCharacters& s) { return s.codes.size(); }

Type item_at(const Kept& s, size_t i) { return s.items[i]; }
template <TypeKind K, class P>
Type item_at(const Packed<K, P>& s, size_t i) {
  return Type::make<K>(s.items[i]);
}
Type item_at(const PackedCharacters& s, size_t i) {
  const uint64_t code = s.codes[i];
  if ((code & 0xFF) == kLongTag) return Type::make<TypeKind::Character>((*s.long_texts)[code >> 8]);
  return Type::make<TypeKind::Character>(Character::unpack(code));
}

// The bytes of a digest step whose item has one of the small fixed-size variants, written out
// as Hasher writes them: little-endian, the variant index as 8 bytes, then the payload as
// Type::hash feeds it.
class StepBytes {
 public:
  StepBytes(u128 digest, TypeKind kind) {
    u64(low_half(digest));
    u64(high_half(digest));
    u64(type_kind_index(kind));
  }
  void u32(uint32_t v) { le(v, 4); }
  void u64(uint64_t v) { le(v, 8); }
  void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
  std::span<const uint8_t> bytes() const { return {bytes_.data(), size_}; }

 private:
  void le(uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes_[size_++] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::array<uint8_t, 48> bytes_{};
  size_t size_ = 0;
};

// A step over an Int, Float, Point2f or Point2i through XXH3's one-shot form, several times
// cheaper than a streaming state, which matters for lists of millions of numbers; nothing for
// other variants.
std::optional<u128> small_digest_step(u128 digest, const Type& item) {
  StepBytes step(digest, item.kind());
  if (const int32_t* v = item.get_if<TypeKind::Int>()) {
    step.u32(static_cast<uint32_t>(*v));
  } else if (const float* f = item.get_if<TypeKind::Float>()) {
    step.f32(*f);
  } else if (const Point2f* p = item.get_if<TypeKind::Point2f>()) {
    step.f32(p->x);
    step.f32(p->y);
  } else if (const Point2i* q = item.get_if<TypeKind::Point2i>()) {
    step.u64(2);
    step.u32(static_cast<uint32_t>(q->x));
    step.u32(static_cast<uint32_t>(q->y));
  } else {
    return std::nullopt;
  }
  return xxh3_128(step.bytes());
}

// The content digest of a list with `item` after the items that gave `digest`: XXH3-128 of the
// digest so far and the item's complete hash bytes. One hashing state per thread serves every
// step, so an append makes none; hashing an item never takes a step itself.
u128 digest_step(u128 digest, const Type& item) {
  if (std::optional<u128> small = small_digest_step(digest, item)) return *small;
  thread_local Hasher scratch;
  scratch.reset();
  scratch.write_u128(digest);
  item.hash(scratch);
  return scratch.digest128();
}

// What a kept value adds to the bytes of a list that has counted the shared objects `counted`:
// itself with what it holds, which a list or dictionary keeps counted, so no item is ever walked
// again; less the shared object it holds when the list has counted that already. A shared object
// met for the first time is to be remembered, while there is room.
struct KeptItem {
  uint64_t bytes = 0;
  std::optional<UniqueId> remember;
};
KeptItem take_in(const Type& item, std::span<const UniqueId> counted) {
  const uint64_t bytes = saturating_add(sizeof(Type), item.held_bytes());
  const SharedHeld shared = item.shared_held();
  if (shared.bytes == 0) return {bytes, std::nullopt};
  if (std::ranges::find(counted, shared.id) != counted.end())
    return {bytes - std::min(bytes, shared.bytes), std::nullopt};
  if (counted.size() >= Kept::kMaxCountedShared) return {bytes, std::nullopt};
  return {bytes, shared.id};
}
std::span<const UniqueId> counted_of(const Kept& s) {
  if (!s.notes) return {};
  return s.notes->counted;
}
bool holds_stream_of(const Kept& s) { return s.notes && s.notes->holds_stream; }

// What one packed item adds to the bytes of storage S, taken when it goes in: its payload (with
// a text's characters, and a long character's own copy).
template <class S>
struct Storage {};
template <TypeKind K, class P>
uint64_t item_bytes(Storage<Packed<K, P>>, const Type&) {
  return sizeof(P);
}
uint64_t item_bytes(Storage<Packed<TypeKind::String, std::string>>, const Type& item) {
  return sizeof(std::string) + item.get_if<TypeKind::String>()->size();
}
// A long character keeps its own copy, with its text out of line.
uint64_t item_bytes(Storage<PackedCharacters>, const Type& item) {
  const Character& c = *item.get_if<TypeKind::Character>();
  if (c.packed()) return sizeof(uint64_t);
  return sizeof(uint64_t) + sizeof(Character) + c.text().size();
}

// Appends to a stored list and tells the bytes the item adds; nothing when the item does not fit
// the storage.
std::optional<uint64_t> push_onto(Kept& s, const Type& item) {
  const KeptItem in = take_in(item, counted_of(s));
  s.items = s.items.push_back(item);
  const bool holds_stream = holds_stream_of(s) || item.holds_stream();
  if (in.remember || holds_stream != holds_stream_of(s)) {
    const std::span<const UniqueId> before = counted_of(s);
    KeptNotes notes{std::vector<UniqueId>(before.begin(), before.end()), holds_stream};
    if (in.remember) notes.counted.push_back(*in.remember);
    s.notes = std::make_shared<const KeptNotes>(std::move(notes));
  }
  return in.bytes;
}
template <TypeKind K, class P>
std::optional<uint64_t> push_onto(Packed<K, P>& s, const Type& item) {
  const P* payload = item.get_if<K>();
  if (payload == nullptr) return std::nullopt;
  s.items = s.items.push_back(*payload);
  return item_bytes(Storage<Packed<K, P>>{}, item);
}
uint64_t character_code(const Character& c, size_t long_count) {
  if (std::optional<uint64_t> code = c.packed()) return *code;
  return kLongTag | (uint64_t{long_count} << 8);
}
std::optional<uint64_t> push_onto(PackedCharacters& s, const Type& item) {
  const Character* c = item.get_if<TypeKind::Character>();
  if (c == nullptr) return std::nullopt;
  const uint64_t code = character_code(*c, s.long_texts ? s.long_texts->size() : 0);
  if ((code & 0xFF) == kLongTag) {
    const PersistentVector<Character> before =
        s.long_texts ? *s.long_texts : PersistentVector<Character>();
    s.long_texts = std::make_shared<const PersistentVector<Character>>(before.push_back(*c));
  }
  s.codes = s.codes.push_back(code);
  return item_bytes(Storage<PackedCharacters>{}, item);
}

// Builders of each storage: push answers false when the item does not fit.
struct ValuesBuilder {
  PersistentVector<Type>::Builder items;
  KeptNotes notes;
  uint64_t held = 0;
  bool push(const Type& item) {
    const KeptItem in = take_in(item, notes.counted);
    if (in.remember) notes.counted.push_back(*in.remember);
    notes.holds_stream = notes.holds_stream || item.holds_stream();
    items.push_back(item);
    held = saturating_add(held, in.bytes);
    return true;
  }
  Items finish() && {
    if (notes.counted.empty() && !notes.holds_stream)
      return Kept{std::move(items).finish(), nullptr};
    return Kept{std::move(items).finish(), std::make_shared<const KeptNotes>(std::move(notes))};
  }
};
template <TypeKind K, class P>
struct PackedBuilder {
  typename PersistentVector<P>::Builder items;
  uint64_t held = 0;
  bool push(const Type& item) {
    const P* payload = item.get_if<K>();
    if (payload == nullptr) return false;
    items.push_back(*payload);
    held = saturating_add(held, item_bytes(Storage<Packed<K, P>>{}, item));
    return true;
  }
  Items finish() && { return Packed<K, P>{std::move(items).finish()}; }
};
struct CharactersBuilder {
  PersistentVector<uint64_t>::Builder codes;
  PersistentVector<Character>::Builder long_texts;
  size_t long_count = 0;
  uint64_t held = 0;
  bool push(const Type& item) {
    const Character* c = item.get_if<TypeKind::Character>();
    if (c == nullptr) return false;
    held = saturating_add(held, item_bytes(Storage<PackedCharacters>{}, item));
    const uint64_t code = character_code(*c, long_count);
    if ((code & 0xFF) == kLongTag) {
      long_texts.push_back(*c);
      ++long_count;
    }
    codes.push_back(code);
    return true;
  }
  Items finish() && {
    if (long_count == 0) return PackedCharacters{std::move(codes).finish(), nullptr};
    return PackedCharacters{
        std::move(codes).finish(),
        std::make_shared<const PersistentVector<Character>>(std::move(long_texts).finish())};
  }
};

template <class S>
struct BuilderOf;
template <>
struct BuilderOf<Kept> {
  using type = ValuesBuilder;
};
template <TypeKind K, class P>
struct BuilderOf<Packed<K, P>> {
  using type = PackedBuilder<K, P>;
};
template <>
struct BuilderOf<PackedCharacters> {
  using type = CharactersBuilder;
};

template <class V>
struct BuildersOf;
template <class... S>
struct BuildersOf<std::variant<S...>> {
  // Nothing yet, or the builder of one storage, in the storage's order.
  using type = std::variant<std::monostate, typename BuilderOf<S>::type...>;
};
using AnyBuilder = BuildersOf<Items>::type;

// The builder of the storage that packs items of `kind`, or the one that keeps values.
template <size_t... I>
AnyBuilder builder_for(TypeKind kind, std::index_sequence<I...>) {
  AnyBuilder out(std::in_place_type<ValuesBuilder>);
  (void)((kind_of<std::variant_alternative_t<I, Items>> == kind
              ? (out.template emplace<I + 1>(), true)
              : false) ||
         ...);
  return out;
}
AnyBuilder builder_for(TypeKind kind) {
  return builder_for(kind, std::make_index_sequence<std::variant_size_v<Items>>{});
}

// A builder that keeps values, holding those of `list`: where a packed list meets an item of
// another variant.
ValuesBuilder values_of(const GenericList& list) {
  ValuesBuilder values;
  for (const Type& existing : list) values.push(existing);
  return values;
}

}  // namespace

struct GenericList::Builder::State {
  AnyBuilder builder;
  u128 digest = 0;
};

GenericList::Builder::Builder() : state_(std::make_unique<State>()) {}
GenericList::Builder::~Builder() = default;
GenericList::Builder::Builder(Builder&&) noexcept = default;
GenericList::Builder& GenericList::Builder::operator=(Builder&&) noexcept = default;

void GenericList::Builder::push_back(Type item) {
  state_->digest = digest_step(state_->digest, item);
  AnyBuilder& builder = state_->builder;
  if (std::holds_alternative<std::monostate>(builder)) builder = builder_for(item.kind());
  const bool fits = std::visit(
      [&](auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(b)>, std::monostate>) {
          return false;
        } else {
          return b.push(item);
        }
      },
      builder);
  if (fits) return;
  // An item of another variant: the list keeps values from here on.
  ValuesBuilder values = values_of(std::move(*this).finish());
  values.push(item);
  state_->builder = std::move(values);
}

GenericList GenericList::Builder::finish() && {
  return std::visit(
      [digest = state_->digest](auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(b)>, std::monostate>) {
          return GenericList();
        } else {
          const uint64_t held = b.held;
          return GenericList(std::move(b).finish(), held, digest);
        }
      },
      state_->builder);
}

GenericList GenericList::from_vector(const std::vector<Type>& items) {
  Builder builder;
  for (const Type& item : items) builder.push_back(item);
  return std::move(builder).finish();
}

size_t GenericList::size() const {
  return std::visit([](const auto& s) { return count(s); }, items_);
}

Type GenericList::operator[](size_t i) const {
  return std::visit([i](const auto& s) { return item_at(s, i); }, items_);
}

Type GenericList::iterator::operator*() const { return (*list_)[i_]; }

GenericList GenericList::push_back(Type item) const {
  if (empty()) {
    Builder builder;
    builder.push_back(std::move(item));
    return std::move(builder).finish();
  }
  const u128 digest = digest_step(content_digest(), item);
  Items extended = items_;
  const std::optional<uint64_t> added =
      std::visit([&](auto& s) { return push_onto(s, item); }, extended);
  if (added) return GenericList(std::move(extended), saturating_add(held_, *added), digest);
  // An item of another variant: the values are copied once, and later appends are cheap again.
  ValuesBuilder values = values_of(*this);
  values.push(item);
  const uint64_t held = values.held;
  return GenericList(std::move(values).finish(), held, digest);
}

bool GenericList::holds_stream() const {
  const Kept* kept = std::get_if<Kept>(&items_);
  return kept != nullptr && holds_stream_of(*kept);
}

std::optional<TypeKind> GenericList::packed_kind() const {
  if (empty()) return std::nullopt;
  return std::visit([](const auto& s) { return kind_of<std::decay_t<decltype(s)>>; }, items_);
}

namespace {

// A view over `list` when every item has variant K: a list filled with other values must fail
// here, because the view's extract is trusted by to_vec afterwards.
template <TypeKind K>
Result<TypedGenericList<PayloadOf<K>>> typed_view(const GenericList& list) {
  constexpr auto extract = [](const Type& item) -> const PayloadOf<K>* { return item.get_if<K>(); };
  if (list.packed_kind() != K) {
    for (const Type& item : list) {
      if (extract(item) == nullptr) {
        return invalid_input(fmt::format("expected every item in GenericList to have type {}",
                                         type_kind_info(K).name));
      }
    }
  }
  return TypedGenericList<PayloadOf<K>>(list, +extract);
}

}  // namespace

Result<TypedGenericList<int32_t>> GenericList::as_int_list() const {
  return typed_view<TypeKind::Int>(*this);
}
Result<TypedGenericList<float>> GenericList::as_float_list() const {
  return typed_view<TypeKind::Float>(*this);
}
Result<TypedGenericList<Bounds2iWrapped>> GenericList::as_bounds2i_list() const {
  return typed_view<TypeKind::Bounds2i>(*this);
}
Result<TypedGenericList<Transform2>> GenericList::as_transform2_list() const {
  return typed_view<TypeKind::Transform2>(*this);
}
Result<TypedGenericList<Opaque<ProfiledColor>>> GenericList::as_profiled_color_list() const {
  return typed_view<TypeKind::ProfiledColor>(*this);
}
Result<TypedGenericList<Opaque<StyledCharacter>>> GenericList::as_styled_character_list() const {
  return typed_view<TypeKind::StyledCharacter>(*this);
}

}  // namespace zanbrel
