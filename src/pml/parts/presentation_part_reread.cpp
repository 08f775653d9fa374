// What reading the written form of an edited presentation model gives, known
// without reading it when the edit only changed plain slide list entries.
#include "pml/parts/presentation_part.h"

#include <functional>
#include <string>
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

// Whether the written form of `edited` reads back to `edited` but for the
// ids as read (see reread_slide_list_edit).
bool slide_list_edit_rereads(const PresentationPart& fixed_point, const PresentationPart& edited) {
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
  // root's scope, so an entry the edited list holds in a chunk it shares
  // with the fixed point reads back as the fixed point's own entries do:
  // to itself. The others must be plain.
  bool plain = true;
  edited.slides.entries.for_each_chunk_not_shared(fixed_point.slides.entries,
                                                  [&](std::size_t, std::span<const IdListEntry> chunk) {
                                                    for (const IdListEntry& entry : chunk)
                                                      plain = plain && plain_slide_entry(entry);
                                                  });
  return plain;
}

// Whether the ids as read of `edited` are its entries' relationship ids.
// Those of the fixed point are (reading takes them from the entries), so
// where `edited` shares both the entries' and the ids' chunk with it they
// are in step without looking.
bool ids_as_read_in_step(const PresentationPart& fixed_point, const PresentationPart& edited) {
  const IdListEntries& entries = edited.slides.entries;
  const SlideRelIds& ids = edited.loaded_slide_rel_ids;
  if (ids.size() != entries.size()) return false;
  // An element both lists hold at its place in the fixed point's chunks is
  // in step; the chunks where either list does not are compared, an element
  // at most twice.
  bool in_step = true;
  auto compare = [&](std::size_t first, std::size_t count) {
    for (std::size_t i = first; i < first + count && in_step; ++i) in_step = ids[i] == entries[i].rel_id;
  };
  entries.for_each_chunk_not_shared(fixed_point.slides.entries,
                                    [&](std::size_t first, std::span<const IdListEntry> chunk) { compare(first, chunk.size()); });
  ids.for_each_chunk_not_shared(fixed_point.loaded_slide_rel_ids,
                                [&](std::size_t first, std::span<const std::string> chunk) { compare(first, chunk.size()); });
  return in_step;
}

}  // namespace

std::optional<PresentationPart> reread_slide_list_edit(const PresentationPart& fixed_point,
                                                       const PresentationPart& edited) {
  if (!slide_list_edit_rereads(fixed_point, edited)) return std::nullopt;
  // The list itself reads back to the edited entries; the ids as read are
  // theirs, which the writer uses only to place retained list children.
  PresentationPart out = edited;
  out.loaded_slide_rel_ids.clear();
  out.loaded_slide_rel_ids.reserve(out.slides.entries.size());
  for (const IdListEntry& entry : out.slides.entries) out.loaded_slide_rel_ids.push_back(entry.rel_id);
  return out;
}

bool slide_list_edit_reads_back(const PresentationPart& fixed_point, const PresentationPart& edited) {
  return ids_as_read_in_step(fixed_point, edited) && slide_list_edit_rereads(fixed_point, edited);
}

void keep_ids_as_read_in_step(PresentationPart& part, const std::function<void(SlideRelIds&)>& edit) {
  if (part.slides.retained.empty() && part.loaded_slide_rel_ids.size() == part.slides.entries.size())
    edit(part.loaded_slide_rel_ids);
}

}  // namespace kavlo::pml
