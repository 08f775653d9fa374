/*
 * Turns a deck into one HTML or Markdown string with its assets and diagnostics, in two passes
 * over the slides. The first pass surveys the shape trees for chart, diagram and embedded-object
 * frames, which are then drawn in a single call; the second writes each slide as a heading, its
 * shapes in tree order and, if asked, its notes. The writers share one ExportState by reference,
 * so the order of the calls is the order of the output. A drawn frame is found again by its slide
 * index and shape id, which both passes must form alike. Content that cannot be carried adds a
 * diagnostic and the walk goes on, while an error ends the whole export.
 */
#include "export/semantic_export.h"

#include <map>
#include <string>
#include <utility>

#include "base/debug_text.h"
#include "base/propagate.h"
#include "chart/look.h"
#include "engine/charts/chart_edits.h"
#include "engine/charts/chart_parts.h"
#include "engine/deck/document_properties.h"
#include "engine/document/load.h"
#include "export/drawn_pictures.h"
#include "media/names.h"
#include "opc/relationships.h"
#include "pml/properties/properties.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "smartart/diagram_parts.h"
#include "engine/shapes/accessibility.h"
#include "engine/slides/notes_slides.h"
#include "export/escape.h"
#include "export/lists.h"
#include "export/pictures.h"
#include "export/runs.h"
#include "export/tables.h"
#include "export/text_levels.h"
#include "pml/shape_tree/placeholder_match.h"

namespace kavlo::semantic {

namespace {

constexpr std::string_view kHtmlHeadStart = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\" /><title>";
// Without pre-wrap a browser would collapse runs of spaces and tabs in paragraphs, headings and
// notes, and the deck's own spacing would be lost.
constexpr std::string_view kHtmlHeadEnd =
    "</title><style>p,h1,aside{white-space:pre-wrap}</style></head><body>\n";
constexpr std::string_view kFallbackDocumentTitle = "Presentation";
constexpr std::string_view kHtmlTail = "</body></html>\n";

}  // namespace

// Depth first with an explicit stack: the tree's nesting is bounded by its
// reader, but a walk needs no recursion.
const pml::ShapeTreeChild* find_title_placeholder(const std::vector<pml::ShapeTreeChild>& children) {
  // One level of the walk: a list of children and the index of the child to look at next. The
  // lists are pointed to, not copied, so the result points into the caller's tree and lives as
  // long as that does.
  struct Frame {
    const std::vector<pml::ShapeTreeChild>* list;
    std::size_t next;
  };
  std::vector<Frame> stack{{&children, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.list->size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before anything is pushed, because push_back may reallocate the stack and
    // leave `top` dangling. When the pushed list is used up, the walk resumes here at the
    // following sibling.
    const pml::ShapeTreeChild& child = (*top.list)[top.next++];
    if (child.kind() == pml::ShapeTreeChildKind::Shape || child.kind() == pml::ShapeTreeChildKind::Picture) {
      const pml::Placeholder* placeholder = pml::placeholder_of(child);
      if (placeholder && pml::is_title_placeholder(*placeholder)) return &child;
    } else if (const auto* group = child.get<pml::GroupShape>()) {
      stack.push_back({&group->children, 0});
    } else if (const auto* alternate = child.get<pml::AlternateContent>()) {
      // Alternate content without a fallback has no children to search and is passed over.
      if (alternate->fallback_children) stack.push_back({&*alternate->fallback_children, 0});
    }
  }
  return nullptr;
}

namespace {

// Copies the text piece by piece between matches, left to right and without overlap; inserted text
// is not searched again. `from` must not be empty, since an empty match would never move `start`
// forward.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size()) {
    out.append(text.substr(start, at - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

// What stays the same while one slide is walked, however deep the recursion goes. `title` is
// compared by address, so it must point into the very tree being walked; `frames` may be null, and
// then the drawn kinds of frame are reported as omitted.
struct SlideWalk {
  ExportState& state;
  std::size_t slide_index;
  const pml::ShapeTreeChild* title;
  const DrawnFrames* frames;
};

// Looks for the element name in the element's own text, so the namespace prefix in front of it
// does not matter.
bool is_ink(const pml::AlternateContent& alternate) {
  return alternate.element.view().find("contentPart") != std::string_view::npos;
}

// The alternative text of a drawn chart: its title and its series' names.
std::string chart_alt_text(const engine::Presentation& document, std::size_t slide_index, std::uint32_t id) {
  // A title of the lines "Sales" and "2024" with the series North and South gives "chart: Sales
  // 2024; series: North, South". The title and the series are read separately, so if one of them
  // cannot be read the other still counts; with neither, the text is just "chart".
  std::vector<std::string> pieces;
  if (auto chart = engine::charts::read_frame_chart(document, slide_index, id, "export chart")) {
    const chart::ChartLook look = chart::read_chart_look(*chart);
    if (look.title) {
      std::string title;
      for (const std::string& line : look.title->lines) {
        // The space goes in only between two nonempty parts, so an empty title line leaves no
        // double or trailing space.
        if (!title.empty() && !line.empty()) title += " ";
        title += line;
      }
      if (!title.empty()) pieces.push_back(std::move(title));
    }
  }
  if (auto view = engine::charts::read_chart_series_view(document, slide_index, id)) {
    std::string names;
    for (const chart::ChartDataSeries& series : view->data.series) {
      if (series.name.empty()) continue;
      if (!names.empty()) names += ", ";
      names += series.name;
    }
    if (!names.empty()) pieces.push_back("series: " + names);
  }
  std::string alt = pieces.empty() ? std::string("chart") : std::string("chart: ");
  for (std::size_t i = 0; i < pieces.size(); ++i) alt += (i ? "; " : "") + pieces[i];
  return alt;
}

// The alternative text of a drawn diagram: its node texts.
std::string diagram_alt_text(const engine::Presentation& document, std::size_t slide_index,
                             const pml::DiagramPayload& diagram) {
  // The diagram names its data by a relationship id, which has meaning only among the
  // relationships of the slide's part; a relative target is resolved against that part as well. A
  // step that fails on the way returns the bare word "diagram", so an unreadable model costs the
  // node texts but not the picture.
  const std::string& part = document.slides[slide_index].part_name;
  const opc::RelationshipSet* set = document.package.relationship_set(part);
  const opc::Relationship* relationship =
      set ? opc::find_relationship_by_id(set->relationships, diagram.data_model_id) : nullptr;
  std::string alt = "diagram";
  if (!relationship || opc::is_external_target_mode(*relationship)) return alt;
  const std::optional<std::string> key =
      document.package.part_key(opc::resolve_relationship_target(part, relationship->target));
  if (!key) return alt;
  auto bytes = engine::part_bytes_or_missing(document.package, *key);
  if (!bytes) return alt;
  auto model = smartart::read_diagram_data_model(bytes->view());
  if (!model) return alt;
  std::string texts;
  for (const std::string& text : smartart::diagram_node_texts(*model)) {
    if (text.empty()) continue;
    if (!texts.empty()) texts += ", ";
    texts += text;
  }
  return texts.empty() ? alt : alt + ": " + texts;
}

// Writes the picture drawn earlier for this frame, or a diagnostic if there is none. Nothing is
// drawn here: the frame must have passed the survey, otherwise the lookup finds no picture and it
// is reported as omitted.
void export_drawn_frame(SlideWalk& walk, const pml::ShapeTreeChild& child, const pml::GraphicFrame& frame,
                        std::string_view location) {
  ExportState& state = walk.state;
  const auto& payload = frame.graphic.graphic_data.payload;
  const auto* diagram = std::get_if<pml::Boxed<pml::DiagramPayload>>(&payload);
  const bool embedded = std::holds_alternative<pml::OlePayload>(payload);
  const std::string label = shape_label(diagram ? "SmartArt" : embedded ? "embedded object" : "chart", child);
  const std::optional<std::uint32_t> id = pml::shape_id(child);
  // The 0 merely fills the key when the shape has no id; such a key is never looked up, as both
  // lookups that can be reached without an id test for it first.
  const auto key = std::make_pair(walk.slide_index, id.value_or(0));
  const auto drawn = id && walk.frames ? walk.frames->pngs.find(key) : std::map<std::pair<std::size_t, std::uint32_t>, std::string>::const_iterator();
  // The order of the tests matters: without an id or without frames, `drawn` is a
  // default-constructed iterator that must not be compared with the map's end.
  if (!id || !walk.frames || drawn == walk.frames->pngs.end()) {
    std::string why = "it could not be drawn";
    if (id && walk.frames)
      if (auto failure = walk.frames->failures.find(key); failure != walk.frames->failures.end()) why = failure->second;
    state.diagnose(location, label + " omitted: " + why);
    return;
  }
  using engine::shapes::AccessibilityText;
  std::string alt = engine::shapes::accessibility_text(child, AccessibilityText::Description).value_or("");
  // A description stored in the deck wins over a generated one. For an embedded object the label
  // serves, since its content is not read here for text.
  if (alt.empty())
    alt = diagram    ? diagram_alt_text(state.document, walk.slide_index, **diagram)
          : embedded ? label
                     : chart_alt_text(state.document, walk.slide_index, *id);
  const std::string title = engine::shapes::accessibility_text(child, AccessibilityText::Title).value_or("");
  if (auto stand_in = walk.frames->stand_ins.find(key); stand_in != walk.frames->stand_ins.end())
    state.diagnose(location, label + " exported as the picture kavlo draws in its place (" +
                                 base::debug_quoted(stand_in->second) + ")");
  else
    state.diagnose(location, label + " exported as a picture kavlo draws");
  // The size is taken from the survey's request and not from the frame's own transform, because
  // the request holds the rectangle after the placement of the enclosing groups.
  const FrameRect* rect = nullptr;
  for (const FrameRequest& request : walk.frames->requests)
    if (request.slide_index == walk.slide_index && request.shape_id == *id) rect = &request.rect;
  std::optional<std::pair<double, double>> size;
  if (rect) size = std::make_pair(rect->width, rect->height);
  write_image(state, base::SharedBytes(drawn->second), media::kPngContentType, "png", alt, title, size);
}

// Writes the paragraphs of one shape with numbering of its own: lists left open are closed and the
// counters reset first, so a list in one text box cannot continue that of another. The caller must
// have checked that the shape has a text body.
ExportResult<void> export_text_shape(SlideWalk& walk, const pml::ShapeElement& shape, std::string_view location) {
  ExportState& state = walk.state;
  close_open_lists(state);
  state.counters = {};
  TextLevels levels;
  KAVLO_TRY_ASSIGN(levels, inherited_text_levels(state, walk.slide_index, &shape));
  for (const dml::text::TextParagraph& paragraph : shape.text_body->get().paragraphs)
    KAVLO_TRY(export_paragraph(state, walk.slide_index, paragraph, levels, location));
  close_open_lists(state);
  return {};
}

// Puts the description and title stored on a shape into the diagnostics, as its text has no place
// of its own in the output. Absent and empty values are both passed over.
void report_metadata(ExportState& state, const pml::ShapeTreeChild& child, std::string_view location) {
  using engine::shapes::AccessibilityText;
  const std::optional<std::string> descr = engine::shapes::accessibility_text(child, AccessibilityText::Description);
  if (descr && !descr->empty()) state.diagnose(location, "non-picture alternative text: " + *descr);
  const std::optional<std::string> title = engine::shapes::accessibility_text(child, AccessibilityText::Title);
  if (title && !title->empty()) state.diagnose(location, "non-picture title metadata: " + *title);
}

// Writes the children in list order and calls itself for groups and fallback content, with the
// child's location as the new parent. The first error stops the walk.
ExportResult<void> export_shapes(SlideWalk& walk, const std::vector<pml::ShapeTreeChild>& children,
                                 std::string_view parent) {
  ExportState& state = walk.state;
  for (std::size_t k = 0; k < children.size(); ++k) {
    const pml::ShapeTreeChild& child = children[k];
    const std::string location = shape_location(parent, k);
    const pml::ShapeTreeChildKind kind = child.kind();
    // This comes before the title test, so the metadata of the title placeholder is reported too.
    // Alternate content is left out here; the children of its fallback are reported one by one
    // when the recursion reaches them.
    if (kind != pml::ShapeTreeChildKind::Picture && kind != pml::ShapeTreeChildKind::AlternateContent)
      report_metadata(state, child, location);
    // The title already stands in the slide's heading. Comparing addresses finds it inside groups
    // and fallbacks as well, since the recursion walks the same tree the title was found in.
    if (&child == walk.title) continue;
    switch (kind) {
      case pml::ShapeTreeChildKind::Shape: {
        const auto& shape = *child.get<pml::ShapeElement>();
        if (!shape.text_body) {
          state.diagnose(location, "non-text shape omitted");
          break;
        }
        KAVLO_TRY(export_text_shape(walk, shape, location));
        break;
      }
      case pml::ShapeTreeChildKind::GraphicFrame: {
        // A table or picture is a block of its own, so an open list has to end before it or the
        // block would land inside the last list item.
        close_open_lists(state);
        const auto& frame = *child.get<pml::GraphicFrame>();
        const auto& payload = frame.graphic.graphic_data.payload;
        if (const auto* table = std::get_if<pml::TablePayload>(&payload)) {
          KAVLO_TRY(export_table(state, walk.slide_index, table->table.get(), location));
        } else if (std::holds_alternative<pml::ChartPayload>(payload) ||
                   std::holds_alternative<pml::Boxed<pml::DiagramPayload>>(payload) ||
                   std::holds_alternative<pml::OlePayload>(payload)) {
          export_drawn_frame(walk, child, frame, location);
        } else {
          state.diagnose(location, "unsupported chart, SmartArt or embedded-object projection omitted");
        }
        break;
      }
      case pml::ShapeTreeChildKind::Group:
        KAVLO_TRY(export_shapes(walk, child.get<pml::GroupShape>()->children, location));
        break;
      case pml::ShapeTreeChildKind::Connector:
        state.diagnose(location, "connector or decoration omitted");
        break;
      case pml::ShapeTreeChildKind::AlternateContent: {
        const auto& alternate = *child.get<pml::AlternateContent>();
        const bool ink = is_ink(alternate);
        // The fallback is written as ordinary shapes, with the same rules as the rest of the
        // slide; ink differs only in its diagnostic.
        if (alternate.fallback_children) {
          if (ink) state.diagnose(location, "ink annotation exported as its fallback content");
          KAVLO_TRY(export_shapes(walk, *alternate.fallback_children, location));
        } else {
          state.diagnose(location, ink ? "ink annotation omitted" : "unsupported compatibility content omitted");
        }
        break;
      }
      case pml::ShapeTreeChildKind::Picture:
        close_open_lists(state);
        KAVLO_TRY(export_picture(state, walk.slide_index, child, location));
        break;
    }
  }
  return {};
}

// The title text of a title placeholder, its paragraphs joined by "<br />";
// empty when it gives none.
ExportResult<std::string> title_text(ExportState& state, std::size_t slide_index, const pml::ShapeTreeChild* title,
                                     std::string_view location) {
  // A picture can be the title placeholder too, but it is no ShapeElement and so gives no text
  // here.
  const auto* shape = title ? title->get<pml::ShapeElement>() : nullptr;
  if (!shape || !shape->text_body) return std::string();
  TextLevels levels;
  KAVLO_TRY_ASSIGN(levels, inherited_text_levels(state, slide_index, shape));
  std::string text;
  for (const dml::text::TextParagraph& paragraph : shape->text_body->get().paragraphs) {
    // A paragraph without a level is at level 0, and one beyond the last level is read as the
    // last, which keeps the index inside `levels`.
    std::uint32_t level = 0;
    if (paragraph.paragraph_properties && paragraph.paragraph_properties->level)
      level = std::min<std::uint32_t>(*paragraph.paragraph_properties->level, kTextLevelCount - 1);
    // The inherited flags of the level come first and the paragraph's own default run properties
    // are merged into them, so the order runs from general to particular.
    RunFlags flags = levels[level].flags;
    if (paragraph.paragraph_properties && paragraph.paragraph_properties->default_run_properties)
      merge_run_flags(flags, *paragraph.paragraph_properties->default_run_properties);
    std::string piece = export_runs(state, slide_index, paragraph.items, flags, location);
    // A Markdown heading ends at its line: its breaks are written as the
    // paragraphs between them are.
    if (!state.html()) piece = replace_all(piece, "  \n", "<br />");
    // Empty paragraphs before the first text vanish, but later ones keep their break: "A", "" and
    // "B" give "A<br /><br />B", while "" and "A" give "A".
    if (!text.empty()) text += "<br />";
    text += piece;
  }
  return text;
}

// Appends the speaker notes to the output; the slide must have notes, which the caller checks.
void write_notes(ExportState& state, const engine::SlideEntry& slide) {
  // A vertical tab breaks a line as a line feed does.
  const std::string notes =
      replace_char(engine::collect_notes_text(slide.notes->notes->common_data.shape_tree.children), '\v', "\n");
  if (state.html()) {
    state.out += "<aside class=\"notes\"><h2>Notes</h2><p>";
    // Escaping has to come before the line feeds are replaced, or the inserted break tags would
    // themselves be escaped and shown as text.
    state.out += replace_char(escape_html_text(notes), '\n', "<br />");
    state.out += "</p></aside>\n";
    return;
  }
  state.out += "## Notes\n\n";
  // Each line gets a quote mark of its own so that it stays in the block quote. For "a\nb" the
  // pieces are "a" and "b"; the last piece has no line feed after it and ends the loop once
  // written, so empty notes still give one quoted line.
  std::size_t start = 0;
  while (true) {
    const std::size_t end = notes.find('\n', start);
    const std::string_view piece =
        std::string_view(notes).substr(start, end == std::string::npos ? std::string::npos : end - start);
    state.out += "> " + protect_markdown_line_edges(escape_markdown_text(piece)) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  state.out += "\n";
}

// Writes one slide from heading to notes. The title is worked out before anything is appended,
// because the heading comes first while its placeholder may sit anywhere in the tree.
ExportResult<void> export_slide(ExportState& state, std::size_t slide_index, const DrawnFrames* frames) {
  const engine::SlideEntry& slide = state.document.slides[slide_index];
  const std::size_t n = slide_index + 1;
  const std::string location = slide_location(slide_index);
  const std::vector<pml::ShapeTreeChild>& children = slide.slide->common_data.shape_tree.children;
  const pml::ShapeTreeChild* title = find_title_placeholder(children);
  std::string text;
  KAVLO_TRY_ASSIGN(text, title_text(state, slide_index, title, location));
  // Remembered before the fallback fills `text`, so that the HTML can tell a real title from a
  // slide number in data-title-kind.
  const bool from_text = !text.empty();
  if (!from_text) {
    text = "Slide " + std::to_string(n);
    state.diagnose(location, "no nonempty title, used source slide number");
  }
  // `text` is already markup, with break tags in it, and is therefore appended without further
  // escaping. Both formats give the slide the same id, such as "slide-3" for index 2.
  if (state.html()) {
    state.out += "<section id=\"slide-" + std::to_string(n) + "\" data-slide-number=\"" + std::to_string(n) +
                 "\" data-slide-id=\"" + std::to_string(slide.slide_id) + "\" data-title-kind=\"" +
                 (from_text ? "title" : "fallback") + "\">\n<h1>" + text + "</h1>\n";
  } else {
    state.out += "<a id=\"slide-" + std::to_string(n) + "\"></a>\n\n# " + text + "\n\n";
  }
  state.counters = {};
  SlideWalk walk{state, slide_index, title, frames};
  KAVLO_TRY(export_shapes(walk, children, location));
  // A list still open here must end before the notes or the closing section tag are written.
  close_open_lists(state);
  if (state.options.include_notes && slide.notes) write_notes(state, slide);
  if (state.html()) state.out += "</section>\n";
  return {};
}

// Before the slides are written: the chart, SmartArt and embedded-object
// frames to draw (an embedded object as its preview),
// and the shape ids that more than one shape of a slide carries.
struct SlideSurvey {
  // Requests pile up over the whole deck for one drawing call, while the id counts belong to a
  // single slide and are cleared before the next.
  std::vector<FrameRequest> frames;
  std::map<std::uint32_t, std::size_t> id_counts;
};

// Follows the same branches as export_shapes, groups and fallbacks included, so that the frames
// requested are those the export will later look up. Entering a group passes on a placement
// derived from it; a fallback keeps the placement of its parent.
void survey_shapes(SlideSurvey& survey, std::size_t slide_index, const std::vector<pml::ShapeTreeChild>& children,
                   const GroupPlacement& placement) {
  for (const pml::ShapeTreeChild& child : children) {
    if (const std::optional<std::uint32_t> id = pml::shape_id(child)) ++survey.id_counts[*id];
    if (const auto* group = child.get<pml::GroupShape>()) {
      survey_shapes(survey, slide_index, group->children, enter_group(placement, *group));
    } else if (const auto* alternate = child.get<pml::AlternateContent>()) {
      if (alternate->fallback_children) survey_shapes(survey, slide_index, *alternate->fallback_children, placement);
    } else if (const auto* frame = child.get<pml::GraphicFrame>()) {
      const auto& payload = frame->graphic.graphic_data.payload;
      const bool chart = std::holds_alternative<pml::ChartPayload>(payload);
      const bool diagram = std::holds_alternative<pml::Boxed<pml::DiagramPayload>>(payload);
      const bool embedded = std::holds_alternative<pml::OlePayload>(payload);
      const std::optional<std::uint32_t> id = pml::shape_id(child);
      // A frame without an id could not be matched with its picture later, so it is not requested.
      if (!(chart || diagram || embedded) || !id) continue;
      const std::optional<FrameRect> rect = placed_rect(placement, &frame->transform.get());
      // Written as a negated "greater than" so that zero and negative sizes are turned away, and
      // NaN too where the sizes are floating point. Such a frame ends up as an omission diagnostic
      // in the second pass.
      if (!rect || !(rect->width > 0) || !(rect->height > 0)) continue;
      survey.frames.push_back(FrameRequest{slide_index, *id, *rect, diagram});
    }
  }
}

// The plain text of a title placeholder, its paragraphs joined by spaces.
std::string plain_title(const pml::ShapeTreeChild* title) {
  // Unlike title_text this yields text without markup, since the document title is escaped later
  // for its own place in each format.
  const auto* shape = title ? title->get<pml::ShapeElement>() : nullptr;
  if (!shape || !shape->text_body) return {};
  std::string text;
  for (const dml::text::TextParagraph& paragraph : shape->text_body->get().paragraphs) {
    std::string line;
    for (const dml::text::TextRunItem& item : paragraph.items) {
      if (std::holds_alternative<dml::text::TextLineBreak>(item)) {
        line += ' ';
      } else if (const auto* run = std::get_if<dml::text::TextRun>(&item)) {
        line += run->text.text;
      } else if (const auto* field = std::get_if<dml::text::FieldBox>(&item)) {
        if ((*field)->text) line += (*field)->text->text;
      }
    }
    // Blank paragraphs are dropped before joining: "Annual", " " and "Report" become "Annual
    // Report".
    if (line.find_first_not_of(" \t\r\n\v") == std::string::npos) continue;
    if (!text.empty()) text += ' ';
    text += line;
  }
  return text;
}

// Tests for ASCII white space only; a no-break space counts as visible text.
bool has_visible_text(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\v\f") != std::string_view::npos;
}

}  // namespace

std::string document_title(const engine::Presentation& document, bool skip_hidden) {
  if (const pml::CoreProperties* core = engine::core_properties_of(document))
    if (core->title && has_visible_text(*core->title)) return *core->title;
  for (const engine::SlideEntry& slide : document.slides) {
    if (skip_hidden && slide.slide->show_slide == false) continue;
    const std::string title = plain_title(find_title_placeholder(slide.slide->common_data.shape_tree.children));
    if (has_visible_text(title)) return title;
    // Only the first slide that is not skipped is asked. If it has no visible title the fallback
    // is used, and later slides are not tried.
    break;
  }
  return std::string(kFallbackDocumentTitle);
}

namespace {

// The YAML double-quoted form of a text.
std::string yaml_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would compare as less than 0x20 and be escaped; as
    // unsigned values the bytes of multi-byte UTF-8 characters pass through unchanged.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      // Two hex digits, high half first: a line feed, 0x0A, becomes \x0A. This keeps the title on
      // one line, inside its quotes.
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

// `format` starts as the requested format but can change during the export, as a Markdown table
// cell may be written with it set to HTML; the table writer leaves `markdown_text` alone when it
// does so.
ExportState::ExportState(const engine::Presentation& doc, SemanticExportOptions opts)
    : document(doc),
      options(opts),
      format(opts.format),
      markdown_text(opts.format == ExportFormat::Markdown) {}

// Builds lines such as "slide 2/shape 0: non-text shape omitted"; the 2 in the reservation is for
// the colon and the space.
void ExportState::diagnose(std::string_view location, std::string_view message) {
  std::string line;
  line.reserve(location.size() + 2 + message.size());
  line.append(location);
  line += ": ";
  line.append(message);
  diagnostics.push_back(std::move(line));
}

std::string slide_location(std::size_t slide_index) { return "slide " + std::to_string(slide_index + 1); }

// Shapes count from 0 within their list while slides count from 1, so the first child of a group
// that is fourth on slide 2 is "slide 2/shape 3/shape 0".
std::string shape_location(std::string_view parent, std::size_t k) {
  return std::string(parent) + "/shape " + std::to_string(k);
}

ExportResult<SemanticExport> export_semantic_document(const engine::Presentation& document,
                                                      const SemanticExportOptions& options) {
  ExportState state(document, options);
  const std::string title = document_title(document, options.skip_hidden);
  if (state.html()) {
    state.out += kHtmlHeadStart;
    append_html_text(state.out, replace_line_breaks(title, " "));
    state.out += kHtmlHeadEnd;
  } else {
    state.out += "---\ntitle: " + yaml_quoted(title) + "\n---\n\n";
  }
  SlideSurvey survey;
  // Has an entry for each slide of the deck, skipped ones included, so that both loops can use the
  // same index.
  std::vector<std::vector<std::uint32_t>> shared_ids(document.slides.size());
  for (std::size_t i = 0; i < document.slides.size(); ++i) {
    // This test and the one in the second loop must agree: a slide written without having been
    // surveyed would lose its charts and diagrams.
    if (options.skip_hidden && document.slides[i].slide->show_slide == false) continue;
    survey.id_counts.clear();
    survey_shapes(survey, i, document.slides[i].slide->common_data.shape_tree.children, GroupPlacement{});
    for (const auto& [id, count] : survey.id_counts)
      if (count > 1) shared_ids[i].push_back(id);
  }
  const DrawnFrames frames = draw_frames(document, survey.frames);
  for (std::size_t i = 0; i < document.slides.size(); ++i) {
    if (options.skip_hidden && document.slides[i].slide->show_slide == false) continue;
    // The shared ids were found in the first pass but are reported here, so that they stand with
    // the slide's other diagnostics. They come in ascending order, as the map they were read from
    // is sorted.
    for (std::uint32_t id : shared_ids[i])
      state.diagnose(slide_location(i), "shape id " + std::to_string(id) + " is carried by more than one shape");
    KAVLO_TRY(export_slide(state, i, &frames));
  }
  if (state.html()) state.out += kHtmlTail;
  return SemanticExport{std::move(state.out), std::move(state.assets), std::move(state.diagnostics)};
}

}  // namespace kavlo::semantic
