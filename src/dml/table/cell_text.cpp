#include "dml/table/cell_text.h"

#include <algorithm>

#include "dml/text/text_body.h"

namespace kavlo::dml::table {

namespace {

text::TextParagraph empty_paragraph() { return new_empty_cell_body().paragraphs.front(); }

bool item_has_text(const text::TextRunItem& item) {
  if (const auto* run = std::get_if<text::TextRun>(&item)) return !run->text.text.empty();
  if (std::holds_alternative<text::TextLineBreak>(item)) return true;
  const auto& field = std::get<text::FieldBox>(item);
  return field->text && !field->text->text.empty();
}

// Body-level fragments that stood after paragraph k keep slot 2 + k, held
// within the new paragraph count.
void reslot_after_paragraphs(text::TextBody& body, std::size_t old_count, std::size_t new_count) {
  for (auto& f : body.fragments) {
    if (f.slot <= 2) continue;
    if (f.slot >= 2 + old_count) f.slot = 2 + new_count;
    else f.slot = std::min(f.slot, 2 + new_count);
  }
}

}  // namespace

text::TextBody new_empty_cell_body() {
  // Read once; every new body is a copy of it.
  static const text::TextBody& kEmpty = *new text::TextBody([] {
    auto body = text::read_text_body("<a:txBody><a:bodyPr/><a:p/></a:txBody>", "txBody", text::Bindings{});
    return body ? std::move(*body) : text::TextBody{};
  }());
  return kEmpty;
}

const SharedBox<text::TextBody>& shared_empty_cell_body() {
  static const SharedBox<text::TextBody>& kShared = *new SharedBox<text::TextBody>(new_empty_cell_body());
  return kShared;
}

text::TextBody blank_text_body_like(const text::TextBody& source) {
  text::TextBody out = source;
  text::TextParagraph paragraph = source.paragraphs.empty() ? empty_paragraph() : source.paragraphs.front();
  std::optional<text::RunProperties> formatting = paragraph.end_paragraph_run_properties;
  for (const auto& item : paragraph.items) {
    if (const auto* run = std::get_if<text::TextRun>(&item)) {
      if (run->run_properties) formatting = run->run_properties;
      break;
    }
  }
  paragraph.items.clear();
  paragraph.fragments.clear();
  paragraph.end_paragraph_run_properties = std::move(formatting);
  out.paragraphs.clear();
  out.paragraphs.push_back(std::move(paragraph));
  std::erase_if(out.fragments, [](const text::RetainedFragment& f) { return f.slot > 2; });
  return out;
}

bool body_text_empty(const text::TextBody& body) {
  if (body.paragraphs.size() > 1) return false;
  for (const auto& p : body.paragraphs)
    for (const auto& item : p.items)
      if (item_has_text(item)) return false;
  return true;
}

void merge_text_bodies(text::TextBody& taken, text::TextBody& origin) {
  if (body_text_empty(taken)) return;
  text::TextParagraphs moved = std::move(taken.paragraphs);
  taken.paragraphs.clear();
  taken.paragraphs.push_back(empty_paragraph());
  reslot_after_paragraphs(taken, moved.size(), 1);
  const std::size_t old_count = origin.paragraphs.size();
  if (body_text_empty(origin)) {
    origin.paragraphs = std::move(moved);
    reslot_after_paragraphs(origin, old_count, origin.paragraphs.size());
    return;
  }
  const std::size_t new_count = old_count + moved.size();
  for (auto& p : moved) origin.paragraphs.push_back(std::move(p));
  for (auto& f : origin.fragments)
    if (f.slot >= 2 + old_count) f.slot = 2 + new_count;
}

}  // namespace kavlo::dml::table
