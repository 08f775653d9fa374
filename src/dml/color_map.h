// The colour map: the twelve colour slots of a theme and, for each of the
// twelve scheme names a slide may use (bg1, tx1, ..., folHlink), the slot it
// stands for. Masters carry one as p:clrMap, slides and layouts may override
// it; colour resolution and the slide-part models share these types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kavlo::dml {

// The twelve colour slots of a theme, in theme order.
enum class ThemeColorSlot : std::uint8_t {
  Dk1, Lt1, Dk2, Lt2, Accent1, Accent2, Accent3, Accent4, Accent5, Accent6, Hlink, FolHlink,
};
inline constexpr std::size_t kThemeColorSlots = 12;

// The slot's name ("dk1", "accent1", "folHlink"); a value outside the
// enumeration reads as "dk1".
std::string_view theme_color_slot_name(ThemeColorSlot slot);
// The slot named exactly `name` (case and all).
std::optional<ThemeColorSlot> theme_color_slot(std::string_view name);

// The twelve scheme names a colour map maps, in p:clrMap attribute order.
inline constexpr std::array<std::string_view, kThemeColorSlots> kMappedSchemeNames = {
    "bg1", "tx1", "bg2", "tx2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};

// One slot per mapped scheme name, in kMappedSchemeNames order.
using ColorMapSlots = std::array<ThemeColorSlot, kThemeColorSlots>;

struct ColorMap {
  ColorMapSlots slots{};
  // bg1 to lt1, tx1 to dk1, bg2 to lt2, tx2 to dk2, every other name to its own slot.
  static ColorMap default_map();
  bool operator==(const ColorMap&) const = default;
};

}  // namespace kavlo::dml
