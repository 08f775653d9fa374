#include "engine/document/app_statistics.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "media/names.h"
#include "opc/names.h"
#include "opc/package_io.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/properties/properties.h"

namespace kavlo::engine {
namespace {

std::int32_t clamped(std::size_t n) {
  return static_cast<std::int32_t>(std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max()));
}

// Whether `written` differs from the package `document` was loaded (or last
// published) as: an edit made in place changes the models, not the package.
std::expected<bool, KavloError> written_differs(const Presentation& document, const opc::Package& written) {
  auto now = opc::write_package_entries(written);
  if (!now) return std::unexpected(KavloError(std::move(now.error())));
  auto before = opc::write_package_entries(document.package);
  if (!before) return std::unexpected(KavloError(std::move(before.error())));
  return !package_entries_equal(*now, *before);
}

}  // namespace

AppStatistics count_app_statistics(const Presentation& document, const opc::Package& written) {
  // The notes and hidden slides are summed in the slide list's digests,
  // which its pages keep folded: the count follows the pages changed since
  // the last publication, not the slides.
  const SlideNamesDigest::Value summary = document.slides.total_digest();
  const std::size_t notes = summary.notes, hidden = summary.hidden;
  // The media clips are the audio and video relationships of the slides.
  // Every publication counts them, so the relationship sets are walked as
  // stored, by the chunks of the map whose digests do not rule the clip
  // Types out, each set of those by its own chunks' type summaries, without
  // a lookup or a relationship read; only the few sets that hold a clip are
  // matched against the slide list.
  static const std::uint64_t kClipBits = opc::RelationshipList::type_bit(media::kAudioRelationshipType) |
                                         opc::RelationshipList::type_bit(media::kVideoRelationshipType);
  std::vector<std::pair<const std::string*, std::size_t>> sources;
  const auto may_hold_clips = [](const opc::RelationshipSetDigest::Value& digest) {
    return (digest.type_bits & kClipBits) != 0;
  };
  written.relationship_sets.for_each_in_digested_chunks(may_hold_clips, [&](const opc::RelationshipSetMap::Entry& e) {
    if (!e.value.relationships.may_hold_type_bits(kClipBits)) return;
    std::size_t count = 0;
    e.value.relationships.for_each_of_types({media::kAudioRelationshipType, media::kVideoRelationshipType},
                                            [&](const opc::Relationship&) { ++count; });
    if (count != 0) sources.emplace_back(&e.key, count);
  });
  std::size_t clips = 0;
  if (!sources.empty()) {
    std::unordered_set<std::string> slide_parts;
    for (std::size_t i = 0; i < document.slides.size(); ++i)
      slide_parts.insert(opc::fold_part_name(document.slides[i].part_name));
    for (const auto& [source, count] : sources)
      if (slide_parts.contains(opc::fold_part_name(*source))) clips += count;
  }
  return AppStatistics{clamped(document.slides.size()), clamped(notes), clamped(hidden), clamped(clips)};
}

std::expected<void, KavloError> refresh_app_statistics(const Presentation& document, opc::Package& written,
                                                       bool invalidated, bool changed) {
  if (!invalidated && opc::find_relationship_by_type(written.package_relationships.relationships,
                                                     opc::kSignatureOriginRelationshipType) != nullptr)
    return {};
  auto found = find_property_part(written, rel::kExtendedProperties, pml::kAppPropertiesContentType);
  if (!found || !*found) return {};
  const std::string& name = **found;
  const base::SharedBytes* stored = written.part_bytes(name);
  if (stored == nullptr) return {};
  auto text = opc::payload_view(*stored);
  if (!text) return {};
  auto current = pml::read_app_properties_xml(*text);
  if (!current) return {};
  if (!current->slides && !current->notes && !current->hidden_slides && !current->multimedia_clips) return {};

  const AppStatistics counts = count_app_statistics(document, written);
  pml::AppProperties requested = *current;
  const auto bring = [&](std::optional<std::int32_t>& field, std::int32_t value, std::uint8_t set_bit) {
    if (field && (document.app_counts_set & set_bit) == 0) field = value;
  };
  bring(requested.slides, counts.slides, kAppSlidesSet);
  bring(requested.notes, counts.notes, kAppNotesSet);
  bring(requested.hidden_slides, counts.hidden_slides, kAppHiddenSlidesSet);
  bring(requested.multimedia_clips, counts.media_clips, kAppMediaClipsSet);
  if (pml::app_properties_equal(requested, *current)) return {};

  // The part already says what the deck holds, or the deck is as loaded.
  if (!changed && !document.changed_since_load) {
    auto differs = written_differs(document, written);
    KAVLO_TRY(differs);
    if (!*differs) return {};
  }
  auto updated = pml::update_app_properties(*text, *current, requested);
  if (!updated) return {};
  written.set_part_bytes(name, std::move(*updated));
  return {};
}

}  // namespace kavlo::engine
