// Master text-style levels on the master's model.
#include "engine/master_text_styles.h"

#include <string>
#include <utility>

#include "dml/text/equal.h"
#include "engine/presentation.h"
#include "pml/parts/text_styles.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace dt = dml::text;

namespace {

// Every failed selector check goes through here, so callers see one kind of error, "master text
// style", and only the message tells the causes apart.
KavloError selector_error(std::string message) {
  return KavloError::InvalidShapeMutation{"master text style", std::move(message)};
}

// Matches the exact lower-case names, so "Title" is refused. The numbers must stay in step with
// style_of, which takes 0 as title, 1 as body and any other value as the other style.
std::optional<int> style_index(std::string_view style) {
  if (style == "title") return 0;
  if (style == "body") return 1;
  if (style == "other") return 2;
  return std::nullopt;
}

dt::ListStyle& style_of(pml::TextStyles& styles, int index) {
  return index == 0 ? styles.title_style : index == 1 ? styles.body_style : styles.other_style;
}
const dt::ListStyle& style_of(const pml::TextStyles& styles, int index) {
  return index == 0 ? styles.title_style : index == 1 ? styles.body_style : styles.other_style;
}

// The order of the tests decides which error a selector wrong in several ways gets. Success also
// means that the master exists and has a model, which both functions below rely on when they
// dereference it.
std::expected<int, KavloError> check(const Presentation& document, std::size_t master, std::string_view style,
                                     std::size_t level) {
  if (level < 1 || level > 9) return std::unexpected(selector_error("level must be from 1 through 9"));
  if (master >= document.masters.size() || document.masters[master].model() == nullptr)
    return std::unexpected(selector_error("master owner is absent or malformed"));
  std::optional<int> index = style_index(style);
  if (!index) return std::unexpected(selector_error("style must be title, body or other"));
  return *index;
}

}  // namespace

std::expected<std::optional<dt::ParagraphProperties>, KavloError> check_master_text_style_selector(
    const Presentation& document, std::size_t master, std::string_view style, std::size_t level) {
  auto index = check(document, master, style, level);
  KAVLO_TRY(index);
  const auto& styles = (*document.masters[master].model())->text_styles;
  if (!styles) return std::optional<dt::ParagraphProperties>{};
  // `level` is the subscript as it stands, 1 to 9, with no shift to a zero base.
  return style_of(*styles, *index).levels[level];
}

std::expected<void, KavloError> edit_master_text_style(Presentation& document, std::size_t master,
                                                       std::string_view style, std::size_t level,
                                                       dt::ParagraphProperties properties) {
  // Runs the selector checks and fetches the present value before anything is touched, so a bad
  // selector leaves the document as it was.
  auto current = check_master_text_style_selector(document, master, style, level);
  KAVLO_TRY(current);
  // An absent level compares as default properties. Writing defaults to it therefore returns here:
  // no level is created and the master is not marked changed.
  if (dt::paragraph_properties_equal(current->value_or(dt::ParagraphProperties{}), properties)) return {};
  // The name was accepted by the check above, so this second lookup has a value.
  const int index = *style_index(style);
  MasterEntry& entry = document.masters[master];
  auto& styles = entry.model()->mut().text_styles;
  // All three styles are filled in, not just the edited one, so the two others start from the same
  // empty list style.
  if (!styles) {
    styles.emplace();
    styles->title_style = pml::empty_list_style();
    styles->body_style = pml::empty_list_style();
    styles->other_style = pml::empty_list_style();
  }
  style_of(*styles, index).levels[level] = std::move(properties);
  entry.changed = true;
  return {};
}

}  // namespace kavlo::engine
