#include "image_recipe/src/png/png_iccp.hpp"

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "image_recipe/src/png/png_chunks.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

constexpr size_t kMaxKeywordBytes = 79;
// The header and the tag count that follows it.
constexpr size_t kProfileMinimum = 132;

// The whole zlib stream inflated, or absent when it is damaged, ends early, or would pass
// `limit` bytes.
std::optional<std::vector<uint8_t>> inflate_bounded(std::span<const uint8_t> stream, size_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  std::vector<uint8_t> out;
  int status = Z_OK;
  while (status == Z_OK) {
    // Grown a piece at a time: the profile's size is known only once it is inflated.
    const size_t have = out.size();
    if (have > limit) break;
    out.resize(std::min(limit + 1, have + 65536));
    z.next_out = out.data() + have;
    z.avail_out = uInt(out.size() - have);
    status = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END || out.size() > limit) return std::nullopt;
  return out;
}

}  // namespace

Result<ICCProfile> read_iccp_profile(std::span<const uint8_t> data) {
  auto corrupted = [] { return fail(errors::ICCProfileCorrupted{}); };
  const auto nul = std::find(data.begin(), data.end(), uint8_t{0});
  const size_t keyword = size_t(nul - data.begin());
  if (keyword == 0 || keyword > kMaxKeywordBytes || data.size() < keyword + 2) return corrupted();
  if (data[keyword + 1] != 0) return corrupted();  // the only compression method PNG defines
  std::optional<std::vector<uint8_t>> profile =
      inflate_bounded(data.subspan(keyword + 2), kMaxPngProfileBytes);
  if (!profile || profile->size() < kProfileMinimum) return corrupted();
  const uint64_t declared = read_be32(profile->data());
  const uint64_t tags = read_be32(profile->data() + 128);
  if (declared != profile->size() || kProfileMinimum + 12 * tags > profile->size())
    return corrupted();
  // Grown a piece at a time, the buffer may be nearly twice the profile; images keep the profile
  // as long as they live and count only its bytes.
  profile->shrink_to_fit();
  return ICCProfile::from_bytes(std::move(*profile));
}

}  // namespace zanbrel
