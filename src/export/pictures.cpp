/*
 * Turns one picture shape into one image reference appended to state.out, or into a diagnostic
 * when it cannot be shown. export_picture first settles a linked image, then reads embedded bytes
 * and trusts their sniffed format over the declared one. Web formats are written unchanged after a
 * trial decode, and other recognised formats are redrawn as PNG. Both go through write_image,
 * which picks the data URI or the asset name, and then write_image_reference, which writes the
 * HTML or Markdown. Assets are shared across the export through state.asset_names.
 */
#include "export/pictures.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "base/debug_text.h"
#include "base/sha256.h"
#include "engine/shapes/accessibility.h"
#include "export/drawn_pictures.h"
#include "opc/relationships.h"
#include "engine/shapes/picture_image.h"
#include "export/escape.h"
#include "export/names.h"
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

// The match is exact. TIFF is listed and so has an extension, yet export_picture still sends it to
// the drawing path.
std::optional<std::string_view> picture_asset_extension(std::string_view content_type) {
  for (const AcceptedType& type : kAcceptedTypes)
    if (type.content_type == content_type) return type.extension;
  return std::nullopt;
}

namespace {

// The target of the picture's linked image (r:link), when it has one.
std::optional<std::string> linked_image_target(const ExportState& state, std::size_t slide_index,
                                               const pml::Picture& picture) {
  if (!picture.blip_fill) return std::nullopt;
  const auto& fill = *picture.blip_fill;
  std::optional<std::string> link = fill.link;
  // A link on the fill itself wins over one on its blip.
  if (!link && fill.fill.get().blip) link = fill.fill.get().blip->link;
  if (!link) return std::nullopt;
  // Relationship ids are local to a part, so the link is looked up among those of the slide, and
  // slide_index must name an existing slide.
  const std::string& part = state.document.slides[slide_index].part_name;
  const opc::RelationshipSet* set = state.document.package.relationship_set(part);
  const opc::Relationship* relationship = set ? opc::find_relationship_by_id(set->relationships, *link) : nullptr;
  // Empty rather than none: the picture does state a link, so when nothing is embedded
  // export_picture omits it with the link diagnostic instead of trying to read bytes.
  if (!relationship || !opc::is_external_target_mode(*relationship)) return std::string();
  return relationship->target;
}

bool is_web_link(std::string_view target) {
  // The link schemes that name a host: http and https.
  for (std::string_view scheme : kSafeLinkSchemes)
    if (scheme.ends_with("//") && target.size() > scheme.size() &&
        base::ascii_iequals(target.substr(0, scheme.size()), scheme)) {
      // Spaces and control characters are refused anywhere in the target. The unsigned cast
      // matters: with a signed char, UTF-8 bytes from 0x80 up would be negative and refused as
      // well.
      for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
      return true;
    }
  return false;
}

// The frame size of the picture in points, as its own transform states it;
// 4 by 3 inches where it states none.
std::pair<double, double> picture_frame_points(const pml::Picture& picture) {
  // Extents are in EMU, 12700 to a point: 914400 gives 72 points, one inch. A zero or negative
  // extent takes the default size too, so both results are always positive.
  const auto& transform = picture.shape_properties.content().transform;
  if (transform && transform->ext && transform->ext->first > 0 && transform->ext->second > 0)
    return {static_cast<double>(transform->ext->first) / 12700, static_cast<double>(transform->ext->second) / 12700};
  return {288, 216};
}

}  // namespace

// A missing id or an empty name is simply left out, so the label can be the kind alone.
std::string shape_label(std::string_view kind, const pml::ShapeTreeChild& child) {
  std::string label(kind);
  if (const std::optional<std::uint32_t> id = pml::shape_id(child)) label += " " + std::to_string(*id);
  if (const std::optional<std::string> name = pml::shape_name(child); name && !name->empty())
    label += " " + base::debug_quoted(*name);
  return label;
}

// content_type is used only for inlined images and extension only for assets, but both must
// describe the bytes, as the options decide which one is written.
void write_image(ExportState& state, const base::SharedBytes& bytes, std::string_view content_type,
                 std::string_view extension, std::string_view alt, std::string_view title,
                 std::optional<std::pair<double, double>> frame) {
  std::string source;
  if (state.options.inline_images) {
    source = "data:" + std::string(content_type) + ";base64," + sig::base64_encode(bytes.view());
  } else {
    source = "image-" + base::sha256_hex(bytes.view()) + "." + std::string(extension);
    // The name comes from the content, so pictures with equal bytes and extension share one asset
    // while each still gets its own reference.
    if (state.asset_names.insert(source).second) state.assets.push_back(ExportAsset{source, bytes});
  }
  write_image_reference(state, source, alt, title, frame);
}

// Only the HTML branch uses the frame; the Markdown form has no place for a size.
void write_image_reference(ExportState& state, std::string_view source, std::string_view alt,
                           std::string_view title, std::optional<std::pair<double, double>> frame) {
  std::string& out = state.out;
  if (state.html()) {
    out += "<img src=\"";
    append_html_text(out, source);
    out += "\" alt=\"";
    append_html_text(out, alt);
    out += "\" title=\"";
    append_html_text(out, title);
    out += "\"";
    // 72 points become 96 pixels. A frame 0.3 points wide works out at 0.4 pixels, which would
    // round to 0, and is raised to 1.
    if (frame) {
      // A drawn picture holds twice the pixels of its frame at 96 per inch:
      // it is shown at the frame's size.
      const auto css = [](double points) { return std::to_string(std::max<long>(1, std::lround(points * 96 / 72))); };
      out += " width=\"" + css(frame->first) + "\" height=\"" + css(frame->second) + "\"";
    }
    out += " />\n";
    return;
  }
  // Backslashes are doubled because Markdown reads one before punctuation as an escape. The line
  // break references are put in after the HTML escaping, which would otherwise turn their "&" into
  // "&amp;".
  std::string title_text = replace_char(escape_html_text(title), '\\', "\\\\");
  title_text = replace_char(replace_char(title_text, '\n', "&#10;"), '\r', "&#13;");
  // The source goes between angle brackets unescaped, so the caller must have encoded it; a ">" or
  // a line break in it would end the destination early.
  out += "![" + replace_char(escape_markdown_text(alt), '\n', "&#10;") + "](<" + std::string(source) + "> \"" +
         title_text + "\")\n\n";
}

ExportResult<void> export_picture(ExportState& state, std::size_t slide_index, const pml::ShapeTreeChild& child,
                                  std::string_view location) {
  // The child must hold a picture, as the pointer is not checked.
  const pml::Picture& picture = *child.get<pml::Picture>();
  const std::string label = shape_label("picture", child);
  // Only records the reason; each use has to be followed by a return.
  auto omit = [&](std::string_view why) { state.diagnose(location, label + " omitted: " + std::string(why)); };
  using engine::shapes::AccessibilityText;
  const std::string alt = engine::shapes::accessibility_text(child, AccessibilityText::Description).value_or("");
  const std::string title = engine::shapes::accessibility_text(child, AccessibilityText::Title).value_or("");

  const std::optional<std::uint32_t> id = pml::shape_id(child);
  if (const std::optional<std::string> linked = linked_image_target(state, slide_index, picture)) {
    // With both a link and embedded bytes, the embedded bytes win and the link is ignored.
    // blip_fill can be read unchecked here because linked_image_target returns none without it.
    const bool embedded = picture.blip_fill->embed ||
                          (picture.blip_fill->fill.get().blip && picture.blip_fill->fill.get().blip->embed);
    if (!embedded) {
      if (!is_web_link(*linked)) {
        omit("its image is linked outside the deck, not to an http or https address");
        return {};
      }
      state.diagnose(location, label + " exported as its link, not fetched");
      // Encoded here because write_image_reference writes its source as given.
      write_image_reference(state, encode_link_destination(*linked), alt, title);
      return {};
    }
  }
  auto image = engine::shapes::read_picture_fill_image(state.document, engine::PartOwner::slide(slide_index), picture,
                                                       id.value_or(0));
  if (!image) {
    omit(image.error().message());
    return {};
  }
  const std::string_view bytes = image->bytes.view();
  const std::optional<media::ImageFormat> format = media::sniff_image_format(bytes);
  if (!format) {
    omit("invalid picture bytes");
    return {};
  }
  const std::string_view sniffed_type = media::image_content_type(*format);
  const std::optional<std::string_view> extension = picture_asset_extension(sniffed_type);
  if (extension && *format != media::ImageFormat::Tiff) {
    // A wrong declaration is reported but does not stop the export; the sniffed type is the one
    // written.
    if (sniffed_type != image->content_type)
      state.diagnose(location, label + " is declared " + base::debug_quoted(image->content_type) +
                                   " and exported as the " + std::string(sniffed_type) + " its bytes hold");
    // The decode is only a check: its pixels are not used, and the original bytes are what gets
    // written.
    if (const auto failure = media::decode_picture_bounded(bytes, *format)) {
      omit(media::picture_decode_message(*failure));
      return {};
    }
    write_image(state, image->bytes, sniffed_type, *extension, alt, title);
    return {};
  }
  // A picture a browser does not show: drawn as PNG at twice its frame's
  // size at 96 pixels per inch.
  const auto [width, height] = picture_frame_points(picture);
  DrawnPicture drawn = draw_picture_png(image->bytes, sniffed_type, width, height);
  if (!drawn.png) {
    omit(drawn.failure);
    return {};
  }
  state.diagnose(location, label + " (" + std::string(sniffed_type) + ") exported as a PNG drawing");
  // From here on the type is PNG, not the sniffed one, and the frame is passed so that HTML shows
  // the larger drawing at its intended size.
  write_image(state, base::SharedBytes(std::move(*drawn.png)), media::kPngContentType, "png", alt, title,
              std::make_pair(width, height));
  return {};
}

}  // namespace kavlo::semantic
