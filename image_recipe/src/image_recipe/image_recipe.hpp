// An image composition: an immutable tree whose every node is one image operation with its
// inputs, a 64-bit content hash computed once when the node is built, the operation's
// `output_space` flag, working-space bounds and colour representation taken at the same time,
// and an optional graph node id. Builders make nodes; nothing computes pixels until a render
// fuses the tree, plans it and asks each node's operation to record its GPU passes.
//
// Operations implement `ImageRecipeOp`. Each kind lives in its own file and joins the tree by
// deriving from `ImageRecipeOpOf<Record, Kind>`; the kind's number is fixed and enters every
// hash, so a kind keeps its number for ever.
//
// Threading: recipes are values. A copy shares the node it copies (nodes never change once
// built), so copying, hashing and the per-node queries cost the same at any depth. Nothing takes
// a lock; only reference counts (of nodes and of the handles inside records) are touched
// concurrently.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "color/src/color_profile.hpp"
#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "image_recipe/src/image_recipe/texture_need.hpp"
#include "image_recipe/src/profiled_color/profiled_color.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/error.hpp"
#include "kit/src/hasher.hpp"
#include "kit/src/int128.hpp"
#include "kit/src/runtime/task.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/point.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel {

class ImageRecipe;
class ImageRecipeOp;
class RenderContext;
class Context;
class Image;

// The seventeen operation kinds with the numbers their hashes feed.
enum class ImageRecipeKind : uint8_t {
  ImageRoot = 0,
  TextureRoot = 1,
  Crop = 2,
  Morphological = 3,
  Convolution = 4,
  Blend = 5,
  ModifyOrientation = 6,
  Passthrough = 7,
  Painter = 8,
  Blit = 9,
  MarkColorRepresentation = 10,
  ColorTransformerShader = 11,
  PointEffectShader = 12,
  ProfiledColorRoot = 13,
  SpacialEffectShader = 14,
  FreeformShader = 15,
  Transparent = 16,
};

// "ImageRoot", "TextureRoot", ...
std::string_view to_string(ImageRecipeKind kind);

// One input of a node: the input recipe, lent by the operation that owns it (valid while that
// operation lives), and the transform placing the input's working space in the node's.
struct ImageRecipeDependency {
  const ImageRecipe* recipe;
  Transform2 transform;
};

struct ImageRecipeHitTest;
struct ImageRecipeTreeMatch;

// What a render produces: the representation of the recipe as it was passed in (before
// fusion), the root's pixels as one 2-D texture (absent when the root drew elsewhere), and
// whether the painter reported reusing a coarser calculation.
struct RenderOutput {
  ColorRepresentation color_representation;
  std::optional<TiledTexture::SharedTexture> texture;
  bool painter_reported = false;
};

// Asked of each ancestor's operation by `search_ancestor_in_tree`; a caller's context value
// travels in the closure.
using ImageRecipeOpPredicate = std::function<bool(const ImageRecipeOp&)>;

// The interface of the operation kinds. Defaults are the shared behaviours: no items hashed, no
// inputs, requested regions unchanged, the point counted outside, no search below the node,
// no CPU form.
class ImageRecipeOp {
 public:
  virtual ~ImageRecipeOp() = default;

  virtual ImageRecipeKind kind() const = 0;
  // A copy of the record; its input recipes share their nodes.
  virtual std::unique_ptr<ImageRecipeOp> clone() const = 0;

  // Feeds the record's own items, never its inputs' hashes.
  virtual void hash_internal_items(Hasher&) const {}
  // One entry per input, in input order, each lent by the operation (valid while it lives).
  virtual std::vector<ImageRecipeDependency> dependencies() const { return {}; }
  // Records the node's passes on the render context's encoder. `inputs` are the rendered
  // dependencies in dependency order, `bounds` the screen region to cover, `transform` maps
  // screen coordinates to the node's working space. Nothing when the output lives elsewhere.
  virtual Result<std::optional<TiledTexture>> perform_render_passes(
      RenderContext& render_context, std::span<const TiledTexture> inputs, const Bounds2f& bounds,
      const Transform2& transform) const = 0;
  // The textures perform_render_passes takes from the pool for `step`, stated beside it so that
  // the render's GPU memory estimate counts them before anything is recorded.
  virtual TextureNeed texture_need(const StepTextures& step) const = 0;
  // The input whose colour representation this node keeps, or null when the node states its own.
  // The recipe shares that input's representation instead of copying it (with its profile) into
  // every node of a chain.
  virtual const ImageRecipe* color_representation_input() const { return nullptr; }
  // The node's representation, asked once when the node is built. By default the representation
  // input's; operations without one state their own.
  virtual Result<ColorRepresentation> color_representation() const;
  // The node's pixel extent in its working space.
  virtual Bounds2f working_space_bounds() const = 0;
  // Bytes the operation itself keeps alive, not counting its inputs: a root's texture, a
  // painter's shapes, a caller's shader texts with the images and buffers they read. Asked once,
  // when the node is built.
  virtual uint64_t own_held_bytes() const { return 0; }
  // The region to render so that `requested` (working space) comes out right.
  virtual Bounds2f expand_bounds(const Bounds2f& requested) const { return requested; }
  // The recipe that replaces this node after one fusion step; operations with inputs fuse them
  // through ImageRecipe::fuse.
  virtual Result<ImageRecipe> fuse(const RenderContext& render_context) const = 0;
  // True when the point lies outside the node; operations with inputs pass the query on.
  virtual bool hit_test(Point2f point, const Transform2& transform,
                        std::vector<ImageRecipeHitTest>& hits) const;
  // Continues a search by node id into the inputs.
  virtual void find_in_tree(u128 node_id, const Transform2& transform,
                            std::vector<ImageRecipeTreeMatch>& matches) const;
  virtual std::optional<ImageRecipe> search_ancestor_in_tree(
      u128 node_id, const ImageRecipeOpPredicate& predicate,
      std::vector<ImageRecipe>& ancestors) const;
  // Whether the output keeps the pixel grid of a source, so its texture does not depend on the
  // screen transform.
  virtual bool output_space() const = 0;
  // The node's one colour, for recipes over a single colour.
  virtual Result<ProfiledColor> cpu_evaluate() const;
};

// Supplies kind() and clone() for a record type.
template <class Record, ImageRecipeKind Kind>
class ImageRecipeOpOf : public ImageRecipeOp {
 public:
  static constexpr ImageRecipeKind kKind = Kind;
  ImageRecipeKind kind() const final { return Kind; }
  std::unique_ptr<ImageRecipeOp> clone() const final {
    return std::make_unique<Record>(static_cast<const Record&>(*this));
  }
};

class ImageRecipe {
 public:
  // The node over `op`: output_space from the operation, then the content hash (kind, the
  // inputs' stored hashes in input order, the record's items). No node id. Cannot fail.
  static ImageRecipe create(std::unique_ptr<ImageRecipeOp> op);
  template <class Record, class... Args>
  static ImageRecipe make(Args&&... args) {
    return create(std::make_unique<Record>(std::forward<Args>(args)...));
  }

  // Copies share the node; the node id is the copy's own.
  ImageRecipe(const ImageRecipe&) = default;
  ImageRecipe(ImageRecipe&&) noexcept = default;
  // Copy or move: the old node is released as the destructor releases it.
  ImageRecipe& operator=(ImageRecipe other) noexcept;
  // The last copy of a node releases the nodes only it held one after another, never by
  // recursion, so dropping a chain of any depth takes constant stack (see release).
  ~ImageRecipe();

  // A copy carrying the id of the graph node that produced it.
  ImageRecipe with_node_id(u128 node_id) const;

  const ImageRecipeOp& op() const { return *node_->op; }
  ImageRecipeKind kind() const { return node_->op->kind(); }
  // The operation as its record type, or null for another kind.
  template <class Record>
  const Record* op_as() const {
    return kind() == Record::kKind ? static_cast<const Record*>(node_->op.get()) : nullptr;
  }
  uint64_t hash() const { return node_->hash; }
  bool output_space() const { return node_->output_space; }
  const std::optional<u128>& node_id() const { return node_id_; }

  // A copy of the representation taken when the node was built (or of its error).
  Result<ColorRepresentation> color_representation() const;
  Bounds2f working_space_bounds() const { return node_->bounds; }
  // Bytes this tree keeps alive, for the result cache's byte budget: the textures of its roots
  // and what its nodes hold themselves (see own_held_bytes), images that caller-written shaders
  // read among them. Summed as nodes are built, so telling it costs the same at any depth. What
  // is reached along several paths counts once for each; the sum stops at UINT64_MAX.
  uint64_t held_bytes() const { return node_->held_bytes; }
  Result<ProfiledColor> cpu_evaluate() const { return node_->op->cpu_evaluate(); }

  // True when the point is outside; otherwise a node with an id appends itself after the hits
  // of its inputs.
  bool hit_test(Point2f point, const Transform2& transform,
                std::vector<ImageRecipeHitTest>& hits) const;
  // Appends every node below and including this one whose node id is `node_id`.
  void find_in_tree(u128 node_id, const Transform2& transform,
                    std::vector<ImageRecipeTreeMatch>& matches) const;
  // For the node with `node_id`: the nearest ancestor whose operation satisfies `predicate`.
  std::optional<ImageRecipe> search_ancestor_in_tree(u128 node_id,
                                                     const ImageRecipeOpPredicate& predicate,
                                                     std::vector<ImageRecipe>& ancestors) const;

  // One fusion step at this node: a cached rendering of an output-space recipe becomes a
  // texture root, otherwise the operation's own fusion; a changed hash is recorded as an
  // equivalence in the rendered-texture cache. Inputs are fused before the nodes over them with
  // an explicit stack, so the depth of the tree costs no native stack.
  Result<ImageRecipe> fuse(const RenderContext& render_context) const;
  // Fusion repeated until a pass leaves the hash unchanged; InternalUnexpected when that has
  // not happened after `kMaxFusePasses` passes.
  Result<ImageRecipe> run_fuse(const RenderContext& render_context) const;
  static constexpr int kMaxFusePasses = 64;

  // Fuses, plans one execution per distinct (recipe, transform, bounds), reuses cached results
  // and records every remaining operation's passes on the render context's encoder. Nothing is
  // submitted. Empty when the root operation produced no tiled texture.
  Result<std::optional<TiledTexture>> execute_to_tiled_texture(RenderContext& render_context) const;
  // The same, with the root's tiles copied into one texture over the recipe's integer bounds.
  Result<RenderOutput> execute(RenderContext& render_context) const;

  // Render entry points. Each waits for one of the context's render permits, renders on a new
  // render context, submits, waits for the device and releases the permit; at most three renders
  // of one context run at once. `render_to_texture` gives encoded RGB; `render_to_texture_raw`
  // the recipe's own representation.
  static Task<Result<RenderOutput>> render_to_texture(ImageRecipe recipe, Context context);
  // The encoded-RGB render wrapped as a PNG-kind image in the output's colour profile, ready for
  // encoding; InternalUnexpected "Expected render output texture" when the root drew elsewhere.
  static Task<Result<Image>> render_to_image(ImageRecipe recipe, Context context);
  static Task<Result<RenderOutput>> render_to_texture_raw(ImageRecipe recipe, Context context);
  // Conversion to encoded RGB, then execute.
  Result<RenderOutput> render_to_texture_internal(RenderContext& render_context) const;
  // This recipe in an RGB representation with `encoding` (0 encoded, 1 linear, 2 premultiplied).
  Result<ImageRecipe> convert_to_rgb(const Context& context, uint8_t encoding) const;

  // The content hash as 8 bytes: how a recipe enters other hashes.
  void hash(Hasher& h) const { h.write_u64(node_->hash); }

 private:
  // What every copy of one recipe node shares; nothing changes it once built.
  struct Node {
    std::unique_ptr<const ImageRecipeOp> op;
    uint64_t hash = 0;
    bool output_space = false;
    Bounds2f bounds;
    uint64_t held_bytes = 0;
    std::shared_ptr<const Result<ColorRepresentation>> color_representation;
  };

  explicit ImageRecipe(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  // Drops `node`; nodes that go with it are dropped by the outermost release on this thread.
  static void release(std::shared_ptr<Node> node);
  // The parts of one fusion step: the fusion of the whole tree below this node, the cached
  // texture root that replaces it, and the operation's own fusion with its equivalence recorded.
  Result<ImageRecipe> fuse_tree(const RenderContext& render_context) const;
  Result<std::optional<ImageRecipe>> cached_fusion(const RenderContext& render_context) const;
  Result<ImageRecipe> fuse_operation(const RenderContext& render_context) const;

  std::shared_ptr<Node> node_;
  std::optional<u128> node_id_;
};

struct ImageRecipeHitTest {
  ImageRecipe recipe;  // the hit node, its node id set
  Transform2 transform;
};

struct ImageRecipeTreeMatch {
  ImageRecipe recipe;
  Bounds2f bounds;  // the node's working-space bounds
  Transform2 transform;
};

// The working profile when no other applies: the built-in sRGB ICC profile.
Result<ColorProfile> fallback_working_color_profile();

}  // namespace zanbrel
