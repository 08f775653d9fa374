// The relationship types and content types of presentation packages are
// among the values the package layer holds as shared constants, so that
// reading a package makes no copy of them.
#include <gtest/gtest.h>

#include <string_view>

#include "dml/names.h"
#include "opc/frequent_values.h"
#include "pml/names.h"

namespace frequent_package_values_test {

using namespace kavlo;

namespace {

TEST(FrequentPackageValues, PresentationTypesAreSharedConstants) {
  for (std::string_view type :
       {pml::rel::kOfficeDocument, pml::rel::kStrictOfficeDocument, pml::rel::kCoreProperties,
        pml::rel::kExtendedProperties, pml::rel::kCustomProperties, pml::rel::kFont, pml::rel::kSlideMaster,
        pml::rel::kSlideLayout, pml::rel::kSlide, pml::rel::kNotesSlide, pml::rel::kNotesMaster,
        pml::rel::kHandoutMaster, pml::rel::kTheme, pml::rel::kTableStyles}) {
    SCOPED_TRACE(type);
    const opc::RelationshipTypeText text = type;
    EXPECT_FALSE(text.owned());
    EXPECT_EQ(text, type);
  }
  for (std::string_view type :
       {pml::kCorePropertiesContentType, pml::kAppPropertiesContentType, pml::kCustomPropertiesContentType,
        pml::kPresentationMainContentType, pml::kTemplateMainContentType, pml::kSlideshowMainContentType,
        pml::kSlideContentType, pml::kNotesSlideContentType, pml::kSlideLayoutContentType,
        pml::kSlideMasterContentType, pml::kNotesMasterContentType, pml::kHandoutMasterContentType,
        dml::kThemeContentType, dml::kTableStylesContentType}) {
    SCOPED_TRACE(type);
    const opc::ContentTypeText text = type;
    EXPECT_FALSE(text.owned());
    EXPECT_EQ(text, type);
  }
}

}  // namespace

}  // namespace frequent_package_values_test
