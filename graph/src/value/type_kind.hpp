// The 91 variants of the graph value type in their fixed order (type names compared without
// regard to case). The order is part of every value hash, so rows are never reordered.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zanbrel {

// The three roles a variant can play. `Type::is_list` and `Type::is_stream` read them from a
// value's row, and `kind_with_type_id` in type.cpp accepts a row only when its role matches the
// one asked for, so a family's list member resolves only to a List row and its stream member only
// to a Stream row.
enum class TypeFamilyRole : uint8_t { Value, List, Stream };

// X(Name, snake_id, Payload, Role): one row per variant, in index order.
#define ZB_TYPE_VARIANTS(X)                                                        \
  X(Bool, bool, bool, Value)                                                       \
  X(BoolStream, bool_stream, GenericStream, Stream)                                \
  X(Bounds2f, bounds2f, Bounds2f, Value)                                           \
  X(Bounds2fList, bounds2f_list, GenericList, List)                                \
  X(Bounds2fStream, bounds2f_stream, GenericStream, Stream)                        \
  X(Bounds2i, bounds2i, Bounds2iWrapped, Value)                                    \
  X(Bounds2iList, bounds2i_list, GenericList, List)                                \
  X(Bounds2iStream, bounds2i_stream, GenericStream, Stream)                        \
  X(Brush, brush, Opaque<Brush>, Value)                                            \
  X(BrushStream, brush_stream, GenericStream, Stream)                              \
  X(Bytes, bytes, Bytes, Value)                                                    \
  X(BytesStream, bytes_stream, GenericStream, Stream)                              \
  X(Character, character, Character, Value)                                        \
  X(CharacterList, character_list, GenericList, List)                              \
  X(CharacterStream, character_stream, GenericStream, Stream)                      \
  X(ColorProfile, color_profile, ColorProfile, Value)                              \
  X(ColorProfileStream, color_profile_stream, GenericStream, Stream)               \
  X(ColorRepresentation, color_representation, Opaque<ColorRepresentation>, Value) \
  X(ColorRepresentationStream, color_representation_stream, GenericStream, Stream) \
  X(Composition, composition, CompositionValue, Value)                             \
  X(CompositionStream, composition_stream, GenericStream, Stream)                  \
  X(Curve, curve, CurveType, Value)                                                \
  X(CurveStream, curve_stream, GenericStream, Stream)                              \
  X(Dictionary, dictionary, Dictionary, Value)                                     \
  X(DictionaryStream, dictionary_stream, GenericStream, Stream)                    \
  X(Fill, fill, Opaque<Fill>, Value)                                               \
  X(FillStream, fill_stream, GenericStream, Stream)                                \
  X(Float, float, float, Value)                                                    \
  X(FloatList, float_list, GenericList, List)                                      \
  X(FloatStream, float_stream, GenericStream, Stream)                              \
  X(Font, font, Identified<Font>, Value)                                           \
  X(FontStream, font_stream, GenericStream, Stream)                                \
  X(Image, image, ImageWrapped, Value)                                             \
  X(ImageStream, image_stream, GenericStream, Stream)                              \
  X(Int, int, int32_t, Value)                                                      \
  X(IntList, int_list, GenericList, List)                                          \
  X(IntStream, int_stream, GenericStream, Stream)                                  \
  X(LMSA, l_m_s_a, LMSA, Value)                                                    \
  X(LMSAStream, l_m_s_a_stream, GenericStream, Stream)                             \
  X(Null, null, std::monostate, Value)                                             \
  X(OkLabA, ok_lab_a, OkLabA, Value)                                               \
  X(OkLabAStream, ok_lab_a_stream, GenericStream, Stream)                          \
  X(OkLabColor, ok_lab_color, OkLabColor, Value)                                   \
  X(OkLabColorStream, ok_lab_color_stream, GenericStream, Stream)                  \
  X(OkLabHist, ok_lab_hist, OkLabHist, Value)                                      \
  X(OkLabHistStream, ok_lab_hist_stream, GenericStream, Stream)                    \
  X(Painter, painter, Identified<Painter>, Value)                                  \
  X(PainterStream, painter_stream, GenericStream, Stream)                          \
  X(Path, path, Identified<Path>, Value)                                           \
  X(PathStream, path_stream, GenericStream, Stream)                                \
  X(PixelEncoding, pixel_encoding, PixelEncoding, Value)                           \
  X(PixelEncodingStream, pixel_encoding_stream, GenericStream, Stream)             \
  X(Point2f, point2f, Point2f, Value)                                              \
  X(Point2fList, point2f_list, GenericList, List)                                  \
  X(Point2fStream, point2f_stream, GenericStream, Stream)                          \
  X(Point2i, point2i, Point2i, Value)                                              \
  X(Point2iList, point2i_list, GenericList, List)                                  \
  X(Point2iStream, point2i_stream, GenericStream, Stream)                          \
  X(ProfiledColor, profiled_color, Opaque<ProfiledColor>, Value)                   \
  X(ProfiledColorList, profiled_color_list, GenericList, List)                     \
  X(ProfiledColorStream, profiled_color_stream, GenericStream, Stream)             \
  X(RenderStyle, render_style, Opaque<RenderStyle>, Value)                         \
  X(RenderStyleStream, render_style_stream, GenericStream, Stream)                 \
  X(RGBAColor, r_g_b_a_color, RGBA, Value)                                         \
  X(RGBAColorStream, r_g_b_a_color_stream, GenericStream, Stream)                  \
  X(RGBColor, r_g_b_color, RGB, Value)                                             \
  X(RGBColorStream, r_g_b_color_stream, GenericStream, Stream)                     \
  X(Sequence, sequence, SequenceValue, Value)                                      \
  X(SequenceStream, sequence_stream, GenericStream, Stream)                        \
  X(String, string, std::string, Value)                                            \
  X(StringList, string_list, GenericList, List)                                    \
  X(StringStream, string_stream, GenericStream, Stream)                            \
  X(StyledCharacter, styled_character, Opaque<StyledCharacter>, Value)             \
  X(StyledCharacterList, styled_character_list, GenericList, List)                 \
  X(StyledCharacterStream, styled_character_stream, GenericStream, Stream)         \
  X(StyledString, styled_string, Opaque<StyledString>, Value)                      \
  X(StyledStringStream, styled_string_stream, GenericStream, Stream)               \
  X(Transform2, transform2, Transform2, Value)                                     \
  X(Transform2List, transform2_list, GenericList, List)                            \
  X(Transform2Stream, transform2_stream, GenericStream, Stream)                    \
  X(Vector2f, vector2f, Vector2f, Value)                                           \
  X(Vector2fStream, vector2f_stream, GenericStream, Stream)                        \
  X(Vector2i, vector2i, Vector2i, Value)                                           \
  X(Vector2iStream, vector2i_stream, GenericStream, Stream)                        \
  X(Vector3f, vector3f, Vector3f, Value)                                           \
  X(Vector3fStream, vector3f_stream, GenericStream, Stream)                        \
  X(Void, void, std::monostate, Value)                                             \
  X(XYZ, x_y_z, XYZ, Value)                                                        \
  X(XYZA, x_y_z_a, XYZA, Value)                                                    \
  X(XYZAStream, x_y_z_a_stream, GenericStream, Stream)                             \
  X(XYZStream, x_y_z_stream, GenericStream, Stream)

// Each enumerator takes its row's position in ZB_TYPE_VARIANTS, counting from zero: Bool is 0,
// BoolStream 1, Int 34, Null 39, Void 86 and XYZStream 90. All 91 values fit the uint8_t base.
// Inserting or moving a row renumbers every later kind, and with it the leading bytes of their
// hashes.
enum class TypeKind : uint8_t {
// Each row expands to its Name and a comma. The comma after the last enumerator is legal in an
// enum, so every row can expand the same way.
#define ZB_KIND_ENUM(name, snake, payload, role) name,
  // The enum, the info table and the payload map in type.hpp are all built from this one macro.
  // That is what keeps a TypeKind's number, its info entry and its payload type in step.
  ZB_TYPE_VARIANTS(ZB_KIND_ENUM)
#undef ZB_KIND_ENUM
};

// This count is written by hand rather than derived from the macro, and it must equal the row
// count (91). If there were more rows than this, the initializer of kTypeKindInfo would have too
// many elements and would not compile.
inline constexpr size_t kTypeKindCount = 91;

// Per-variant facts that need no payload type, kept as string views of the stringized macro
// columns. Since they are constexpr, any code that includes this header can use them.
struct TypeKindInfo {
  // The first column as text, such as "RGBAColor". type.cpp hashes it with `catalogue_id` to match
  // a member's type id, and puts it into the "expected type {}" and "does not hold this payload"
  // messages.
  std::string_view name;      // the type definition's name
  // The second column as text, such as "r_g_b_a_color". It is the same token that
  // `Type::type_definition_of` pastes after `Manifest::type_definition_` to reach the variant's
  // definition.
  std::string_view snake_id;  // names the type's builder
  // Marks rows such as IntList as List and IntStream as Stream; these rows carry GenericList and
  // GenericStream payloads, which many variants share.
  TypeFamilyRole role;
};

// The table is filled in macro order, so entry i describes the TypeKind whose value is i. For
// example, entry 39 is {"Null", "null", Value}. It is also the list that `kind_with_type_id` scans
// from index 0 to kTypeKindCount - 1.
inline constexpr std::array<TypeKindInfo, kTypeKindCount> kTypeKindInfo{{
#define ZB_KIND_INFO(name, snake, payload, role) {#name, #snake, TypeFamilyRole::role},
    ZB_TYPE_VARIANTS(ZB_KIND_INFO)
#undef ZB_KIND_INFO
}};

// Indexes the table directly with the enumerator's value, with no search. The answer is right only
// because the enum and the table come from the same rows in the same order.
constexpr const TypeKindInfo& type_kind_info(TypeKind kind) {
  // The returned reference points into a constexpr array with static storage, so callers can keep
  // it for as long as they like.
  return kTypeKindInfo[static_cast<size_t>(kind)];
}
// This is the number `TypeInternal::hash` writes first, as a usize. It is why equal payloads hash
// differently under different kinds: an IntList (35) and a FloatList (28) holding equal
// GenericLists start with different bytes.
constexpr size_t type_kind_index(TypeKind kind) { return static_cast<size_t>(kind); }

}  // namespace zanbrel
