// Type: the one value that travels along graph edges. A closed tagged union of 91 variants
// (single values, lists and streams) with fixed copy rules and exact hash bytes.
//
// Values are immutable. Copies, hashes and reads may happen on any thread; shared payloads
// (lists, streams, bytes, dictionary maps, and the handles of later subsystems) are counted
// atomically.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "color/src/color_profile.hpp"
#include "color/src/lms.hpp"
#include "color/src/oklab.hpp"
#include "color/src/oklab_hist.hpp"
#include "color/src/pixel_encoding.hpp"
#include "color/src/rgba.hpp"
#include "color/src/xyz.hpp"
#include "curve/src/curve_type.hpp"
#include "foundation/src/bytes.hpp"
#include "foundation/src/character.hpp"
#include "graph/src/definition/type_definition.hpp"
#include "graph/src/value/dictionary.hpp"
#include "graph/src/value/generic_list.hpp"
#include "graph/src/value/generic_stream.hpp"
#include "graph/src/value/opaque_payloads.hpp"
#include "graph/src/value/type_kind.hpp"
#include "kit/src/error.hpp"
#include "kit/src/hasher.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/point.hpp"
#include "linalg/src/transform.hpp"
#include "linalg/src/vector.hpp"

namespace zanbrel {

// The payload type of each variant.
template <TypeKind K>
struct PayloadOfKind;
#define ZB_PAYLOAD_OF(name, snake, payload, role) \
  template <>                                     \
  struct PayloadOfKind<TypeKind::name> {          \
    using type = payload;                         \
  };
ZB_TYPE_VARIANTS(ZB_PAYLOAD_OF)
#undef ZB_PAYLOAD_OF
template <TypeKind K>
using PayloadOf = typename PayloadOfKind<K>::type;

// What a payload keeps alive beyond its own object, as Type::held_bytes tells it: a text's or a
// byte string's bytes, else what the payload counts itself, else nothing.
inline uint64_t payload_held_bytes(const std::string& text) { return text.size(); }
inline uint64_t payload_held_bytes(const Bytes& bytes) { return bytes.size(); }
template <class P>
uint64_t payload_held_bytes(const P& payload) {
  if constexpr (requires { payload.held_bytes(); }) {
    return payload.held_bytes();
  } else {
    return 0;
  }
}

// Whether a payload holds a stream, as Type::holds_stream tells it: what a collection notes
// itself, else nothing. A stream payload is the stream itself, which the value's role tells.
template <class P>
bool payload_holds_stream(const P& payload) {
  if constexpr (requires { payload.holds_stream(); }) {
    return payload.holds_stream();
  } else {
    return false;
  }
}

// The tagged union itself: the variant and its payload. Its hash is the value hash.
class TypeInternal {
 public:
  // Each payload type once; the variant decides which one a value holds.
  using Payload =
      std::variant<std::monostate, bool, int32_t, float, std::string, Bounds2f, Bounds2iWrapped,
                   Bytes, Character, ColorProfile, CurveType, Dictionary, GenericList,
                   GenericStream, LMSA, OkLabA, OkLabColor, OkLabHist, PixelEncoding, Point2f,
                   Point2i, RGBA, RGB, Transform2, Vector2f, Vector2i, Vector3f, XYZ, XYZA,
                   Opaque<Brush>, Opaque<Fill>, Opaque<RenderStyle>, Opaque<StyledCharacter>,
                   Opaque<StyledString>, Opaque<ColorRepresentation>, Opaque<ProfiledColor>,
                   Identified<Font>, Identified<Image>, Identified<Painter>, Identified<Path>,
                   CompositionValue, SequenceValue>;

  template <TypeKind K>
  static TypeInternal make(PayloadOf<K> payload) {
    return TypeInternal(K, Payload(std::in_place_type<PayloadOf<K>>, std::move(payload)));
  }

  TypeKind kind() const { return kind_; }
  const Payload& payload() const { return payload_; }

  // The variant index as 8 bytes, then the payload's bytes; never finishes the digest.
  void hash(Hasher& h) const;

 private:
  friend class Type;  // hands a stream's reference over without copying it
  TypeInternal(TypeKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}
  TypeKind kind_;
  Payload payload_;
};

class Type {
 public:
  template <TypeKind K>
  static Type make(PayloadOf<K> payload) {
    return Type(TypeInternal::make<K>(std::move(payload)));
  }
  static Type null() { return make<TypeKind::Null>({}); }
  static Type void_value() { return make<TypeKind::Void>({}); }

  TypeKind kind() const { return internal_.kind(); }
  const TypeInternal& internal() const { return internal_; }
  bool is_list() const { return type_kind_info(kind()).role == TypeFamilyRole::List; }
  bool is_stream() const { return type_kind_info(kind()).role == TypeFamilyRole::Stream; }

  // The payload when the value has variant K, else null.
  template <TypeKind K>
  const PayloadOf<K>* get_if() const {
    return kind() == K ? &std::get<PayloadOf<K>>(internal_.payload()) : nullptr;
  }

  // A copy of the payload when the value has variant K, else InvalidInput "expected type {}".
  template <TypeKind K>
  Result<PayloadOf<K>> as() const {
    if (const auto* payload = get_if<K>()) return *payload;
    return expected_type_error(K);
  }

  void hash(Hasher& h) const { internal_.hash(h); }
  // Bytes the value keeps alive beyond its own object, for the result cache's byte budget: texts,
  // byte strings, a long character's text, histogram bins, curve samples, ICC profiles, the items
  // of lists and dictionaries, and what handles hold: a path's points, a font's file, a painter's
  // shapes, a brush's or fill's inputs, the textures and embedded profiles of images, the fonts of
  // styled text, what compositions and sequences reach (a sequence's frame graph with its
  // constants). Each is counted when its value is made, so this costs the same for any value.
  // Streams count nothing. Storage shared with other values counts in each of them, but a list
  // counts the shared object its items name (shared_held) once.
  uint64_t held_bytes() const;
  // The one object of that count which other values may keep alive too (a styled character's
  // font), so that a list of them counts it once; none for other values.
  SharedHeld shared_held() const;
  // Whether the value is a stream or holds one at any depth (an item of a list, a value bound in
  // a dictionary). A stream may have one consumer only, so such a value must never gain a second
  // holder that outlives the execution, such as the result cache. Told from what each list and
  // dictionary notes as it is made, so this costs the same for any value.
  bool holds_stream() const;

  // A fresh definition of this value's own variant.
  TypeDefinition type_definition() const { return type_definition_of(kind()); }
  static TypeDefinition type_definition_of(TypeKind kind);

  Result<bool> as_bool() const { return as<TypeKind::Bool>(); }
  Result<int32_t> as_int() const { return as<TypeKind::Int>(); }
  Result<float> as_float() const { return as<TypeKind::Float>(); }
  Result<std::string> as_string() const { return as<TypeKind::String>(); }
  Result<Bounds2f> as_bounds2f() const { return as<TypeKind::Bounds2f>(); }
  Result<Bounds2iWrapped> as_bounds2i() const { return as<TypeKind::Bounds2i>(); }
  Result<Vector2f> as_vector2f() const { return as<TypeKind::Vector2f>(); }
  Result<Vector2i> as_vector2i() const { return as<TypeKind::Vector2i>(); }
  Result<Vector3f> as_vector3f() const { return as<TypeKind::Vector3f>(); }
  Result<LMSA> as_l_m_s_a() const { return as<TypeKind::LMSA>(); }
  Result<OkLabA> as_ok_lab_a() const { return as<TypeKind::OkLabA>(); }
  Result<RGBA> as_r_g_b_a_color() const { return as<TypeKind::RGBAColor>(); }
  Result<ColorProfile> as_color_profile() const { return as<TypeKind::ColorProfile>(); }
  Result<Opaque<ColorRepresentation>> as_color_representation() const {
    return as<TypeKind::ColorRepresentation>();
  }
  Result<Opaque<ProfiledColor>> as_profiled_color() const { return as<TypeKind::ProfiledColor>(); }
  Result<CompositionValue> as_composition() const { return as<TypeKind::Composition>(); }
  Result<SequenceValue> as_sequence() const { return as<TypeKind::Sequence>(); }
  Result<Dictionary> as_dictionary() const { return as<TypeKind::Dictionary>(); }
  Result<OkLabHist> as_ok_lab_hist() const { return as<TypeKind::OkLabHist>(); }
  Result<Opaque<RenderStyle>> as_render_style() const { return as<TypeKind::RenderStyle>(); }
  Result<Opaque<Brush>> as_brush() const { return as<TypeKind::Brush>(); }
  Result<Opaque<Fill>> as_fill() const { return as<TypeKind::Fill>(); }
  Result<Identified<Font>> as_font() const { return as<TypeKind::Font>(); }
  Result<CurveType> as_curve() const { return as<TypeKind::Curve>(); }
  Result<GenericList> as_int_list() const { return as<TypeKind::IntList>(); }
  Result<GenericList> as_float_list() const { return as<TypeKind::FloatList>(); }
  Result<GenericList> as_bounds2i_list() const { return as<TypeKind::Bounds2iList>(); }
  Result<GenericList> as_profiled_color_list() const { return as<TypeKind::ProfiledColorList>(); }
  Result<GenericList> as_transform2_list() const { return as<TypeKind::Transform2List>(); }

  // The list of any list variant, else InvalidInput "expected a list type, found {}".
  Result<GenericList> as_generic_list() const;
  // Hands over the stream of any stream variant without a new reference, else releases the
  // value and fails with InvalidInput "expected a stream type, found {}".
  static Result<GenericStream> as_generic_stream(Type value);

  // Wraps `list` as the list variant of `element`'s family. A family with no list member fails
  // as the family operations do; a member that has no list variant fails with
  // UnknownTypeDefinition naming it.
  static Result<Type> list(TypeDefinition element, GenericList list);
  // Wraps `stream` as the stream variant of `element`'s family, likewise.
  static Result<Type> stream(TypeDefinition element, GenericStream stream);

 private:
  explicit Type(TypeInternal internal) : internal_(std::move(internal)) {}
  static std::unexpected<Error> expected_type_error(TypeKind kind);

  TypeInternal internal_;
};

}  // namespace zanbrel
