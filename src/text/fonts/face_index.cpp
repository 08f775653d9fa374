#include "text/fonts/face_index.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "base/limits.h"
#include "text/fonts/font_tables.h"
#include "text/fonts/sfnt.h"

namespace kavlo::text {

namespace {

std::atomic<std::uint32_t> next_generation{1};

// The parts of a face the index keeps, or nothing when it does not parse or
// declares no family.
std::optional<FaceEntry> describe_face(std::string_view file, std::uint32_t index) {
  const auto face = SfntFace::parse(file, index);
  if (!face) return std::nullopt;
  FaceEntry entry;
  if (const auto name = face->table(sfnt_tag("name"))) entry.families = declared_family_names(read_name_records(*name));
  if (entry.families.empty()) return std::nullopt;
  entry.collection_index = index;
  const HeadTable head = read_head(face->head());
  const auto os2_bytes = face->table(sfnt_tag("OS/2"));
  const Os2Table os2(os2_bytes.value_or(std::string_view{}));
  entry.weight = os2.weight_class() ? os2.weight_class() : ((head.mac_style & 1) ? 700 : 400);
  if (os2.width_class() >= 1 && os2.width_class() <= 9) entry.stretch = os2.width_class();
  if (os2.italic() || (!os2_bytes && (head.mac_style & 2)))
    entry.style = FontStyle::Italic;
  else if (os2.oblique())
    entry.style = FontStyle::Oblique;
  return entry;
}

// How far a face's stretch is from the wanted one: 0 best. Narrower first
// when normal or narrower is wanted, wider first otherwise.
unsigned stretch_rank(std::uint16_t wanted, std::uint16_t have) {
  if (have == wanted) return 0;
  const bool narrow_first = wanted <= kNormalStretch;
  const bool narrower = have < wanted;
  const unsigned distance = narrower ? wanted - have : have - wanted;
  return (narrower == narrow_first ? 0u : 100u) + distance;
}

unsigned style_rank(FontStyle wanted, FontStyle have) {
  static constexpr FontStyle kOrder[3][3] = {
      {FontStyle::Normal, FontStyle::Oblique, FontStyle::Italic},
      {FontStyle::Italic, FontStyle::Oblique, FontStyle::Normal},
      {FontStyle::Oblique, FontStyle::Italic, FontStyle::Normal},
  };
  const auto& order = kOrder[static_cast<int>(wanted)];
  for (unsigned i = 0; i < 3; ++i)
    if (order[i] == have) return i;
  return 3;
}

// Below 400 and at 400 or 500: the lighter weights from the nearest down,
// then the heavier ones from the nearest up; 400 tries 500 and 500 tries 400
// first. Above 500: heavier first, then lighter.
unsigned weight_rank(std::uint16_t wanted, std::uint16_t have) {
  if (have == wanted) return 0;
  if (wanted == 400 && have == 500) return 1;
  if (wanted == 500 && have == 400) return 1;
  const bool lighter = have < wanted;
  const unsigned distance = lighter ? wanted - have : have - wanted;
  const bool lighter_first = wanted <= 500;
  if (wanted == 500 && lighter) return 2 + (400 - have);  // below 400, nearest first
  return (lighter == lighter_first ? 2u : 2000000u) + distance;
}

template <class Rank>
void keep_best(std::vector<std::size_t>& alive, Rank rank) {
  unsigned best = std::numeric_limits<unsigned>::max();
  for (const std::size_t i : alive) best = std::min(best, rank(i));
  std::erase_if(alive, [&](std::size_t i) { return rank(i) != best; });
}

}  // namespace

std::optional<std::size_t> match_style(std::span<const FaceEntry* const> candidates, const StyleQuery& query) {
  if (candidates.empty()) return std::nullopt;
  std::vector<std::size_t> alive(candidates.size());
  for (std::size_t i = 0; i < alive.size(); ++i) alive[i] = i;
  keep_best(alive, [&](std::size_t i) { return stretch_rank(query.stretch, candidates[i]->stretch); });
  keep_best(alive, [&](std::size_t i) { return style_rank(query.style, candidates[i]->style); });
  keep_best(alive, [&](std::size_t i) { return weight_rank(query.weight, candidates[i]->weight); });
  return alive.front();
}

std::size_t FaceIndex::load(base::SharedBytes file) {
  const std::string_view bytes = file.view();
  // A collection is read up to the bound on faces per file: its header may
  // announce billions.
  const std::uint32_t count = std::min(declared_face_count(bytes), base::kMaxFontCollectionFaces);
  std::size_t added = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto entry = describe_face(bytes, i);
    if (!entry) {
      // A collection whose offset table runs past the file has no more faces.
      if (i > 0 && SfntFace::parse(bytes, i).error() == FaceParseError::MalformedFont) break;
      continue;
    }
    entry->key = {std::uint32_t(entries_.size()), next_generation.fetch_add(1, std::memory_order_relaxed)};
    entry->data = file;
    entry->shared = std::make_shared<const SharedFace>(file, i);
    entries_.push_back(std::move(*entry));
    ++added;
  }
  return added;
}

const FaceEntry* FaceIndex::find(FaceKey key) const {
  if (key.slot >= entries_.size()) return nullptr;
  const FaceEntry& entry = entries_[key.slot];
  return entry.key == key ? &entry : nullptr;
}

std::optional<FaceKey> FaceIndex::query(std::string_view family, const StyleQuery& query) const {
  if (family == "sans-serif")
    family = "Arial";
  else if (family == "serif")
    family = "Times New Roman";
  else if (family == "monospace")
    family = "Courier New";
  std::vector<const FaceEntry*> candidates;
  for (const FaceEntry& entry : entries_)
    for (const std::string& name : entry.families)
      if (name == family) {
        candidates.push_back(&entry);
        break;
      }
  const auto chosen = match_style(candidates, query);
  if (!chosen) return std::nullopt;
  return candidates[*chosen]->key;
}

}  // namespace kavlo::text
