/*
 * Checks how picture fills, parsed from short XML snippets, resolve either to an image part or to
 * a diagnostic. deck() supplies a small in-memory package, build_part_content_types turns its
 * relationships into lookup tables kept apart by owner, blip_fill parses the fill, and a resolve
 * function joins the two. The outcome is a variant that picture() and diagnostic() unwrap. Each
 * test builds its own package, so the tests share no mutable state and can run in any order.
 */
#include "scene/picture_fill.h"

#include <gtest/gtest.h>

#include "dml/fill.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "scene/paint.h"

namespace kavlo::scene {
namespace picture_fill_test {
namespace {

// Binds the a: prefix and kR binds r:. Both go on the root of each snippet, because r:embed and
// r:link inside it need a declared prefix.
const std::string kA = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
const std::string kR = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
const std::string kImageType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// Wraps inner in a blipFill root and parses it. attrs is appended directly after the namespace
// declarations, so it must begin with a space, as in " dpi=\"96\"".
dml::PictureFill blip_fill(const std::string& inner, const std::string& attrs = "") {
  auto f = dml::read_fill_choice("<a:blipFill " + kA + " " + kR + attrs + ">" + inner + "</a:blipFill>");
  // The streamed text is evaluated only when the check fails, so f.error() is not called on a
  // successful parse.
  EXPECT_TRUE(f) << inner << ": " << dml::format_fill_error(f.error());
  // EXPECT_TRUE does not stop the function, so this return keeps the failed result from being
  // dereferenced below.
  if (!f) return {};
  return std::get<dml::PictureFill>(*f);
}

// A package whose slide relates rId2 to an embedded PNG and rId9 to an
// external picture, and whose master relates rId1 to a JPEG.
opc::Package deck() {
  opc::Package p;
  p.set_part_bytes("/ppt/slides/slide1.xml", std::string("<p:sld/>"));
  // The length is given explicitly: one byte for \x89 plus nine characters makes 10, without the
  // terminating NUL. Change the text and the count together, here and in the byte comparison
  // further down.
  p.set_part_bytes("/ppt/media/image1.png", std::string("\x89PNG-bytes", 10));
  p.set_part_bytes("/ppt/media/image2.jpeg", std::string("jpeg-bytes"));
  p.content_types.ensure_default_content_type("png", "image/png");
  p.content_types.ensure_default_content_type("jpeg", "image/jpeg");
  // Targets are relative to the owning part, so ../media/image1.png under /ppt/slides/ becomes
  // /ppt/media/image1.png. rId3 names a part that is deliberately not added above.
  p.relationship_set_entry("/ppt/slides/slide1.xml").relationships = {
      {"rId2", kImageType, "../media/image1.png", std::nullopt},
      {"rId9", kImageType, "http://example.com/remote.png", std::string("External")},
      {"rId3", kImageType, "../media/missing.png", std::nullopt},
  };
  // The id rId1 is absent from the slide's set, which lets the tests tell a lookup through the
  // master from one through the slide.
  p.relationship_set_entry("/ppt/slideMasters/slideMaster1.xml").relationships = {
      {"rId1", kImageType, "../media/image2.jpeg", std::nullopt},
  };
  return p;
}

// Returns a reference into outcome, so callers must keep the outcome in a named variable while
// they use the result. If a picture is held instead, the test fails and an empty diagnostic is
// returned.
const PictureDiagnostic& diagnostic(const PictureOutcome& outcome) {
  // Static, so that the fallback reference stays valid after the function returns.
  static const PictureDiagnostic kNone{};
  const auto* d = std::get_if<PictureDiagnostic>(&outcome);
  EXPECT_TRUE(d);
  return d ? *d : kNone;
}

// The counterpart of diagnostic(), with the same lifetime rule. On failure it prints the message
// of the diagnostic that was found in place of a picture.
const PictureFill& picture(const PictureOutcome& outcome) {
  static const PictureFill kNone{};
  const auto* p = std::get_if<PictureFill>(&outcome);
  EXPECT_TRUE(p) << (p ? "" : std::get<PictureDiagnostic>(outcome).message);
  return p ? *p : kNone;
}

TEST(PartContentTypes, MapsEachOwnersInternalRelationshipsToTheirParts) {
  const opc::Package package = deck();
  const auto parts = build_part_content_types(package, "/ppt/slides/slide1.xml", "", "/ppt/slideMasters/slideMaster1.xml");
  const ImagePart* png = find_owner_relationship(parts, SourceTree::Slide, "rId2");
  // Must be an ASSERT, since the pointer is dereferenced on the following lines.
  ASSERT_TRUE(png);
  EXPECT_EQ(png->part_name, "/ppt/media/image1.png");
  // The type comes from the default registered in deck() for the png extension.
  EXPECT_EQ(png->content_type, "image/png");
  // The bytes are the document's, shared rather than copied.
  EXPECT_EQ(png->bytes.data(), package.part_bytes("/ppt/media/image1.png")->data());
  // External targets and targets that are not in the package are not there.
  EXPECT_FALSE(find_owner_relationship(parts, SourceTree::Slide, "rId9"));
  EXPECT_FALSE(find_owner_relationship(parts, SourceTree::Slide, "rId3"));
  // Each owner has its own ids; the background has none.
  EXPECT_FALSE(find_owner_relationship(parts, SourceTree::Slide, "rId1"));
  // The same id that fails for the slide succeeds here, so the misses around it are due to the
  // owner and not to a broken lookup.
  EXPECT_TRUE(find_owner_relationship(parts, SourceTree::Master, "rId1"));
  EXPECT_FALSE(find_owner_relationship(parts, SourceTree::Layout, "rId1"));
  EXPECT_FALSE(find_owner_relationship(parts, SourceTree::Background, "rId2"));
}

// Follows the chain from the master through rId7 to theme1.xml, and from the theme's own rId1 to
// image1.png.
TEST(PartContentTypes, ThemePicturesRelateThroughTheMastersTheme) {
  opc::Package package = deck();
  const std::string theme_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
  package.set_part_bytes("/ppt/theme/theme1.xml", std::string("<a:theme/>"));
  package.relationship_set_entry("/ppt/slideMasters/slideMaster1.xml").relationships.push_back(
      {"rId7", theme_type, "../theme/theme1.xml", std::nullopt});
  package.relationship_set_entry("/ppt/theme/theme1.xml").relationships = {
      {"rId1", kImageType, "../media/image1.png", std::nullopt},
  };
  // Built after the package edits above, so that the theme relationships are there to be read.
  const auto parts = build_part_content_types(package, "/ppt/slides/slide1.xml", "", "/ppt/slideMasters/slideMaster1.xml");
  // A size of one shows that the master's rId1 and rId7 do not leak into the theme table. It is an
  // ASSERT because at() would throw on a missing id.
  ASSERT_EQ(parts.theme.size(), 1u);
  EXPECT_EQ(parts.theme.at("rId1").part_name, "/ppt/media/image1.png");
  // The theme's rId1 is its own: the master's rId1 stays the JPEG.
  EXPECT_EQ(find_owner_relationship(parts, SourceTree::Master, "rId1")->part_name, "/ppt/media/image2.jpeg");
  // rId2 exists on the slide but not in the theme, so its row proves there is no fallback to the
  // slide. The last row uses an id the theme does have, yet r:link alone makes it external.
  struct Case {
    std::string inner;
    // When empty, the case expects a diagnostic and message is compared instead.
    std::optional<std::string> part;  // drawn
    std::string message;
  } cases[] = {
      {"<a:blip r:embed=\"rId1\"/><a:stretch/>", "/ppt/media/image1.png", ""},
      {"<a:blip r:embed=\"rId2\"/><a:stretch/>", std::nullopt, "missing theme background image relationship `rId2`"},
      {"<a:blip r:link=\"rId1\"/>", std::nullopt, "external background relationship `rId1` is unsupported"},
  };
  for (const auto& c : cases) {
    const auto outcome = resolve_theme_picture_fill(blip_fill(c.inner), &parts, "background");
    if (c.part) {
      EXPECT_EQ(picture(outcome).image.part_name, *c.part) << c.inner;
    } else {
      EXPECT_EQ(diagnostic(outcome).message, c.message) << c.inner;
    }
  }
  // Without a master there is no theme.
  EXPECT_TRUE(build_part_content_types(package, "/ppt/slides/slide1.xml", "", "").theme.empty());
}

TEST(PictureFill, EveryPictureThatCannotBeDrawnIsReportedWithItsLabel) {
  const opc::Package package = deck();
  const auto parts = build_part_content_types(package, "/ppt/slides/slide1.xml", "", "/ppt/slideMasters/slideMaster1.xml");
  PictureFailureTable failures;
  // Failures are keyed by owner and then by relationship id. The text continues a sentence: the
  // resolver puts "picture image relationship `rId2` " in front of it.
  failures.slide["rId2"] = "could not be decoded: truncated PNG";
  struct Case {
    std::string inner;
    SourceTree owner;
    // False passes a null table, which reports the image as pending. That differs from a table
    // lacking the id, which reports a missing relationship.
    bool with_parts;
    // Turned on for the Background rId2 row as well, where the slide's failure for the same id
    // must not apply.
    bool with_failures;
    // Names the kind of fill and is worked into the message, and for some failures into the label
    // too: "shape" gives "missing shape picture blip".
    std::string context;
    std::string_view label;
    std::string message;
  } cases[] = {
      {"", SourceTree::Slide, true, false, "picture", "missing picture blip", "picture fill has no modelled embedded blip"},
      {"", SourceTree::Slide, true, false, "shape", "missing shape picture blip", "shape fill has no modelled embedded blip"},
      {"", SourceTree::Slide, true, false, "background", "missing background blip",
       "background fill has no modelled embedded blip"},
      // A linked picture is reported, never fetched.
      {"<a:blip r:link=\"rId9\"/>", SourceTree::Slide, true, false, "picture", "external picture media",
       "external picture relationship `rId9` is unsupported"},
      {"<a:blip r:link=\"rId9\"/>", SourceTree::Slide, true, false, "shape", "external shape picture media",
       "external shape relationship `rId9` is unsupported"},
      {"<a:blip/>", SourceTree::Slide, true, false, "background", "external background media",
       "background blip has no embedded relationship"},
      {"<a:blip r:embed=\"rId2\"/>", SourceTree::Slide, false, false, "picture",
       "image media pending relationship resolution", "picture image media pending relationship resolution"},
      {"<a:blip r:embed=\"rId2\"/>", SourceTree::Slide, true, true, "picture", "image render failure",
       "picture image relationship `rId2` could not be decoded: truncated PNG"},
      {"<a:blip r:embed=\"rId5\"/>", SourceTree::Master, true, false, "background", "missing image relationship",
       "missing master background image relationship `rId5`"},
      {"<a:blip r:embed=\"rId2\"/>", SourceTree::Background, true, true, "background", "missing image relationship",
       "missing background background image relationship `rId2`"},
      {"<a:blip r:embed=\"rId1\"/>", SourceTree::Layout, true, true, "shape", "missing image relationship",
       "missing layout shape image relationship `rId1`"},
  };
  for (const auto& c : cases) {
    auto outcome = resolve_picture_fill(blip_fill(c.inner), c.owner, c.with_parts ? &parts : nullptr,
                                        c.with_failures ? &failures : nullptr, c.context);
    const auto& d = diagnostic(outcome);
    EXPECT_EQ(d.label, c.label) << c.message;
    EXPECT_EQ(d.message, c.message);
  }
  // A failure recorded for the slide does not touch the master's pictures.
  auto master = resolve_picture_fill(blip_fill("<a:blip r:embed=\"rId1\"/>"), SourceTree::Master, &parts, &failures, "shape");
  EXPECT_EQ(picture(master).image.content_type, "image/jpeg");
}

TEST(PictureFill, CropStretchTileAndBlipSettings) {
  const opc::Package package = deck();
  const auto parts = build_part_content_types(package, "/ppt/slides/slide1.xml", "", "");
  // Returns the outcome by value. Callers store it before calling picture(), whose reference would
  // otherwise dangle after the statement.
  auto resolve = [&](const std::string& inner, const std::string& attrs = "") {
    return resolve_picture_fill(blip_fill(inner, attrs), SourceTree::Slide, &parts, nullptr, "picture");
  };
  // Defaults: no crop, stretch without a rectangle, no dpi, opaque, rotating.
  auto plain = resolve("<a:blip r:embed=\"rId2\"/>");
  const auto& p = picture(plain);
  EXPECT_FALSE(p.crop);
  // std::get throws if the mode holds a tile, so this line checks the chosen mode as well as its
  // empty rectangle.
  EXPECT_EQ(std::get<PictureStretch>(p.mode), PictureStretch{});
  EXPECT_FALSE(p.dpi);
  EXPECT_EQ(p.alpha, 1.0);
  EXPECT_TRUE(p.rotate_with_shape);
  EXPECT_EQ(p.image.part_name, "/ppt/media/image1.png");
  EXPECT_EQ(p.image.bytes.view(), std::string_view("\x89PNG-bytes", 10));

  auto cropped = resolve("<a:blip r:embed=\"rId2\"><a:alphaModFix amt=\"25000\"/></a:blip><a:srcRect l=\"25000\"/>"
                         "<a:stretch><a:fillRect t=\"-5000\" r=\"10000\"/></a:stretch>",
                         " dpi=\"0\" rotWithShape=\"0\"");
  const auto& c = picture(cropped);
  ASSERT_TRUE(c.crop);
  // Crop edges become fractions of 100000, so l="25000" gives 0.25 and the edges not given become
  // 0.
  EXPECT_EQ(*c.crop, (PictureCrop{0.25, 0, 0, 0}));
  // Unlike the crop, the fill rectangle keeps its raw units, and edges not given stay nullopt
  // instead of 0. The order is left, top, right, bottom.
  EXPECT_EQ(std::get<PictureStretch>(c.mode).fill_rect, (StretchRect{std::nullopt, -5000, 10000, std::nullopt}));
  EXPECT_FALSE(c.dpi);  // 0 counts as absent
  // amt="25000" is divided by 100000 as well.
  EXPECT_EQ(c.alpha, 0.25);
  EXPECT_FALSE(c.rotate_with_shape);

  auto tiled_default = resolve("<a:blip r:embed=\"rId2\"/><a:tile/>", " dpi=\"96\"");
  // A bare tile element means no offset, full scale, no flip and alignment 0.
  EXPECT_EQ(std::get<PictureTile>(picture(tiled_default).mode), (PictureTile{0, 0, 1, 1, 0, 0}));
  EXPECT_EQ(picture(tiled_default).dpi, 96.0);

  struct TileCase {
    std::string attrs;
    // Fields are offset x and y, scale x and y, flip, alignment. Offsets are divided by 12700, so
    // -25400 gives -2, and scales by 100000, so 50000 gives 0.5. Flip adds 1 for x and 2 for y,
    // making xy 3. The alignments fit row times three plus column on a three by three grid: ctr is
    // 4, bl is 6, br is 8.
    PictureTile expected;
  } tiles[] = {
      {"tx=\"12700\" ty=\"-25400\" sx=\"50000\" sy=\"200000\" flip=\"xy\" algn=\"br\"", {1, -2, 0.5, 2, 3, 8}},
      {"flip=\"x\" algn=\"ctr\"", {0, 0, 1, 1, 1, 4}},
      {"flip=\"y\" algn=\"t\"", {0, 0, 1, 1, 2, 1}},
      {"flip=\"none\" algn=\"bl\"", {0, 0, 1, 1, 0, 6}},
  };
  for (const auto& t : tiles) {
    auto tiled = resolve("<a:blip r:embed=\"rId2\"/><a:tile " + t.attrs + "/>");
    EXPECT_EQ(std::get<PictureTile>(picture(tiled).mode), t.expected) << t.attrs;
  }
}

TEST(PictureFill, AlternatePicturesReportIntoTheDiagnostics) {
  const opc::Package package = deck();
  const auto parts = build_part_content_types(package, "/ppt/slides/slide1.xml", "", "");
  // Starts with an entry so the final comparison shows that messages are appended and earlier ones
  // kept.
  std::vector<std::string> diagnostics{"earlier"};
  // A null fill is a valid input: it yields a label and adds one message.
  auto missing = resolve_alternate_picture(nullptr, SourceTree::Slide, &parts, nullptr, diagnostics);
  EXPECT_EQ(std::get<std::string_view>(missing), "alternate picture media");
  // Kept in a named variable because the resolver takes the fill by pointer.
  auto linked_fill = blip_fill("<a:blip r:link=\"rId9\"/>");
  auto linked = resolve_alternate_picture(&linked_fill, SourceTree::Slide, &parts, nullptr, diagnostics);
  // On failure only the short label is returned, while the full message goes to the diagnostics
  // list.
  EXPECT_EQ(std::get<std::string_view>(linked), "external picture media");
  auto embedded_fill = blip_fill("<a:blip r:embed=\"rId2\"/>");
  auto embedded = resolve_alternate_picture(&embedded_fill, SourceTree::Slide, &parts, nullptr, diagnostics);
  EXPECT_EQ(std::get<PictureFill>(embedded).image.part_name, "/ppt/media/image1.png");
  // Messages appear in call order, and the embedded picture that resolved adds none.
  EXPECT_EQ(diagnostics, (std::vector<std::string>{"earlier", "alternate picture media is not resolved",
                                                   "external picture relationship `rId9` is unsupported"}));
}

}  // namespace
}  // namespace picture_fill_test
}  // namespace kavlo::scene
