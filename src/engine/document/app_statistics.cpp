#include "engine/document/app_statistics.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "media/names.h"
#include "opc/names.h"
#include "opc/package_io.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/shape_tree/shape_tree.h"
#include "dml/table/model.h"
#include "pml/properties/properties.h"

namespace kavlo::engine {
namespace {

std::int32_t clamped(std::size_t n) {
  return static_cast<std::int32_t>(std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max()));
}

// Whether every part of `written` holds the very buffer the package
// `document` was loaded as holds under its name (and no part was added or
// dropped): a save that wrote every model back as it was read. A quick
// "unchanged" before written_differs compares the entries.
bool shares_every_part(const Presentation& document, const opc::Package& written) {
  const auto parts = written.parts.sorted();
  if (parts.size() != document.package.parts.sorted().size()) return false;
  for (const auto* entry : parts) {
    const base::SharedBytes* now = written.part_bytes(entry->key);
    const base::SharedBytes* before = document.package.part_bytes(entry->key);
    if (now == nullptr || before == nullptr || !now->same_buffer(*before)) return false;
  }
  return true;
}

// Whether `written` differs from the package `document` was loaded (or last
// published) as: an edit made in place changes the models, not the package.
std::expected<bool, KavloError> written_differs(const Presentation& document, const opc::Package& written) {
  if (shares_every_part(document, written) &&
      written.content_types == document.package.content_types)
    return false;
  auto now = opc::write_package_entries(written);
  if (!now) return std::unexpected(KavloError(std::move(now.error())));
  auto before = opc::write_package_entries(document.package);
  if (!before) return std::unexpected(KavloError(std::move(before.error())));
  return !package_entries_equal(*now, *before);
}

// White space between words: the ASCII blanks, the no-break space, the
// spaces of the general punctuation block and the ideographic space.
bool is_word_space(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Counts the words of `text` into `words`; `in_word` carries a word across
// the pieces of one paragraph.
void count_words(std::string_view text, bool& in_word, std::uint64_t& words) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t c = lead;
    std::size_t length = 1;
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    if (length > 1 && i + length <= text.size()) {
      c = lead & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    } else {
      length = 1;
    }
    i += length;
    if (is_word_space(c)) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++words;
    }
  }
}

void count_body(const dml::text::TextBody& body, AppTextCounts& counts) {
  for (const dml::text::TextParagraph& paragraph : body.paragraphs) {
    std::uint64_t words = 0;
    bool in_word = false;
    for (const dml::text::TextRunItem& item : paragraph.items) {
      if (const auto* run = std::get_if<dml::text::TextRun>(&item)) count_words(run->text.text, in_word, words);
      else if (const auto* field = std::get_if<dml::text::FieldBox>(&item)) {
        // A field without a text shows nothing yet.
        if ((*field)->text) count_words((*field)->text->text, in_word, words);
      }
      else in_word = false;  // a line break
    }
    counts.words += words;
    if (words != 0) ++counts.paragraphs;
  }
}

void count_tree(const pml::GroupShape& tree, AppTextCounts& counts) {
  for (const pml::ShapeTreeChild& child : tree.children) {
    if (const auto* shape = child.get<pml::ShapeElement>()) {
      if (shape->text_body) count_body(shape->text_body->get(), counts);
    } else if (const auto* group = child.get<pml::GroupShape>()) {
      count_tree(*group, counts);
    } else if (const auto* frame = child.get<pml::GraphicFrame>()) {
      const auto* table = std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload);
      if (table == nullptr) continue;
      for (const dml::table::TableRow& row : table->table.get().rows)
        for (const dml::table::TableCell& cell : row.cells)
          if (cell.text_body) count_body(*cell.text_body, counts);
    }
  }
}

}  // namespace

std::string app_version_text() {
  // Two digits of the major version, four of the minor one, each kept to
  // its width.
  constexpr unsigned kMajor = KAVLO_VERSION_MAJOR % 100, kMinor = KAVLO_VERSION_MINOR % 10000;
  std::string out(7, '0');
  out[0] = static_cast<char>('0' + kMajor / 10);
  out[1] = static_cast<char>('0' + kMajor % 10);
  out[2] = '.';
  unsigned minor = kMinor;
  for (std::size_t i = 6; i >= 3; --i) {
    out[i] = static_cast<char>('0' + minor % 10);
    minor /= 10;
  }
  return out;
}

AppTextCounts count_app_text(const Presentation& document) {
  AppTextCounts counts;
  for (std::size_t i = 0; i < document.slides.size(); ++i)
    count_tree(document.slides[i].slide.get().common_data.shape_tree, counts);
  return counts;
}

namespace {

const std::uint64_t kClipBits = opc::RelationshipList::type_bit(media::kAudioRelationshipType) |
                                opc::RelationshipList::type_bit(media::kVideoRelationshipType);

// The audio and video relationships of `set`, read by its chunks' type
// summaries, without a lookup or a relationship read where they rule the
// clip Types out.
std::size_t clips_of(const opc::RelationshipSet& set) {
  if (!set.relationships.may_hold_type_bits(kClipBits)) return 0;
  std::size_t count = 0;
  set.relationships.for_each_of_types({media::kAudioRelationshipType, media::kVideoRelationshipType},
                                      [&](const opc::Relationship&) { ++count; });
  return count;
}

void add_clip_source(MediaClipSources& out, const std::string& folded, const opc::RelationshipSetMap::Entry& e) {
  if (const std::size_t count = clips_of(e.value); count != 0) out.sources[folded].emplace_back(e.key, count);
}

}  // namespace

std::shared_ptr<const MediaClipSources> count_media_clip_sources(const opc::RelationshipSetMap& sets,
                                                                 const MediaClipSources* before) {
  auto out = std::make_shared<MediaClipSources>();
  out->counted = sets;
  if (before == nullptr) {
    // Every set, each by its own type summaries: the first count after
    // opening finds the chunks' digests not made yet, and making them reads
    // every relationship's Id and Target, where the summaries read a word
    // per 32 relationships.
    sets.for_each([&](const opc::RelationshipSetMap::Entry& e) {
      if (const std::size_t count = clips_of(e.value); count != 0)
        out->sources[opc::fold_part_name(e.key)].emplace_back(e.key, count);
    });
    return out;
  }
  // The groups the two maps share hold the same sets: only the others are
  // counted again.
  out->sources = before->sources;
  opc::RelationshipSetMap::visit_unshared_groups(
      sets, before->counted, [&](const std::string& folded, const auto* now, const auto* /*then*/) {
        out->sources.erase(folded);
        if (now == nullptr) return;
        for (const opc::RelationshipSetMap::Entry& e : *now) add_clip_source(*out, folded, e);
      });
  return out;
}

AppStatistics count_app_statistics(const Presentation& document, const opc::Package& written, bool count_text,
                                   std::shared_ptr<const MediaClipSources>* kept) {
  // The notes and hidden slides are summed in the slide list's digests,
  // which its pages keep folded: the count follows the pages changed since
  // the last publication, not the slides.
  const SlideNamesDigest::Value summary = document.slides.total_digest();
  const std::size_t notes = summary.notes, hidden = summary.hidden;
  // The media clips are the audio and video relationships of the slides.
  // Every publication counts them: the sets that hold one are found from
  // those the document's last publication found, and only the few of them
  // are matched against the slide list.
  std::shared_ptr<const MediaClipSources> sources =
      count_media_clip_sources(written.relationship_sets, document.media_clip_sources.get());
  std::size_t clips = 0;
  if (!sources->sources.empty()) {
    std::unordered_set<std::string> slide_parts;
    for (std::size_t i = 0; i < document.slides.size(); ++i)
      slide_parts.insert(opc::fold_part_name(document.slides[i].part_name));
    for (const auto& [folded, sets] : sources->sources)
      for (const auto& [source, count] : sets)
        if (slide_parts.contains(opc::fold_part_name(source))) clips += count;
  }
  if (kept != nullptr) *kept = std::move(sources);
  AppStatistics counts{clamped(document.slides.size()), clamped(notes), clamped(hidden), clamped(clips)};
  if (count_text) {
    const AppTextCounts text = count_app_text(document);
    counts.words = clamped(text.words);
    counts.paragraphs = clamped(text.paragraphs);
  }
  return counts;
}

std::expected<void, KavloError> refresh_app_statistics(const Presentation& document, opc::Package& written,
                                                       bool invalidated, bool changed,
                                                       std::shared_ptr<const MediaClipSources>* sources) {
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
  // The words of every slide are counted when the deck is saved, not at
  // every publication: an edit then costs what it changes, not the deck.
  const bool count_text = !changed;
  const AppStatistics counts = count_app_statistics(document, written, count_text, sources);
  pml::AppProperties requested = *current;
  const auto bring = [&](std::optional<std::int32_t>& field, std::int32_t value, std::uint8_t set_bit) {
    if (field && (document.app_counts_set & set_bit) == 0) field = value;
  };
  bring(requested.slides, counts.slides, kAppSlidesSet);
  bring(requested.notes, counts.notes, kAppNotesSet);
  bring(requested.hidden_slides, counts.hidden_slides, kAppHiddenSlidesSet);
  bring(requested.multimedia_clips, counts.media_clips, kAppMediaClipsSet);
  if (count_text) {
    bring(requested.words, counts.words, kAppWordsSet);
    bring(requested.paragraphs, counts.paragraphs, kAppParagraphsSet);
  }
  // The deck is written by kavlo now: it names itself, in the elements the
  // part has or, where it has none, in new ones.
  if ((document.app_counts_set & kAppApplicationSet) == 0) requested.application = std::string(kAppApplicationName);
  if ((document.app_counts_set & kAppVersionSet) == 0) requested.application_version = app_version_text();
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
