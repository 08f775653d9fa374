// Slide-family and notes-family parts read in place over their payload:
// the shape tree's slices refer to the payload buffer itself, and the model
// equals the one read from a plain view of the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "pml/parts/notes_part.h"
#include "pml/shape_tree/shape_text_body.h"
#include "pml/parts/slide_part.h"

namespace part_in_place_test {

using namespace kavlo;
using namespace kavlo::pml;

namespace {

// The leading space lets the string follow an element name directly, as in "<p:sld" + kDecl.
const std::string kDecl =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// Holds one shape with one paragraph of one run, which is where the expected run counts of {1} and
// the single child of the tree come from.
const std::string kTree =
    "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>"
    "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Box\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>"
    "<p:txBody><a:bodyPr/><a:p><a:r><a:t>Hi</a:t></a:r></a:p></p:txBody></p:sp></p:spTree>";

// Needs a tree that kept at least one child text. The result is a reference, so the tree has to
// outlive its use.
const SharedBuffer& tree_buffer(const GroupShape& tree) {
  return tree.non_visual.child_texts.front().buffer();
}

// Precondition: the first child exists and is a ShapeElement, because the result of get is
// dereferenced directly. The one sp in kTree meets this.
const ShapeElement& first_shape(const GroupShape& tree) { return *tree.children.front().get<ShapeElement>(); }

TEST(PartInPlace, SlideFamilySlicesReferToThePayload) {
  const struct {
    SlidePartKind kind;
    std::string xml;
  } cases[] = {
      {SlidePartKind::Slide, "<p:sld" + kDecl + "><p:cSld>" + kTree + "</p:cSld><p:clrMapOvr><a:masterClrMapping/>"
                                                                      "</p:clrMapOvr></p:sld>"},
      {SlidePartKind::Layout, "<p:sldLayout" + kDecl + "><p:cSld name=\"L\"><p:bg><p:bgRef idx=\"1001\"><a:schemeClr "
                                                       "val=\"bg1\"/></p:bgRef></p:bg>" +
                                  kTree + "</p:cSld></p:sldLayout>"},
  };
  for (const auto& c : cases) {
    const base::SharedBytes payload{std::string(c.xml)};
    auto in_place = read_slide_family_payload(payload, c.kind);
    ASSERT_TRUE(in_place) << in_place.error().message();
    const GroupShape& tree = in_place->common_data.shape_tree;
    EXPECT_EQ(tree_buffer(tree), payload.buffer());
    ASSERT_TRUE(first_shape(tree).text_body);
    EXPECT_EQ(paragraph_run_counts(first_shape(tree).text_body->get()), std::vector<std::uint32_t>{1});
    auto from_view = read_slide_family_root(payload.view(), c.kind);
    ASSERT_TRUE(from_view) << from_view.error().message();
    // A plain view carries no buffer to share, so its slices must rest on another one. This shows
    // that the equality expected above tells the two ways of reading apart.
    EXPECT_NE(tree_buffer(from_view->common_data.shape_tree), payload.buffer());
    // The buffers were just seen to differ, so this also pins that comparing models does not
    // depend on where their bytes are held.
    EXPECT_EQ(*in_place, *from_view);
  }
}

TEST(PartInPlace, SliceOfALargerBufferIsReadInPlace) {
  const std::string slide = "<p:sld" + kDecl + "><p:cSld>" + kTree + "</p:cSld></p:sld>";
  const base::SharedBytes whole{"padding" + slide + "trailing"};
  // "padding" is 7 bytes long, so the slice starts exactly at "<p:sld" and ends before "trailing".
  const base::SharedBytes payload = whole.slice(7, slide.size());
  auto read = read_slide_family_payload(payload, SlidePartKind::Slide);
  ASSERT_TRUE(read) << read.error().message();
  // The slices refer to the whole buffer, not to a copy cut down to the slide.
  EXPECT_EQ(tree_buffer(read->common_data.shape_tree), whole.buffer());
  EXPECT_EQ(read->common_data.shape_tree.children.size(), 1u);
}

TEST(PartInPlace, NotesFamilySlicesReferToThePayload) {
  const std::string notes = "<p:notes" + kDecl + "><p:cSld>" + kTree + "</p:cSld></p:notes>";
  const base::SharedBytes payload{std::string(notes)};
  auto in_place = read_notes_family_payload(payload, NotesPartKind::NotesSlide);
  ASSERT_TRUE(in_place) << in_place.error().message();
  EXPECT_EQ(tree_buffer(in_place->common_data.shape_tree), payload.buffer());
  auto from_view = read_notes_slide_part(payload.view());
  ASSERT_TRUE(from_view) << from_view.error().message();
  EXPECT_EQ(*in_place, *from_view);
}

// Errors are those of the plain reader, whichever way the part is read.
TEST(PartInPlace, ErrorsMatchThePlainReader) {
  // A tree without its required content, a tree cut short and a root without content. Cutting 20
  // characters removes "</p:sp></p:spTree>", which is 18, and two more, so the second input ends
  // inside a tag, at "</p:txBod".
  const std::string cases[] = {
      "<p:sld" + kDecl + "><p:cSld><p:spTree/></p:cSld></p:sld>",
      "<p:sld" + kDecl + "><p:cSld>" + kTree.substr(0, kTree.size() - 20),
      "<p:sld" + kDecl + "/>",
  };
  for (const auto& xml : cases) {
    const base::SharedBytes payload{std::string(xml)};
    auto in_place = read_slide_family_payload(payload, SlidePartKind::Slide);
    auto plain = read_slide_part(xml);
    // Both results must be failures before error() is read from either of them below.
    ASSERT_FALSE(in_place) << xml;
    ASSERT_FALSE(plain) << xml;
    EXPECT_EQ(in_place.error().message(), plain.error().message()) << xml;
  }
}

}  // namespace

}  // namespace part_in_place_test
