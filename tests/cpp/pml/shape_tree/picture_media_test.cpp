// The media references of a picture: a:videoFile / a:audioFile in p:nvPr
// and the p14:media extension, read into read-only facts and written back
// as the retained text they came from.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shape_tree_testing.h"

namespace picture_media_test {

using namespace kavlo::pml;
using namespace shape_tree_testing;

namespace {

// The p:pic fragments below mostly carry no xmlns declarations, so their prefixes resolve through
// these bindings, which are handed to the reader with the text.
const NamespaceBindings kBindings = {
    {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
    {"p", "http://schemas.openxmlformats.org/presentationml/2006/main"},
    {"p14", "http://schemas.microsoft.com/office/powerpoint/2010/main"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
};

// The uri is compared with regard to case: the lower-case spelling in References is not taken as
// the media extension.
const std::string kMediaUri = "{DAA4B4D4-6D71-4841-9C94-3DE7FCFB9230}";

// A picture whose p:nvPr holds `nv_pr_children`; its blip embeds rId9.
std::string picture(const std::string& nv_pr_children) {
  return "<p:pic><p:nvPicPr><p:cNvPr id=\"5\" name=\"Movie\"/><p:cNvPicPr/><p:nvPr>" + nv_pr_children +
         "</p:nvPr></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId9\"/></p:blipFill><p:spPr/></p:pic>";
}

// Each call makes a p:extLst of its own, so joining two calls puts two lists under one p:nvPr,
// which the row on a later list relies on.
std::string extension(const std::string& media, const std::string& uri = kMediaUri) {
  return "<p:extLst><p:ext uri=\"" + uri + "\">" + media + "</p:ext></p:extLst>";
}

// A readable summary of the media facts, or the error's display text.
std::string media_of(const std::string& xml) {
  // Errors and facts come back through the same string, so one table can expect either. A picture
  // that reads well but has no media gives "none".
  auto read = read_picture_element(xml, kBindings);
  if (!read) return read.error().message();
  const auto& media = read->non_visual.media;
  if (!media) return "none";
  auto opt = [](const std::optional<std::string>& s) { return s ? *s : std::string("-"); };
  auto ms = [](const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
  // Two-way choices: a kind other than Audio prints as video, and below, a storage other than
  // Linked prints as embed.
  std::string out = media->kind == MediaKind::Audio ? "audio " : "video ";
  out += media->storage == MediaStorage::Linked ? "link:" : "embed:";
  out += media->relationship_id + " poster:" + opt(media->poster_relationship_id);
  out += " ids:[";
  // The comma goes before each id but the first, giving [rId3,rId4] for two ids and [] for none.
  for (std::size_t i = 0; i < media->media_relationship_ids.size(); ++i)
    out += (i ? "," : "") + media->media_relationship_ids[i];
  out += "] std:" + opt(media->standard_media_link);
  out += " trim:" + ms(media->trim.start_ms) + "/" + ms(media->trim.end_ms);
  return out;
}

// Shared by both tables; expected is compared with the whole summary or the whole error message,
// never with a part.
struct Case {
  const char* name;
  std::string xml;
  std::string expected;
};

TEST(PictureMedia, References) {
  const std::string video = "<a:videoFile r:link=\"rId2\"/>";
  // With a:videoFile alone its link is the main id and the id list is empty. A p14:media takes
  // over as the main reference, and its r:link wins over its r:embed: embed rId3 with link rId4
  // gives link:rId4 and ids [rId3,rId4], while equal ids are listed once. The extension counts
  // only beside an a:videoFile or a:audioFile. A matching p:ext without p14:media does not stop
  // the search, so a later list can still supply it. Attributes are matched by namespace, so
  // q:link works and a bare link does not.
  const std::vector<Case> cases = {
      {"ordinary picture", picture(""), "none"},
      {"video link alone", picture(video), "video link:rId2 poster:rId9 ids:[] std:rId2 trim:-/-"},
      {"audio link alone", picture("<a:audioFile r:link=\"rId4\"/>"),
       "audio link:rId4 poster:rId9 ids:[] std:rId4 trim:-/-"},
      {"video with embedded media", picture(video + extension("<p14:media r:embed=\"rId3\"/>")),
       "video embed:rId3 poster:rId9 ids:[rId3] std:rId2 trim:-/-"},
      {"media embed and link", picture(video + extension("<p14:media r:embed=\"rId3\" r:link=\"rId4\"/>")),
       "video link:rId4 poster:rId9 ids:[rId3,rId4] std:rId2 trim:-/-"},
      {"media embed equals link", picture(video + extension("<p14:media r:embed=\"rId3\" r:link=\"rId3\"/>")),
       "video link:rId3 poster:rId9 ids:[rId3] std:rId2 trim:-/-"},
      {"extension without a:videoFile", picture(extension("<p14:media r:embed=\"rId3\"/>")), "none"},
      {"video without any link", picture("<a:videoFile/>"), "none"},
      {"both attachments", picture(video + "<a:audioFile r:link=\"rId4\"/>"),
       "invalid value: picture has more than one audio or video attachment"},
      {"lower-case uri is no media extension",
       picture(video + extension("<p14:media r:embed=\"rId3\"/>", "{daa4b4d4-6d71-4841-9c94-3de7fcfb9230}")),
       "video link:rId2 poster:rId9 ids:[] std:rId2 trim:-/-"},
      {"relationships bound to another prefix",
       picture("<a:videoFile xmlns:q=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
               "q:link=\"rId6\"/>"),
       "video link:rId6 poster:rId9 ids:[] std:rId6 trim:-/-"},
      {"unprefixed link", picture("<a:videoFile link=\"rId6\"/>"), "none"},
      {"first matching ext without media, later list",
       picture(video + extension("") + extension("<p14:media r:embed=\"rId3\"/>")),
       "video embed:rId3 poster:rId9 ids:[rId3] std:rId2 trim:-/-"},
      {"trim", picture(video + extension("<p14:media r:embed=\"rId3\"><p14:trim st=\"1500.5\" end=\"2.4\"/></p14:media>")),
       "video embed:rId3 poster:rId9 ids:[rId3] std:rId2 trim:1501/2"},
      {"two trims",
       picture(video + extension("<p14:media r:embed=\"rId3\"><p14:trim/><p14:trim/></p14:media>")),
       "invalid value: p14:media has more than one p14:trim child"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_of(c.xml), c.expected) << c.name;
}

TEST(PictureMedia, TrimValues) {
  // Fixes the whole picture except the attributes of p14:trim, so a differing summary can come
  // from the trim values alone.
  auto with_trim = [](const std::string& attributes) {
    return picture("<a:videoFile r:link=\"rId2\"/>" +
                   extension("<p14:media r:embed=\"rId3\"><p14:trim " + attributes + "/></p14:media>"));
  };
  // What the summary holds before the trim values. Rows that expect an error leave it out, since
  // one bad bound fails the reading of the picture.
  const std::string prefix = "video embed:rId3 poster:rId9 ids:[rId3] std:rId2 trim:";
  // Values are read as decimal numbers and rounded to whole milliseconds: 1500.5 gives 1501 and
  // 2.4 gives 2. Two to the 64 is one more than a 64-bit unsigned integer holds and is clamped to
  // 18446744073709551615, while 1e20 is refused. A number too small for a double becomes 0. INF
  // and nan are understood as numbers but out of range, whereas abc, a leading space or two signs
  // are invalid, and the message repeats the value as it stood, hence the double space for " 5".
  const std::vector<Case> cases = {
      {"fraction rounds half away from zero", with_trim("st=\"1500.5\""), prefix + "1501/-"},
      {"fraction rounds down", with_trim("st=\"2.4\""), prefix + "2/-"},
      {"negative zero", with_trim("st=\"-0\""), prefix + "0/-"},
      {"plus sign and exponent", with_trim("end=\"+1.5e3\""), prefix + "-/1500"},
      {"two to the 64", with_trim("st=\"18446744073709551616\""), prefix + "18446744073709551615/-"},
      {"negative", with_trim("st=\"-1\""), "invalid value: p14:trim st value is out of range"},
      {"above two to the 64", with_trim("st=\"1e20\""), "invalid value: p14:trim st value is out of range"},
      {"beyond a double", with_trim("st=\"1e99999\""), "invalid value: p14:trim st value is out of range"},
      {"below a double", with_trim("end=\"1e-99999\""), prefix + "-/0"},
      {"infinity", with_trim("end=\"INF\""), "invalid value: p14:trim end value is out of range"},
      {"not a number", with_trim("end=\"nan\""), "invalid value: p14:trim end value is out of range"},
      {"letters", with_trim("end=\"abc\""), "invalid value: invalid p14:trim end value abc"},
      {"leading space", with_trim("st=\" 5\""), "invalid value: invalid p14:trim st value  5"},
      {"two signs", with_trim("st=\"+-5\""), "invalid value: invalid p14:trim st value +-5"},
      {"prefixed attribute ignored", with_trim("p14:st=\"x\""), prefix + "-/-"},
  };
  // The row's name is printed on failure, as the expected strings differ little from one another.
  for (const auto& c : cases) EXPECT_EQ(media_of(c.xml), c.expected) << c.name;
}

// The media references are written back as the p:nvPr children they were
// read from, byte for byte, and a re-read gives the same facts.
TEST(PictureMedia, WrittenBackVerbatim) {
  // The blank before the first "/>", the single quotes and the repeated xmlns:p14 are deliberate:
  // a writer that rebuilt these elements from the parsed facts would be likely to change them, and
  // the search for the exact text would fail.
  const std::string children =
      "<a:videoFile r:link=\"rId2\" />" +
      extension("<p14:media xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\" "
                "r:embed='rId3'><p14:trim st=\"10\"/></p14:media>");
  const std::string xml = picture(children);
  auto read = read_picture_element(xml, kBindings);
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // successful read.
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_TRUE(read->non_visual.media);
  std::string out;
  ASSERT_TRUE(write_picture_element(out, *read, false));
  // Searched as one piece, which also proves that a:videoFile and the extension list stay adjacent
  // and in order.
  EXPECT_NE(out.find(children), std::string::npos) << out;
  auto again = read_picture_element(out, kBindings);
  ASSERT_TRUE(again) << again.error().message();
  // Compares whole pictures, so a loss outside the media facts would show as well.
  EXPECT_EQ(*again, *read);
}

// A picture of a tree gets its media facts like a standalone one.
TEST(PictureMedia, InsideTree) {
  const std::string pic = picture("<a:audioFile r:link=\"rId2\"/>");
  // No bindings are passed here: the p:pic text declares no prefixes, so they have to come from
  // the declarations on the p:spTree root.
  auto read = read_tree("<p:spTree" + kDecl + kMcDecl + ">" + kGroupHeader + pic + "</p:spTree>");
  ASSERT_TRUE(read) << read.error().message();
  // Asserted before indexing, since children[0] on an empty vector would be undefined behaviour.
  ASSERT_EQ(read->children.size(), 1u);
  // get returns a null pointer when the child is of another kind, so the pointer is checked before
  // use.
  const auto* p = read->children[0].get<Picture>();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->non_visual.media);
  EXPECT_EQ(p->non_visual.media->kind, MediaKind::Audio);
  EXPECT_EQ(p->non_visual.media->relationship_id, "rId2");
  // The poster is the blip's rId9, not the audio link, so the two ids must not be mixed up inside
  // a tree either.
  EXPECT_EQ(p->non_visual.media->poster_relationship_id, std::optional<std::string>("rId9"));
}

}  // namespace

}  // namespace picture_media_test
