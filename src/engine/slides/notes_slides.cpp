/*
 * Puts speaker notes on a slide and reads them back from its body placeholders. For a slide
 * without notes, add_notes_slide clones the document and add_notes_slide_staged sees to the notes
 * master, has create_notes_slide build the part from that master's placeholders, then lets
 * set_notes_text fill in the words. A slide that already has notes goes straight to
 * set_notes_text, which swaps in its edited model as the last step. Counting, collecting and
 * writing share one test for a body placeholder but walk the tree separately, and the writing walk
 * does not enter alternate content.
 */
#include "engine/slides/notes_slides.h"

#include <utility>

#include "dml/text/edit.h"
#include "engine/document/part_numbering.h"
#include "engine/slides/notes_master.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/notes_part.h"
#include "pml/shape_tree/placeholder_match.h"
#include "pml/shape_tree/shape_builders.h"
#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

using pml::PlaceholderType;

constexpr std::string_view kAddLabel = "add notes slide";
constexpr std::string_view kSetLabel = "set notes text";
constexpr std::string_view kNotesContentType = pml::kNotesSlideContentType;

// An empty notes slide that follows its master's colour map.
constexpr std::string_view kNotesShell =
    "<p:notes xmlns:a=\"" KAVLO_DRAWINGML_NAMESPACE "\" "
    "xmlns:p=\"" KAVLO_PRESENTATIONML_NAMESPACE "\" "
    "xmlns:r=\"" KAVLO_RELATIONSHIPS_NAMESPACE "\"><p:cSld><p:spTree>"
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree>"
    "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:notes>";

KavloError add_error(std::string message) {
  return KavloError::InvalidSlideMutation{std::string(kAddLabel), std::move(message)};
}
KavloError set_error(std::string message) {
  return KavloError::InvalidSlideMutation{std::string(kSetLabel), std::move(message)};
}

// Goes through placeholder_type_of instead of reading ph_type directly, as copied_notes_type does.
// A shape that is no placeholder, or whose type value is not a PlaceholderType, answers false.
bool is_body_placeholder(const pml::ShapeElement& shape) {
  const auto& ph = shape.non_visual.app_properties.placeholder;
  if (!ph) return false;
  const pml::PlaceholderTypeValue type = pml::placeholder_type_of(*ph);
  const auto* known = std::get_if<PlaceholderType>(&type);
  return known != nullptr && *known == PlaceholderType::Body;
}

// The recursion appends to the same `out`, so the texts of a group land between those of its
// neighbours, in tree order.
void collect_body_texts(const std::vector<pml::ShapeTreeChild>& children, std::vector<std::string>& out) {
  for (const pml::ShapeTreeChild& child : children) {
    if (const auto* shape = std::get_if<pml::Boxed<pml::ShapeElement>>(&child.value)) {
      if (!is_body_placeholder(**shape) || !(*shape)->text_body) continue;
      std::string text = dml::text::join_paragraph_texts((*shape)->text_body->get().paragraphs);
      // Leaving out empty texts keeps collect_notes_text from joining blank entries: bodies "A",
      // "" and "B" read as "A\nB", with one separator.
      if (!text.empty()) out.push_back(std::move(text));
    } else if (const auto* group = std::get_if<pml::Boxed<pml::GroupShape>>(&child.value)) {
      collect_body_texts((*group)->children, out);
    } else if (const auto* alt = std::get_if<pml::Boxed<pml::AlternateContent>>(&child.value)) {
      if ((*alt)->fallback_children) collect_body_texts(*(*alt)->fallback_children, out);
    }
  }
}

// The lines of a notes text: split at "\r\n", then at "\n".
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    // The rest after the last line feed is pushed even when empty, so the result has at least one
    // line: an empty text gives one empty line.
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    std::size_t end = lf;
    // The `end > start` test keeps the look-back inside the current line; without it a line feed
    // at position 0 would read before the text. "a\r\nb\n" gives "a", "b" and "", while a carriage
    // return with no line feed after it stays in its line.
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
}

std::string_view notes_base_name(PlaceholderType type) {
  switch (type) {
    case PlaceholderType::Body: return "Notes Placeholder";
    case PlaceholderType::SlideImage: return "Slide Image Placeholder";
    // Stands for the slide number: new_notes_model passes only the three types that
    // copied_notes_type lets through.
    default: return "Slide Number Placeholder";
  }
}

// The notes-master placeholders a new notes slide copies: body, slide image
// and slide number, with an explicit type.
std::optional<PlaceholderType> copied_notes_type(const pml::ShapeElement& shape) {
  const auto& ph = shape.non_visual.app_properties.placeholder;
  if (!ph || !ph->ph_type) return std::nullopt;
  const auto* known = std::get_if<PlaceholderType>(&*ph->ph_type);
  if (known == nullptr) return std::nullopt;
  if (*known == PlaceholderType::Body || *known == PlaceholderType::SlideImage ||
      *known == PlaceholderType::SlideNumber)
    return *known;
  return std::nullopt;
}

// A new notes slide model whose tree holds copies of the master's
// placeholders.
std::expected<pml::NotesPart, KavloError> new_notes_model(const pml::NotesPart& master) {
  auto shell = pml::read_notes_slide_part(kNotesShell);
  if (!shell) return std::unexpected(add_error(shell.error().message()));
  pml::GroupShape& tree = shell->common_data.shape_tree;
  // Starts from the ids of the shell, whose root group holds id 1, so that no copied placeholder
  // is given an id already in the tree.
  pml::UsedShapeIds used = pml::collect_used_shape_ids(tree);
  for (const pml::ShapeTreeChild& child : master.common_data.shape_tree.children) {
    // Looks at the direct children of the master's tree only; a placeholder inside a group there
    // is not copied.
    const auto* shape = std::get_if<pml::Boxed<pml::ShapeElement>>(&child.value);
    if (shape == nullptr) continue;
    const auto type = copied_notes_type(**shape);
    if (!type) continue;
    const std::uint32_t id = pml::take_free_shape_id(used);
    auto copy = pml::build_placeholder_shape(id, *(*shape)->non_visual.app_properties.placeholder);
    if (!copy) return std::unexpected(add_error(copy.error().message()));
    auto& element = *std::get<pml::Boxed<pml::ShapeElement>>(copy->value);
    // The number in the name is one less than the shape id, as the root group holds id 1: a body
    // placed with id 2 is named "Notes Placeholder 1".
    const std::string name = std::string(notes_base_name(*type)) + " " + std::to_string(id - 1);
    if (auto renamed = pml::set_shape_name(element.non_visual, name); !renamed)
      return std::unexpected(add_error(renamed.error().message()));
    // Only the body copy may keep a text body, since it is the one that receives the notes text.
    if (*type != PlaceholderType::Body) element.text_body.reset();
    tree.children.push_back(std::move(*copy));
  }
  return std::move(*shell);
}

// Creates the notes slide of slide `i` in `staged`, which has a notes master.
std::expected<void, KavloError> create_notes_slide(Presentation& staged, std::size_t i) {
  // The master is dereferenced without a check here, and its part name further down, so the caller
  // must have made sure of both. add_notes_slide_staged does so just before the call.
  auto model = new_notes_model(staged.parts.get_or_null<NotesMasterPart>()->get());
  KAVLO_TRY(model);
  SlideEntry& slide = staged.slides[i];

  // The name has to be settled first, because the relationship targets in both directions are
  // written relative to it or point at it.
  const std::string part_name =
      next_part_name_after_highest(staged.package, "/ppt/notesSlides", "notesSlide", "xml");
  opc::RelationshipSet notes_rels = opc::RelationshipSet::fresh();
  opc::add_relationship(notes_rels, pml::rel::kNotesMaster,
                        relative_target(part_name, *staged.parts.part_name<NotesMasterPart>()));
  opc::add_relationship(notes_rels, pml::rel::kSlide, relative_target(part_name, slide.part_name));
  opc::RelationshipSet slide_rels = opc::RelationshipSet::fresh();
  // Starts from the slide's present relationships, because the whole set is replaced below;
  // starting from a fresh set would lose the slide's other links.
  if (const opc::RelationshipSet* existing = staged.package.relationship_set(slide.part_name)) slide_rels = *existing;
  opc::add_relationship(slide_rels, pml::rel::kNotesSlide, relative_target(slide.part_name, part_name));

  // Writing comes before the first change to the package, so a model that cannot be written leaves
  // `staged` as it was.
  auto text = pml::write_notes_slide_part(*model);
  if (!text) return std::unexpected(add_error(text.error().message()));
  staged.package.set_part_bytes(part_name, std::move(*text));
  staged.package.set_relationship_set(part_name, std::move(notes_rels));
  staged.package.set_relationship_set(slide.part_name, std::move(slide_rels));
  // The override names the exact content type for this part, which its "xml" extension alone does
  // not tell.
  staged.package.content_types.set_content_type_override(part_name, kNotesContentType);
  // The model is moved from last, once its bytes are written, so the stored part and the slide's
  // entry describe the same notes slide.
  slide.notes = NotesSlideEntry{part_name, SharedModel<pml::NotesPart>(std::move(*model))};
  return {};
}

}  // namespace

// The pointer leads into `children`, so it holds only while that tree stays alive and unchanged. A
// search can itself change the tree, as a body placeholder without a text body is given one;
// set_notes_text therefore searches a private copy.
dml::text::TextBody* first_writable_notes_body(std::vector<pml::ShapeTreeChild>& children) {
  for (pml::ShapeTreeChild& child : children) {
    if (auto* shape = std::get_if<pml::Boxed<pml::ShapeElement>>(&child.value)) {
      if (!is_body_placeholder(**shape)) continue;
      if (!(*shape)->text_body) (*shape)->text_body = pml::ShapeTextBody(dml::text::new_empty_text_body());
      return &(*shape)->text_body->edit();
    }
    // A group without a body does not end the search; the loop goes on with the group's next
    // sibling.
    if (auto* group = std::get_if<pml::Boxed<pml::GroupShape>>(&child.value))
      if (dml::text::TextBody* found = first_writable_notes_body((*group)->children)) return found;
  }
  return nullptr;
}

std::size_t count_body_placeholders(const std::vector<pml::ShapeTreeChild>& children) {
  std::size_t n = 0;
  for (const pml::ShapeTreeChild& child : children) {
    if (const auto* shape = std::get_if<pml::Boxed<pml::ShapeElement>>(&child.value))
      n += is_body_placeholder(**shape) ? 1 : 0;
    else if (const auto* group = std::get_if<pml::Boxed<pml::GroupShape>>(&child.value))
      n += count_body_placeholders((*group)->children);
    else if (const auto* alt = std::get_if<pml::Boxed<pml::AlternateContent>>(&child.value))
      n += (*alt)->fallback_children ? count_body_placeholders(*(*alt)->fallback_children) : 0;
  }
  return n;
}

std::string collect_notes_text(const std::vector<pml::ShapeTreeChild>& children) {
  std::vector<std::string> texts;
  collect_body_texts(children, texts);
  std::string out;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k != 0) out.push_back('\n');
    out += texts[k];
  }
  return out;
}

// Three outcomes must stay apart: no value when there is no body placeholder, an empty string when
// there is one without text, and an error when the body is not a single direct child.
std::expected<std::optional<std::string>, KavloError> notes_text_frame_body(const SlideEntry& slide) {
  if (!slide.notes) return std::optional<std::string>();
  const auto& children = slide.notes->notes->common_data.shape_tree.children;
  const std::size_t count = count_body_placeholders(children);
  if (count == 0) return std::optional<std::string>();
  // The count includes nested bodies while this loop sees direct children only. One body inside a
  // group therefore counts as 1, is not found here, and falls through to the error below, as do
  // two or more bodies.
  if (count == 1) {
    for (const pml::ShapeTreeChild& child : children) {
      const auto* shape = std::get_if<pml::Boxed<pml::ShapeElement>>(&child.value);
      if (shape == nullptr || !is_body_placeholder(**shape)) continue;
      if (!(*shape)->text_body) return std::optional<std::string>(std::string());
      return std::optional<std::string>(dml::text::join_paragraph_texts((*shape)->text_body->get().paragraphs));
    }
  }
  return std::unexpected(KavloError::InvalidSlideMutation{
      "notes text frame",
      "notes_text_frame requires one direct Body placeholder without grouped or alternate bodies; use "
      "Slide.notes_text for aggregate reads (its existing setter selects the first writable body)"});
}

std::expected<void, KavloError> set_notes_text(SlideList& slides, std::size_t slide_index,
                                               std::string_view text) {
  SlideEntry& slide = slides[slide_index];
  if (!slide.notes) return std::unexpected(set_error("slide has no notes part"));
  // All edits go to a copy of the model, so each failure below returns with the slide's notes as
  // they were.
  pml::NotesPart notes = slide.notes->notes.get();
  dml::text::TextBody* body = first_writable_notes_body(notes.common_data.shape_tree.children);
  if (body == nullptr) return std::unexpected(set_error("notes slide has no body placeholder"));
  // Sets the whole text first, which lays out the paragraphs; the loop below then sets each one
  // again from its own line.
  dml::text::set_text_body_text(*body, text);
  const std::vector<std::string_view> lines = text_lines(text);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Guards the index: text_lines splits the text independently of set_text_body_text, and fewer
    // paragraphs than lines would otherwise read past the end.
    if (k >= body->paragraphs.size()) return std::unexpected(set_error("notes paragraph count changed during staging"));
    dml::text::set_paragraph_text(body->paragraphs[k], lines[k]);
  }
  // The written text is thrown away; this only proves that the edited model can be written before
  // it takes the old one's place.
  if (auto written = pml::write_notes_slide_part(notes); !written)
    return std::unexpected(set_error(written.error().message()));
  slide.notes->notes = SharedModel<pml::NotesPart>(std::move(notes));
  return {};
}

std::expected<void, KavloError> add_notes_slide(Presentation& document, std::size_t slide_index,
                                                std::string_view text, const PublishOptions& options) {
  const std::size_t n = document.slides.size();
  if (slide_index >= n) return std::unexpected(KavloError::UnknownSlideIndex{slide_index, n});
  // This path neither clones nor publishes, so `options` has no effect on it. set_notes_text
  // changes nothing unless it succeeds.
  if (document.slides[slide_index].notes) return set_notes_text(document.slides, slide_index, text);

  // The index is checked before the clone, so a bad one costs no copy. A failure in the staged
  // steps drops the copy and leaves `document` alone.
  Presentation staged = clone_document(document);
  KAVLO_TRY(add_notes_slide_staged(staged, slide_index, text));
  return publish_staged_document(document, std::move(staged), options);
}

// The order matters: the master must exist before its relationship is ensured, both come before
// the new notes slide that links to the master, and the text goes in last.
std::expected<void, KavloError> add_notes_slide_staged(Presentation& staged, std::size_t slide_index,
                                                       std::string_view text) {
  const std::size_t n = staged.slides.size();
  if (slide_index >= n) return std::unexpected(KavloError::UnknownSlideIndex{slide_index, n});
  if (staged.slides[slide_index].notes) return set_notes_text(staged.slides, slide_index, text);
  if (!staged.parts.get_or_null<NotesMasterPart>())
    KAVLO_TRY(add_notes_master(staged));
  KAVLO_TRY(ensure_notes_master_relationship(staged));
  // create_notes_slide uses the master's model and part name unchecked, so both are confirmed
  // here.
  if (!staged.parts.part_name<NotesMasterPart>() || !staged.parts.get_or_null<NotesMasterPart>())
    return std::unexpected(add_error("presentation has no notes master"));
  KAVLO_TRY(create_notes_slide(staged, slide_index));
  // A master without a direct body placeholder yields a notes slide without one, and this call
  // then fails after `staged` has already changed. add_notes_slide discards its copy in that case;
  // a direct caller is left holding the changed one.
  return set_notes_text(staged.slides, slide_index, text);
}

}  // namespace kavlo::engine
