/*
 * Checks the slot names, their lookup and the default mapping of ColorMap. The indexes 0 to 11 tie
 * everything together: enum values, name tables and the theme's colour scheme must agree on one
 * order, so a reordering on one side fails here.
 */
#include <gtest/gtest.h>

#include "dml/color_map.h"
#include "dml/theme/color_scheme.h"

namespace kavlo::dml {
namespace color_map_test {
namespace {

TEST(ColorMap, SlotNamesRoundTripInThemeOrder) {
  const std::array<std::string_view, kThemeColorSlots> names = {
      "dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto slot = static_cast<ThemeColorSlot>(i);
    EXPECT_EQ(theme_color_slot_name(slot), names[i]);
    EXPECT_EQ(theme_color_slot(names[i]), slot);
    // The theme's colour scheme names its slots the same way.
    EXPECT_EQ(theme::theme_slot_name(i), names[i]);
    EXPECT_EQ(theme::theme_slot_index(names[i]), i);
  }
}

TEST(ColorMap, UnknownNamesAndValues) {
  // Lookup is exact: upper case, mapped names such as bg1 and a trailing blank give no slot.
  for (std::string_view name : {"", "DK1", "bg1", "tx1", "phClr", "accent7", "dk1 "})
    EXPECT_FALSE(theme_color_slot(name).has_value()) << name;
  // 200 lies past the last slot, 11, and is answered with dk1.
  EXPECT_EQ(theme_color_slot_name(static_cast<ThemeColorSlot>(200)), "dk1");
}

TEST(ColorMap, DefaultMapSendsBackgroundsAndTextsToLightsAndDarks) {
  const ColorMap map = ColorMap::default_map();
  std::string mapped;
  // Joining the pairs into one string checks order and mapping together.
  for (std::size_t i = 0; i < kThemeColorSlots; ++i)
    mapped += std::string(kMappedSchemeNames[i]) + "=" + std::string(theme_color_slot_name(map.slots[i])) + " ";
  EXPECT_EQ(mapped,
            "bg1=lt1 tx1=dk1 bg2=lt2 tx2=dk2 accent1=accent1 accent2=accent2 accent3=accent3 accent4=accent4 "
            "accent5=accent5 accent6=accent6 hlink=hlink folHlink=folHlink ");
}

}  // namespace
}  // namespace color_map_test
}  // namespace kavlo::dml
