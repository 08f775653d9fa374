#include <cstdio>
#include <initializer_list>
#include <map>
#include <utility>

#include "base/limits.h"
#include "base/propagate.h"
#include "dml/text/edit.h"
#include "engine/shapes/inherit.h"
#include "engine/slides/notes_slides.h"
#include "media/image_format.h"
#include "odf/archive.h"
#include "odf/names.h"
#include "odf/odp.h"
#include "opc/package.h"
#include "opc/zip.h"
#include "pml/parts/common_slide_data.h"

namespace kavlo::odf {

namespace {

const std::string kExportContent(kContentEntry);

std::unexpected<OdpError> content_limit() { return odp_fail(kExportContent, "ODP output exceeds the part limit"); }

// EMU in inches with six decimals ("1.000000in").
std::string inches(std::int64_t emu) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6fin", static_cast<double>(emu) / 914400.0);
  return buffer;
}

struct Rect {
  std::int64_t x, y, width, height;
};

// The offset and extent of a transform, when it has both and each side is
// at least one EMU.
std::optional<Rect> bounds_of(const std::optional<dml::Transform2D>& transform) {
  if (!transform || !transform->off || !transform->ext) return std::nullopt;
  if (transform->ext->first < 1 || transform->ext->second < 1) return std::nullopt;
  return Rect{transform->off->first, transform->off->second, transform->ext->first, transform->ext->second};
}

std::string table_text(const pml::ShapeTable& table) {
  std::string out;
  bool first_row = true;
  for (const auto& row : table->rows) {
    if (!first_row) out += '\n';
    first_row = false;
    bool first_cell = true;
    for (const auto& cell : row.cells) {
      if (!first_cell) out += '\t';
      first_cell = false;
      if (cell.text_body) out += dml::text::join_paragraph_texts(cell.text_body->paragraphs);
    }
  }
  return out;
}

// Appends ` xmlns:{prefix}="{uri}"` for each binding, in order.
void append_declarations(std::string& out,
                         std::initializer_list<std::pair<std::string_view, std::string_view>> bindings) {
  for (const auto& [prefix, uri] : bindings) {
    out += " xmlns:";
    out += prefix;
    out += "=\"";
    out += uri;
    out += '"';
  }
}

class ContentWriter {
 public:
  ContentWriter(const engine::Presentation& document, std::vector<Diagnostic>& diagnostics)
      : document_(document), diagnostics_(diagnostics) {}

  std::string content;
  std::map<std::string, std::string_view> pictures;

  OdpResult<void> write() {
    content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content";
    append_declarations(content, {{"office", kOfficeNamespace}, {"draw", kDrawNamespace}, {"text", kTextNamespace},
                                  {"table", kTableNamespace}, {"presentation", kPresentationNamespace},
                                  {"svg", kSvgNamespace}, {"xlink", kXlinkNamespace}});
    content += " office:version=\"1.3\"><office:body><office:presentation>";
    for (std::size_t i = 0; i < document_.slides.size(); ++i) KAVLO_TRY(slide(i));
    content += "</office:presentation></office:body></office:document-content>";
    return check_size();
  }

 private:
  OdpResult<void> note(std::string path, std::string message) {
    return push_odp_diagnostic(diagnostics_, std::move(path), std::move(message));
  }

  OdpResult<void> check_size() const {
    if (content.size() > base::kMaxOdpOutputPartBytes) return content_limit();
    return {};
  }

  // The worst case of an escaped text (24 bytes for each of its bytes, and
  // room for the markup around it) must fit before it is written.
  OdpResult<void> reserve(std::size_t n) const {
    if (n > (std::numeric_limits<std::uint64_t>::max() - 32) / 24)
      return odp_fail(kExportContent, "ODP output size overflowed");
    if (content.size() + 24 * static_cast<std::uint64_t>(n) + 32 > base::kMaxOdpOutputPartBytes) return content_limit();
    return {};
  }

  OdpResult<void> paragraphs(std::string_view text) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (text.empty()) {
      if (content.size() > base::kMaxOdpOutputPartBytes - 32) return content_limit();
      content += "<text:p/>";
      return check_size();
    }
    KAVLO_TRY(reserve(text.size()));
    while (true) {
      const std::size_t end = text.find('\n');
      content += "<text:p>";
      append_escaped_odp_text(content, text.substr(0, end));
      content += "</text:p>";
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
    return check_size();
  }

  // An element opened at a rectangle: "<{name} svg:x=.. svg:y=.. svg:width=.. svg:height=..>".
  void open_at(std::string_view name, const Rect& r) {
    content += '<';
    content += name;
    content += " svg:x=\"" + inches(r.x) + "\" svg:y=\"" + inches(r.y) + "\" svg:width=\"" + inches(r.width) +
               "\" svg:height=\"" + inches(r.height) + "\">";
  }
  void frame_start(const Rect& r) { open_at("draw:frame", r); }

  OdpResult<void> slide(std::size_t i) {
    const engine::SlideEntry& entry = document_.slides[i];
    const pml::SlidePart& slide = entry.slide.get();
    const std::string prefix = "slides/" + std::to_string(i);
    if (slide.common_data.background) KAVLO_TRY(note(prefix + "/background", "slide background appearance was omitted"));
    if (slide.slide_transition) KAVLO_TRY(note(prefix + "/transition", "slide transition was omitted"));
    if (slide.slide_timing) KAVLO_TRY(note(prefix + "/timing", "slide animation timing was omitted"));
    const std::string name = slide.common_data.slide_name.value_or("Slide");
    KAVLO_TRY(reserve(name.size()));
    content += "<draw:page draw:name=\"";
    append_escaped_odp_text(content, name);
    // Every page names the one master page styles.xml defines, which gives
    // it the deck's slide size.
    content += "\" draw:master-page-name=\"Default\">";
    const auto& children = slide.common_data.shape_tree.children;
    for (std::size_t j = 0; j < children.size(); ++j) {
      KAVLO_TRY(child(entry, prefix + "/shapes/" + std::to_string(j), i, j, children[j]));
      KAVLO_TRY(check_size());
    }
    if (entry.notes) {
      content += "<presentation:notes><draw:frame svg:x=\"0cm\" svg:y=\"0cm\" svg:width=\"20cm\" "
                 "svg:height=\"5cm\"><draw:text-box>";
      KAVLO_TRY(paragraphs(engine::collect_notes_text(entry.notes->notes->common_data.shape_tree.children)));
      content += "</draw:text-box></draw:frame></presentation:notes>";
    }
    content += "</draw:page>";
    return check_size();
  }

  OdpResult<void> child(const engine::SlideEntry& slide, const std::string& path, std::size_t i, std::size_t j,
                        const pml::ShapeTreeChild& child) {
    slide_index_ = i;
    if (const auto* shape = child.get<pml::ShapeElement>()) return write_shape(path, child, *shape);
    if (const auto* picture = child.get<pml::Picture>()) return write_picture(slide, path, i, j, child, *picture);
    if (const auto* frame = child.get<pml::GraphicFrame>()) return write_frame(path, *frame);
    return note(path, "unsupported shape was dropped");
  }

  OdpResult<void> write_shape(const std::string& path, const pml::ShapeTreeChild& child,
                              const pml::ShapeElement& shape) {
    const auto& properties = shape.shape_properties.content();
    const bool filled = properties.fill && !std::holds_alternative<dml::NoFill>(*properties.fill);
    if (filled || properties.line || properties.effects) KAVLO_TRY(note(path + "/appearance", "shape appearance was omitted"));
    auto bounds = place(child, properties.transform);
    if (!bounds) return note(path, "shape without bounds was dropped");
    const std::string text = shape_plain_text(child).value_or("");
    if (!properties.preset_geometry) {
      frame_start(*bounds);
      content += "<draw:text-box>";
      KAVLO_TRY(paragraphs(text));
      content += "</draw:text-box></draw:frame>";
      return {};
    }
    open_at("draw:custom-shape", *bounds);
    KAVLO_TRY(paragraphs(text));
    content += "<draw:enhanced-geometry draw:type=\"rectangle\"/></draw:custom-shape>";
    return check_size();
  }

  OdpResult<void> write_picture(const engine::SlideEntry& slide, const std::string& path, std::size_t i,
                                std::size_t j, const pml::ShapeTreeChild& child, const pml::Picture& picture) {
    if (picture.non_visual.media) KAVLO_TRY(note(path + "/media", "media playback metadata was omitted"));
    auto bounds = place(child, picture.shape_properties.content().transform);
    if (!bounds) return note(path, "picture without bounds was dropped");
    if (!picture.blip_fill || !picture.blip_fill->embed) return note(path, "linked or unresolved picture was dropped");
    const opc::RelationshipSet* set = document_.package.relationship_set(slide.part_name);
    const opc::Relationship* relationship =
        set ? opc::find_relationship_by_id(set->relationships, *picture.blip_fill->embed) : nullptr;
    if (!relationship) return note(path, "unresolved picture was dropped");
    if (relationship->target_mode && *relationship->target_mode == "External")
      return note(path, "external picture was dropped");
    const std::string target = opc::resolve_relationship_target(slide.part_name, relationship->target);
    const base::SharedBytes* bytes = document_.package.part_bytes(target);
    if (!bytes) return note(path, "missing picture was dropped");
    auto format = media::sniff_image_format(bytes->view());
    if (!format) return note(path, "picture with an unsupported signature was dropped");
    const std::string name = "Pictures/image-" + std::to_string(i + 1) + "-" + std::to_string(j + 1) + "." +
                             std::string(media::image_extension(*format));
    pictures[name] = bytes->view();
    frame_start(*bounds);
    content += "<draw:image xlink:href=\"" + name + "\" xlink:type=\"simple\"/></draw:frame>";
    return {};
  }

  OdpResult<void> write_frame(const std::string& path, const pml::GraphicFrame& frame) {
    auto bounds = bounds_of(std::optional<dml::Transform2D>(frame.transform.get()));
    if (!bounds) return note(path, "graphic frame without bounds was dropped");
    const auto* payload = std::get_if<pml::TablePayload>(&frame.graphic.graphic_data.payload);
    if (!payload) return note(path, "unsupported graphic frame was dropped");
    const dml::table::TableModel& table = payload->table.get();
    frame_start(*bounds);
    content += "<table:table>";
    const std::size_t columns = table.grid.column_widths.size();
    for (const auto& row : table.rows) {
      content += "<table:table-row>";
      for (std::size_t c = 0; c < columns; ++c) {
        content += "<table:table-cell office:value-type=\"string\">";
        std::string text;
        if (c < row.cells.size() && row.cells[c].text_body)
          text = dml::text::join_paragraph_texts(row.cells[c].text_body->paragraphs);
        KAVLO_TRY(paragraphs(text));
        content += "</table:table-cell>";
      }
      content += "</table:table-row>";
    }
    content += "</table:table></draw:frame>";
    return check_size();
  }

  // The shape's own offset and extent, or, for a placeholder that has none,
  // the ones its layout or master placeholder gives it: a title or body
  // placed by its layout is where the slide shows it.
  std::optional<Rect> place(const pml::ShapeTreeChild& child, const std::optional<dml::Transform2D>& own) const {
    if (auto bounds = bounds_of(own)) return bounds;
    auto inherited = engine::shapes::placed_transform(document_, engine::PartOwner::slide(slide_index_), child);
    if (!inherited) return std::nullopt;
    return bounds_of(std::optional<dml::Transform2D>(*inherited));
  }

  const engine::Presentation& document_;
  std::vector<Diagnostic>& diagnostics_;
  std::size_t slide_index_ = 0;
};

// A master page of the slide size and a default graphic style without fill
// and stroke: without them, other applications show the pages at their own
// default size and fill every frame and shape with their default colours.
std::string styles_document(const engine::Presentation& document) {
  const auto& size = document.presentation->slide_size;
  const std::int64_t width = size ? size->cx : 9'144'000;
  const std::int64_t height = size ? size->cy : 6'858'000;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles";
  append_declarations(out, {{"office", kOfficeNamespace}, {"style", kStyleNamespace}, {"fo", kFoNamespace},
                            {"draw", kDrawNamespace}});
  out += " office:version=\"1.3\"><office:styles><style:default-style style:family=\"graphic\">"
         "<style:graphic-properties draw:fill=\"none\" draw:stroke=\"none\"/></style:default-style></office:styles>"
         "<office:automatic-styles><style:page-layout style:name=\"PM1\"><style:page-layout-properties "
         "fo:margin-top=\"0in\" fo:margin-bottom=\"0in\" fo:margin-left=\"0in\" fo:margin-right=\"0in\" "
         "fo:page-width=\"";
  out += inches(width);
  out += "\" fo:page-height=\"";
  out += inches(height);
  out += "\" style:print-orientation=\"";
  out += width >= height ? "landscape" : "portrait";
  out += "\"/></style:page-layout></office:automatic-styles><office:master-styles>"
         "<style:master-page style:name=\"Default\" style:page-layout-name=\"PM1\"/></office:master-styles>"
         "</office:document-styles>";
  return out;
}

std::string_view media_type_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return kUnknownMediaType;
  auto format = media::image_format_from_extension(name.substr(dot + 1));
  return format ? media::image_content_type(*format) : kUnknownMediaType;
}

std::string manifest_of(const std::map<std::string, std::string_view>& pictures) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest xmlns:manifest=\"" + std::string(kManifestNamespace) +
      "\" manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"" +
      std::string(kPresentationMediaType) +
      "\"/><manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"" + std::string(kXmlMediaType) +
      "\"/><manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"" + std::string(kXmlMediaType) +
      "\"/>";
  for (const auto& [name, bytes] : pictures)
    out += "<manifest:file-entry manifest:full-path=\"" + name + "\" manifest:media-type=\"" +
           std::string(media_type_of(name)) + "\"/>";
  out += "</manifest:manifest>";
  return out;
}

OdpResult<void> write_entry(opc::ZipWriter& zip, std::string_view name, std::string_view bytes, bool stored) {
  opc::PrecompressedEntry as_stored;
  as_stored.stored = true;
  as_stored.crc32 = opc::crc32_of(bytes);
  auto added = zip.add(name, bytes, stored ? &as_stored : nullptr);
  if (!added) return odp_fail(std::string(name), "cannot write ODP entry: " + added.error().message());
  return {};
}

OdpResult<OdpExport> export_archive(const engine::Presentation& document) {
  OdpExport result;
  ContentWriter writer(document, result.diagnostics);
  KAVLO_TRY(writer.write());
  const std::string styles = styles_document(document);
  const std::string manifest = manifest_of(writer.pictures);
  if (writer.pictures.size() > base::kMaxOdpOutputPictures)
    return odp_fail(std::nullopt, "ODP output exceeds the entry limit");
  std::uint64_t total = kPresentationMediaType.size() + writer.content.size() + styles.size() + manifest.size();
  for (const auto& [name, bytes] : writer.pictures) {
    if (bytes.size() > base::kMaxOdpOutputPartBytes) return odp_fail(name, "ODP output part exceeds the size limit");
    total += bytes.size();
    if (total > base::kMaxOdpOutputTotalBytes) return odp_fail(name, "ODP output exceeds the total limit");
  }
  opc::ZipWriter zip;
  KAVLO_TRY(write_entry(zip, kMimetypeEntry, kPresentationMediaType, true));
  KAVLO_TRY(write_entry(zip, kContentEntry, writer.content, false));
  KAVLO_TRY(write_entry(zip, kStylesEntry, styles, false));
  for (const auto& [name, bytes] : writer.pictures) KAVLO_TRY(write_entry(zip, name, bytes, false));
  KAVLO_TRY(write_entry(zip, kManifestEntry, manifest, false));
  result.bytes = zip.finish();
  if (result.bytes.size() > base::kMaxOdpOutputTotalBytes)
    return odp_fail(std::nullopt, "ODP output exceeds the total size limit");
  return result;
}

}  // namespace

std::optional<std::string> shape_plain_text(const pml::ShapeTreeChild& child) {
  if (const auto* shape = child.get<pml::ShapeElement>()) {
    if (!shape->text_body) return std::nullopt;
    return dml::text::join_paragraph_texts(shape->text_body->get().paragraphs);
  }
  if (const auto* frame = child.get<pml::GraphicFrame>())
    if (const auto* table = std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload))
      return table_text(table->table);
  return std::nullopt;
}

std::expected<OdpExport, engine::KavloError> export_odp(const engine::Presentation& document) {
  auto result = export_archive(document);
  if (!result) return std::unexpected(to_kavlo_error(std::move(result.error())));
  return std::move(*result);
}

}  // namespace kavlo::odf
