/*
 * Reads and changes settings kept in the presentation part: slide size, first slide number,
 * font-embedding flags and sections. The slide size setters check both sides and then write
 * straight into the document. The other setters edit a clone and hand it to
 * publish_staged_document, so an error before that leaves the document alone. Sections take two
 * steps: plan_sections turns a request in slide indices into sections with slide ids and GUIDs,
 * without touching a document, and set_sections stores such a list.
 */
#include "engine/deck/deck_settings.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "base/limits.h"
#include "engine/document/presentation.h"
#include "pml/parts/presentation_part.h"
#include "pml/parts/retained.h"
#include "pml/parts/slide_part.h"
#include "xml/helpers.h"
#include "xml/reader.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

using Status = std::expected<void, KavloError>;

KavloError slide_size_error(std::string_view attribute, std::string_view rule) {
  return KavloError::InvalidPresentationMutation{
      "set slide size",
      (xml::PartXmlError::invalid_value("sldSz @" + std::string(attribute) + " " + std::string(rule))).message()};
}

constexpr std::string_view kPositive = "must be a positive EMU value";
constexpr std::string_view kAtMost = "must be at most 51206400 EMU";

// The largest slide side the schema admits (56 inches).
constexpr std::int64_t kMaxSlideSide = base::kMaxPageCoordinate;

// Appends `digits` upper-case hexadecimal digits of `value`, zero-filled.
void append_hex(std::string& out, std::uint64_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Goes from the highest digit down, and bits above the requested digits are dropped: 0x1A in 4
  // digits gives 001A, 0x12345 gives 2345.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// The starting value is a parameter so that new_section_id can draw two different hashes from the
// same bytes.
std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes) {
  // Reading as unsigned char makes bytes above 0x7F hash alike whether or not plain char is
  // signed.
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= kFnvPrime;
  }
  return hash;
}

}  // namespace

// --- Slide size

std::optional<SlideSize> slide_size(const Presentation& document) {
  const auto& size = document.presentation->slide_size;
  if (!size) return std::nullopt;
  return SlideSize{size->cx, size->cy};
}

Status set_slide_size(Presentation& document, std::int64_t cx, std::int64_t cy) {
  // All checks come before the first write, because this edits the document itself and has no
  // staged copy to throw away.
  if (cx <= 0) return std::unexpected(slide_size_error("cx", kPositive));
  if (cy <= 0) return std::unexpected(slide_size_error("cy", kPositive));
  // Larger sides would be written into a part no consumer accepts.
  if (cx > kMaxSlideSide) return std::unexpected(slide_size_error("cx", kAtMost));
  if (cy > kMaxSlideSide) return std::unexpected(slide_size_error("cy", kAtMost));
  pml::PresentationPart& part = document.presentation.mut();
  if (!part.slide_size) part.slide_size.emplace();
  part.slide_size->cx = cx;
  part.slide_size->cy = cy;
  return {};
}

Status set_slide_width(Presentation& document, std::int64_t cx) {
  const auto current = slide_size(document);
  // The height keeps its stored value, or takes the default if the deck has no size. It is checked
  // again along with the width, so a stored height out of range also refuses a new width.
  return set_slide_size(document, cx, current ? current->cy : kDefaultSlideHeight);
}

Status set_slide_height(Presentation& document, std::int64_t cy) {
  const auto current = slide_size(document);
  return set_slide_size(document, current ? current->cx : kDefaultSlideWidth, cy);
}

// --- First slide number

std::expected<std::optional<std::uint32_t>, KavloError> read_slide_number_start(const Presentation& document) {
  auto value = pml::read_first_slide_number(document.presentation->root_attributes);
  if (!value) return std::unexpected(malformed_part_error(document.main_part_name, value.error()));
  return *value;
}

Status check_slide_number_start(std::size_t slide_count, std::optional<std::uint32_t> value) {
  // Without slides no number is shown, so any start is accepted.
  if (slide_count == 0) return {};
  constexpr std::uint64_t kNumbers = std::uint64_t{1} << 32;  // 0 to 4294967295
  const std::uint64_t n = slide_count;
  if (n > kNumbers) return std::unexpected(KavloError::InvalidSlideMutation{"set slide number start", "too many slides"});
  // No value counts as a start of 1.
  const std::uint64_t first = value.value_or(1);
  // The last number shown is first + n - 1 and must fit in 32 bits. With 3 slides a start of
  // 4294967293 ends on 4294967295 and passes, while 4294967294 is refused. The check on `n` above
  // keeps the subtraction from wrapping.
  if (first > kNumbers - n)
    return std::unexpected(KavloError::InvalidSlideMutation{"set slide number start", "displayed slide number overflow"});
  return {};
}

Status set_slide_number_start(Presentation& document, std::optional<std::uint32_t> value,
                              const PublishOptions& options) {
  if (auto ok = check_slide_number_start(document.slides.size(), value); !ok) return ok;
  Presentation staged = clone_document(document);
  auto& attributes = staged.presentation.mut().root_attributes;
  // The old attribute goes first, so the name occurs at most once afterwards. Without a value it
  // stays absent.
  std::erase_if(attributes, [](const pml::RetainedAttribute& a) { return a.name == "firstSlideNum"; });
  if (value) attributes.push_back(pml::RetainedAttribute{"firstSlideNum", std::to_string(*value)});
  return publish_staged_document(document, std::move(staged), options);
}

// --- Font-embedding flags

std::string_view presentation_flag_attribute(PresentationFlag flag) {
  return flag == PresentationFlag::EmbedTrueTypeFonts ? "embedTrueTypeFonts" : "saveSubsetFonts";
}

std::expected<std::optional<bool>, KavloError> read_presentation_flag(const Presentation& document,
                                                                      PresentationFlag flag) {
  auto value = pml::parse_font_boolean(document.presentation->root_attributes, presentation_flag_attribute(flag));
  if (!value) return std::unexpected(xml_error_into_core_error(std::move(value.error())));
  return *value;
}

std::expected<bool, KavloError> set_presentation_flag(Presentation& document, PresentationFlag flag,
                                                      std::optional<bool> value, const PublishOptions& options) {
  const std::string_view name = presentation_flag_attribute(flag);
  auto current = pml::parse_font_boolean(document.presentation->root_attributes, name);
  // An absent attribute and an explicit false are different values, so asking for false where
  // nothing is written does publish a change. A current value that cannot be parsed is not
  // reported; the edit goes ahead.
  if (current && *current == value) return false;
  Presentation staged = clone_document(document);
  pml::set_presentation_flag(staged.presentation.mut(), name, value);
  KAVLO_TRY(publish_staged_document(document, std::move(staged), options));
  return true;
}

// --- Sections

std::vector<std::uint32_t> slide_ids_of(const Presentation& document) {
  std::vector<std::uint32_t> ids;
  ids.reserve(document.slides.size());
  // The position in the result is the slide index, which is how plan_sections reads its
  // `slide_ids`.
  for (const SlideEntry& slide : document.slides) ids.push_back(slide.slide_id);
  return ids;
}

std::vector<SectionView> section_views(const Presentation& document) {
  std::unordered_map<std::uint32_t, std::size_t> position;
  position.reserve(document.slides.size());
  for (std::size_t i = 0; i < document.slides.size(); ++i) position[document.slides[i].slide_id] = i;

  std::vector<SectionView> out;
  out.reserve(document.presentation->sections.size());
  for (const pml::PresentationSection& section : document.presentation->sections) {
    SectionView view;
    // A missing id or name is shown as an empty string, so a view does not tell missing from
    // empty.
    view.id = section.id.value_or("");
    view.name = section.name.value_or("");
    view.slide_ids = section.slide_ids;
    // An id that no slide has stays in slide_ids but gets no index, so the two lists can differ in
    // length. With slides 256 and 257, a section of 257 and 300 gets the single index 1.
    for (std::uint32_t id : section.slide_ids)
      if (auto it = position.find(id); it != position.end()) view.slide_indices.push_back(it->second);
    out.push_back(std::move(view));
  }
  return out;
}

std::string new_section_id(std::string_view name, std::uint64_t position, std::uint32_t attempt) {
  std::string bytes(name);
  // The shifts fix the byte order, so the same name, position and attempt give the same id on any
  // platform.
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((position >> (8 * i)) & 0xFF));
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((attempt >> (8 * i)) & 0xFF));
  const std::uint64_t h1 = fnv1a(0xcbf29ce484222325ULL, bytes);
  const std::uint64_t h2 = fnv1a(0x6c62272e07bb0142ULL, bytes);

  std::string id;
  id.reserve(38);
  // The digits form groups of 8, 4, 4, 4 and 12, which makes 38 characters with dashes and braces.
  // The fixed 4 and 8 fill the version and variant places of a GUID, so only three hash digits
  // follow each of them.
  id.push_back('{');
  append_hex(id, h1 >> 32, 8);
  id.push_back('-');
  append_hex(id, (h1 >> 16) & 0xFFFF, 4);
  id.append("-4");
  append_hex(id, h1 & 0xFFF, 3);
  id.append("-8");
  append_hex(id, (h2 >> 48) & 0xFFF, 3);
  id.push_back('-');
  append_hex(id, h2 & 0xFFFFFFFFFFFFULL, 12);
  id.push_back('}');
  return id;
}

bool sections_cover_slides(std::span<const SectionRequest> sections, std::size_t slide_count) {
  // Taken in a row, the indices must count up from 0 without a gap or repeat. {0, 1}, {} and {2}
  // cover 3 slides, since empty sections are allowed; {1}, {0} does not cover 2.
  std::size_t next = 0;
  for (const SectionRequest& section : sections)
    for (std::size_t index : section.slide_indices) {
      if (index != next) return false;
      ++next;
    }
  return next == slide_count;
}

std::expected<std::vector<pml::PresentationSection>, SectionPlanError> plan_sections(
    std::span<const SectionRequest> requested, std::span<const std::uint32_t> slide_ids,
    std::span<const pml::PresentationSection> current) {
  using Out = std::vector<pml::PresentationSection>;
  // An empty request is a valid plan and is exempt from the coverage rule, even when the deck has
  // slides.
  if (requested.empty()) return Out{};
  if (!sections_cover_slides(requested, slide_ids.size()))
    return std::unexpected(SectionPlanError{SectionPlanError::Kind::Coverage, std::string(kSectionCoverageMessage)});

  // Current sections with both a name and an id, in document order; a used
  // donor is taken out.
  std::vector<std::pair<std::string_view, std::string_view>> donors;
  // The donors are views into `current`, so it must stay unchanged while the plan is made.
  for (const pml::PresentationSection& section : current)
    if (section.name && section.id) donors.emplace_back(*section.name, *section.id);
  std::vector<bool> donor_used(donors.size(), false);

  std::unordered_set<std::string> taken;
  Out out;
  out.reserve(requested.size());
  for (std::size_t position = 0; position < requested.size(); ++position) {
    const SectionRequest& request = requested[position];

    std::optional<std::string> id;
    // A section keeps its id by name, taking the first unused match. If two current sections are
    // named Intro, three requested ones get the first id, the second id and a new one.
    for (std::size_t d = 0; d < donors.size(); ++d) {
      if (donor_used[d] || donors[d].first != request.name) continue;
      donor_used[d] = true;
      // The donor is spent even if its id is already in the plan; the section then gets a
      // generated id.
      if (!taken.contains(std::string(donors[d].second))) id.emplace(donors[d].second);
      break;
    }
    if (!id) {
      // `attempt` is part of the hashed bytes, so an id already in the plan leads to a different
      // input on the next round.
      for (std::uint32_t attempt = 0;; ++attempt) {
        std::string candidate = new_section_id(request.name, position, attempt);
        if (!taken.contains(candidate)) {
          id = std::move(candidate);
          break;
        }
      }
    }
    taken.insert(*id);

    pml::PresentationSection section;
    section.slide_ids.reserve(request.slide_indices.size());
    // The coverage check has shown that each index is below slide_ids.size(), so no bound is
    // tested here.
    for (std::size_t index : request.slide_indices) section.slide_ids.push_back(slide_ids[index]);

    // A reused id comes from `current` without an earlier check, so a malformed one fails the
    // whole plan at this point.
    if (auto guid = pml::check_braced_guid(*id); !guid)
      return std::unexpected(SectionPlanError{SectionPlanError::Kind::InvalidValue, guid.error().message()});
    if (auto chars = xml::check_xml_chars("section name", request.name); !chars)
      return std::unexpected(SectionPlanError{SectionPlanError::Kind::InvalidValue, chars.error().message()});

    section.name = request.name;
    section.id = std::move(*id);
    out.push_back(std::move(section));
  }
  return out;
}

Status set_sections(Presentation& document, std::vector<pml::PresentationSection> sections,
                    const PublishOptions& options) {
  Presentation staged = clone_document(document);
  // On an error the clone is dropped and the document keeps its old sections.
  if (auto edited = pml::edit_section_list(staged.presentation.mut(), std::move(sections)); !edited)
    return std::unexpected(KavloError::InvalidPresentationMutation{"set sections", edited.error().message()});
  return publish_staged_document(document, std::move(staged), options);
}

}  // namespace kavlo::engine
