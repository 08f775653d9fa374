/*
 * Writes a presentation as an ODP archive, with a draw:page for each slide and a diagnostic for
 * each shape it has to drop. `export_archive` drives it: a `ContentWriter` resolves the shapes'
 * looks through the scene, then walks slides and shapes, filling the body, the automatic styles
 * and the list of pictures side by side. Styles stand before the body in the XML but are known
 * only after the walk, so the head is put in front at the end. Pictures are views into the
 * document, which must stay alive until the ZIP is written. Exceeding a limit fails the export;
 * output is never cut short.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <utility>

#include "base/limits.h"
#include "base/propagate.h"
#include "dml/text/edit.h"
#include "engine/document/materialize.h"
#include "engine/output/render_pipeline.h"
#include "engine/shapes/inherit.h"
#include "engine/slides/header_footer.h"
#include "engine/slides/notes_slides.h"
#include "media/image_format.h"
#include "odf/archive.h"
#include "odf/names.h"
#include "odf/odp.h"
#include "opc/package.h"
#include "opc/zip.h"
#include "pml/parts/common_slide_data.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "scene/scene.h"

namespace kavlo::odf {

namespace {

const std::string& kExportContent = *new std::string(kContentEntry);  // never destroyed

std::unexpected<OdpError> content_limit() { return odp_fail(kExportContent, "ODP output exceeds the part limit"); }

// EMU in inches with six decimals ("1.000000in").
std::string inches(std::int64_t emu) {
  // The largest 64-bit value gives 14 digits before the point, so 64 bytes hold any result. 457200
  // EMU gives "0.500000in".
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6fin", static_cast<double>(emu) / 914400.0);
  return buffer;
}

// A rectangle in EMU. Those made by `bounds_of` are at least 1 wide and 1 high; the offset may be
// negative.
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

// Cells are joined by tabs and rows by line feeds. A cell without a text body still takes its tab,
// so the columns stay countable: "a", no text, "b" gives "a", two tabs, "b".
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
  // Prefix and URI go out unescaped, so a binding must hold no markup characters.
  for (const auto& [prefix, uri] : bindings) {
    out += " xmlns:";
    out += prefix;
    out += "=\"";
    out += uri;
    out += '"';
  }
}

// How kavlo draws a shape: its fill and its outline, solid colours only.
struct GraphicLook {
  // An empty fill or stroke means the shape has none, and is written as "none" rather than left
  // out.
  std::optional<scene::SolidPaint> fill;
  std::optional<scene::SolidPaint> stroke;
  double stroke_width = 0;  // points
};

// The first colour of a paint: the colour itself, a gradient's first stop.
std::optional<scene::SolidPaint> paint_colour(const scene::Paint& paint) {
  if (const auto* solid = std::get_if<scene::SolidPaint>(&paint)) return *solid;
  if (const auto* linear = std::get_if<scene::LinearGradientPaint>(&paint))
    if (!linear->stops.empty())
      return scene::SolidPaint{linear->stops[0].red, linear->stops[0].green, linear->stops[0].blue,
                               linear->stops[0].alpha};
  if (const auto* radial = std::get_if<scene::RadialGradientPaint>(&paint))
    if (!radial->stops.empty())
      return scene::SolidPaint{radial->stops[0].red, radial->stops[0].green, radial->stops[0].blue,
                               radial->stops[0].alpha};
  // A gradient without stops, or a paint of another kind, gives no colour, and the fill or stroke
  // it stood for is then written as "none".
  return std::nullopt;
}

using LookKey = std::pair<std::size_t, std::uint32_t>;

// The looks of the slides' top-level shapes as kavlo's scene resolves them
// (theme colours, style references and inheritance applied), by slide and
// shape id. Empty when the deck cannot be drawn: every shape then has none.
std::map<LookKey, GraphicLook> scene_looks(const engine::Presentation& document) {
  std::map<LookKey, GraphicLook> looks;
  auto package = engine::materialize_document_parts(document, true);
  if (!package) return looks;
  // The slide models must be kept: the item sources point at shapes inside them, and the range
  // test below compares those pointers with the models' own children.
  auto prepared = engine::prepare_slide_scenes(document, *package, {}, /*keep_slide_models=*/true);
  if (!prepared) return looks;
  for (std::size_t slide = 0; slide < prepared->scenes.size(); ++slide) {
    const scene::SlideScene& built = prepared->scenes[slide];
    const auto& top = prepared->inputs[slide].slide;
    if (!top) continue;
    const auto& children = top->common_data.shape_tree.children;
    // Items and their sources run in parallel; the loop stops at the shorter list, so an item
    // without a source is not looked at.
    for (std::size_t i = 0; i < built.items.size() && i < built.item_sources.size(); ++i) {
      const scene::ItemSource& source = built.item_sources[i];
      // A shape id means something only within its own tree. Without this test an item from
      // another tree could lend its look to a slide's shape of the same id.
      if (source.tree != scene::SourceTree::Slide || !source.child) continue;
      // Only the slide's own top-level shapes are written.
      const std::less<const pml::ShapeTreeChild*> before;
      // A child outside the array of top-level children, such as one nested in a group, fails this
      // range test. std::less orders any two pointers, which a plain < does not promise for
      // unrelated objects. The empty test must come first, since front() and back() need an
      // element.
      if (children.empty() || before(source.child, &children.front()) || before(&children.back(), source.child))
        continue;
      const std::optional<std::uint32_t> id = pml::shape_id(*source.child);
      if (!id) continue;
      const LookKey key{slide, *id};
      // Where several items share a slide and shape id, the first in scene order gives the look.
      if (looks.contains(key)) continue;
      const scene::SceneItem& item = built.items[i];
      GraphicLook look;
      if (item.fill) look.fill = paint_colour(*item.fill);
      if (item.line) {
        look.stroke = paint_colour(item.line->paint);
        look.stroke_width = item.line->width;
      }
      looks.emplace(key, look);
    }
  }
  return looks;
}

std::string hex_colour(const scene::SolidPaint& paint) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (double channel : {paint.red, paint.green, paint.blue}) {
    // The clamp keeps the value within 0 to 255 and so both digits inside the table. A channel of
    // 0.5 gives 127.5, rounded to 128, written "80". Alpha has no place here and is written as an
    // opacity by the caller.
    const int v = static_cast<int>(std::lround(std::clamp(channel, 0.0, 1.0) * 255));
    out += kHex[v >> 4];
    out += kHex[v & 15];
  }
  return out;
}

std::string percent(double alpha) {
  return std::to_string(static_cast<int>(std::lround(std::clamp(alpha, 0.0, 1.0) * 100))) + "%";
}

// The graphic properties of a look: fill and stroke stated, "none" where
// the shape has none.
std::string graphic_properties(const GraphicLook& look) {
  // `style_of` uses the returned text as the key of a style, so equal looks must give the same
  // text, with the attributes in a fixed order.
  std::string out = "<style:graphic-properties";
  if (look.fill) {
    out += " draw:fill=\"solid\" draw:fill-color=\"" + hex_colour(*look.fill) + "\"";
    if (look.fill->alpha < 1) out += " draw:opacity=\"" + percent(look.fill->alpha) + "\"";
  } else {
    out += " draw:fill=\"none\"";
  }
  // A stroke of zero width counts as none, even if it has a colour.
  if (look.stroke && look.stroke_width > 0) {
    char width[64];
    // Widths come in points, 72 to the inch: 1.5 points give "0.020833in".
    std::snprintf(width, sizeof width, "%.6fin", look.stroke_width / 72.0);
    out += " draw:stroke=\"solid\" svg:stroke-color=\"" + hex_colour(*look.stroke) + "\" svg:stroke-width=\"" +
           width + "\"";
    if (look.stroke->alpha < 1) out += " svg:stroke-opacity=\"" + percent(look.stroke->alpha) + "\"";
  } else {
    out += " draw:stroke=\"none\"";
  }
  out += "/>";
  return out;
}

// Builds content.xml in memory and lists the pictures it refers to. Call `write()`, and read
// `content` and `pictures` only once it has succeeded, as a failure leaves them partly filled. The
// document and the diagnostics are held by reference and must outlive the writer.
class ContentWriter {
 public:
  ContentWriter(const engine::Presentation& document, std::vector<Diagnostic>& diagnostics)
      : document_(document), diagnostics_(diagnostics), first_slide_number_(engine::first_slide_number_of(document)) {}

  // Holds only the pages during the walk, and the whole XML document after `write()`.
  std::string content;
  // Archive entry name to picture bytes. The views point into the document's package and copy
  // nothing. The map's order by name is also the order in the manifest and the ZIP.
  std::map<std::string, std::string_view> pictures;

  OdpResult<void> write() {
    // The looks must be there before the first slide, as `look_of` only reads them.
    looks_ = scene_looks(document_);
    content.clear();
    for (std::size_t i = 0; i < document_.slides.size(); ++i) KAVLO_TRY(slide(i));
    // The automatic styles come before the body they serve.
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content";
    append_declarations(head, {{"office", kOfficeNamespace}, {"style", kStyleNamespace}, {"draw", kDrawNamespace},
                               {"text", kTextNamespace}, {"table", kTableNamespace},
                               {"presentation", kPresentationNamespace}, {"svg", kSvgNamespace},
                               {"xlink", kXlinkNamespace}});
    head += " office:version=\"1.3\"><office:automatic-styles>";
    head += styles_;
    head += "</office:automatic-styles><office:body><office:presentation>";
    constexpr std::string_view kTail = "</office:presentation></office:body></office:document-content>";
    // The full length is known here, so the limit is judged before the head is inserted and the
    // body moved.
    if (head.size() + content.size() + kTail.size() > base::kMaxOdpOutputContentBytes) return content_limit();
    content.insert(0, head);
    content += kTail;
    return check_size();
  }

 private:
  // Recording a loss is a success, so `return note(...)` drops one shape and the export goes on.
  // It fails only when the list of diagnostics is full.
  OdpResult<void> note(std::string path, std::string message) {
    return push_odp_diagnostic(diagnostics_, std::move(path), std::move(message));
  }

  // Run after markup has been appended without a reservation of its own, so that growth is caught
  // at the next step and not at the end of the deck.
  OdpResult<void> check_size() const {
    if (content.size() > base::kMaxOdpOutputContentBytes) return content_limit();
    return {};
  }

  // A text of `n` escaped bytes and room for the markup around it must fit
  // before it is written.
  OdpResult<void> reserve(std::uint64_t n) const {
    // The first test keeps the sum from wrapping: a huge `n` added to the current size could
    // otherwise come out small and pass.
    if (n > base::kMaxOdpOutputContentBytes || content.size() + n + 32 > base::kMaxOdpOutputContentBytes)
      return content_limit();
    return {};
  }

  OdpResult<void> paragraphs(std::string_view text) {
    // `append_plain` adds to the last line, so the list has to start with one.
    std::vector<Line> lines(1);
    append_plain(lines, text);
    return write_lines(std::move(lines));
  }

  // One text:p: its pieces of text and the page-number fields among them.
  struct Piece {
    std::string text;
    // Marks the text as a slide number: it is then wrapped in a page-number field, with the number
    // worked out here as the field's text.
    bool page_number = false;
  };
  using Line = std::vector<Piece>;

  // The text split at its line feeds onto the lines, the first piece going
  // on the last line there is.
  static void append_plain(std::vector<Line>& lines, std::string_view text) {
    // A text of "a", two line feeds and "b" gives three lines: "a", an empty one and "b". A line
    // feed at the end opens a last line holding an empty piece, which `blank` treats as empty.
    while (true) {
      const std::size_t end = text.find('\n');
      if (end != 0) lines.back().push_back(Piece{std::string(text.substr(0, end)), false});
      if (end == std::string_view::npos) break;
      lines.emplace_back();
      text.remove_prefix(end + 1);
    }
  }

  // The paragraphs of a text body: a paragraph, a line break and a line
  // feed start a line; a slide-number field is the page's number.
  OdpResult<void> body_paragraphs(const dml::text::TextBody& body) {
    std::vector<Line> lines(1);
    for (std::size_t p = 0; p < body.paragraphs.size(); ++p) {
      if (p > 0) lines.emplace_back();
      for (const dml::text::TextRunItem& item : body.paragraphs[p].items) {
        if (const auto* run = std::get_if<dml::text::TextRun>(&item)) {
          // A run's text may hold line feeds of its own, so one run can open several lines.
          append_plain(lines, run->text.text);
        } else if (std::holds_alternative<dml::text::TextLineBreak>(item)) {
          lines.emplace_back();
        } else if (const auto& field = std::get<dml::text::FieldBox>(item); field->field_type == "slidenum") {
          // The text stored in the field is ignored and the number worked out from the slide's
          // place: with a first number of 1, the slide at index 2 shows 3.
          lines.back().push_back(Piece{std::to_string(first_slide_number_ + slide_index_), true});
        } else if (field->text) {
          // Any other kind of field keeps the text it was saved with, and one without text adds
          // nothing.
          append_plain(lines, field->text->text);
        }
      }
    }
    return write_lines(std::move(lines));
  }

  // A page number always counts as content, and so do spaces; only a line without pieces or with
  // empty ones is blank.
  static bool blank(const Line& line) {
    for (const Piece& piece : line)
      if (piece.page_number || !piece.text.empty()) return false;
    return true;
  }

  // The lines as text:p elements, the empty lines at the end left out
  // (none at all gives one empty paragraph). Empty lines between others are
  // empty paragraphs.
  OdpResult<void> write_lines(std::vector<Line> lines) {
    while (!lines.empty() && blank(lines.back())) lines.pop_back();
    if (lines.empty()) {
      KAVLO_TRY(reserve(0));
      content += "<text:p/>";
      return check_size();
    }
    std::uint64_t size = 0;
    for (const Line& line : lines) {
      // "<text:p>" and "</text:p>" take 8 + 9 = 17 bytes. A blank line is written as the shorter
      // "<text:p/>", so it is counted too high here.
      size += 17;
      for (const Piece& piece : line) size += escaped_odp_size(piece.text) + (piece.page_number ? 61 : 0);
    }
    // The whole body is judged at once, before any of it is appended, so an oversized text never
    // makes `content` grow.
    KAVLO_TRY(reserve(size));
    for (const Line& line : lines) {
      if (blank(line)) {
        content += "<text:p/>";
        continue;
      }
      content += "<text:p>";
      for (const Piece& piece : line) {
        if (piece.page_number) content += "<text:page-number text:select-page=\"current\">";
        append_escaped_odp_text(content, piece.text);
        if (piece.page_number) content += "</text:page-number>";
      }
      content += "</text:p>";
    }
    return check_size();
  }

  // The automatic graphic style of a look, added on first use.
  std::string style_of(const GraphicLook& look) {
    const std::string properties = graphic_properties(look);
    // Shapes of the same look share one style, found by the text of its properties.
    auto found = style_names_.find(properties);
    if (found != style_names_.end()) return found->second;
    // The map only grows and gains an entry with each new style, so its size gives names that do
    // not repeat: "gr1", then "gr2".
    const std::string name = "gr" + std::to_string(style_names_.size() + 1);
    styles_ += "<style:style style:name=\"" + name + "\" style:family=\"graphic\">" + properties + "</style:style>";
    style_names_.emplace(properties, name);
    return name;
  }

  // The table-cell style without fill, added on first use.
  std::string no_fill_cell_style() {
    constexpr std::string_view kName = "ce1";
    // The style goes out once however many tables there are. Its name stands both in the constant
    // and in the markup below, and the two must stay equal.
    if (!cell_style_written_) {
      styles_ += "<style:style style:name=\"ce1\" style:family=\"table-cell\"><style:graphic-properties "
                 "draw:fill=\"none\"/></style:style>";
      cell_style_written_ = true;
    }
    return std::string(kName);
  }

  // The look kavlo draws the slide's shape with; none for a shape it does
  // not draw.
  GraphicLook look_of(const pml::ShapeTreeChild& child) const {
    const std::optional<std::uint32_t> id = pml::shape_id(child);
    // A shape without an id, or one missing from the looks, gets an empty look and so a style with
    // neither fill nor stroke.
    if (!id) return {};
    auto found = looks_.find({slide_index_, *id});
    return found == looks_.end() ? GraphicLook{} : found->second;
  }

  // An element opened at a rectangle, naming its graphic style:
  // "<{name} draw:style-name=.. svg:x=.. svg:y=.. svg:width=.. svg:height=..>".
  void open_at(std::string_view name, const Rect& r, const GraphicLook& look = {}) {
    // The style is added to `styles_`, not to `content`, so this can run in the middle of the
    // body. The element is left open: the caller writes its children and its end tag.
    const std::string style = style_of(look);
    content += '<';
    content += name;
    content += " draw:style-name=\"" + style + "\"";
    content += " svg:x=\"" + inches(r.x) + "\" svg:y=\"" + inches(r.y) + "\" svg:width=\"" + inches(r.width) +
               "\" svg:height=\"" + inches(r.height) + "\">";
  }
  void frame_start(const Rect& r, const GraphicLook& look = {}) { open_at("draw:frame", r, look); }

  OdpResult<void> slide(std::size_t i) {
    const engine::SlideEntry& entry = document_.slides[i];
    const pml::SlidePart& slide = entry.slide.get();
    // Paths in diagnostics count from zero: the third shape of the first slide is
    // "slides/0/shapes/2".
    const std::string prefix = "slides/" + std::to_string(i);
    if (slide.common_data.background) KAVLO_TRY(note(prefix + "/background", "slide background appearance was omitted"));
    if (slide.slide_transition) KAVLO_TRY(note(prefix + "/transition", "slide transition was omitted"));
    if (slide.slide_timing) KAVLO_TRY(note(prefix + "/timing", "slide animation timing was omitted"));
    // Only a missing name becomes "Slide"; a name that is present but empty is written as it is.
    const std::string name = slide.common_data.slide_name.value_or("Slide");
    KAVLO_TRY(reserve(escaped_odp_size(name)));
    content += "<draw:page draw:name=\"";
    append_escaped_odp_text(content, name);
    // Every page names the one master page styles.xml defines, which gives
    // it the deck's slide size.
    content += "\" draw:master-page-name=\"Default\">";
    const auto& children = slide.common_data.shape_tree.children;
    for (std::size_t j = 0; j < children.size(); ++j) {
      KAVLO_TRY(child(entry, prefix + "/shapes/" + std::to_string(j), i, j, children[j]));
      // Checked after each shape, so a deck with many shapes stops soon after it passes the limit.
      KAVLO_TRY(check_size());
    }
    if (entry.notes) {
      content += "<presentation:notes><draw:frame svg:x=\"0cm\" svg:y=\"0cm\" svg:width=\"20cm\" "
                 "svg:height=\"5cm\"><draw:text-box>";
      // Notes without text still give one empty paragraph, so the text box is never empty.
      KAVLO_TRY(paragraphs(engine::collect_notes_text(entry.notes->notes->common_data.shape_tree.children)));
      content += "</draw:text-box></draw:frame></presentation:notes>";
    }
    content += "</draw:page>";
    return check_size();
  }

  OdpResult<void> child(const engine::SlideEntry& slide, const std::string& path, std::size_t i, std::size_t j,
                        const pml::ShapeTreeChild& child) {
    // Set before any shape is written: `look_of`, `place` and the slide-number fields read the
    // index from here.
    slide_index_ = i;
    if (const auto* shape = child.get<pml::ShapeElement>()) return write_shape(path, child, *shape);
    if (const auto* picture = child.get<pml::Picture>()) return write_picture(slide, path, i, j, child, *picture);
    if (const auto* frame = child.get<pml::GraphicFrame>()) return write_frame(path, *frame);
    // Any other kind of child is dropped whole, with a single diagnostic.
    return note(path, "unsupported shape was dropped");
  }

  OdpResult<void> write_shape(const std::string& path, const pml::ShapeTreeChild& child,
                              const pml::ShapeElement& shape) {
    const auto& properties = shape.shape_properties.content();
    // An explicit "no fill" is no loss. The test sees only what the shape states itself, so a look
    // inherited from elsewhere gives no diagnostic.
    const bool filled = properties.fill && !std::holds_alternative<dml::NoFill>(*properties.fill);
    if (filled || properties.line || properties.effects) KAVLO_TRY(note(path + "/appearance", "shape appearance was omitted"));
    auto bounds = place(child, properties.transform);
    if (!bounds) return note(path, "shape without bounds was dropped");
    const GraphicLook look = look_of(child);
    // Shared by both branches below. A shape without a text body still gets one empty paragraph.
    auto text = [&]() -> OdpResult<void> {
      if (!shape.text_body) return paragraphs("");
      return body_paragraphs(shape.text_body->get());
    };
    // Without a preset geometry the shape becomes a text box in a frame. With one it becomes a
    // custom shape, written as a rectangle whichever preset it names.
    if (!properties.preset_geometry) {
      frame_start(*bounds, look);
      content += "<draw:text-box>";
      KAVLO_TRY(text());
      content += "</draw:text-box></draw:frame>";
      return {};
    }
    open_at("draw:custom-shape", *bounds, look);
    // The text comes before the geometry because the OpenDocument schema puts them in that order
    // inside a custom shape.
    KAVLO_TRY(text());
    content += "<draw:enhanced-geometry draw:type=\"rectangle\"/></draw:custom-shape>";
    return check_size();
  }

  OdpResult<void> write_picture(const engine::SlideEntry& slide, const std::string& path, std::size_t i,
                                std::size_t j, const pml::ShapeTreeChild& child, const pml::Picture& picture) {
    // Only the playback data is lost here; the picture itself is still written if it passes the
    // checks below.
    if (picture.non_visual.media) KAVLO_TRY(note(path + "/media", "media playback metadata was omitted"));
    auto bounds = place(child, picture.shape_properties.content().transform);
    if (!bounds) return note(path, "picture without bounds was dropped");
    if (!picture.blip_fill || !picture.blip_fill->embed) return note(path, "linked or unresolved picture was dropped");
    const opc::RelationshipSet* set = document_.package.relationship_set(slide.part_name);
    const opc::Relationship* relationship =
        set ? opc::find_relationship_by_id(set->relationships, *picture.blip_fill->embed) : nullptr;
    // Covers both a slide part without relationships and an id that is not among them.
    if (!relationship) return note(path, "unresolved picture was dropped");
    if (relationship->target_mode && *relationship->target_mode == "External")
      return note(path, "external picture was dropped");
    // Targets are relative to the slide's part, as in "../media/image1.png", and have to be
    // resolved before the package can be asked for the bytes.
    const std::string target = opc::resolve_relationship_target(slide.part_name, relationship->target);
    const base::SharedBytes* bytes = document_.package.part_bytes(target);
    if (!bytes) return note(path, "missing picture was dropped");
    // The format is read from the bytes, not from the part's name. It decides the extension, from
    // which `media_type_of` later takes the manifest's type.
    auto format = media::sniff_image_format(bytes->view());
    if (!format) return note(path, "picture with an unsupported signature was dropped");
    // Counts from one, unlike the diagnostic paths: slide index 0 and shape index 2 give
    // "Pictures/image-1-3". Slide and shape together make the name unique, so an image used twice
    // is stored twice.
    const std::string name = "Pictures/image-" + std::to_string(i + 1) + "-" + std::to_string(j + 1) + "." +
                             std::string(media::image_extension(*format));
    pictures[name] = bytes->view();
    GraphicLook look = look_of(child);
    // Only the outline of the look is kept; the frame is stated as unfilled, so no colour shows
    // through the transparent parts of an image.
    look.fill.reset();
    frame_start(*bounds, look);
    content += "<draw:image xlink:href=\"" + name + "\" xlink:type=\"simple\"/></draw:frame>";
    return {};
  }

  OdpResult<void> write_frame(const std::string& path, const pml::GraphicFrame& frame) {
    // Only the frame's own transform is used here, without the fallback to a layout or master that
    // `place` gives shapes and pictures.
    auto bounds = bounds_of(std::optional<dml::Transform2D>(frame.transform.get()));
    if (!bounds) return note(path, "graphic frame without bounds was dropped");
    const auto* payload = std::get_if<pml::TablePayload>(&frame.graphic.graphic_data.payload);
    if (!payload) return note(path, "unsupported graphic frame was dropped");
    const dml::table::TableModel& table = payload->table.get();
    frame_start(*bounds);
    // Cells that name no style are drawn in the reader's own table colours:
    // these state that they have no fill, as the deck states nothing of them
    // that the export carries.
    const std::string cell_style = no_fill_cell_style();
    content += "<table:table>";
    // The grid sets the number of cells in each row. With three columns, a row of two cells gets
    // an empty third, and a fourth cell would be left out.
    const std::size_t columns = table.grid.column_widths.size();
    for (const auto& row : table.rows) {
      content += "<table:table-row>";
      for (std::size_t c = 0; c < columns; ++c) {
        content += "<table:table-cell table:style-name=\"" + cell_style + "\" office:value-type=\"string\">";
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
    // The shape's own bounds win. Inherited ones pass the same test, so a side below one EMU is
    // refused there too.
    if (auto bounds = bounds_of(own)) return bounds;
    auto inherited = engine::shapes::placed_transform(document_, engine::PartOwner::slide(slide_index_), child);
    if (!inherited) return std::nullopt;
    return bounds_of(std::optional<dml::Transform2D>(*inherited));
  }

  const engine::Presentation& document_;
  std::vector<Diagnostic>& diagnostics_;
  std::size_t slide_index_ = 0;
  std::uint32_t first_slide_number_ = 1;
  std::map<LookKey, GraphicLook> looks_;
  std::string styles_;
  // The text of the graphic properties to the name of the style that holds them.
  std::map<std::string, std::string> style_names_;
  bool cell_style_written_ = false;
};

// A master page of the slide size and a default graphic style without fill
// and stroke: without them, other applications show the pages at their own
// default size and fill every frame and shape with their default colours.
std::string styles_document(const engine::Presentation& document) {
  const auto& size = document.presentation->slide_size;
  // A deck that states no size gets 9,144,000 by 6,858,000 EMU, which is 10 by 7.5 inches.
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
  // A square page counts as landscape.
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

// Lists the root with the presentation's media type, then the two XML parts and the pictures.
// Names go in unescaped, which holds as long as `write_picture` builds them from digits and a
// plain extension.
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
  // The writer appends straight to the result's diagnostics, so they go out together with the
  // bytes.
  ContentWriter writer(document, result.diagnostics);
  KAVLO_TRY(writer.write());
  const std::string styles = styles_document(document);
  const std::string manifest = manifest_of(writer.pictures);
  // The pictures are counted before any is compressed, so too many of them cost no ZIP work.
  if (writer.pictures.size() > base::kMaxOdpOutputPictures)
    return odp_fail(std::nullopt, "ODP output exceeds the entry limit");
  std::uint64_t total = kPresentationMediaType.size() + writer.content.size() + styles.size() + manifest.size();
  for (const auto& [name, bytes] : writer.pictures) {
    if (bytes.size() > base::kMaxOdpOutputPartBytes) return odp_fail(name, "ODP output part exceeds the size limit");
    total += bytes.size();
    // Each part was held to its own limit just above and the sum is checked after every step, so
    // it cannot wrap.
    if (total > base::kMaxOdpOutputTotalBytes) return odp_fail(name, "ODP output exceeds the total limit");
  }
  opc::ZipWriter zip;
  // The mimetype goes first and uncompressed: `read_odp_archive` refuses an archive where either
  // does not hold.
  KAVLO_TRY(write_entry(zip, kMimetypeEntry, kPresentationMediaType, true));
  KAVLO_TRY(write_entry(zip, kContentEntry, writer.content, false));
  KAVLO_TRY(write_entry(zip, kStylesEntry, styles, false));
  // The picture views are read here, the last point at which the document's bytes are needed.
  for (const auto& [name, bytes] : writer.pictures) KAVLO_TRY(write_entry(zip, name, bytes, false));
  KAVLO_TRY(write_entry(zip, kManifestEntry, manifest, false));
  result.bytes = zip.finish();
  // The sum above covered the parts alone; this checks the finished file, with the ZIP's own
  // headers.
  if (result.bytes.size() > base::kMaxOdpOutputTotalBytes)
    return odp_fail(std::nullopt, "ODP output exceeds the total size limit");
  return result;
}

}  // namespace

// No value means there is nothing that could hold text: a shape without a text body, a frame that
// is not a table, or another kind of child. An empty text body gives an empty string instead, and
// a table always gives a string.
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

OdpResult<OdpExport> export_odp(const engine::Presentation& document) { return export_archive(document); }

}  // namespace kavlo::odf
