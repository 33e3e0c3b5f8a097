// Opening a video source: players are kept in the context's result cache under the source's
// key, so every opening of the same string while the entry lives shares one player and probes
// once.
#include <utility>

#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "kit/src/hasher.hpp"
#include "movie_recipe/src/movie_recipe.hpp"
#include "movie_recipe/src/player/ffmpeg_player.hpp"

namespace zanbrel::movie {

namespace {
constexpr uint64_t kKeyMask = 0x56d12ea97444c2d0ULL;
constexpr uint64_t kKeyHigh = 0x99f4d0b1d50f779ULL;
}  // namespace

u128 Root::cache_key(std::string_view source) {
  Hasher hasher;
  hasher.write_str(source);
  return make_u128(kKeyHigh, hasher.digest64() ^ kKeyMask);
}

Task<Result<Root>> Root::open(std::string source, Context context) {
  const u128 key = cache_key(source);
  Result<std::shared_ptr<FfmpegPlayer>> cached = context.result_cache().get<FfmpegPlayer>(key);
  if (!cached) co_return std::unexpected(std::move(cached).error());
  if (*cached) co_return Root{std::move(*cached)};
  // No lock is held while probing: two openings of one source at once both probe, and the
  // later insert replaces the earlier entry.
  Result<std::string> resolved = resolve_video_source(context.root_path(), source);
  if (!resolved) co_return std::unexpected(std::move(resolved).error());
  auto creating = FfmpegPlayer::create(context, std::move(*resolved));
  Result<FfmpegPlayer> made = co_await std::move(creating);
  if (!made) co_return std::unexpected(std::move(made).error());
  auto player = std::make_shared<FfmpegPlayer>(std::move(*made));
  Result<void> inserted = context.result_cache().insert(key, player, CacheLifetime::Long);
  if (!inserted) co_return std::unexpected(std::move(inserted).error());
  co_return Root{std::move(player)};
}

float Root::duration() const { return player->duration(); }

Task<FrameResult> Root::image_recipe(float time, Context context) const {
  auto extracting = player->frame(context, time);
  Result<PlayerFrame> frame = co_await std::move(extracting);
  if (!frame) co_return std::unexpected(std::move(frame).error());
  Result<ColorRepresentation> representation =
      ColorRepresentation::create(std::move(frame->profile), PixelEncoding::Encoded);
  if (!representation) co_return std::unexpected(std::move(representation).error());
  co_return std::optional<ImageRecipe>(
      builders::texture_root(std::move(frame->texture), std::move(*representation)));
}

}  // namespace zanbrel::movie
