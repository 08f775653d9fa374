/*
 * Converts theme colour slots to names and back through one table, and builds the default colour
 * map.
 */
#include "dml/color_map.h"

namespace kavlo::dml {

namespace {

// In ThemeColorSlot order, because both lookups cast between index and enumerator.
constexpr std::array<std::string_view, kThemeColorSlots> kSlotNames = {
    "dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};

}  // namespace

std::string_view theme_color_slot_name(ThemeColorSlot slot) {
  const auto i = static_cast<std::size_t>(slot);
  return i < kSlotNames.size() ? kSlotNames[i] : kSlotNames[0];
}

std::optional<ThemeColorSlot> theme_color_slot(std::string_view name) {
  for (std::size_t i = 0; i < kSlotNames.size(); ++i)
    if (kSlotNames[i] == name) return static_cast<ThemeColorSlot>(i);
  return std::nullopt;
}

ColorMap ColorMap::default_map() {
  using S = ThemeColorSlot;
  // Positions follow kMappedSchemeNames, where bg1 precedes tx1, hence Lt1 before Dk1.
  return ColorMap{{S::Lt1, S::Dk1, S::Lt2, S::Dk2, S::Accent1, S::Accent2, S::Accent3, S::Accent4, S::Accent5,
                   S::Accent6, S::Hlink, S::FolHlink}};
}

}  // namespace kavlo::dml
