/*
 * Walks the relationships of one source part and sorts them into hyperlinks, chart outcomes and
 * images, once the SmartArt parts of its shape tree are resolved. An image has to pass its format
 * and content type, the size limits, the PNG stream check and the caller's probe; its bytes then
 * enter the shared cache under their digest, while the part's own map holds only relationship id
 * and digest. A problem with one relationship does not stop the loop, which goes on to the next.
 */
#include "smartart/render_resources.h"

#include <limits>

#include "base/ascii.h"
#include "base/limits.h"
#include "chart/error.h"
#include "chart/readers.h"
#include "media/image_dimensions.h"
#include "media/image_format.h"
#include "media/names.h"
#include "opc/names.h"
#include "opc/relationships.h"

namespace kavlo::smartart {

namespace {

using base::ascii_iequals;

// Reads four bytes, most significant first: 00 00 01 02 gives 258. The caller must have checked
// that at + 3 lies inside `bytes`. The cast through unsigned char keeps a byte of 0x80 or more
// from sign-extending over the higher bits.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The data of a PNG's IDAT chunks joined, walking its chunks after the
// signature and the header chunk; none when a chunk runs past the end.
std::optional<std::string> png_image_data(std::string_view bytes) {
  std::string data;
  // The 8-byte signature and the 25-byte header chunk (length 4, type 4, data 13, checksum 4) end
  // here.
  std::size_t at = 33;
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) return std::nullopt;
    const std::uint64_t length = big_endian(bytes, at);
    const std::string_view type = bytes.substr(at + 4, 4);
    // The data and its 4-byte checksum must fit behind the 8 bytes of length and type; the substr
    // below relies on it. The length is held in 64 bits, so adding 4 cannot wrap even at
    // 0xFFFFFFFF.
    if (bytes.size() - at - 8 < length + 4) return std::nullopt;
    if (type == "IDAT") data.append(bytes.substr(at + 8, static_cast<std::size_t>(length)));
    // A chunk with 10 data bytes advances by 22: length, type and checksum take 12.
    at += static_cast<std::size_t>(length) + 12;
    if (type == "IEND") break;
  }
  return data;
}

// Dropped leaves the image out without a trace, Limited leaves it out with a message for
// image_errors.
enum class ImageVerdict : std::uint8_t { Accepted, Dropped, Limited };

struct ImageCheck {
  ImageVerdict verdict = ImageVerdict::Dropped;
  std::string message;  // Limited
  media::ImageInfo info;
};

// The render limits and the stream check of one image.
ImageCheck check_image(std::string_view bytes, std::string_view content_type) {
  // Starts out as Dropped, so each plain `return out` below rejects the image silently.
  ImageCheck out;
  const std::optional<media::ImageFormat> format = media::sniff_image_format(bytes);
  if (!format) return out;
  if (*format == media::ImageFormat::Png) {
    if (!ascii_iequals(content_type, media::kPngContentType)) return out;
  } else if (*format == media::ImageFormat::Jpeg) {
    if (!ascii_iequals(content_type, media::kJpegContentType) &&
        !ascii_iequals(content_type, media::kJpgContentType))
      return out;
  } else {
    return out;
  }
  // Returns a copy of `out`, so a failed limit can be reported and left in one statement.
  auto limited = [&out](std::string message) {
    out.verdict = ImageVerdict::Limited;
    out.message = std::move(message);
    return out;
  };
  if (bytes.size() > base::kMaxRenderImageBytes) return limited("exceeds the 16 MiB encoded-image render limit");
  const std::optional<media::ImageInfo> info = media::read_image_dimensions(bytes);
  if (!info) return out;
  const std::uint64_t w = info->width, h = info->height;
  // Dividing instead of multiplying tests whether w * h * 4 would exceed 64 bits without itself
  // overflowing; w is tested first because it is a divisor. Past this line w * h cannot wrap.
  if (w != 0 && h > std::numeric_limits<std::uint64_t>::max() / 4 / w)
    return limited("has dimensions that overflow the decoded-image size");
  if (w * h > base::kMaxRenderImagePixels) return limited("exceeds the 64 MiB decoded-image render limit");
  if (*format == media::ImageFormat::Png) {
    // The rows the header describes, each led by its filter byte, at the
    // header's bit depth: a 16-bit or a 1-bit image is measured as it is
    // stored.
    const std::uint64_t channels = info->channels == 0 ? 1 : info->channels;
    // A channel count or depth of 0 in the image info is measured as 1 channel or 8 bits.
    const std::uint64_t depth = info->bit_depth == 0 ? 8 : info->bit_depth;
    // Bits are rounded up to whole bytes, plus one filter byte. A 1-bit, one-channel row of 10
    // pixels takes (10 + 7) / 8 + 1 = 3 bytes; an 8-bit, three-channel row of 100 pixels takes
    // 301.
    const std::uint64_t row = (channels * depth * w + 7) / 8 + 1;
    const std::uint64_t expected = row * h;
    if (expected > base::kMaxRenderPngData) return limited("exceeds the 64 MiB decoded-image render limit");
    const std::optional<std::string> data = png_image_data(bytes);
    if (!data || data->empty()) return out;
    // The size the header implies is also the bound given to the inflation, and it has passed the
    // limit above by now.
    InflationOutcome inflated = inflate_bounded(*data, expected);
    if (!inflated_size_reaches(std::move(inflated), expected)) return out;
  } else if (info->bit_depth != 8 || (info->channels != 1 && info->channels != 3 && info->channels != 4)) {
    // Greyscale and CMYK JPEGs are drawn as colour ones are.
    return out;
  }
  out.verdict = ImageVerdict::Accepted;
  out.info = *info;
  return out;
}

// Enters one internal image relationship in `out.images` or `out.image_errors`, or in neither when
// its part is absent, its check drops it or the probe declines it.
void add_image(const opc::Package& package, std::string_view source, const opc::Relationship& relationship,
               ImageCache& cache, const ImageRenderProbe& probe, RenderResources& out) {
  const std::string name = opc::resolve_relationship_target(source, relationship.target);
  const base::SharedBytes* payload = package.part_bytes(name);
  if (payload == nullptr) return;
  const std::string_view bytes = payload->view();
  const std::string content_type(package.content_types.content_type_of(name).value_or(""));
  ImageCheck check = check_image(bytes, content_type);
  if (check.verdict == ImageVerdict::Limited) {
    out.image_errors.insert_or_assign(relationship.id, std::move(check.message));
    return;
  }
  if (check.verdict != ImageVerdict::Accepted) return;
  const std::uint64_t key = image_key(bytes);
  // The probe runs before anything is stored, so an image it declines reaches neither the cache
  // nor the map.
  if (probe && !probe(ImageProbeInput{bytes, content_type, static_cast<double>(check.info.width),
                                      static_cast<double>(check.info.height), key}))
    return;
  // The cache holds its own copy of the bytes. When the digest is already there, from this part or
  // another of the page, the first entry stays and only the id mapping below is added.
  cache.try_emplace(key, CachedImage{std::string(bytes), content_type});
  out.images.insert_or_assign(relationship.id, key);
}

// Tests for an external target first, since such a target is no part name to resolve. A missing
// part and a reader error come back as outcomes too, so each chart relationship gets an entry.
ChartOutcome chart_outcome(const opc::Package& package, std::string_view source,
                           const opc::Relationship& relationship) {
  if (opc::is_external_target_mode(relationship)) return ChartExternal{relationship.target};
  std::string name = opc::resolve_relationship_target(source, relationship.target);
  const base::SharedBytes* payload = package.part_bytes(name);
  if (payload == nullptr) return ChartMissing{std::move(name)};
  auto chart = chart::read_chart_space(payload->view());
  if (!chart) return ChartInvalid{chart::format_chart_error(chart.error())};
  return ChartLoaded{std::make_shared<const chart::ChartSpace>(std::move(*chart))};
}

}  // namespace

std::uint64_t image_key(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    // The xor comes before the multiplication, which is what makes this the 1a variant. The
    // unsigned cast gives bytes of 0x80 and above the same digest whether char is signed or not;
    // the product wraps modulo 2^64.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

RenderResources resolve_render_resources(const opc::Package& package, std::string_view source_part,
                                         const pml::GroupShape& tree, ImageCache& cache,
                                         const ImageRenderProbe& probe) {
  RenderResources out;
  // Filled before the early return below, so the diagrams are reported even for a part without a
  // relationship set.
  out.diagrams = resolve_smartart_parts(package, source_part, tree);
  const opc::RelationshipSet* set = package.relationship_set(source_part);
  if (set == nullptr) return out;
  for (const opc::Relationship& relationship : set->relationships) {
    const bool external = opc::is_external_target_mode(relationship);
    if (relationship.type == opc::kHyperlinkRelationshipType) {
      // An internal hyperlink gets no entry, and being matched here it is not tried as another
      // type either.
      if (external) out.hyperlinks.insert_or_assign(relationship.id, relationship.target);
    } else if (relationship.type == opc::kChartRelationshipType) {
      out.charts.insert_or_assign(relationship.id, chart_outcome(package, source_part, relationship));
    } else if (relationship.type == opc::kImageRelationshipType && !external) {
      add_image(package, source_part, relationship, cache, probe, out);
    }
  }
  return out;
}

}  // namespace kavlo::smartart
