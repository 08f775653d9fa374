// The list styles of the presentation part (p:defaultTextStyle), of masters
// (the three p:txStyles styles) and of notes masters (p:notesStyle): read
// into the DrawingML list style model and written back by its writer.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "pml/parts/notes_part.h"
#include "pml/parts/presentation_part.h"
#include "pml/parts/slide_part.h"

namespace list_styles_test {

using namespace kavlo::pml;
using kavlo::dml::text::TextAlignment;

namespace {

// Starts with a space, so that it can follow an element name directly.
const std::string kRoot =
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
// Common slide data and, below, a colour map for the two kinds of master. The notes master reader
// refuses a part that lacks either; the presentation part goes without them.
const std::string kTree =
    "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr/></p:spTree></p:cSld>";
const std::string kMap =
    "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
    "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
    "folHlink=\"folHlink\"/>";

// One owner of a list style: the part around `style` (named `name`), its
// reader and writer, and the style in the model read.
struct Owner {
  const char* label;
  std::string name;
  // Wraps the given style element in a whole part of this kind, root and namespace declarations
  // included.
  std::function<std::string(const std::string&)> part;
  // Takes the text of a part, puts the text written from its model in the second argument and
  // returns the style, or the message of the step that failed. A null pointer in a successful
  // result means that the part was read but holds no such style.
  std::function<std::expected<const ListStyle*, std::string>(const std::string&, std::string&)> read_and_write;
};

// Stores the model before writing it and returns a pointer into the stored one, since read itself
// ends with the call. The store is a deque because push_back there leaves references to earlier
// elements valid, where a growing vector could move them. When reading or writing fails, out keeps
// what it held.
template <class Model>
std::expected<const ListStyle*, std::string> keep(XmlResult<Model> read, std::deque<Model>& store,
                                                  XmlResult<std::string> (*write)(const Model&), std::string& out,
                                                  std::function<const ListStyle*(const Model&)> style) {
  if (!read) return std::unexpected(read.error().message());
  store.push_back(std::move(*read));
  auto written = write(store.back());
  if (!written) return std::unexpected(written.error().message());
  out = *written;
  return style(store.back());
}

std::deque<PresentationPart> g_presentations;  // models kept alive for the pointers handed out
std::deque<SlidePart> g_masters;
std::deque<NotesPart> g_notes;

// Lets one test body run over all three parts. The model type is named at each call of keep
// because it cannot be deduced from a lambda passed for a std::function parameter.
std::vector<Owner> owners() {
  return {
      {"presentation", "p:defaultTextStyle",
       [](const std::string& s) {
         return "<p:presentation" + kRoot + "><p:notesSz cx=\"1\" cy=\"1\"/>" + s + "</p:presentation>";
       },
       [](const std::string& xml, std::string& out) {
         return keep<PresentationPart>(read_presentation_part(xml), g_presentations, &write_presentation_part, out,
                                       [](const PresentationPart& p) {
                                         // Gives a plain pointer into the stored model, or null
                                         // where the part has no default text style.
                                         return p.default_text_style ? &*p.default_text_style : nullptr;
                                       });
       }},
      {"master", "p:titleStyle",
       [](const std::string& s) {
         // The title style has to sit inside p:txStyles, ahead of the body and other styles, which
         // stay empty here.
         return "<p:sldMaster" + kRoot + ">" + kTree + kMap + "<p:txStyles>" + s +
                "<p:bodyStyle/><p:otherStyle/></p:txStyles></p:sldMaster>";
       },
       [](const std::string& xml, std::string& out) {
         return keep<SlidePart>(read_slide_master_part(xml), g_masters, &write_slide_master_part, out,
                                [](const SlidePart& p) { return p.text_styles ? &p.text_styles->title_style : nullptr; });
       }},
      {"notes master", "p:notesStyle",
       [](const std::string& s) { return "<p:notesMaster" + kRoot + ">" + kTree + kMap + s + "</p:notesMaster>"; },
       [](const std::string& xml, std::string& out) {
         return keep<NotesPart>(read_notes_master_part(xml), g_notes, &write_notes_master_part, out,
                                [](const NotesPart& p) { return p.notes_style ? &*p.notes_style : nullptr; });
       }},
  };
}

// Writes a start and an end tag even when levels is empty. The attrs text goes directly after the
// name, so it needs its own leading space.
std::string style(const std::string& name, const std::string& levels, const std::string& attrs = "") {
  return "<" + name + attrs + ">" + levels + "</" + name + ">";
}

TEST(ListStyles, ReadIntoTheModelAndWriteBackAsWritten) {
  // The second body has two spaces before algn, single quotes, a comment and an empty extension
  // list. All of it must come back byte for byte, which rebuilding the element from the model's
  // fields alone would not achieve.
  const std::vector<std::string> levels = {
      "<a:lvl1pPr marL=\"0\" algn=\"ctr\"><a:defRPr sz=\"1800\"/></a:lvl1pPr>",
      "<a:defPPr><a:defRPr lang=\"en-US\"/></a:defPPr><a:lvl1pPr  algn='ctr' rtl=\"0\"/><!--kept--><a:extLst/>",
  };
  for (const Owner& owner : owners())
    for (const auto& body : levels) {
      const std::string text = style(owner.name, body);
      std::string written;
      auto model = owner.read_and_write(owner.part(text), written);
      // The result is an expected that holds a pointer: this check rules out a failed read or
      // write, the next one a part that was read without its style.
      ASSERT_TRUE(model) << owner.label << ": " << model.error();
      ASSERT_NE(*model, nullptr) << owner.label;
      // The level arrays are indexed by level number, so lvl1pPr is found at 1 and lvl2pPr at 2.
      ASSERT_TRUE((*model)->levels[1].has_value()) << owner.label;
      EXPECT_EQ((*model)->levels[1]->alignment, TextAlignment::Ctr) << owner.label;
      // Only the style is searched for, since the root around it need not be written as it was
      // read.
      EXPECT_NE(written.find(text), std::string::npos) << owner.label << "\n" << written;
    }
}

// A fault inside the style fails the whole part. The message does not name the owner, so one
// expected text serves all three.
TEST(ListStyles, RefusedStylesFailThePartWithTheTextError) {
  struct Case {
    const char* name;
    std::string levels;
    std::string expected;
  };
  // Font sizes are hundredths of a point with a minimum of 100, so 99 lies just below the range,
  // while the 1800 used in other tests is 18 points.
  const std::vector<Case> cases = {
      {"duplicate level", "<a:lvl1pPr/><a:lvl1pPr/>", "invalid value: DrawingML text contains duplicate lvl1pPr"},
      {"bad size", "<a:lvl1pPr><a:defRPr sz=\"99\"/></a:lvl1pPr>", "invalid value: DrawingML defRPr has invalid @sz: 99"},
  };
  for (const Owner& owner : owners())
    for (const auto& c : cases) {
      std::string written;
      auto model = owner.read_and_write(owner.part(style(owner.name, c.levels)), written);
      ASSERT_FALSE(model) << owner.label << " " << c.name;
      EXPECT_EQ(model.error(), c.expected) << owner.label << " " << c.name;
    }
}

TEST(ListStyles, EditedLevelsAreWrittenAfresh) {
  for (const Owner& owner : owners()) {
    std::string written;
    auto model = owner.read_and_write(owner.part(style(owner.name, "<a:lvl2pPr marL=\"1\"/>")), written);
    ASSERT_TRUE(model) << owner.label;
    // The pointer leads to a const model, so the edit is made on a copy. The text read has no
    // algn, so finding it in the output shows that the edit was written and not the text as read.
    ListStyle edited = **model;
    edited.levels[2]->alignment = TextAlignment::R;
    std::string out;
    ASSERT_TRUE(write_list_style_element(out, edited, owner.name)) << owner.label;
    EXPECT_EQ(out, style(owner.name, "<a:lvl2pPr marL=\"1\" algn=\"r\"/>")) << owner.label;
  }
}

// The styles of a master and of a notes master read over the part's buffer
// view their level sources in it, and give the model of a reading of the
// same text elsewhere.
TEST(ListStyles, StylesReadInPlaceViewThePartBuffer) {
  // The level has nested run properties and a font, so its source view must span everything from
  // the start tag to the end tag.
  const std::string levels = "<a:lvl1pPr marL=\"0\" algn=\"ctr\"><a:defRPr sz=\"1800\" kern=\"1200\">"
                             "<a:latin typeface=\"+mj-lt\"/></a:defRPr></a:lvl1pPr>";
  struct Case {
    const char* label;
    std::string xml;
    // Reads the bytes, moves the model into the matching deque and returns the style there, or
    // null when the read failed or found no style.
    std::function<const ListStyle*(const kavlo::base::SharedBytes&, std::deque<SlidePart>&, std::deque<NotesPart>&)>
        read;
  };
  const std::vector<Case> cases = {
      {"master",
       "<p:sldMaster" + kRoot + ">" + kTree + kMap + "<p:txStyles>" + style("p:titleStyle", levels) +
           "<p:bodyStyle/><p:otherStyle/></p:txStyles></p:sldMaster>",
       [](const kavlo::base::SharedBytes& bytes, std::deque<SlidePart>& masters, std::deque<NotesPart>&) -> const ListStyle* {
         auto part = read_slide_family_payload(bytes, SlidePartKind::Master);
         // An EXPECT followed by a null return is used because the ASSERT macros work only in
         // functions that return void.
         EXPECT_TRUE(part) << (part ? "" : part.error().message());
         if (!part || !part->text_styles) return nullptr;
         masters.push_back(std::move(*part));
         // The address is taken after the move, from the element in the deque, because part itself
         // ends with the lambda.
         return &masters.back().text_styles->title_style;
       }},
      {"notes master", "<p:notesMaster" + kRoot + ">" + kTree + kMap + style("p:notesStyle", levels) + "</p:notesMaster>",
       [](const kavlo::base::SharedBytes& bytes, std::deque<SlidePart>&, std::deque<NotesPart>& notes) -> const ListStyle* {
         auto part = read_notes_family_payload(bytes, NotesPartKind::NotesMaster);
         EXPECT_TRUE(part) << (part ? "" : part.error().message());
         if (!part || !part->notes_style) return nullptr;
         notes.push_back(std::move(*part));
         return &*notes.back().notes_style;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Fresh for each case and alive across both reads, so both pointers stay valid up to the
    // comparison.
    std::deque<SlidePart> masters;
    std::deque<NotesPart> notes;
    // Two separate copies of one text, so that equal content lies at different addresses.
    const kavlo::base::SharedBytes in_place{std::string(c.xml)};
    const kavlo::base::SharedBytes elsewhere{std::string(c.xml)};
    const ListStyle* viewed = c.read(in_place, masters, notes);
    const ListStyle* other = c.read(elsewhere, masters, notes);
    ASSERT_TRUE(viewed && other);
    ASSERT_TRUE(viewed->levels[1].has_value());
    const std::string_view source = viewed->levels[1]->source.view();
    const std::string_view whole = in_place.view();
    // Equal text alone would not prove a view, so the addresses are checked: the source must begin
    // and end within the part's own buffer.
    EXPECT_TRUE(source.data() >= whole.data() && source.data() + source.size() <= whole.data() + whole.size());
    EXPECT_EQ(source, levels);
    EXPECT_TRUE(*viewed == *other);
  }
}

}  // namespace

}  // namespace list_styles_test
