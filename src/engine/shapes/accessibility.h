// The accessibility properties of one shape and its theme effect reference:
// the alternative text and title (descr and title of p:cNvPr), the
// decorative flag (the decorative extension inside p:cNvPr) and the index of
// the a:effectRef of its p:style. Reads take a shape record; edits rewrite
// only the retained p:cNvPr text (or the connector's attribute list) and the
// style model, and change nothing on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/resolve.h"

namespace kavlo::pml {
struct ShapeTreeChild;
}

namespace kavlo::engine::shapes {

inline constexpr std::string_view kSetAltTextLabel = "set alt text";
inline constexpr std::string_view kSetTitleLabel = "set title";
inline constexpr std::string_view kSetDecorativeLabel = "set decorative";
inline constexpr std::string_view kSetThemeEffectIndexLabel = "set theme effect index";

// Which p:cNvPr attribute an accessibility text lives in.
enum class AccessibilityText : std::uint8_t { Description, Title };

// The attribute's text; none when absent, and always for mc:AlternateContent
// or a frame or group without a p:cNvPr.
std::optional<std::string> accessibility_text(const pml::ShapeTreeChild& child, AccessibilityText which);

// Whether the shape carries the decorative flag with val "1" or "true";
// false for alternate content, a missing p:cNvPr and unreadable text.
bool decorative_flag(const pml::ShapeTreeChild& child);

// The idx of the a:effectRef of a p:sp's or p:cxnSp's typed p:style; none
// for every other kind and without a style.
std::optional<std::uint32_t> theme_effect_index(const pml::ShapeTreeChild& child);

// Sets (text) or removes (none) the attribute on the shape at `path` of
// `owner`. A text is checked for characters XML 1.0 cannot carry under
// "shape accessibility text". Errors carry "set alt text" or "set title".
std::expected<void, KavloError> set_accessibility_text_at(Presentation& document, PartOwner owner,
                                                          std::span<const std::size_t> path, AccessibilityText which,
                                                          const std::optional<std::string>& text);

// Sets or clears the decorative flag ("set decorative").
std::expected<void, KavloError> set_decorative_at(Presentation& document, PartOwner owner,
                                                  std::span<const std::size_t> path, bool flag);

// Sets the a:effectRef index of the shape's typed p:style ("set theme
// effect index"); a style is never created.
std::expected<void, KavloError> set_theme_effect_index_at(Presentation& document, PartOwner owner,
                                                          std::span<const std::size_t> path, std::uint32_t index);

}  // namespace kavlo::engine::shapes
