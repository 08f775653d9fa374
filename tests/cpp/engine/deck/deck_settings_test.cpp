// Deck-wide settings: slide size, first slide number, font-embedding flags,
// sections and whole-part XML.
#include "engine/deck/deck_settings.h"
#include "engine/elements/part_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck_fixture.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "opc/package_io.h"

namespace kavlo::engine {
namespace deck_settings_test {
namespace {

using namespace deck_fixture;

const std::string kMainPart = "/ppt/presentation.xml";
// Must equal the element in basic_deck's presentation part character for character, since
// replace_once searches for this exact text.
const std::string kSldSz = "<p:sldSz cx=\"12192000\" cy=\"6858000\"/>";
const std::string kP14 = "http://schemas.microsoft.com/office/powerpoint/2010/main";
const std::string kGuid1 = "{11111111-1111-4111-8111-111111111111}";
// Ends in a lower-case letter on purpose: the section plan test uses it to show that a donated id
// keeps its letter case.
const std::string kGuid2 = "{22222222-2222-4222-8222-22222222222a}";

// A three-slide deck (slide ids 256, 257, 258) whose presentation part is
// changed by `edit`.
template <class Edit>
Presentation deck_with(Edit&& edit, int slides = 3) {
  Deck d = basic_deck(slides);
  // A reference into the deck, so the edit changes the raw XML before load_deck parses it. That is
  // how malformed values get past the setters and into a document.
  std::string& xml = d.parts[kMainPart];
  edit(xml);
  return load_deck(d);
}

// Changes the first match and no later one. ASSERT_NE leaves this helper but not the calling test:
// if the text is missing, the failure is recorded and the XML stays as it was.
void replace_once(std::string& text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The presentation part of `doc` as it would be written now.
std::string written_main(const Presentation& doc) {
  // Goes the whole way through the zip bytes and back, so a test sees what a reader of the saved
  // package would get. Failures come back as text and then show up in the comparison that uses the
  // result.
  auto zip = serialize_document(doc);
  if (!zip) return "error: " + zip.error().message();
  auto package = opc::read_package_from_slice(std::string_view(*zip));
  if (!package) return "error: " + package.error().message();
  const base::SharedBytes* bytes = package->part_bytes(kMainPart);
  return bytes ? std::string(bytes->view()) : "<none>";
}

// The root start tag of the written presentation part.
std::string written_root(const Presentation& doc) {
  std::string xml = written_main(doc);
  auto start = xml.find("<p:presentation");
  // Without a root tag the whole text is returned, which passes on the error text that
  // written_main may have given.
  if (start == std::string::npos) return xml;
  return xml.substr(start, xml.find('>', start) - start + 1);
}

// Flattens a result to one string, so a table row can state success as "ok" and a refusal as its
// exact message.
template <class T>
std::string error_of(const std::expected<T, KavloError>& r) {
  return r ? std::string("ok") : r.error().message();
}

// --- Slide size

TEST(SlideSize, SettersCheckBothSidesAndKeepTheOtherSide) {
  struct Row {
    const char* label;
    bool has_size;
    bool width;  // else the height is set
    std::int64_t value;
    std::string error;  // empty: accepted
    // nullopt means that the deck still has no p:sldSz. A refused setter must not create the
    // element as a side effect.
    std::optional<SlideSize> after;
  };
  const std::string cx_error = "set slide size failed: invalid value: sldSz @cx must be a positive EMU value";
  const std::string cy_error = "set slide size failed: invalid value: sldSz @cy must be a positive EMU value";
  const std::string cx_max = "set slide size failed: invalid value: sldSz @cx must be at most 51206400 EMU";
  const std::string cy_max = "set slide size failed: invalid value: sldSz @cy must be at most 51206400 EMU";
  // The limit itself is accepted and one EMU more is refused. INT64_MAX must give the "at most"
  // message; a value narrowed before the check could turn negative and give the "positive" one.
  // Without p:sldSz, the side that is not set comes from the default 12192000 by 6858000.
  const std::vector<Row> rows = {
      {"width on a sized deck", true, true, 9144000, "", SlideSize{9144000, 6858000}},
      {"height on a sized deck", true, false, 100, "", SlideSize{12192000, 100}},
      {"width without p:sldSz takes the default height", false, true, 5, "", SlideSize{5, 6858000}},
      {"height without p:sldSz takes the default width", false, false, 7, "", SlideSize{12192000, 7}},
      {"largest width", true, true, 51206400, "", SlideSize{51206400, 6858000}},
      {"largest height", true, false, 51206400, "", SlideSize{12192000, 51206400}},
      {"width above the limit", true, true, 51206401, cx_max, SlideSize{12192000, 6858000}},
      {"height above the limit", true, false, 51206401, cy_max, SlideSize{12192000, 6858000}},
      {"huge width", true, true, INT64_MAX, cx_max, SlideSize{12192000, 6858000}},
      {"huge width without p:sldSz", false, true, INT64_MAX, cx_max, std::nullopt},
      {"zero width", true, true, 0, cx_error, SlideSize{12192000, 6858000}},
      {"negative width", true, true, -1, cx_error, SlideSize{12192000, 6858000}},
      {"negative height", true, false, -1, cy_error, SlideSize{12192000, 6858000}},
      {"zero width without p:sldSz", false, true, 0, cx_error, std::nullopt},
  };
  for (const Row& row : rows) {
    Presentation doc = deck_with([&](std::string& xml) {
      if (!row.has_size) replace_once(xml, kSldSz, "");
    });
    auto r = row.width ? set_slide_width(doc, row.value) : set_slide_height(doc, row.value);
    EXPECT_EQ(error_of(r), row.error.empty() ? "ok" : row.error) << row.label;
    if (!r) {
      EXPECT_TRUE(r.error().is<KavloError::InvalidPresentationMutation>()) << row.label;
    }
    // Runs for refused rows too, where it proves that the old size, or its absence, survived.
    EXPECT_EQ(slide_size(doc), row.after) << row.label;
  }
}

TEST(SlideSize, CreatedElementHasOnlyTheTwoSidesAndReachesThePackage) {
  Presentation doc = deck_with([](std::string& xml) { replace_once(xml, kSldSz, ""); });
  EXPECT_EQ(slide_size(doc), std::nullopt);
  ASSERT_TRUE(set_slide_size(doc, 12192000, 6858000));
  // The match runs from the tag's start to its "/>", so a type or any other extra attribute on the
  // created element would make it fail.
  EXPECT_NE(written_main(doc).find("<p:sldSz cx=\"12192000\" cy=\"6858000\"/>"), std::string::npos)
      << written_main(doc);
}

TEST(SlideSize, KeepsTypeAndOtherAttributesOfAnExistingElement) {
  Presentation doc = deck_with([](std::string& xml) {
    replace_once(xml, kSldSz, "<p:sldSz cx=\"9144000\" cy=\"6858000\" type=\"screen4x3\"/>");
  });
  // 9144000 by 5143500 is 16:9, yet type="screen4x3" must stay: setting one side does not
  // reinterpret the other attributes.
  ASSERT_TRUE(set_slide_height(doc, 5143500));
  EXPECT_NE(written_main(doc).find("cx=\"9144000\" cy=\"5143500\" type=\"screen4x3\""), std::string::npos)
      << written_main(doc);
}

// --- First slide number

TEST(SlideNumberStart, ReadsUnsignedDecimalOrFailsNamingThePart) {
  struct Row {
    const char* attribute;  // nullptr: absent
    std::string expected;   // "none", a number, or the error text
  };
  // The attribute's raw text follows this prefix. For an empty attribute nothing follows, so the
  // prefix is the whole message.
  const std::string bad = "malformed PresentationML part /ppt/presentation.xml: invalid value: invalid firstSlideNum: ";
  // 4294967295 is the largest 32-bit unsigned value, and one more is an error instead of wrapping
  // to 0. An empty attribute is malformed, which differs from an absent one, and a leading plus
  // sign is accepted.
  const std::vector<Row> rows = {
      {nullptr, "none"},      {"1", "1"},         {"+7", "7"},
      {"0", "0"},             {"4294967295", "4294967295"},
      {"-1", bad + "-1"},     {"4294967296", bad + "4294967296"},
      {"", bad},              {"x1", bad + "x1"},
  };
  for (const Row& row : rows) {
    Presentation doc = deck_with([&](std::string& xml) {
      // saveSubsetFonts serves as the place to insert at, so these tests depend on basic_deck
      // writing that attribute.
      if (row.attribute)
        replace_once(xml, " saveSubsetFonts", " firstSlideNum=\"" + std::string(row.attribute) + "\" saveSubsetFonts");
    });
    auto r = read_slide_number_start(doc);
    // The result holds an optional: the outer test separates a failed read, the inner one an
    // absent attribute from a number.
    std::string got = !r ? r.error().message() : *r ? std::to_string(**r) : "none";
    EXPECT_EQ(got, row.expected) << (row.attribute ? row.attribute : "absent");
    if (!r) {
      EXPECT_TRUE(r.error().is<KavloError::MalformedPart>());
    }
  }
}

TEST(SlideNumberStart, LastDisplayedNumberMustFitIn32Bits) {
  struct Row {
    std::size_t slides;
    std::optional<std::uint32_t> value;
    bool ok;
  };
  // The last number shown is start + slides - 1. Three slides from 4294967293 end at 4294967295,
  // which fits; from 4294967294 they would end at 4294967296. With no slides nothing is shown, so
  // even the largest start passes.
  const std::vector<Row> rows = {
      {3, 4294967293u, true}, {3, 4294967294u, false}, {0, 4294967295u, true}, {1, 4294967295u, true},
      {2, 4294967295u, false}, {3, std::nullopt, true},   {3, 0u, true},
  };
  for (const Row& row : rows) {
    auto r = check_slide_number_start(row.slides, row.value);
    EXPECT_EQ(error_of(r), row.ok ? "ok" : "set slide number start failed: displayed slide number overflow")
        << row.slides << " slides from " << row.value.value_or(1);
    if (!r) {
      EXPECT_TRUE(r.error().is<KavloError::InvalidSlideMutation>());
    }
  }
}

TEST(SlideNumberStart, SettingReplacesEveryAttributeAndAppendsTheNewOneLast) {
  // The old attribute stands before saveSubsetFonts, so finding the new one behind it later proves
  // that it was removed and appended, not edited in place.
  Presentation doc = deck_with([](std::string& xml) {
    replace_once(xml, " saveSubsetFonts", " firstSlideNum=\"3\" saveSubsetFonts");
  });
  ASSERT_TRUE(set_slide_number_start(doc, 1u));
  EXPECT_EQ(*read_slide_number_start(doc), 1u);
  const std::string root = written_root(doc);
  // The closing ">" in the search text is what proves that firstSlideNum is the last attribute.
  EXPECT_NE(root.find("saveSubsetFonts=\"1\" firstSlideNum=\"1\">"), std::string::npos) << root;

  ASSERT_TRUE(set_slide_number_start(doc, std::nullopt));
  EXPECT_EQ(*read_slide_number_start(doc), std::nullopt);
  EXPECT_EQ(written_root(doc).find("firstSlideNum"), std::string::npos) << written_root(doc);
}

TEST(SlideNumberStart, RefusalsAndFailedPublicationLeaveTheDocument) {
  Presentation doc = deck_with([](std::string&) {});
  const std::string before = written_main(doc);
  // With three slides the last number would be 4294967296, so this is refused by the range check,
  // whereas the call below has a valid value and fails in publication.
  EXPECT_EQ(error_of(set_slide_number_start(doc, 4294967294u)),
            "set slide number start failed: displayed slide number overflow");
  PublishOptions fail;
  // Makes publication fail once the Reload step is done, late enough for a setter that changed the
  // live document early to be caught.
  fail.fail_after = PublishStep::Reload;
  EXPECT_FALSE(set_slide_number_start(doc, 5u, fail));
  EXPECT_EQ(written_main(doc), before);
  EXPECT_EQ(*read_slide_number_start(doc), std::nullopt);
}

// --- Font-embedding flags

TEST(PresentationFlags, ReadTheFourSpellingsAndRefuseTheRest) {
  struct Row {
    const char* text;  // nullptr: absent
    std::string expected;
  };
  // Spelling is case-sensitive: "true" is read but "TRUE" is refused, and the message names the
  // attribute and repeats its text.
  const std::vector<Row> rows = {
      {nullptr, "none"}, {"1", "true"}, {"true", "true"}, {"0", "false"}, {"false", "false"},
      {"yes", "invalid value: invalid embedded font Boolean embedTrueTypeFonts: yes"},
      {"TRUE", "invalid value: invalid embedded font Boolean embedTrueTypeFonts: TRUE"},
  };
  for (const Row& row : rows) {
    Presentation doc = deck_with([&](std::string& xml) {
      if (row.text)
        replace_once(xml, " saveSubsetFonts",
                     " embedTrueTypeFonts=\"" + std::string(row.text) + "\" saveSubsetFonts");
    });
    auto r = read_presentation_flag(doc, PresentationFlag::EmbedTrueTypeFonts);
    std::string got = !r ? r.error().message() : !*r ? "none" : **r ? "true" : "false";
    EXPECT_EQ(got, row.expected) << (row.text ? row.text : "absent");
    if (!r) {
      EXPECT_TRUE(r.error().is<KavloError::InvalidFontEmbedding>());
    }
  }
  // The deck without edits already carries saveSubsetFonts="1", which the other tests here rely on
  // when they replace or remove it.
  Presentation doc = deck_with([](std::string&) {});
  EXPECT_EQ(read_presentation_flag(doc, PresentationFlag::SaveSubsetFonts).value(), std::optional<bool>(true));
}

TEST(PresentationFlags, SettingEditsInPlaceAppendsOrRemoves) {
  // saveSubsetFonts stands before firstSlideNum; a malformed value is
  // overwritten where it stands.
  Presentation doc = deck_with([](std::string& xml) {
    replace_once(xml, " saveSubsetFonts=\"1\"", " saveSubsetFonts=\"yes\" firstSlideNum=\"2\"");
  });
  // The malformed "yes" does not block the setter. The flag keeps its place before firstSlideNum,
  // unlike the slide number setter, which moves its attribute to the end. The returned true says
  // that something was published.
  auto published = set_presentation_flag(doc, PresentationFlag::SaveSubsetFonts, true);
  ASSERT_TRUE(published) << published.error().message();
  EXPECT_TRUE(*published);
  EXPECT_NE(written_root(doc).find("saveSubsetFonts=\"1\" firstSlideNum=\"2\">"), std::string::npos)
      << written_root(doc);

  // This flag was absent, so false is a real change: it is written as "0" at the end of the tag
  // and not left out.
  published = set_presentation_flag(doc, PresentationFlag::EmbedTrueTypeFonts, false);
  ASSERT_TRUE(published);
  EXPECT_TRUE(*published);
  EXPECT_NE(written_root(doc).find("firstSlideNum=\"2\" embedTrueTypeFonts=\"0\">"), std::string::npos)
      << written_root(doc);

  // nullopt removes the attribute, which is a third state besides true and false.
  published = set_presentation_flag(doc, PresentationFlag::SaveSubsetFonts, std::nullopt);
  ASSERT_TRUE(published);
  EXPECT_EQ(written_root(doc).find("saveSubsetFonts"), std::string::npos) << written_root(doc);
}

TEST(PresentationFlags, AnEqualValuePublishesNothing) {
  Presentation doc = deck_with([](std::string& xml) {
    replace_once(xml, " saveSubsetFonts=\"1\"", " saveSubsetFonts=\"true\" embedTrueTypeFonts=\"0\"");
  });
  const std::string before = written_main(doc);
  struct Row {
    PresentationFlag flag;
    std::optional<bool> value;
  };
  // The comparison is between parsed values, so "true" equals true and "0" equals false. The
  // returned false means that nothing needed publishing; it is not an error.
  for (const Row& row : {Row{PresentationFlag::SaveSubsetFonts, true}, Row{PresentationFlag::EmbedTrueTypeFonts, false}}) {
    auto published = set_presentation_flag(doc, row.flag, row.value);
    ASSERT_TRUE(published);
    EXPECT_FALSE(*published);
  }
  // Absent and nullopt are equal as well, so removing a flag that is not there publishes nothing.
  Presentation bare = deck_with([](std::string& xml) { replace_once(xml, " saveSubsetFonts=\"1\"", ""); });
  auto published = set_presentation_flag(bare, PresentationFlag::SaveSubsetFonts, std::nullopt);
  ASSERT_TRUE(published);
  EXPECT_FALSE(*published);
  EXPECT_EQ(written_main(doc), before);  // "true" is not rewritten as "1"
}

// --- Sections

std::string section_xml(const std::string& name, const std::string& id, std::vector<int> slides) {
  // Name and id go in without escaping, so callers must pass text that is valid inside an
  // attribute.
  std::string out = "<p14:section name=\"" + name + "\" id=\"" + id + "\"><p14:sldIdLst>";
  for (int s : slides) out += "<p14:sldId id=\"" + std::to_string(s) + "\"/>";
  return out + "</p14:sldIdLst></p14:section>";
}

// Text in extra lands inside p14:sectionLst, behind the sections. That is how a test gives the
// list direct content that is not a section.
std::string section_ext(const std::string& sections, const std::string& extra = "") {
  return "<p:extLst><p:ext uri=\"{521415D9-36F7-43E2-AB2F-B90AF26B5E84}\"><p14:sectionLst xmlns:p14=\"" + kP14 +
         "\">" + sections + extra + "</p14:sectionLst></p:ext></p:extLst>";
}

Presentation deck_with_sections(const std::string& ext, int slides = 3) {
  // The extension list goes in as the last child of the root. An empty ext puts the closing tag
  // back unchanged, which gives a deck without sections.
  return deck_with([&](std::string& xml) { replace_once(xml, "</p:presentation>", ext + "</p:presentation>"); },
                   slides);
}

TEST(SectionIds, FollowTheHashRuleExactly) {
  // Computed independently from the rule: FNV-1a over name, position
  // (8 bytes LE) and attempt (4 bytes LE), from two start values.
  EXPECT_EQ(new_section_id("Intro", 0, 0), "{0FA8C090-8A51-4481-8741-4B2014B932EC}");
  // Compared with the first id, a change of position or of attempt alone gives a different result,
  // so sections with equal names can be told apart and a clash can be retried. An empty name
  // hashes too, and the last case feeds in UTF-8 bytes beyond ASCII.
  EXPECT_EQ(new_section_id("Intro", 1, 0), "{1A653CF0-2F83-4BD0-8C84-CEC06F876B9D}");
  EXPECT_EQ(new_section_id("Intro", 0, 1), "{6FAE1488-341B-47F0-873B-F7286AEEEF7D}");
  EXPECT_EQ(new_section_id("", 0, 0), "{5467B0DA-1D10-4495-82FC-AEB077AE4EA2}");
  EXPECT_EQ(new_section_id("R\xC3\xA9sum\xC3\xA9", 2, 0), "{88A097AF-A5E8-4DDE-85A5-30C558B64281}");
}

TEST(SectionCoverage, IndicesMustBeEverySlideOnceInOrder) {
  struct Row {
    const char* label;
    std::vector<std::vector<std::size_t>> lists;
    std::size_t slides;
    bool ok;
  };
  // Read one after another, the lists must give 0, 1, 2 and so on up to the slide count. Empty
  // lists add nothing and may stand anywhere, but they cannot make up for slides: one empty list
  // with one slide fails.
  const std::vector<Row> rows = {
      {"A 0 1, B 2", {{0, 1}, {2}}, 3, true},
      {"empty list between", {{0}, {}, {1, 2}}, 3, true},
      {"no slides, empty lists", {{}, {}}, 0, true},
      {"wrong order", {{1, 0}, {2}}, 3, false},
      {"slide twice", {{0}, {0, 1}}, 3, false},
      {"slide missing", {{0, 1}}, 3, false},
      {"fourth slide", {{0, 1, 2, 3}}, 3, false},
      {"slides but only empty lists", {{}}, 1, false},
  };
  for (const Row& row : rows) {
    std::vector<SectionRequest> requests;
    // Every request has the same name, which shows that coverage looks at the indices and not at
    // the names.
    for (const auto& list : row.lists) requests.push_back(SectionRequest{"S", list});
    EXPECT_EQ(sections_cover_slides(requests, row.slides), row.ok) << row.label;
  }
}

using NameAndId = std::pair<std::optional<std::string>, std::optional<std::string>>;

// Leaves slide_ids empty, because these plans draw on the current sections for their names and
// ids. Either may be nullopt, as in a file that lacks the attribute.
std::vector<pml::PresentationSection> current_sections(std::vector<NameAndId> list) {
  std::vector<pml::PresentationSection> out;
  for (auto& [name, id] : list) {
    pml::PresentationSection s;
    s.name = name;
    s.id = id;
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::string> ids_of(const std::vector<pml::PresentationSection>& sections) {
  std::vector<std::string> out;
  for (const auto& s : sections) out.push_back(s.id.value_or("<none>"));
  return out;
}

TEST(SectionPlan, NamesTakeDonatedIdsOnceAndNewOnesAreHashed) {
  const std::vector<std::uint32_t> slides = {256, 257, 258};
  const auto current = current_sections({{"A", kGuid1}, {std::nullopt, "{33333333-3333-4333-8333-333333333333}"},
                                         {"B", kGuid2}, {"C", std::nullopt}});
  // The first A takes kGuid1. The second A finds that donor used and gets a hash for position 1. B
  // takes kGuid2. C matches a section that has no id, so it is hashed at position 3. The empty
  // name does not match the section without a name and is hashed at position 4.
  const std::vector<SectionRequest> requests = {{"A", {0}}, {"A", {1}}, {"B", {}}, {"C", {2}}, {"", {}}};
  auto plan = plan_sections(requests, slides, current);
  ASSERT_TRUE(plan);
  EXPECT_EQ(ids_of(*plan), (std::vector<std::string>{kGuid1, new_section_id("A", 1, 0), kGuid2,
                                                     new_section_id("C", 3, 0), new_section_id("", 4, 0)}));
  // Requests name slides by index, the plan by id: index 0 becomes 256 and index 2 becomes 258.
  EXPECT_EQ((*plan)[0].slide_ids, (std::vector<std::uint32_t>{256}));
  EXPECT_EQ((*plan)[3].slide_ids, (std::vector<std::uint32_t>{258}));
  EXPECT_EQ((*plan)[2].name, std::optional<std::string>("B"));
  EXPECT_TRUE((*plan)[2].slide_ids.empty());
}

TEST(SectionPlan, AnIdGivenEarlierIsNotDonatedAgain) {
  // Two current sections share an id: the second donor's id is taken
  // already, so its section gets a new one.
  const auto current = current_sections({{"A", kGuid1}, {"B", kGuid1}});
  // No slides here and none in the requests, so coverage holds trivially and the ids are all that
  // is tested.
  const std::vector<SectionRequest> requests = {{"A", {}}, {"B", {}}};
  auto plan = plan_sections(requests, {}, current);
  ASSERT_TRUE(plan);
  EXPECT_EQ(ids_of(*plan), (std::vector<std::string>{kGuid1, new_section_id("B", 1, 0)}));
}

TEST(SectionPlan, ANewIdThatIsTakenMovesToTheNextAttempt) {
  // A current section donates exactly the id that a later new section
  // would get on its first attempt.
  const std::string clash = new_section_id("X", 1, 0);
  const auto current = current_sections({{"A", clash}});
  const std::vector<SectionRequest> requests = {{"A", {}}, {"X", {}}};
  auto plan = plan_sections(requests, {}, current);
  ASSERT_TRUE(plan);
  // The position stays 1 and the attempt alone rises from 0 to 1.
  EXPECT_EQ(ids_of(*plan), (std::vector<std::string>{clash, new_section_id("X", 1, 1)}));
}

TEST(SectionPlan, RefusalsInOrder) {
  const std::vector<std::uint32_t> slides = {256, 257, 258};
  struct Row {
    const char* label;
    std::vector<SectionRequest> requests;
    std::vector<pml::PresentationSection> current;
    SectionPlanError error;
  };
  using K = SectionPlanError::Kind;
  // The second row breaks two rules, a control character in the name and two slides left out, and
  // must report coverage. The character number in the last message counts from 1: in "ab" followed
  // by U+0001 it is 3.
  const std::vector<Row> rows = {
      {"coverage", {{"A", {1, 0}}, {"B", {2}}}, {}, {K::Coverage, "sections must take every slide once, in slide order"}},
      {"coverage before names", {{"\x01", {0}}}, {}, {K::Coverage, "sections must take every slide once, in slide order"}},
      {"bad donated id", {{"A", {0, 1, 2}}}, current_sections({{"A", "{not-a-guid}"}}),
       {K::InvalidValue, "invalid value: section id is not a braced GUID: {not-a-guid}"}},
      {"control character", {{"ab\x01", {0, 1, 2}}}, {},
       {K::InvalidValue, "invalid value: section name holds U+0001 at character 3, a character XML 1.0 cannot carry"}},
  };
  for (const Row& row : rows) {
    auto plan = plan_sections(row.requests, slides, row.current);
    ASSERT_FALSE(plan) << row.label;
    EXPECT_EQ(plan.error(), row.error) << row.label << ": " << plan.error().message;
  }
  // A lower-case donated id is a braced GUID and stays as it is.
  auto plan = plan_sections(std::vector<SectionRequest>{{"A", {0, 1, 2}}}, slides, current_sections({{"A", kGuid2}}));
  ASSERT_TRUE(plan);
  EXPECT_EQ(ids_of(*plan), std::vector<std::string>{kGuid2});
  // An empty request needs no coverage.
  EXPECT_TRUE(plan_sections({}, slides, {}).value().empty());
}

TEST(SectionViews, IndicesSkipUnknownIdsAndSharedIdsMapToTheLaterSlide) {
  Presentation doc =
      deck_with_sections(section_ext(section_xml("A", kGuid1, {256, 999}) + section_xml("B", kGuid2, {257, 258})));
  auto views = section_views(doc);
  ASSERT_EQ(views.size(), 2u);
  // 999 belongs to no slide. It stays among the slide ids as read, but it adds no index.
  EXPECT_EQ(views[0], (SectionView{kGuid1, "A", {256, 999}, {0}}));
  EXPECT_EQ(views[1], (SectionView{kGuid2, "B", {257, 258}, {1, 2}}));

  // Edits the model directly, without publishing. The ids are now 256, 257, 257, so 257 maps to
  // index 2, the later one, and 258 drops out of the indices while slide_ids still lists both.
  doc.slides[2].slide_id = 257;  // two slides share an id; 258 names none now
  views = section_views(doc);
  EXPECT_EQ(views[1].slide_indices, (std::vector<std::size_t>{2}));
  EXPECT_EQ(views[1].slide_ids, (std::vector<std::uint32_t>{257, 258}));
  EXPECT_TRUE(section_views(deck_with([](std::string&) {})).empty());
}

TEST(SetSections, PublishesTheNewListAndRemovesItWhenEmpty) {
  Presentation doc = deck_with_sections(section_ext(section_xml("A", kGuid1, {256, 257, 258})));
  // "A" finds the section with that name and keeps kGuid1, although its slides shrink from three
  // to one. "New" has no donor and gets the hashed id for position 1.
  auto plan = plan_sections(std::vector<SectionRequest>{{"A", {0}}, {"New", {1, 2}}}, slide_ids_of(doc),
                            doc.presentation->sections);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(set_sections(doc, std::move(*plan)));
  auto views = section_views(doc);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0], (SectionView{kGuid1, "A", {256}, {0}}));
  EXPECT_EQ(views[1], (SectionView{new_section_id("New", 1, 0), "New", {257, 258}, {1, 2}}));
  EXPECT_NE(written_main(doc).find(new_section_id("New", 1, 0)), std::string::npos);

  ASSERT_TRUE(set_sections(doc, {}));
  EXPECT_TRUE(section_views(doc).empty());
  // Searching for the bare word also catches an empty p14:sectionLst, so clearing has to remove
  // the list element itself.
  EXPECT_EQ(written_main(doc).find("section"), std::string::npos) << written_main(doc);
}

TEST(SetSections, EditRefusalsAreMutationErrorsAndChangeNothing) {
  // The XML comment sits directly in the section list and outside any section. Clearing would lose
  // it, so the clear is refused.
  const std::string retained = section_ext(section_xml("A", kGuid1, {256, 257, 258}), "<!-- kept -->");
  struct Row {
    const char* label;
    std::string ext;
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> sections;  // (id, slide ids)
    std::string error;
  };
  const std::vector<Row> rows = {
      {"duplicate id", "", {{kGuid1, {256}}, {kGuid1, {257, 258}}},
       "set sections failed: invalid value: duplicate section id " + kGuid1},
      {"slide of no slide", "", {{kGuid1, {256, 257, 258, 300}}},
       "set sections failed: invalid value: unknown section slide id 300"},
      {"slide twice", "", {{kGuid1, {256, 257}}, {kGuid2, {257, 258}}},
       "set sections failed: invalid value: slide id 257 belongs to more than one section"},
      {"clearing retained content", retained, {},
       "set sections failed: invalid value: cannot clear sections while preserving direct section-list raw payload"},
  };
  for (const Row& row : rows) {
    Presentation doc = deck_with_sections(row.ext);
    const std::string before = written_main(doc);
    std::vector<pml::PresentationSection> sections;
    // Builds the sections by hand instead of through plan_sections, whose coverage rule would stop
    // the slide rows first. This way set_sections has to do the checking itself.
    for (const auto& [id, slides] : row.sections) {
      pml::PresentationSection s;
      s.name = "S";
      s.id = id;
      s.slide_ids = slides;
      sections.push_back(std::move(s));
    }
    auto r = set_sections(doc, std::move(sections));
    EXPECT_EQ(error_of(r), row.error) << row.label;
    if (!r) {
      EXPECT_TRUE(r.error().is<KavloError::InvalidPresentationMutation>()) << row.label;
    }
    // The comparison covers the whole written presentation part, so even a partial edit before the
    // refusal would show.
    EXPECT_EQ(written_main(doc), before) << row.label;
  }
}

TEST(SetSections, FailedPublicationLeavesTheSections) {
  Presentation doc = deck_with_sections(section_ext(section_xml("A", kGuid1, {256, 257, 258})));
  PublishOptions fail;
  // An empty list would clear the section if publication succeeded, so finding one section
  // afterwards shows that the failed attempt was dropped.
  fail.fail_after = PublishStep::Write;
  EXPECT_FALSE(set_sections(doc, {}, fail));
  EXPECT_EQ(section_views(doc).size(), 1u);
}

// --- Whole-part XML

TEST(RootNamespaces, MissingDeclarationsAreAppendedInOrder) {
  const std::string a = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
  const std::string p = " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
  const std::string r = " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  struct Row {
    const char* label;
    std::string in;
    std::string out;
  };
  // Missing prefixes are added behind the existing attributes in the order a, p, r. What counts is
  // the prefix and not its address: xmlns:a="urn:other" is kept and no second xmlns:a is added,
  // since a repeated attribute is not well-formed. In a self-closing tag they go before the "/>".
  const std::vector<Row> rows = {
      {"none declared", "<p:sld x=\"1\"><a:b/></p:sld>", "<p:sld x=\"1\"" + a + p + r + "><a:b/></p:sld>"},
      {"declaration and comment dropped", "<?xml version=\"1.0\"?><!--c--><a:p/>", "<a:p" + a + p + r + "/>"},
      {"own binding kept", "<a:tbl xmlns:a=\"urn:other\" z=\"2\">x</a:tbl>",
       "<a:tbl xmlns:a=\"urn:other\" z=\"2\"" + p + r + ">x</a:tbl>"},
      {"all present", "<p:sld" + r + p + a + "/>", "<p:sld" + r + p + a + "/>"},
      {"blank before self-closing end", "<a:r  />", "<a:r  " + a + p + r + "/>"},
  };
  for (const Row& row : rows) {
    auto out = complete_root_namespaces(row.in);
    ASSERT_TRUE(out) << row.label << ": " << out.error().message();
    EXPECT_EQ(*out, row.out) << row.label;
  }
  // A comment alone leaves no root element to complete, which counts as absent XML.
  EXPECT_EQ(error_of(complete_root_namespaces("<!-- only -->")), "read XML failed: owner XML is absent");
  // The attribute a appears twice, which is not well-formed. The check on the message compares its
  // start and leaves the parser's own detail open.
  auto broken = complete_root_namespaces("<p:sld a=\"1\" a=\"2\"/>");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().is<KavloError::InvalidShapeMutation>());
  EXPECT_TRUE(broken.error().message().starts_with("read XML failed: XML attribute error: ")) << broken.error().message();
}

TEST(PartXml, TemplatePartsReadAsStandaloneFragments) {
  auto doc = open_default_template();
  ASSERT_TRUE(doc) << doc.error().message();
  auto master = read_part_xml(*doc, PartOwner::master(0));
  ASSERT_TRUE(master) << master.error().message();
  // Starting with the root tag means that no XML declaration comes first, and the three prefixes
  // must be declared on the fragment so that it can be parsed alone.
  EXPECT_TRUE(master->starts_with("<p:sldMaster xmlns:p=")) << master->substr(0, 200);
  for (std::string_view ns : {"xmlns:a=", "xmlns:p=", "xmlns:r="}) EXPECT_NE(master->find(ns), std::string::npos);

  auto layout = read_part_xml(*doc, PartOwner::layout(10));
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->starts_with("<p:sldLayout ")) << layout->substr(0, 200);

  // Index 10 exists and 11 does not, so this tests the first index past the end. A missing slide
  // is worded differently from a missing layout.
  EXPECT_EQ(error_of(read_part_xml(*doc, PartOwner::layout(11))), "part owner failed: missing Layout(11)");
  EXPECT_EQ(error_of(read_part_xml(*doc, PartOwner::slide(0))), "slide index 0 is out of range for 0 slides");
}

TEST(ReplacePartXml, ItsOwnTextChangesNothing) {
  Presentation doc = load_deck(basic_deck(2));
  for (PartOwner owner : {PartOwner::slide(1), PartOwner::layout(0), PartOwner::master(0)}) {
    auto xml = read_part_xml(doc, owner);
    ASSERT_TRUE(xml);
    // Feeds back the text just read. The result is false, meaning no change, and not an error; the
    // flags checked after the loop must also stay clear.
    auto changed = replace_part_xml(doc, owner, *xml);
    ASSERT_TRUE(changed) << changed.error().message();
    EXPECT_FALSE(*changed) << owner.debug();
  }
  EXPECT_FALSE(doc.layouts[0].changed);
  EXPECT_FALSE(doc.masters[0].changed);
}

TEST(ReplacePartXml, NewTextReplacesTheModelAndReachesThePackage) {
  Presentation doc = load_deck(basic_deck(2));
  for (PartOwner owner : {PartOwner::slide(1), PartOwner::layout(1), PartOwner::master(0)}) {
    auto xml = read_part_xml(doc, owner);
    ASSERT_TRUE(xml);
    std::string edited = *xml;
    const std::size_t at = edited.find("<p:cSld");
    ASSERT_NE(at, std::string::npos);
    // 7 is the length of "<p:cSld", so the tag name is replaced by itself plus a name attribute.
    edited.replace(at, 7, "<p:cSld name=\"Replaced\"");
    if (owner.kind != PartOwner::Kind::Master) {
      // these carry a name already
      const std::size_t twice = edited.find(" name=\"", at + 22);
      ASSERT_NE(twice, std::string::npos);
      // Erases from the blank before the old name through its closing quote; twice + 7 is the
      // first character of the value.
      edited.erase(twice, edited.find('"', twice + 7) + 1 - twice);
    }
    auto changed = replace_part_xml(doc, owner, edited);
    ASSERT_TRUE(changed) << owner.debug() << ": " << changed.error().message();
    EXPECT_TRUE(*changed);
    auto now = read_part_xml(doc, owner);
    ASSERT_TRUE(now);
    EXPECT_NE(now->find("<p:cSld name=\"Replaced\">"), std::string::npos) << *now;
  }
  EXPECT_TRUE(doc.layouts[1].changed);
  EXPECT_TRUE(doc.masters[0].changed);

  auto zip = serialize_document(doc);
  ASSERT_TRUE(zip);
  // Reopening the written bytes shows that the edits reached the package and not just the model.
  // Slide 0 must keep its old name, so the edit did not spill over to its neighbour.
  auto reopened = open_package_bytes(std::string_view(*zip));
  ASSERT_TRUE(reopened) << reopened.error().message();
  EXPECT_EQ(reopened->slides[1].slide->common_data.slide_name, "Replaced");
  EXPECT_EQ(reopened->layouts[1].layout->common_data.slide_name, "Replaced");
  EXPECT_EQ(reopened->slides[0].slide->common_data.slide_name, "Slide 1");
}

TEST(ReplacePartXml, RefusalsLeaveTheModel) {
  Presentation doc = load_deck(basic_deck(1));
  const std::string before = *read_part_xml(doc, PartOwner::slide(0));
  struct Row {
    const char* label;
    std::string xml;
  };
  // Each row fails for another reason: the wrong root element, a tag that is cut off, a second
  // root after a complete slide, and a well-formed slide whose p:cSld is empty. All of them must
  // give the same error kind and prefix.
  const std::vector<Row> rows = {
      {"layout root for a slide", layout_xml("L")},
      {"not XML", "<p:sld"},
      {"two roots", before + before},
      {"no shape tree", "<p:sld" + kNs + "><p:cSld/></p:sld>"},
  };
  for (const Row& row : rows) {
    auto r = replace_part_xml(doc, PartOwner::slide(0), row.xml);
    ASSERT_FALSE(r) << row.label;
    EXPECT_TRUE(r.error().is<KavloError::InvalidShapeMutation>()) << row.label;
    EXPECT_TRUE(r.error().message().starts_with("replace XML failed: ")) << r.error().message();
    EXPECT_EQ(*read_part_xml(doc, PartOwner::slide(0)), before) << row.label;
  }
}

const std::string kPptm = "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml";
const std::string kPpsm = "application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml";
const std::string kPotx = "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml";

// A one-slide deck of main type `main_type`, with a macro project when asked.
Presentation saved_deck(const std::string& main_type, bool macros) {
  Deck d = basic_deck(1);
  // The main type is set independently of the macros, so a deck can hold a macro project under a
  // macro-free type. The last row of the save test needs that mix.
  d.overrides["/ppt/presentation.xml"] = main_type;
  if (macros) {
    // A project takes three entries: the relationship from the presentation part, the part itself
    // and its content type.
    d.rel("/ppt/presentation.xml", "rId99", "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
          "vbaProject.bin");
    d.parts["/ppt/vbaProject.bin"] = "VBA";
    d.overrides["/ppt/vbaProject.bin"] = "application/vnd.ms-office.vbaProject";
  }
  return load_deck(d);
}

// The main part's content type in written package bytes.
std::string main_type_of(const std::string& zip) {
  // Reads the type back from the written bytes, so it reports what was saved and not what the live
  // document holds.
  auto package = opc::read_package_from_slice(std::string_view(zip));
  if (!package) return "error: " + package.error().message();
  auto type = package->content_types.content_type_of("/ppt/presentation.xml");
  return type ? std::string(*type) : "<none>";
}

TEST(SaveBytes, TheFileNameChoosesTheMainClass) {
  struct Row {
    const char* label;
    std::string main_type;
    bool macros;
    std::string path;
    std::string expected;  // the written main type, "same" for serialize_document's bytes, or the error
  };
  const std::string macro_error =
      "save failed: out/x.pptx cannot be written: the presentation carries a VBA project and the extension names a "
      "macro-free class, save it as .pptm, .potm, or .ppsm";
  // The last extension counts, in either letter case. A name that is all extension, such as
  // ".pptx", has none, and an unknown or missing one leaves the bytes alone. Macros bar a change
  // to a macro-free class, but a document already of that class is written as it is, since its
  // class does not change.
  const std::vector<Row> rows = {
      {"upper-case extension", kMainType, false, "out/deck.PPSM", kPpsm},
      {"template", kMainType, false, "a.b.potx", kPotx},
      {"unknown extension", kMainType, false, "deck.zip", "same"},
      {"no extension", kMainType, false, "deck", "same"},
      {"hidden name", kMainType, false, "dir/.pptx", "same"},
      {"trailing dot", kMainType, false, "deck.", "same"},
      {"same class", kMainType, false, "deck.pptx", "same"},
      {"parent directory", kMainType, false, "dir/..", "same"},
      {"macros to macro-free", kPptm, true, "out/x.pptx", macro_error},
      {"macros to macro slideshow", kPptm, true, "x.ppsm", kPpsm},
      {"macros kept", kPptm, true, "x.pptm", "same"},
      {"macro-free class with a project stays", kMainType, true, "x.pptx", "same"},
  };
  for (const Row& row : rows) {
    Presentation doc = saved_deck(row.main_type, row.macros);
    // Taken before the save, this serves twice: as the bytes that "same" stands for, and to check
    // afterwards that the document did not change. Both uses need two writes of an unchanged
    // document to give identical bytes.
    const std::string before = *serialize_document(doc);
    auto bytes = serialize_document_for_path(doc, row.path);
    std::string got;
    if (!bytes) got = bytes.error().message();
    else if (*bytes == before) got = "same";
    else got = main_type_of(*bytes);
    EXPECT_EQ(got, row.expected) << row.label;
    // The live document keeps its class.
    EXPECT_EQ(*serialize_document(doc), before) << row.label;
  }
}

}  // namespace
}  // namespace deck_settings_test
}  // namespace kavlo::engine
