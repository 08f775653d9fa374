// New media pictures built from their template, and media pictures pointed
// at new relationships by splicing their written text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pml/shape_tree/media_picture.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "shape_tree_testing.h"

namespace media_picture_test {

using namespace kavlo::pml;

namespace {

// Spliced into the xmlns:p14 declaration that read() puts on its p:pic start tag; p14:media in
// those fixtures resolves through it.
const std::string kP14 = "http://schemas.microsoft.com/office/powerpoint/2010/main";

kavlo::dml::Transform2D box() {
  kavlo::dml::Transform2D t;
  t.off = kavlo::dml::TransformPair{10, 20, {}};
  t.ext = kavlo::dml::TransformPair{300, 400, {}};
  return t;
}

// A failed write is recorded as a non-fatal failure and yields an empty string, so a caller's
// search for a piece then reports npos instead of dereferencing an empty result.
std::string text_of(const Picture& picture) {
  auto text = serialize_picture(picture);
  EXPECT_TRUE(text.has_value());
  return text ? *text : std::string();
}

// rId2 ends up in a:videoFile or a:audioFile, rId3 in p14:media and rId1 as the poster. The linked
// flag travels beside rId2 but shows on p14:media, as r:link when true and r:embed when false; the
// standard element uses r:link either way.
Picture built(bool video, bool linked, std::optional<std::uint64_t> start, std::optional<std::uint64_t> end,
              std::string name = "Video 7") {
  auto picture = build_media_picture(7, name, video, {linked, "rId2"}, "rId3", "rId1", start, end, box());
  EXPECT_TRUE(picture.has_value()) << (picture ? "" : picture.error().message());
  // After a failed build the default Picture keeps the caller running; the failure is already
  // recorded above with its message.
  return picture ? *picture : Picture{};
}

// A media picture as another producer writes it, its p14 prefix declared
// on the picture's own start tag.
Picture read(const std::string& nv_pr) {
  // The reader is given no outside bindings, so each prefix used in nv_pr must be declared on this
  // start tag or within nv_pr itself. The blip's rId1 becomes the poster id that later tests
  // expect.
  const std::string text =
      "<p:pic xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" xmlns:p14=\"" + kP14 +
      "\"><p:nvPicPr><p:cNvPr id=\"4\" name=\"M\"/><p:cNvPicPr/><p:nvPr>" + nv_pr +
      "</p:nvPr></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId1\"/></p:blipFill><p:spPr/></p:pic>";
  auto picture = read_picture_element(text, {});
  EXPECT_TRUE(picture.has_value()) << (picture ? "" : picture.error().message());
  return picture ? *picture : Picture{};
}

// Leaves p:extLst and p:ext open: a fixture must append its media element and then both end tags,
// or the text is not well-formed.
const std::string kExt = "<p:extLst><p:ext uri=\"{DAA4B4D4-6D71-4841-9C94-3DE7FCFB9230}\">";

}  // namespace

TEST(MediaPicture, BuiltPicturesCarryTheirReferences) {
  struct Case {
    bool video, linked;
    std::optional<std::uint64_t> start, end;
    std::string media_tag;
  };
  // Without trim bounds p14:media closes itself. One bound gives a p14:trim with that attribute
  // alone, so an end of 4000 writes no st. The three rows cover embedded video, embedded audio and
  // linked video.
  const std::vector<Case> cases = {
      {true, false, std::nullopt, std::nullopt, "<p14:media r:embed=\"rId3\"/>"},
      {false, false, std::nullopt, 4000, "<p14:media r:embed=\"rId3\"><p14:trim end=\"4000\"/></p14:media>"},
      {true, true, 1500, 9000, "<p14:media r:link=\"rId3\"><p14:trim st=\"1500\" end=\"9000\"/></p14:media>"},
  };
  for (const Case& c : cases) {
    const Picture picture = built(c.video, c.linked, c.start, c.end);
    const std::string text = text_of(picture);
    EXPECT_NE(text.find(c.media_tag), std::string::npos) << text;
    EXPECT_NE(text.find(c.video ? "<a:videoFile r:link=\"rId2\"/>" : "<a:audioFile r:link=\"rId2\"/>"),
              std::string::npos);
    // Asserted rather than expected, because the next line dereferences the optional.
    ASSERT_TRUE(picture.non_visual.media);
    const MediaAttachment& media = *picture.non_visual.media;
    EXPECT_EQ(media.kind, c.video ? MediaKind::Video : MediaKind::Audio);
    EXPECT_EQ(media.storage, c.linked ? MediaStorage::Linked : MediaStorage::Embedded);
    EXPECT_EQ(media.relationship_id, "rId3");
    // Ids named by p14:media itself; the standard link rId2 is held apart in standard_media_link.
    EXPECT_EQ(media.media_relationship_ids, std::vector<std::string>{"rId3"});
    EXPECT_EQ(media.standard_media_link, "rId2");
    EXPECT_EQ(media.poster_relationship_id, "rId1");
    EXPECT_EQ(media.trim.start_ms, c.start);
    EXPECT_EQ(media.trim.end_ms, c.end);
    // The order is the p14:media id, then the standard link, then the poster: rId3, rId2, rId1.
    EXPECT_EQ(media_picture_relationship_ids(picture), (std::vector<std::string>{"rId3", "rId2", "rId1"}));
  }
}

TEST(MediaPicture, NamesAreEscapedAndReadBack) {
  const Picture picture = built(true, false, std::nullopt, std::nullopt, "A & \"B\" <c>");
  EXPECT_EQ(picture.non_visual.name, "A & \"B\" <c>");
  EXPECT_NE(text_of(picture).find("name=\"A &amp; &quot;B&quot; &lt;c&gt;\""), std::string::npos);
  // The explicit length of 4 covers b, a, d and the control character U+0001. XML 1.0 cannot hold
  // that character even as a reference, so the build must return an error instead of escaping it.
  auto refused = build_media_picture(7, std::string("bad\x01", 4), true, {false, "rId2"}, "rId3", "rId1", std::nullopt,
                                     std::nullopt, box());
  EXPECT_FALSE(refused.has_value());
}

TEST(MediaPicture, RetargetingSplicesTheIds) {
  struct Case {
    const char* name;
    std::string nv_pr;
    MediaRelationshipRef media;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The standard link becomes rId7 inside its existing quotes, single or double. In p14:media the
  // old r:embed and r:link both go and one new attribute follows what remains: foo="1"
  // r:embed="rId3" r:link="rId3" turns into foo="1" r:link="rId8" for a linked target. With no
  // p14:media there is nowhere to put rId8, so that row lists it as absent.
  const std::vector<Case> cases = {
      {"embedded", "<a:videoFile r:link=\"rId2\"/>" + kExt + "<p14:media r:embed=\"rId3\"/></p:ext></p:extLst>",
       {false, "rId8"}, {"<a:videoFile r:link=\"rId7\"/>", "<p14:media r:embed=\"rId8\"/>"}, {"rId2", "rId3"}},
      {"both ids and another attribute",
       "<a:audioFile r:link=\"rId2\"/>" + kExt +
           "<p14:media foo=\"1\" r:embed=\"rId3\" r:link=\"rId3\"><p14:trim st=\"5\"/></p14:media></p:ext></p:extLst>",
       {true, "rId8"}, {"<p14:media foo=\"1\" r:link=\"rId8\">", "<p14:trim st=\"5\"/>"}, {"rId3"}},
      {"standard link only", "<a:videoFile r:link=\"rId2\"/>", {false, "rId8"}, {"<a:videoFile r:link=\"rId7\"/>"},
       {"rId2", "rId8"}},
      {"single quotes kept", "<a:videoFile r:link='rId2'/>" + kExt + "<p14:media r:embed='rId3' x='y'/></p:ext></p:extLst>",
       {false, "rId8"}, {"r:link='rId7'", "<p14:media x='y' r:embed=\"rId8\"/>"}, {"rId3"}},
  };
  for (const Case& c : cases) {
    // Retargeting edits the picture in place, so each row reads its own.
    Picture picture = read(c.nv_pr);
    ASSERT_TRUE(retarget_media_picture(picture, "rId7", c.media).has_value()) << c.name;
    const std::string text = text_of(picture);
    for (const std::string& piece : c.present) EXPECT_NE(text.find(piece), std::string::npos) << c.name << "\n" << text;
    for (const std::string& piece : c.absent) EXPECT_EQ(text.find(piece), std::string::npos) << c.name << "\n" << text;
    ASSERT_TRUE(picture.non_visual.media);
    // The parsed facts must move together with the text. The poster stays rId1, since retargeting
    // concerns the media ids and not the blip.
    EXPECT_EQ(picture.non_visual.media->standard_media_link, "rId7");
    EXPECT_EQ(picture.non_visual.media->poster_relationship_id, "rId1");
  }
}

TEST(MediaPicture, RetargetingRefusalsLeaveThePicture) {
  Picture ordinary = read("");
  // A full copy, so the comparison after the refusal covers the whole picture and not just its
  // media facts.
  const Picture before = ordinary;
  auto refused = retarget_media_picture(ordinary, "rId7", {false, "rId8"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "missing required element: picture media");
  EXPECT_EQ(ordinary, before);

  // Media named only by the extension has no standard link to retarget.
  Picture extension_only = read("<a:videoFile/>" + kExt + "<p14:media r:embed=\"rId3\"/></p:ext></p:extLst>");
  // The a:videoFile element is enough for media to be recognised even without a link; the id then
  // comes from the extension. This makes the refusal below one about the missing link, not about
  // missing media.
  ASSERT_TRUE(extension_only.non_visual.media);
  auto missing = retarget_media_picture(extension_only, "rId7", {false, "rId8"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "missing required element: standard media relationship");
}

TEST(MediaPicture, RelationshipIdsInOrderWithoutRepeats) {
  const Picture picture =
      read("<a:videoFile r:link=\"rId3\"/>" + kExt + "<p14:media r:embed=\"rId3\" r:link=\"rId4\"/></p:ext></p:extLst>");
  // rId3 is both the standard link and the embed, and is listed once. The poster rId1 appears in
  // the second list but not in this one.
  EXPECT_EQ(media_relationship_ids_of(picture), (std::vector<std::string>{"rId3", "rId4"}));
  EXPECT_EQ(media_picture_relationship_ids(picture), (std::vector<std::string>{"rId3", "rId4", "rId1"}));
  // A picture without media gives an empty list although its blip still embeds rId1.
  EXPECT_TRUE(media_relationship_ids_of(read("")).empty());
}

}  // namespace media_picture_test
