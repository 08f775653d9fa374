#include "export/pictures.h"

#include <string>
#include <utility>

#include "base/sha256.h"
#include "engine/shapes/accessibility.h"
#include "engine/shapes/picture_image.h"
#include "export/escape.h"
#include "media/image_format.h"
#include "media/names.h"
#include "media/picture_decode.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "sig/crypto.h"

namespace kavlo::semantic {

namespace {

struct AcceptedType {
  std::string_view content_type;
  std::string_view extension;
};
constexpr AcceptedType kAcceptedTypes[] = {
    {media::kPngContentType, "png"},
    {media::kJpegContentType, "jpg"},
    {media::kGifContentType, "gif"},
    {media::kBmpContentType, "bmp"},
    {media::kTiffContentType, "tiff"},
};

}  // namespace

std::optional<std::string_view> picture_asset_extension(std::string_view content_type) {
  for (const AcceptedType& type : kAcceptedTypes)
    if (type.content_type == content_type) return type.extension;
  return std::nullopt;
}

ExportResult<void> export_picture(ExportState& state, std::size_t slide_index, const pml::ShapeTreeChild& child,
                                  std::string_view location) {
  const std::optional<std::uint32_t> id = pml::shape_id(child);
  if (!id) return std::unexpected(html_export_error(location, "picture has no owned id"));
  auto image = engine::shapes::read_picture_image(state.document, engine::PartOwner::slide(slide_index), *id);
  if (!image) return std::unexpected(ExportError(std::move(image).error()));
  const std::optional<std::string_view> extension = picture_asset_extension(image->content_type);
  if (!extension) return std::unexpected(html_export_error(location, "unsupported picture media type"));
  const std::string_view bytes = image->bytes.view();
  const std::optional<media::ImageFormat> format = media::sniff_image_format(bytes);
  if (!format) return std::unexpected(html_export_error(location, "invalid picture bytes"));
  if (media::image_content_type(*format) != image->content_type)
    return std::unexpected(html_export_error(location, "picture content type does not match its bytes"));
  if (const auto failure = media::decode_picture_bounded(bytes, *format))
    return std::unexpected(html_export_error(location, media::picture_decode_message(*failure)));

  std::string source;
  if (state.options.inline_images) {
    source = "data:" + image->content_type + ";base64," + sig::base64_encode(bytes);
  } else {
    source = "image-" + base::sha256_hex(bytes) + "." + std::string(*extension);
    if (state.asset_names.insert(source).second) state.assets.push_back(ExportAsset{source, image->bytes});
  }
  using engine::shapes::AccessibilityText;
  const std::string alt = engine::shapes::accessibility_text(child, AccessibilityText::Description).value_or("");
  const std::string title = engine::shapes::accessibility_text(child, AccessibilityText::Title).value_or("");
  std::string& out = state.out;
  if (state.html()) {
    out += "<img src=\"";
    append_html_text(out, source);
    out += "\" alt=\"";
    append_html_text(out, alt);
    out += "\" title=\"";
    append_html_text(out, title);
    out += "\" />\n";
    return {};
  }
  std::string title_text = replace_char(escape_html_text(title), '\\', "\\\\");
  title_text = replace_char(replace_char(title_text, '\n', "&#10;"), '\r', "&#13;");
  out += "![" + replace_char(escape_markdown_text(alt), '\n', "&#10;") + "](<" + source + "> \"" + title_text +
         "\")\n\n";
  return {};
}

}  // namespace kavlo::semantic
