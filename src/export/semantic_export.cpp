#include "export/semantic_export.h"

#include <string>
#include <utility>

#include "base/propagate.h"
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

constexpr std::string_view kHtmlHead =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\" /><title>Presentation</title>"
    "<style>p,h1,aside{white-space:pre-wrap}</style></head><body>\n";
constexpr std::string_view kHtmlTail = "</body></html>\n";

bool is_title_type(const pml::Placeholder& placeholder) {
  const pml::PlaceholderTypeValue type = pml::placeholder_type_of(placeholder);
  const auto* known = std::get_if<pml::PlaceholderType>(&type);
  return known && (*known == pml::PlaceholderType::Title || *known == pml::PlaceholderType::CenteredTitle);
}

}  // namespace

// Depth first with an explicit stack: the tree's nesting is bounded by its
// reader, but a walk needs no recursion.
const pml::ShapeTreeChild* find_title_placeholder(const std::vector<pml::ShapeTreeChild>& children) {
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
    const pml::ShapeTreeChild& child = (*top.list)[top.next++];
    if (child.kind() == pml::ShapeTreeChildKind::Shape || child.kind() == pml::ShapeTreeChildKind::Picture) {
      const pml::Placeholder* placeholder = pml::placeholder_of(child);
      if (placeholder && is_title_type(*placeholder)) return &child;
    } else if (const auto* group = child.get<pml::GroupShape>()) {
      stack.push_back({&group->children, 0});
    } else if (const auto* alternate = child.get<pml::AlternateContent>()) {
      if (alternate->fallback_children) stack.push_back({&*alternate->fallback_children, 0});
    }
  }
  return nullptr;
}

namespace {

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

struct SlideWalk {
  ExportState& state;
  std::size_t slide_index;
  const pml::ShapeTreeChild* title;
};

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

void report_metadata(ExportState& state, const pml::ShapeTreeChild& child, std::string_view location) {
  using engine::shapes::AccessibilityText;
  const std::optional<std::string> descr = engine::shapes::accessibility_text(child, AccessibilityText::Description);
  if (descr && !descr->empty()) state.diagnose(location, "non-picture alternative text: " + *descr);
  const std::optional<std::string> title = engine::shapes::accessibility_text(child, AccessibilityText::Title);
  if (title && !title->empty()) state.diagnose(location, "non-picture title metadata: " + *title);
}

ExportResult<void> export_shapes(SlideWalk& walk, const std::vector<pml::ShapeTreeChild>& children,
                                 std::string_view parent) {
  ExportState& state = walk.state;
  for (std::size_t k = 0; k < children.size(); ++k) {
    const pml::ShapeTreeChild& child = children[k];
    const std::string location = shape_location(parent, k);
    const pml::ShapeTreeChildKind kind = child.kind();
    if (kind != pml::ShapeTreeChildKind::Picture && kind != pml::ShapeTreeChildKind::AlternateContent)
      report_metadata(state, child, location);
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
        close_open_lists(state);
        const auto& frame = *child.get<pml::GraphicFrame>();
        if (const auto* table = std::get_if<pml::TablePayload>(&frame.graphic.graphic_data.payload)) {
          KAVLO_TRY(export_table(state, walk.slide_index, table->table.get(), location));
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
        if (alternate.fallback_children)
          KAVLO_TRY(export_shapes(walk, *alternate.fallback_children, location));
        else
          state.diagnose(location, "unsupported compatibility content omitted");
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
  const auto* shape = title ? title->get<pml::ShapeElement>() : nullptr;
  if (!shape || !shape->text_body) return std::string();
  TextLevels levels;
  KAVLO_TRY_ASSIGN(levels, inherited_text_levels(state, slide_index, shape));
  std::string text;
  for (const dml::text::TextParagraph& paragraph : shape->text_body->get().paragraphs) {
    std::uint32_t level = 0;
    if (paragraph.paragraph_properties && paragraph.paragraph_properties->level)
      level = std::min<std::uint32_t>(*paragraph.paragraph_properties->level, kTextLevelCount - 1);
    RunFlags flags = levels[level].flags;
    if (paragraph.paragraph_properties && paragraph.paragraph_properties->default_run_properties)
      merge_run_flags(flags, *paragraph.paragraph_properties->default_run_properties);
    std::string piece = export_runs(state, slide_index, paragraph.items, flags, location);
    // A Markdown heading ends at its line: its breaks are written as the
    // paragraphs between them are.
    if (!state.html()) piece = replace_all(piece, "  \n", "<br />");
    if (!text.empty()) text += "<br />";
    text += piece;
  }
  return text;
}

void write_notes(ExportState& state, const engine::SlideEntry& slide) {
  // A vertical tab breaks a line as a line feed does.
  const std::string notes =
      replace_char(engine::collect_notes_text(slide.notes->notes->common_data.shape_tree.children), '\v', "\n");
  if (state.html()) {
    state.out += "<aside class=\"notes\"><h2>Notes</h2><p>";
    state.out += replace_char(escape_html_text(notes), '\n', "<br />");
    state.out += "</p></aside>\n";
    return;
  }
  state.out += "## Notes\n\n";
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

ExportResult<void> export_slide(ExportState& state, std::size_t slide_index) {
  const engine::SlideEntry& slide = state.document.slides[slide_index];
  const std::size_t n = slide_index + 1;
  const std::string location = slide_location(slide_index);
  const std::vector<pml::ShapeTreeChild>& children = slide.slide->common_data.shape_tree.children;
  const pml::ShapeTreeChild* title = find_title_placeholder(children);
  std::string text;
  KAVLO_TRY_ASSIGN(text, title_text(state, slide_index, title, location));
  const bool from_text = !text.empty();
  if (!from_text) {
    text = "Slide " + std::to_string(n);
    state.diagnose(location, "no nonempty title, used source slide number");
  }
  if (state.html()) {
    state.out += "<section id=\"slide-" + std::to_string(n) + "\" data-slide-number=\"" + std::to_string(n) +
                 "\" data-slide-id=\"" + std::to_string(slide.slide_id) + "\" data-title-kind=\"" +
                 (from_text ? "title" : "fallback") + "\">\n<h1>" + text + "</h1>\n";
  } else {
    state.out += "<a id=\"slide-" + std::to_string(n) + "\"></a>\n\n# " + text + "\n\n";
  }
  state.counters = {};
  SlideWalk walk{state, slide_index, title};
  KAVLO_TRY(export_shapes(walk, children, location));
  close_open_lists(state);
  if (state.options.include_notes && slide.notes) write_notes(state, slide);
  if (state.html()) state.out += "</section>\n";
  return {};
}

}  // namespace

ExportState::ExportState(const engine::Presentation& doc, SemanticExportOptions opts)
    : document(doc),
      options(opts),
      format(opts.format),
      markdown_text(opts.format == ExportFormat::Markdown) {}

void ExportState::diagnose(std::string_view location, std::string_view message) {
  std::string line;
  line.reserve(location.size() + 2 + message.size());
  line.append(location);
  line += ": ";
  line.append(message);
  diagnostics.push_back(std::move(line));
}

std::string slide_location(std::size_t slide_index) { return "slide " + std::to_string(slide_index + 1); }

std::string shape_location(std::string_view parent, std::size_t k) {
  return std::string(parent) + "/shape " + std::to_string(k);
}

ExportResult<SemanticExport> export_semantic_document(const engine::Presentation& document,
                                                      const SemanticExportOptions& options) {
  ExportState state(document, options);
  if (state.html()) state.out += kHtmlHead;
  for (std::size_t i = 0; i < document.slides.size(); ++i) {
    if (options.skip_hidden && document.slides[i].slide->show_slide == false) continue;
    KAVLO_TRY(export_slide(state, i));
  }
  if (state.html()) state.out += kHtmlTail;
  return SemanticExport{std::move(state.out), std::move(state.assets), std::move(state.diagnostics)};
}

}  // namespace kavlo::semantic
