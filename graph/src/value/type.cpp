// Hashing, the bytes a value holds, type definitions, accessor errors and the list and stream
// wrapping of values.
#include "graph/src/value/type.hpp"

#include <fmt/format.h>

#include <array>

#include "graph/src/definition/manifest.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The kind of each list or stream member, found by the member's type id.
std::optional<TypeKind> kind_with_type_id(uint64_t type_id, TypeFamilyRole role) {
  static const std::array<uint64_t, kTypeKindCount> ids = [] {
    std::array<uint64_t, kTypeKindCount> out{};
    for (size_t i = 0; i < kTypeKindCount; ++i) out[i] = catalogue_id(kTypeKindInfo[i].name);
    return out;
  }();
  for (size_t i = 0; i < kTypeKindCount; ++i) {
    if (ids[i] == type_id && kTypeKindInfo[i].role == role) return static_cast<TypeKind>(i);
  }
  return std::nullopt;
}

// Builds a value of `kind` from a payload of the variant's own payload type.
template <class P>
Result<Type> make_with_kind(TypeKind kind, P payload) {
  switch (kind) {
#define ZB_MAKE_CASE(name, snake, payload_type, role)        \
  case TypeKind::name:                                       \
    if constexpr (std::is_same_v<payload_type, P>) {         \
      return Type::make<TypeKind::name>(std::move(payload)); \
    }                                                        \
    break;
    ZB_TYPE_VARIANTS(ZB_MAKE_CASE)
#undef ZB_MAKE_CASE
  }
  return internal_error(
      fmt::format("type {} does not hold this payload", type_kind_info(kind).name));
}

// The list or stream member of `element`'s family and its variant.
Result<TypeKind> member_kind(const TypeDefinition& element, TypeFamilyRole role) {
  bool is_list = role == TypeFamilyRole::List;
  TypeFamilyIds family = ZB_TRY(element.family_type_ids());
  TypeDefinition member = ZB_TRY(element.family_type_definition(
      is_list ? family.list : family.stream, is_list ? "list" : "stream"));
  auto kind = kind_with_type_id(member.type_id, role);
  if (!kind) return fail(errors::UnknownTypeDefinition{member.name});
  return *kind;
}

}  // namespace

void TypeInternal::hash(Hasher& h) const {
  h.write_usize(type_kind_index(kind_));
  std::visit(Overloaded{
                 [](const std::monostate&) {},
                 [&](bool v) { h.write_bool(v); },
                 [&](int32_t v) { h.write_i32(v); },
                 [&](float v) { h.write_f32(v); },
                 [&](const std::string& v) { h.write_str(v); },
                 [&](PixelEncoding v) { h.write_u64(static_cast<uint64_t>(v)); },
                 // The count and the digest the list keeps of its items' complete hashes, so
                 // that a list hashes at the same cost at any length.
                 [&](const GenericList& v) {
                   h.write_usize(v.size());
                   h.write_u128(v.content_digest());
                 },
                 [&](const auto& v) { v.hash(h); },
             },
             payload_);
}

uint64_t Type::held_bytes() const {
  return std::visit([](const auto& payload) { return payload_held_bytes(payload); },
                    internal_.payload());
}

SharedHeld Type::shared_held() const {
  return std::visit(
      [](const auto& payload) -> SharedHeld {
        if constexpr (requires { payload.shared_held(); }) {
          return payload.shared_held();
        } else {
          return {};
        }
      },
      internal_.payload());
}

bool Type::holds_stream() const {
  if (is_stream()) return true;
  return std::visit([](const auto& payload) { return payload_holds_stream(payload); },
                    internal_.payload());
}

TypeDefinition Type::type_definition_of(TypeKind kind) {
  switch (kind) {
#define ZB_DEFINITION_CASE(name, snake, payload, role) \
  case TypeKind::name:                                 \
    return Manifest::type_definition_##snake();
    ZB_TYPE_VARIANTS(ZB_DEFINITION_CASE)
#undef ZB_DEFINITION_CASE
  }
  return Manifest::type_definition_null();
}

std::unexpected<Error> Type::expected_type_error(TypeKind kind) {
  return invalid_input(fmt::format("expected type {}", type_kind_info(kind).name));
}

Result<GenericList> Type::as_generic_list() const {
  if (is_list()) return std::get<GenericList>(internal_.payload());
  return invalid_input(fmt::format("expected a list type, found {}", type_definition().name));
}

Result<GenericStream> Type::as_generic_stream(Type value) {
  if (value.is_stream()) {
    // Moved out of the value, so the caller's reference is handed over rather than copied.
    return std::move(std::get<GenericStream>(value.internal_.payload_));
  }
  return invalid_input(
      fmt::format("expected a stream type, found {}", value.type_definition().name));
}

Result<Type> Type::list(TypeDefinition element, GenericList list) {
  TypeKind kind = ZB_TRY(member_kind(element, TypeFamilyRole::List));
  return make_with_kind(kind, std::move(list));
}

Result<Type> Type::stream(TypeDefinition element, GenericStream stream) {
  TypeKind kind = ZB_TRY(member_kind(element, TypeFamilyRole::Stream));
  return make_with_kind(kind, std::move(stream));
}

}  // namespace zanbrel
