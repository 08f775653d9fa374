// Comparing what a package and its edited copy write, through what the two
// do not share, against comparing their full writes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "opc/package_io.h"

namespace kavlo::opc {
namespace package_diff_test {
namespace {

// Large enough that a case changing one or two slides leaves almost 300 others, with their
// relationship sets, shared between the package and its copy.
constexpr int kSlides = 300;
const std::string kSlideType = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";

std::string slide_name(int i) { return "/ppt/slides/slide" + std::to_string(i) + ".xml"; }
std::string slide_xml(int i) { return "<p:sld xmlns:p=\"urn:p\"><n>" + std::to_string(i) + "</n></p:sld>"; }

// A package of many slides, each with a relationship to a shared image,
// written and read back so that it carries what reading gives.
Package read_back_deck() {
  Package p;
  p.content_types.ensure_default_content_type("rels", "application/vnd.openxmlformats-package.relationships+xml");
  p.content_types.ensure_default_content_type("xml", "application/xml");
  p.content_types.ensure_default_content_type("png", "image/png");
  p.package_relationships = RelationshipSet::fresh();
  add_relationship(p.package_relationships, std::string(kOfficeDocumentRelationshipType), "ppt/presentation.xml");
  p.set_part_bytes("/ppt/presentation.xml", std::string("<p:presentation xmlns:p=\"urn:p\"/>"));
  // The length is given because the literal is binary data. It equals the eight bytes written
  // here, and the png default registered above keeps the part from being taken for XML.
  p.set_part_bytes("/ppt/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8));
  // The slides are reached from the presentation, so that reading reads them.
  RelationshipSet slides = RelationshipSet::fresh();
  // Targets are relative to the folder of /ppt/presentation.xml, so "slides/slide7.xml" resolves
  // to the name slide_name(7) gives. If the two helpers drifted apart, the slides would no longer
  // be reached and opening would leave them unread.
  for (int i = 1; i <= kSlides; ++i) add_relationship(slides, "urn:slide", "slides/slide" + std::to_string(i) + ".xml");
  p.set_relationship_set("/ppt/presentation.xml", std::move(slides));
  for (int i = 1; i <= kSlides; ++i) {
    p.set_part_bytes(slide_name(i), slide_xml(i));
    p.content_types.set_content_type_override(slide_name(i), kSlideType);
    RelationshipSet set = RelationshipSet::fresh();
    add_relationship(set, "urn:image", "../media/image1.png");
    p.set_relationship_set(slide_name(i), std::move(set));
  }
  // Building in memory is not enough: the cases below use the snapshot of a relationship set and
  // the xml_clean list, which reading fills in. Writing and reading back gives the deck both.
  auto zip = write_package_zip(p);
  EXPECT_TRUE(zip.has_value());
  auto read = read_package_from_slice(*zip);
  EXPECT_TRUE(read.has_value());
  return std::move(*read);
}

// What comparing the full writes says: null when either write fails.
std::optional<bool> full_writes_differ(const Package& before, const Package& after) {
  auto a = write_package_entries(before);
  auto b = write_package_entries(after);
  if (!a || !b) return std::nullopt;
  // Compares contents, not buffers, so a payload put back as a new but equal buffer counts as the
  // same.
  auto same = [](const base::SharedBytes& x, const base::SharedBytes& y) { return x.view() == y.view(); };
  // Entries are compared position by position, name first. Two lists holding the same entries in
  // another order would count as different, which is right here because the writer fixes the
  // order.
  auto same_list = [&](const auto& x, const auto& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (x[i].first != y[i].first || !same(x[i].second, y[i].second)) return false;
    return true;
  };
  return !(same(a->content_types_xml, b->content_types_xml) &&
           same(a->package_relationships_xml, b->package_relationships_xml) &&
           same_list(a->relationship_parts, b->relationship_parts) && same_list(a->parts, b->parts));
}

struct DiffCase {
  std::string name;
  std::function<void(Package&)> edit;
  std::optional<bool> expected;  // null: the full writes must tell
};

TEST(WrittenEntriesDiffer, FollowsTheEditAndAgreesWithTheFullWrites) {
  const Package deck = read_back_deck();
  // The expected answers fall into three groups. Edits to the bytes of an existing part or to an
  // existing relationship set get true or false. Added or removed parts, changed content types and
  // changed package relationships get null, and so do edits that writing refuses, such as a
  // forbidden character or a repeated Id.
  const std::vector<DiffCase> cases = {
      {"unchanged copy", [](Package&) {}, false},
      {"same bytes in a new buffer", [](Package& p) { p.set_part_bytes(slide_name(7), slide_xml(7)); }, false},
      {"one slide changed", [](Package& p) { p.set_part_bytes(slide_name(7), slide_xml(700)); }, true},
      {"a slide changed and changed back",
       [](Package& p) {
         // Two new buffers in a row, the second equal to the deck's own slide 9. A comparison by
         // buffer identity alone would call this a change; the expected answer is false.
         p.set_part_bytes(slide_name(9), slide_xml(900));
         p.set_part_bytes(slide_name(9), slide_xml(9));
       },
       false},
      {"a media part changed",
       [](Package& p) { p.set_part_bytes("/ppt/media/image1.png", std::string("other")); },
       true},
      {"a relationship retargeted",
       [](Package& p) { p.relationship_set_mut(slide_name(3))->relationships.edit([&](auto& v) { v[0].target = "../media/image2.png"; }); },
       true},
      {"a relationship set rebuilt equal",
       [](Package& p) {
         RelationshipSet set = *p.relationship_set(slide_name(4));
         // The list is replaced by the one kept from reading, so the set is equal in value
         // although it was assigned anew.
         set.relationships = set.snapshot->relationships;
         p.set_relationship_set(slide_name(4), std::move(set));
       },
       false},
      {"a part added", [](Package& p) { p.set_part_bytes("/ppt/slides/slide9999.xml", slide_xml(1)); }, std::nullopt},
      {"a part removed", [](Package& p) { p.take_part_bytes(slide_name(5)); }, std::nullopt},
      {"a forbidden character", [](Package& p) { p.set_part_bytes(slide_name(6), std::string("<a>\x01</a>")); },
       std::nullopt},
      {"a duplicate relationship id",
       [](Package& p) {
         auto& list = p.relationship_set_mut(slide_name(2))->relationships;
         list.push_back(list.front());
       },
       std::nullopt},
      {"a content type changed",
       [](Package& p) { p.content_types.set_content_type_override(slide_name(1), "application/xml"); },
       std::nullopt},
      {"the package relationships changed",
       [](Package& p) { add_relationship(p.package_relationships, "urn:x", "x.xml"); },
       std::nullopt},
  };
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    Package edited = deck;
    c.edit(edited);
    const std::optional<bool> quick = written_entries_differ(deck, edited);
    EXPECT_EQ(quick, c.expected);
    // The quick answer is checked against the slow one just when it claims to know. Should the
    // full writes fail there, full_writes_differ gives null, which equals neither true nor false,
    // and the test fails: a quick answer for an unwritable package is an error.
    if (quick) {
      EXPECT_EQ(quick, full_writes_differ(deck, edited));
    }
  }
}

// Payloads given beside either package answer as if stored in it.
struct AsideCase {
  std::string name;
  std::function<void(Package&)> edit;  // of the copy, before the payloads aside
  // These lists are never stored in a package by the test. They are handed to the comparison
  // beside the deck and beside the edited copy, and with_parts later builds the packages they
  // stand for.
  std::vector<PartBytes> before_parts;
  std::vector<PartBytes> after_parts;
  std::optional<bool> expected;
};

// The first number picks the slide, the second its text: slide_bytes(7, 700) is slide 7 holding
// 700, a change, while slide_bytes(7, 7) repeats what the deck holds.
PartBytes slide_bytes(int i, int content) { return {slide_name(i), base::SharedBytes(slide_xml(content))}; }

// Takes the package by value, so the deck of the caller stays as it was. Payloads are stored in
// list order, so of two under one name the later remains: slide_bytes(9, 900) followed by
// slide_bytes(9, 9) ends as the unchanged slide 9.
Package with_parts(Package package, const std::vector<PartBytes>& parts) {
  for (const PartBytes& part : parts) package.set_part_bytes(part.name, part.bytes);
  return package;
}

TEST(WrittenEntriesDiffer, PartsGivenAsideCountAsStored) {
  const Package deck = read_back_deck();
  auto none = [](Package&) {};
  // A payload aside can cancel an edit or match it. With slide 8 edited to 800 in the copy,
  // slide_bytes(8, 8) after it undoes the edit, and slide_bytes(8, 800) beside the deck makes both
  // sides carry it; both cases expect false. A name in another letter case still means the
  // existing slide 7, whereas an unknown name counts as an added part and gives null.
  const std::vector<AsideCase> cases = {
      {"nothing aside", none, {}, {}, false},
      {"a slide changed aside", none, {}, {slide_bytes(7, 700)}, true},
      {"the same bytes aside", none, {}, {slide_bytes(7, 7)}, false},
      {"the same change on both sides", none, {slide_bytes(7, 700)}, {slide_bytes(7, 700)}, false},
      {"a change on the first side only", none, {slide_bytes(7, 700)}, {}, true},
      {"the later of two payloads wins", none, {}, {slide_bytes(9, 900), slide_bytes(9, 9)}, false},
      {"a name folded alike", none, {}, {{"/PPT/slides/SLIDE7.xml", base::SharedBytes(slide_xml(700))}}, true},
      {"many slides aside, all equal", none, {},
       [] {
         std::vector<PartBytes> all;
         for (int i = 1; i <= kSlides; ++i) all.push_back(slide_bytes(i, i));
         return all;
       }(),
       false},
      {"a package edit undone aside", [](Package& p) { p.set_part_bytes(slide_name(8), slide_xml(800)); }, {},
       {slide_bytes(8, 8)}, false},
      {"a package edit beside one aside",
       [](Package& p) { p.set_part_bytes(slide_name(8), slide_xml(800)); }, {slide_bytes(8, 800)},
       {slide_bytes(20, 20)}, false},
      {"a part added aside", none, {}, {{"/ppt/slides/slide9999.xml", base::SharedBytes(slide_xml(1))}},
       std::nullopt},
      {"a forbidden character aside", none, {}, {{slide_name(6), base::SharedBytes(std::string("<a>\x01</a>"))}},
       std::nullopt},
  };
  for (const AsideCase& c : cases) {
    SCOPED_TRACE(c.name);
    Package edited = deck;
    c.edit(edited);
    const std::optional<bool> quick = written_entries_differ(deck, c.before_parts, edited, c.after_parts);
    EXPECT_EQ(quick, c.expected);
    if (quick) {
      EXPECT_EQ(quick, full_writes_differ(with_parts(deck, c.before_parts), with_parts(edited, c.after_parts)));
    }
  }
}

TEST(WrittenEntriesDiffer, ReadingListsEveryCleanXmlEntry) {
  const Package deck = read_back_deck();
  ASSERT_NE(deck.xml_clean, nullptr);
  EXPECT_TRUE(deck.xml_clean->contains(*deck.part_bytes(slide_name(1))));
  // The list is asked by buffer, and it covers the relationships text kept in the snapshot as well
  // as the slide. The image is missing from it because a png part is not XML and is not scanned.
  EXPECT_TRUE(deck.xml_clean->contains(deck.relationship_set(slide_name(1))->snapshot->bytes));
  EXPECT_FALSE(deck.xml_clean->contains(*deck.part_bytes("/ppt/media/image1.png")));
}

}  // namespace
}  // namespace package_diff_test
}  // namespace kavlo::opc
