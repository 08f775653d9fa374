// What reading the written form of an edited presentation model gives, known
// without reading it when the edit only changed plain slide list entries.
#include "pml/parts/presentation_part.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kavlo::pml {

namespace {

// A relationship id the writer puts down as it stands and the reader gives
// back as it stands: printable ASCII with nothing to escape or normalise.
bool plain_attribute_value(std::string_view value) {
  for (char c : value)
    if (c < 0x20 || c > 0x7E || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return false;
  return true;
}

// An entry written as `<p:sldId id="N" r:id="X"/>`, which reads back to
// this very entry.
bool plain_slide_entry(const IdListEntry& entry) {
  return entry.id && entry.attributes.empty() && entry.children.empty() && plain_attribute_value(entry.rel_id);
}

bool declares_namespace(const std::vector<RetainedAttribute>& attributes) {
  for (const auto& a : attributes)
    if (std::string_view(a.name).starts_with("xmlns")) return true;
  return false;
}

}  // namespace

bool same_but_slide_entries(const PresentationPart& a, const PresentationPart& b) {
  return a.root_attributes == b.root_attributes && a.slide_masters == b.slide_masters &&
         a.slides.attributes == b.slides.attributes && a.slides.retained == b.slides.retained &&
         a.slide_size == b.slide_size && a.notes_size == b.notes_size && a.embedded_fonts == b.embedded_fonts &&
         a.extra_embedded_font_list == b.extra_embedded_font_list && a.sections == b.sections &&
         a.section_list_span == b.section_list_span && a.section_namespaces == b.section_namespaces &&
         a.sections_edited == b.sections_edited && a.had_slide_master_list == b.had_slide_master_list &&
         a.had_slide_list == b.had_slide_list && a.default_text_style == b.default_text_style &&
         a.ext_lst == b.ext_lst && a.retained == b.retained;
}

namespace {

// How many entries `edited` holds alike with `fixed_point` at its start and
// at its end, the two stretches apart.
struct KeptEntries {
  std::size_t front = 0;
  std::size_t back = 0;
};
KeptEntries kept_entries(const IdListEntries& fixed_point, const IdListEntries& edited) {
  const std::size_t front = edited.common_prefix(fixed_point);
  return {front, edited.common_suffix(fixed_point, edited.size() - front)};
}

// Whether the written form of `edited` reads back to `edited` but for the
// ids as read (see reread_slide_list_edit).
// `kept` tells what the edited entries hold alike with the fixed point's.
bool slide_list_edit_rereads(const PresentationPart& fixed_point, const PresentationPart& edited,
                             const KeptEntries& kept) {
  // Both written forms hold a slide list at the same place, started by the
  // same tag (no declaration of its own, so the entries see the root's
  // fixed prefixes) and holding entries alone. Everything around the list is
  // written alike from equal fields and, the reader taking the root's
  // children one at a time, reads back alike: to the fixed point's fields.
  if (!fixed_point.had_slide_list || !fixed_point.slides.retained.empty() ||
      declares_namespace(fixed_point.slides.attributes))
    return false;
  if (!same_but_slide_entries(fixed_point, edited)) return false;
  // Each entry's tag is written from the entry alone and read in the
  // root's scope, so an entry the edited list holds alike with the fixed
  // point, at its start or at its end (an insert, a move or a removal shifts
  // the entries after it without changing them), reads back as the fixed
  // point's own entries do: to itself. The others must be plain.
  const IdListEntries& entries = edited.slides.entries;
  for (std::size_t i = kept.front; i < entries.size() - kept.back; ++i)
    if (!plain_slide_entry(entries[i])) return false;
  return true;
}

// Whether the ids as read of `edited` are its entries' relationship ids.
// Those of the fixed point are (reading takes them from the entries), so
// where `edited` holds both its entries and its ids alike with the fixed
// point, at the start or at the end of both lists, they are in step
// without looking; the others are compared.
bool ids_as_read_in_step(const PresentationPart& fixed_point, const PresentationPart& edited,
                         const KeptEntries& kept) {
  const IdListEntries& entries = edited.slides.entries;
  const SlideRelIds& ids = edited.loaded_slide_rel_ids;
  if (ids.size() != entries.size()) return false;
  if (fixed_point.loaded_slide_rel_ids.size() != fixed_point.slides.entries.size()) return false;
  const std::size_t ids_front = ids.common_prefix(fixed_point.loaded_slide_rel_ids);
  const std::size_t ids_back = ids.common_suffix(fixed_point.loaded_slide_rel_ids, ids.size() - ids_front);
  const std::size_t front = std::min(kept.front, ids_front);
  const std::size_t back = std::min(kept.back, ids_back);
  for (std::size_t i = front; i < entries.size() - back; ++i)
    if (ids[i] != entries[i].rel_id) return false;
  return true;
}

}  // namespace

std::optional<PresentationPart> reread_slide_list_edit(const PresentationPart& fixed_point,
                                                       const PresentationPart& edited) {
  if (!slide_list_edit_rereads(fixed_point, edited, kept_entries(fixed_point.slides.entries, edited.slides.entries)))
    return std::nullopt;
  // The list itself reads back to the edited entries; the ids as read are
  // theirs, which the writer uses only to place retained list children.
  PresentationPart out = edited;
  out.loaded_slide_rel_ids.clear();
  out.loaded_slide_rel_ids.reserve(out.slides.entries.size());
  for (const IdListEntry& entry : std::as_const(out.slides.entries)) out.loaded_slide_rel_ids.push_back(entry.rel_id);
  return out;
}

bool slide_list_edit_reads_back(const PresentationPart& fixed_point, const PresentationPart& edited) {
  const KeptEntries kept = kept_entries(fixed_point.slides.entries, edited.slides.entries);
  return ids_as_read_in_step(fixed_point, edited, kept) && slide_list_edit_rereads(fixed_point, edited, kept);
}

void keep_ids_as_read_in_step(PresentationPart& part, const std::function<void(SlideRelIds&)>& edit) {
  if (part.slides.retained.empty() && part.loaded_slide_rel_ids.size() == part.slides.entries.size())
    edit(part.loaded_slide_rel_ids);
}

}  // namespace kavlo::pml
