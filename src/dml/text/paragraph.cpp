/*
 * Reads one a:p element into a TextParagraph and writes it back, keeping what the model has no
 * field for as verbatim fragments. Reader and writer share a slot numbering, and the two must
 * change together: slot 0 lies before a:pPr, slot 1 after it, slot i + 2 after item i, and slot n
 * + 2 after a:endParaRPr when there are n items. The reader stamps each fragment with the slot
 * reached so far, and the writer emits the slots in between the modelled children.
 */
#include "dml/text/paragraph.h"

#include <algorithm>

#include "dml/text/properties/paragraph_properties.h"
#include "dml/text/properties/run_properties.h"
#include "dml/text/runs.h"
#include "dml/text/write_support.h"
#include "xml/helpers.h"
#include "base/propagate.h"
#include "xml/writer.h"

namespace kavlo::dml::text {

namespace {

// The number of start tags in `text` whose local name is r, br or fld: at
// least the run items of the paragraph, found with one scan of the bytes so
// that the items are stored without moving them again. Run items are large.
std::size_t count_run_item_tags(std::string_view text) {
  std::size_t count = 0;
  // Starting at 1 passes over the "<" of the paragraph's own tag.
  std::size_t at = text.find('<', 1);
  while (at != std::string_view::npos && at + 1 < text.size()) {
    std::size_t end = at + 1;
    // An end tag stops here at once on its "/", so its name is empty and it is not counted:
    // "<a:r></a:r>" adds one.
    while (end < text.size() && text[end] != '>' && text[end] != '/' && text[end] != ' ' && text[end] != '\t' &&
           text[end] != '\n' && text[end] != '\r')
      ++end;
    std::string_view local = xml::local_name_of(text.substr(at + 1, end - at - 1));
    if (local == "r" || local == "br" || local == "fld") ++count;
    at = text.find('<', end);
  }
  return count;
}

}  // namespace

TextResult<TextParagraph> read_paragraph(std::string_view text, const ElementScope& parent) {
  CaptureExtentScope extents(text);
  xml::Reader reader(text);
  auto root = first_element(reader, "p");
  KAVLO_TRY(root);
  if (xml::local_name_of(root->name) != "p") return std::unexpected(unexpected_element(root->name));
  KAVLO_TRY(check_text_element_namespace(*root));
  TextParagraph paragraph;
  KAVLO_TRY(read_item_head(reader, *root, parent, paragraph));
  if (root->kind == xml::EventKind::StartTag) {
    auto scope = read_element_attributes(*root, parent);
    KAVLO_TRY(scope);
    // The count is only a capacity hint; tags nested deeper or inside comments can raise it
    // without harm.
    paragraph.items.reserve(count_run_item_tags(text));
    std::size_t slot = 0;
    auto on_element = [&](const xml::Event& e) -> TextResult<void> {
      auto child = classify_drawingml_child(e, *scope);
      KAVLO_TRY(child);
      // A second a:pPr fails this test and falls to the last branch, where it is kept as a
      // fragment instead of replacing the first.
      if (*child == "pPr" && !paragraph.paragraph_properties) {
        // Captured even when empty, so that an unchanged a:pPr comes back as written.
        auto bytes = capture_child(reader, e);
        KAVLO_TRY(bytes);
        auto pp = read_paragraph_properties(*bytes, *scope);
        KAVLO_TRY(pp);
        paragraph.paragraph_properties = std::move(*pp);
        slot = std::max<std::size_t>(slot, 1);
      } else if (*child == "r" || *child == "br" || *child == "fld") {
        auto bytes = capture_child(reader, e);
        KAVLO_TRY(bytes);
        auto item = read_run_item(*bytes, *child, *scope);
        KAVLO_TRY(item);
        paragraph.items.push_back(std::move(*item));
        // With one item read the slot is 2, so a comment between the first and second items is
        // stored at 2 and written right after item 0. Taking the maximum keeps slots from going
        // back when children come out of order.
        slot = std::max(slot, paragraph.items.size() + 1);
      } else if (*child == "endParaRPr") {
        // Unlike a repeated a:pPr, a repeated a:endParaRPr fails the whole read.
        if (paragraph.end_paragraph_run_properties) return std::unexpected(duplicate_text_element_error("endParaRPr"));
        auto rp = e.kind == xml::EventKind::StartTag ? read_run_properties(reader, e, *scope)
                                                     : read_empty_run_properties(e, *scope);
        KAVLO_TRY(rp);
        paragraph.end_paragraph_run_properties = std::move(*rp);
        slot = std::max(slot, paragraph.items.size() + 2);
      } else {
        auto bytes = capture_child(reader, e);
        KAVLO_TRY(bytes);
        paragraph.fragments.push_back({std::string(*bytes), slot});
      }
      return {};
    };
    auto on_other = [&](const xml::Event& e) {
      if (is_node_fragment(e)) paragraph.fragments.push_back({std::string(e.raw), slot});
    };
    KAVLO_TRY(read_text_children(reader, "p", on_element, on_other));
  }
  KAVLO_TRY(ensure_no_trailing_xml(reader));
  return paragraph;
}

TextResult<void> write_paragraph(std::string& out, const TextParagraph& paragraph, WriteContext context) {
  auto head = element_head("a:p", paragraph.element_name, paragraph.attribute_texts);
  KAVLO_TRY(head);
  std::size_t n = paragraph.items.size();
  SlotWriter slots(paragraph.fragments, head->name, n + 2);
  // Checked before anything is appended to the output.
  if (auto ok = slots.check(); !ok) return ok;
  // Both successful returns must commit the guard; the error returns below leave it uncommitted.
  OutputGuard guard(out);
  out.push_back('<');
  out.append(head->name);
  out.append(head->attributes);
  // A paragraph read from "<a:p></a:p>" has none of these, so it is written self-closing.
  if (!paragraph.paragraph_properties && paragraph.items.empty() && !paragraph.end_paragraph_run_properties &&
      paragraph.fragments.empty()) {
    out.append("/>");
    guard.commit();
    return {};
  }
  out.push_back('>');
  slots.write(out, 0);
  if (paragraph.paragraph_properties) {
    if (auto ok = write_rebound(out, head->own,
                                [&](std::string& s) {
                                  return write_paragraph_properties(s, *paragraph.paragraph_properties, "a:pPr", context);
                                });
        !ok)
      return ok;
  }
  slots.write(out, 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (auto ok = write_run_item(out, paragraph.items[i], context); !ok) return ok;
    // The last pass, i = n - 1, writes slot n + 1, which stands before a:endParaRPr.
    slots.write(out, i + 2);
  }
  if (paragraph.end_paragraph_run_properties) {
    if (auto ok = write_rebound(out, head->own,
                                [&](std::string& s) {
                                  return write_text_run_properties(s, *paragraph.end_paragraph_run_properties,
                                                                   "a:endParaRPr", context);
                                });
        !ok)
      return ok;
  }
  // Slot n + 2 has not been written by the calls above and is left to this one.
  if (auto ok = slots.finish(out); !ok) return ok;
  xml::append_end_tag(out, head->name);
  guard.commit();
  return {};
}

TextResult<std::string> paragraph_to_xml(const TextParagraph& paragraph) {
  std::string out;
  KAVLO_TRY(write_paragraph(out, paragraph));
  return out;
}

TextResult<std::string> text_run_to_xml(const TextRun& run) {
  std::string out;
  KAVLO_TRY(write_text_run(out, run));
  return out;
}

}  // namespace kavlo::dml::text
