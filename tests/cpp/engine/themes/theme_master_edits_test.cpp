/*
 * Checks edits of the name, fonts and colours of a slide master's theme. themed_deck links one
 * theme to the master of a basic deck, load_deck makes a Presentation of it, and entries_of
 * serializes the document to a map, so a whole package can be compared before and after an edit.
 * The tests pin down that a successful edit alters one span of the theme part, that setting a
 * value already present keeps the same buffer, and that a failed edit leaves the entries as they
 * were.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "deck_fixture.h"
#include "engine/document/publish.h"
#include "engine/themes/theme_master_edits.h"

namespace kavlo::engine {
namespace theme_master_edits_test {
namespace {

using namespace deck_fixture;

const std::string kMasterPart = "/ppt/slideMasters/slideMaster1.xml";
const std::string kThemePart = "/ppt/theme/theme1.xml";

// The twelve colour slots share the value 123456, and the major and minor fonts share their
// entries. A search text therefore has to include its slot element, as the accent1 case does, or
// it finds the first match.
std::string theme_text() {
  std::string slots;
  for (std::string slot : {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6",
                           "hlink", "folHlink"}) {
    slots += "<a:" + slot + "><a:srgbClr val=\"123456\"/></a:" + slot + ">";
  }
  const std::string entries = "<a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>";
  return "<?xml version=\"1.0\"?>\n<a:theme xmlns:a=\"" + kDml +
         "\" name=\"Office\"><a:themeElements><a:clrScheme name=\"C\">" + slots +
         "</a:clrScheme><a:fontScheme name=\"F\"><a:majorFont>" + entries + "</a:majorFont><a:minorFont>" + entries +
         "</a:minorFont></a:fontScheme><a:fmtScheme><a:fillStyleLst></a:fillStyleLst><a:lnStyleLst></a:lnStyleLst>"
         "<a:effectStyleLst></a:effectStyleLst><a:bgFillStyleLst></a:bgFillStyleLst></a:fmtScheme></a:themeElements>"
         "</a:theme>";
}

Deck themed_deck() {
  Deck d = basic_deck(2);
  d.rel(kMasterPart, "rId9", kThemeType, "../theme/theme1.xml");
  d.parts[kThemePart] = theme_text();
  d.overrides[kThemePart] = "application/vnd.openxmlformats-officedocument.theme+xml";
  return d;
}

// The archive entries of the document, by name.
std::map<std::string, std::string> entries_of(const Presentation& document) {
  auto entries = serialize_document_entries(document);
  EXPECT_TRUE(entries) << entries.error().message();
  std::map<std::string, std::string> out;
  // The EXPECT above does not leave the function, and the fatal ASSERT macros need a void
  // function, so this return keeps a failed result from being dereferenced below.
  if (!entries) return out;
  // Content types and package relationships are separate fields of the result, so they are added
  // under their archive names to be compared too.
  out["[Content_Types].xml"] = std::string(entries->content_types_xml.view());
  out["_rels/.rels"] = std::string(entries->package_relationships_xml.view());
  for (const auto& [name, payload] : entries->relationship_parts) out[name] = std::string(payload.view());
  for (const auto& [name, payload] : entries->parts) out[name] = std::string(payload.view());
  return out;
}

TEST(MasterThemeEdits, PublishOnlyTheThemePartsNewBytes) {
  struct Case {
    std::string name;
    std::function<std::expected<void, KavloError>(Presentation&)> edit;
    std::string from;
    std::string to;
  };
  const Case cases[] = {
      {"name", [](Presentation& d) { return set_master_theme_name(d, 0, "Mine & Yours"); }, "name=\"Office\"",
       "name=\"Mine &amp; Yours\""},
      {"major latin", [](Presentation& d) { return set_master_theme_font(d, 0, true, "latin", "Arial"); },
       "<a:latin typeface=\"Calibri\"/>", "<a:latin typeface=\"Arial\"/>"},
      {"accent1", [](Presentation& d) { return set_master_theme_color(d, 0, "accent1", 1, 171, 255); },
       "<a:accent1><a:srgbClr val=\"123456\"/>", "<a:accent1><a:srgbClr val=\"01ABFF\"/>"},
  };
  for (const auto& c : cases) {
    Presentation doc = load_deck(themed_deck());
    const auto before = entries_of(doc);
    // The map's keys may come with or without the leading slash of a part name, so the key in use
    // is looked up rather than assumed.
    const std::string kThemeKey = before.contains(kThemePart) ? kThemePart : kThemePart.substr(1);
    ASSERT_TRUE(before.contains(kThemeKey));
    auto edited = c.edit(doc);
    ASSERT_TRUE(edited) << c.name << ": " << edited.error().message();
    auto after = entries_of(doc);
    // The expected text is the old one with a single span replaced. For accent1 the values 1, 171
    // and 255 become 01ABFF. The search takes the first match, so the latin case hits majorFont,
    // which theme_text writes before minorFont.
    std::string expected = before.at(kThemeKey);
    expected.replace(expected.find(c.from), c.from.size(), c.to);
    EXPECT_EQ(after.at(kThemeKey), expected) << c.name;
    // Putting the old theme bytes back lets one comparison show that no other entry was changed,
    // added or removed.
    after[kThemeKey] = before.at(kThemeKey);
    EXPECT_EQ(after, before) << c.name << ": another part changed";
  }
}

TEST(MasterThemeEdits, PresentValuesAndFailuresLeaveTheDocument) {
  Presentation doc = load_deck(themed_deck());
  const auto before = entries_of(doc);
  const base::SharedBytes* theme = doc.package.part_bytes(kThemePart);
  ASSERT_NE(theme, nullptr);
  // Holds on to the buffer from before the edits, so that a rewrite with equal bytes would still
  // be noticed.
  const base::SharedBytes kept = *theme;
  ASSERT_TRUE(set_master_theme_name(doc, 0, "Office"));
  ASSERT_TRUE(set_master_theme_font(doc, 0, false, "latin", "Calibri"));
  ASSERT_TRUE(set_master_theme_color(doc, 0, "dk2", 0x12, 0x34, 0x56));
  ASSERT_TRUE(set_master_theme_color(doc, 0, "dk2", dml::Rgb{0x12, 0x34, 0x56}));
  EXPECT_TRUE(doc.package.part_bytes(kThemePart)->same_buffer(kept)) << "a present value published a new document";

  struct Case {
    std::function<std::expected<void, KavloError>(Presentation&)> edit;
    std::string message;
  };
  const Case cases[] = {
      {[](Presentation& d) { return set_master_theme_name(d, 1, "X"); },
       "edit theme failed: master index is out of range"},
      {[](Presentation& d) { return set_master_theme_font(d, 0, true, "greek", "X"); },
       "edit theme font failed: unknown font script slot"},
      {[](Presentation& d) { return set_master_theme_color(d, 0, "accent7", 0, 0, 0); },
       "edit theme color failed: unknown theme color slot"},
      {[](Presentation& d) {
         // Naming the Write step makes publishing fail, which covers a failure that comes after
         // the arguments have been accepted.
         return set_master_theme_color(d, 0, "accent1", 0, 0, 0, PublishOptions{PublishStep::Write});
       },
       "publish failed: "},
  };
  for (const auto& c : cases) {
    auto failed = c.edit(doc);
    ASSERT_FALSE(failed) << c.message;
    EXPECT_TRUE(failed.error().message().starts_with(c.message)) << failed.error().message();
    EXPECT_EQ(entries_of(doc), before) << c.message;
  }
}

TEST(MasterThemeEdits, ThemeLinksAreChecked) {
  // The relationship rId9 stays while its target part goes, so the error is a missing part. The
  // second half drops the relationship instead and expects a malformed master.
  Deck no_part = themed_deck();
  no_part.parts.erase(kThemePart);
  no_part.overrides.erase(kThemePart);
  Presentation doc = load_deck(no_part);
  auto missing = set_master_theme_name(doc, 0, "X");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<KavloError::MissingPart>()) << missing.error().debug();

  Deck no_rel = themed_deck();
  no_rel.drop_rel(kMasterPart, "rId9");
  doc = load_deck(no_rel);
  EXPECT_EQ(set_master_theme_name(doc, 0, "X").error().message(),
            "malformed PresentationML part /ppt/slideMasters/slideMaster1.xml: master has no theme relationship");
}

}  // namespace
}  // namespace theme_master_edits_test
}  // namespace kavlo::engine
