/*
 * Checks the text of hyperlink addresses and works out which slide a jump action leads to.
 * resolve_jump_target splits an action at its question mark and passes it on by its base: show
 * jumps are worked out from the current position and slide count, slide jumps through a
 * relationship of the current slide. A jump that leads nowhere gives an empty result, while a bad
 * address gives an error.
 */
#include "engine/hyperlinks/hyperlink_rules.h"

#include <string>

#include "base/utf8.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "opc/relationships.h"

namespace kavlo::engine {

namespace {

constexpr std::string_view kSlideJump = "ppaction://hlinksldjump";
constexpr std::string_view kShowJump = "ppaction://hlinkshowjump";

// Refuses everything below 32, including tab and line breaks, then 127 to 159 and two
// noncharacters.
bool allowed_code_point(char32_t cp) { return cp >= 32 && !(cp >= 127 && cp <= 159) && cp != 0xFFFE && cp != 0xFFFF; }

std::optional<std::size_t> named_jump(std::string_view value, std::size_t current, std::size_t count) {
  if (value == "firstslide") return std::size_t{0};
  // The empty deck is handled first because count - 1 would wrap around.
  if (value == "lastslide") return count == 0 ? std::nullopt : std::optional<std::size_t>(count - 1);
  if (value == "nextslide") return current + 1 < count ? std::optional<std::size_t>(current + 1) : std::nullopt;
  if (value == "previousslide") return current > 0 ? std::optional<std::size_t>(current - 1) : std::nullopt;
  return std::nullopt;
}

std::optional<std::size_t> show_jump(std::string_view query, std::size_t current, std::size_t count) {
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    // The first jump piece decides, even if its value is unknown: "a=1&jump=nextslide" on slide 0
    // of 3 gives 1.
    if (piece.starts_with("jump=")) return named_jump(piece.substr(5), current, count);
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::optional<std::size_t> slide_jump(const Presentation& document, std::size_t current, std::string_view rel_id) {
  // Relies on the caller having checked that current is a valid slide index.
  const std::string& source = document.slides[current].part_name;
  const opc::RelationshipSet* set = document.package.relationship_set(source);
  if (set == nullptr) return std::nullopt;
  const opc::Relationship* r = opc::find_relationship_by_id(set->relationships, rel_id);
  if (r == nullptr) return std::nullopt;
  return slide_reached_by(document, source, *r);
}

}  // namespace

std::expected<void, KavloError> check_address_text(std::string_view address, std::string_view operation) {
  const KavloError refused = KavloError::InvalidShapeMutation{
      std::string(operation), "a hyperlink address must be non-empty text without control characters"};
  // Validity comes first because the loop below decodes without checking; decoding also advances
  // pos.
  if (address.empty() || !base::is_valid_utf8(address)) return std::unexpected(refused);
  for (std::size_t pos = 0; pos < address.size();)
    if (!allowed_code_point(base::decode_utf8_at(address, pos))) return std::unexpected(refused);
  return {};
}

std::optional<std::size_t> resolve_jump_target(const Presentation& document, std::size_t slide_index,
                                               std::optional<std::string_view> action,
                                               std::optional<std::string_view> rel_id) {
  if (!action || slide_index >= document.slides.size()) return std::nullopt;
  const std::size_t question = action->find('?');
  const std::string_view base = action->substr(0, question);
  // Without the npos case, question + 1 would wrap to 0 and make the whole action the query.
  const std::string_view query = question == std::string_view::npos ? std::string_view{} : action->substr(question + 1);
  if (base == kShowJump) return show_jump(query, slide_index, document.slides.size());
  if (base == kSlideJump && rel_id) return slide_jump(document, slide_index, *rel_id);
  return std::nullopt;
}

}  // namespace kavlo::engine
