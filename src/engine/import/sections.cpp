/*
 * Rebuilds the destination's section list after slides have been inserted, reading both
 * presentations and writing only in the last step. Consecutive slides with the same owning section
 * form one run, and each run becomes one section. Imported runs are built first, then the list is
 * assembled as destination slides before the insertion, imported sections, destination slides
 * after it. One pool of section ids and one record of sections already emitted are shared across
 * these steps, so a section split by the insertion keeps its id on its first piece only. The
 * imported slides must already stand in the destination when this runs.
 */
#include "engine/import/sections.h"

#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/ascii.h"
#include "base/limits.h"
#include "pml/parts/presentation_part.h"

namespace kavlo::engine {

namespace {

using pml::PresentationSection;

KavloError section_error(std::string message) {
  return KavloError::InvalidPresentationMutation{"import slide", "invalid value: " + std::move(message)};
}

// The first section whose slide list holds `id`, as an index; none outside.
std::optional<std::size_t> section_of(const std::vector<PresentationSection>& sections, std::uint32_t id) {
  // If two sections list the same slide, the earlier section owns it.
  for (std::size_t i = 0; i < sections.size(); ++i)
    for (std::uint32_t s : sections[i].slide_ids)
      if (s == id) return i;
  return std::nullopt;
}

struct SectionIds {
  // Lower-casing makes two ids that differ only in letter case count as the same id.
  std::unordered_set<std::string> used;  // ASCII lower-cased

  std::string fresh() {
    for (std::uint64_t n = 1;; ++n) {
      // Twelve hex digits and the terminating zero. The first candidate is
      // {00000000-0000-4000-8000-000000000001}; if that is taken, the one ending in 2 is tried,
      // and so on.
      char digits[13];
      std::snprintf(digits, sizeof digits, "%012llX", static_cast<unsigned long long>(n));
      std::string id = "{00000000-0000-4000-8000-" + std::string(digits) + "}";
      if (used.insert(base::ascii_lower(id)).second) return id;
    }
  }
  std::string choose(const std::optional<std::string>& candidate) {
    // The insert both tests the candidate and claims it, so a second section asking for the same
    // id falls through to a fresh one.
    if (candidate && used.insert(base::ascii_lower(*candidate)).second) return *candidate;
    return fresh();
  }
};

PresentationSection new_section(std::string id, std::string name, std::vector<std::uint32_t> slide_ids) {
  PresentationSection s;
  s.id = std::move(id);
  s.name = std::move(name);
  // Copied before slide_ids is moved from on the next line; in the other order this list would be
  // empty.
  s.source_slide_ids = slide_ids;
  s.slide_ids = std::move(slide_ids);
  return s;
}

// Runs of consecutive slides (destination indexes `from` to `to`) by the
// destination section that holds them.
void existing_runs(const Presentation& destination, const std::vector<PresentationSection>& sections, std::size_t from,
                   std::size_t to, SectionIds& ids, std::unordered_set<std::size_t>& produced,
                   std::vector<PresentationSection>& out) {
  std::size_t i = from;
  while (i < to) {
    // No owner is also a value that compares equal to itself, so neighbouring slides outside any
    // section are gathered into one run.
    const std::optional<std::size_t> owner = section_of(sections, destination.slides[i].slide_id);
    std::vector<std::uint32_t> run;
    while (i < to && section_of(sections, destination.slides[i].slide_id) == owner)
      run.push_back(destination.slides[i++].slide_id);
    if (!owner) {
      out.push_back(new_section(ids.fresh(), "Default Section", std::move(run)));
      continue;
    }
    PresentationSection copy = sections[*owner];
    // The first run of a section keeps its id and later ones need a new one. If a section holds
    // slides A, B, C and the import lands after A, the run A keeps the id and the run B, C gets a
    // fresh one.
    if (!produced.insert(*owner).second) copy.id = ids.fresh();
    copy.slide_ids = std::move(run);
    out.push_back(std::move(copy));
  }
}

}  // namespace

std::expected<void, KavloError> import_sections(Presentation& destination, const Presentation& source,
                                                const std::vector<std::size_t>& order, std::size_t first) {
  const std::vector<PresentationSection> existing = destination.presentation->sections;
  const std::vector<PresentationSection>& source_sections = source.presentation->sections;
  SectionIds ids;
  // Existing ids are claimed before any imported section picks one, so on a clash the imported
  // section is the one that changes its id.
  for (const PresentationSection& s : existing)
    if (s.id) ids.used.insert(base::ascii_lower(*s.id));

  // Source slide id to destination slide id, pairing order[k] with the slide at first + k.
  std::unordered_map<std::uint32_t, std::uint32_t> translation;
  for (std::size_t k = 0; k < order.size(); ++k)
    translation.emplace(source.slides[order[k]].slide_id, destination.slides[first + k].slide_id);

  std::vector<PresentationSection> imported;
  std::size_t k = 0;
  while (k < order.size()) {
    const std::optional<std::size_t> owner = section_of(source_sections, source.slides[order[k]].slide_id);
    std::vector<std::uint32_t> run;
    while (k < order.size() && section_of(source_sections, source.slides[order[k]].slide_id) == owner)
      run.push_back(destination.slides[first + k++].slide_id);
    if (!owner) {
      imported.push_back(new_section(ids.fresh(), "Untitled Section", std::move(run)));
      continue;
    }
    const PresentationSection& from = source_sections[*owner];
    PresentationSection copy = from;
    copy.id = ids.choose(from.id);
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t id : from.slide_ids) {
      auto to = translation.find(id);
      if (to == translation.end()) continue;
      // The signed comparison refuses both ends of the range at once: an id from 2147483648 up
      // turns negative and so falls below the minimum.
      if (static_cast<std::int32_t>(to->second) < static_cast<std::int32_t>(base::kMinSlideId))
        return std::unexpected(section_error("PowerPoint slide id " + std::to_string(to->second) + " is outside " +
                                             std::to_string(base::kMinSlideId) + "..=" +
                                             std::to_string(base::kMaxSlideId)));
      // This loop only checks; the copy's slide list is the run gathered above. A repeat arises
      // when the source section lists one imported slide twice.
      if (!seen.insert(to->second).second) return std::unexpected(section_error("duplicate copied section slide id"));
    }
    std::vector<pml::SectionSlideEntry> entries;
    for (pml::SectionSlideEntry entry : from.slide_entries) {
      auto to = translation.find(entry.id);
      // Entries of slides that were not imported are dropped, the others keep their content under
      // the new id.
      if (to == translation.end()) continue;
      entry.id = to->second;
      entries.push_back(std::move(entry));
    }
    copy.slide_entries = std::move(entries);
    for (std::uint32_t& id : copy.source_slide_ids) {
      auto to = translation.find(id);
      // Unlike the entries, ids without a counterpart stay in place as 0, so the list keeps its
      // length and positions.
      id = to == translation.end() ? 0 : to->second;
    }
    copy.slide_ids = std::move(run);
    imported.push_back(std::move(copy));
  }

  std::unordered_set<std::size_t> produced;
  std::vector<PresentationSection> out;
  // Both calls must share `produced` and `ids`, otherwise the two halves of a split section would
  // carry the same id.
  existing_runs(destination, existing, 0, first, ids, produced, out);
  for (PresentationSection& s : imported) out.push_back(std::move(s));
  existing_runs(destination, existing, first + order.size(), destination.slides.size(), ids, produced, out);

  pml::PresentationPart& part = destination.presentation.mut();
  if (auto edited = pml::edit_section_list(part, std::move(out)); !edited)
    return std::unexpected(KavloError::InvalidPresentationMutation{"import slide", edited.error().message()});
  return {};
}

}  // namespace kavlo::engine
