// The decorative flag of a retained p:cNvPr: set, cleared and refused, with
// only the bytes that must change changed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dml/decorative.h"
#include "xml/retained.h"

namespace decorative_test {

using namespace kavlo;
using namespace kavlo::xml;

namespace {

// Written out here rather than taken from the library, so a wrong constant there shows.
const std::string kDml = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kDec = "http://schemas.microsoft.com/office/drawing/2017/decorative";
const std::string kPml = "http://schemas.openxmlformats.org/presentationml/2006/main";
// The extension is recognised by this exact text, upper-case letters included; the lower-case rows
// below count as another extension.
const std::string kGuid = "{C183D7F6-B498-43B3-948B-1728B52AA6E4}";

// The three constants build on one another and are set up at run time in the order they stand in
// this file. kNewDec has to come before kNewExt, and kNewExt before kNewList, or a later one would
// copy a string that is not built yet.
const std::string kNewDec =
    "<adec:decorative xmlns:adec=\"http://schemas.microsoft.com/office/drawing/2017/decorative\" val=\"1\"/>";
// The new extension declares prefix a itself, even inside a list where a is already bound. The
// inserted text therefore means the same whatever a stands for around it.
const std::string kNewExt =
    "<a:ext xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "uri=\"{C183D7F6-B498-43B3-948B-1728B52AA6E4}\">" +
    kNewDec + "</a:ext>";
// This whole block is expected only where the p:cNvPr has no DrawingML extension list. With a list
// present, just the missing inner part is added.
const std::string kNewList =
    "<a:extLst xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">" + kNewExt + "</a:extLst>";

// The scope of a p:cNvPr inside a slide: p and a bound on the root.
NamespaceFrame slide_frame() { return build_namespace_map({{"p", kPml}, {"a", kDml}}); }

// A decorative extension holding `inner`.
std::string dec_ext(const std::string& inner) { return "<a:ext uri=\"" + kGuid + "\">" + inner + "</a:ext>"; }
// Wraps children in a fixed start tag, so that input and expected text of a row differ only in the
// children. Prefix r, used by some of them, is not bound in slide_frame, and the edits still
// accept it.
std::string cnvpr(const std::string& children) {
  return "<p:cNvPr id=\"4\" name=\"Pic 3\">" + children + "</p:cNvPr>";
}

// Runs an edit on a copy of `text`: the new text, or "error: " and the
// display of the failure (checking that the text was left alone).
template <class Edit>
std::string outcome(std::string text, Edit edit) {
  // The parameter is already a copy; this second one is needed to notice an edit that changes the
  // text and then fails.
  const std::string before = text;
  XmlResult<void> r = edit(text);
  if (!r) {
    EXPECT_EQ(text, before) << "text changed although the edit failed";
    return "error: " + r.error().message();
  }
  return text;
}

// The frame carries the namespace bindings of the surroundings, which the fragment itself does not
// declare. Without it the prefix a in the samples could not be resolved to DrawingML.
std::string decorative(const std::string& text, bool flag, const NamespaceFrame& frame = slide_frame()) {
  return outcome(text, [&](std::string& t) { return dml::set_decorative_flag(t, flag, frame); });
}

// Splits an element and every child element in it, checking that each join
// gives its text back byte for byte.
void expect_join_restores(const std::string& text) {
  auto split = split_element_text(text);
  ASSERT_TRUE(split) << text;
  EXPECT_EQ(join_element_text(*split), text);
  // Only elements with a separate end tag are split further. Text, comments, processing
  // instructions and self-closing elements have no children to split, and leaving them out also
  // ends the recursion.
  for (const auto& piece : split->children)
    if (piece.starts_with('<') && !piece.starts_with("<!") && !piece.starts_with("<?") &&
        !piece.ends_with("/>"))
      expect_join_restores(piece);
}

// ---------------------------------------------------------------------------
// Decorative flag

struct DecorativeCase {
  const char* name;
  std::string input;
  bool flag;
  std::string expected;  // the new text, or "error: " and the display
  bool bare_frame = false;  // the p:cNvPr stands where nothing is bound
};

TEST(RetainedDecorative, SetAndClear) {
  // An extension with another URI. It has to come through setting and clearing byte for byte, and
  // a new extension goes after it.
  const std::string other_ext =
      "<a:ext uri=\"{FF2B5EF4-FFF2-40B4-BE49-F238E27FC236}\"><a16:creationId "
      "xmlns:a16=\"http://schemas.microsoft.com/office/drawing/2014/main\" id=\"{1}\"/></a:ext>";
  // Prefix a16 is bound to the decorative namespace here, so the flag has to be found by its
  // namespace and not by the prefix adec.
  const std::string a16_flag = "<a16:decorative xmlns:a16=\"" + kDec + "\" val=\"0\"/>";
  // Holds a valid flag with val="1" under the lower-case URI. Setting still adds a second
  // extension, and clearing leaves this flag at 1.
  const std::string lower_ext = "<a:ext uri=\"{c183d7f6-b498-43b3-948b-1728b52aa6e4}\">" + kNewDec + "</a:ext>";
  // The second extension is empty but has the same URI, which is enough to count as a duplicate.
  // The edit refuses and does not pick one of the two, whether it sets or clears.
  const std::string two_exts = cnvpr("<a:extLst>" + dec_ext(kNewDec) + dec_ext("") + "</a:extLst>");
  // The element rebinds a to another namespace, which overrides the outer frame. Its a:extLst is
  // then no DrawingML list: setting appends a separate list with its own binding, and clearing
  // finds nothing to change.
  const std::string foreign_a =
      "<p:cNvPr xmlns:a=\"urn:other\" id=\"5\" name=\"w\"><a:extLst>" + dec_ext(kNewDec) + "</a:extLst></p:cNvPr>";
  // One list uses the prefix and the other a default namespace, yet both resolve to the same
  // DrawingML name, so they are duplicates.
  const std::string two_lists = cnvpr("<a:extLst/><extLst xmlns=\"" + kDml + "\"/>");
  // Two prefixes bound to the same namespace give two flags in one extension. The edit refuses
  // these too, even though the second has no val.
  const std::string two_flags =
      cnvpr("<a:extLst>" + dec_ext(a16_flag + "<d:decorative xmlns:d=\"" + kDec + "\"/>") + "</a:extLst>");

  // Clearing writes val="0" into an existing flag and adds val where it is missing, but it does
  // not remove the element or build a list, extension or flag that is not there. A changed val is
  // written in double quotes, so val='1' becomes val="0". Offsets count from the start of the
  // text: <p:cNvPr> takes bytes 0 to 8 and <a:extLst> bytes 9 to 18, so the wrong end tag is at
  // byte 19.
  const std::vector<DecorativeCase> cases = {
      {"set on self-closing p:cNvPr", "<p:cNvPr id=\"2\" name=\"Pic 1\"/>", true,
       "<p:cNvPr id=\"2\" name=\"Pic 1\">" + kNewList + "</p:cNvPr>"},
      {"set on self-closing keeps its blank", "<p:cNvPr id=\"2\" />", true,
       "<p:cNvPr id=\"2\" >" + kNewList + "</p:cNvPr>"},
      {"clear without list, self-closing", "<p:cNvPr id=\"2\" name=\"x\"/>", false, "<p:cNvPr id=\"2\" name=\"x\"/>"},
      {"clear without list, with children", cnvpr("<a:hlinkClick r:id=\"rId1\"/>"), false,
       cnvpr("<a:hlinkClick r:id=\"rId1\"/>")},
      {"set without list appends it last", cnvpr("<a:hlinkClick r:id=\"rId1\"/>"), true,
       cnvpr("<a:hlinkClick r:id=\"rId1\"/>" + kNewList)},
      {"other extension kept, decorative appended", cnvpr("<a:extLst>" + other_ext + "</a:extLst>"), true,
       cnvpr("<a:extLst>" + other_ext + kNewExt + "</a:extLst>")},
      {"clear with only another extension", cnvpr("<a:extLst>" + other_ext + "</a:extLst>"), false,
       cnvpr("<a:extLst>" + other_ext + "</a:extLst>")},
      {"self-closing list is opened", cnvpr("<a:extLst/>"), true, cnvpr("<a:extLst>" + kNewExt + "</a:extLst>")},
      {"a16 prefix recognised, val set in place", cnvpr("<a:extLst>" + dec_ext(a16_flag) + "</a:extLst>"), true,
       cnvpr("<a:extLst>" + dec_ext("<a16:decorative xmlns:a16=\"" + kDec + "\" val=\"1\"/>") + "</a:extLst>")},
      {"prefix declared on the list, cleared in place",
       cnvpr("<a:extLst xmlns:d=\"" + kDec + "\">" + dec_ext("<d:decorative val='1'></d:decorative>") +
             "</a:extLst>"),
       false,
       cnvpr("<a:extLst xmlns:d=\"" + kDec + "\">" + dec_ext("<d:decorative val=\"0\"></d:decorative>") +
             "</a:extLst>")},
      {"prefix declared on the extension",
       cnvpr("<a:extLst><a:ext xmlns:d=\"" + kDec + "\" uri=\"" + kGuid +
             "\"><d:decorative val=\"1\"/></a:ext></a:extLst>"),
       false,
       cnvpr("<a:extLst><a:ext xmlns:d=\"" + kDec + "\" uri=\"" + kGuid +
             "\"><d:decorative val=\"0\"/></a:ext></a:extLst>")},
      {"prefix declared on p:cNvPr",
       "<p:cNvPr xmlns:d=\"" + kDec + "\" id=\"1\"><a:extLst>" + dec_ext("<d:decorative val=\"1\"/>") +
           "</a:extLst></p:cNvPr>",
       false,
       "<p:cNvPr xmlns:d=\"" + kDec + "\" id=\"1\"><a:extLst>" + dec_ext("<d:decorative val=\"0\"/>") +
           "</a:extLst></p:cNvPr>"},
      {"missing val is added when clearing",
       cnvpr("<a:extLst>" + dec_ext("<x:decorative xmlns:x=\"" + kDec + "\"/>") + "</a:extLst>"), false,
       cnvpr("<a:extLst>" + dec_ext("<x:decorative xmlns:x=\"" + kDec + "\" val=\"0\"/>") + "</a:extLst>")},
      {"default namespaces throughout",
       cnvpr("<extLst xmlns=\"" + kDml + "\"><ext uri=\"" + kGuid + "\"><decorative xmlns=\"" + kDec +
             "\" val=\"0\"/></ext></extLst>"),
       true,
       cnvpr("<extLst xmlns=\"" + kDml + "\"><ext uri=\"" + kGuid + "\"><decorative xmlns=\"" + kDec +
             "\" val=\"1\"/></ext></extLst>")},
      {"decorative extension without flag gets one", cnvpr("<a:extLst><a:ext uri=\"" + kGuid + "\"/></a:extLst>"),
       true, cnvpr("<a:extLst><a:ext uri=\"" + kGuid + "\">" + kNewDec + "</a:ext></a:extLst>")},
      {"decorative extension without flag, cleared",
       cnvpr("<a:extLst><a:ext uri=\"" + kGuid + "\"/></a:extLst>"), false,
       cnvpr("<a:extLst><a:ext uri=\"" + kGuid + "\"/></a:extLst>")},
      {"decorative element in another namespace ignored",
       cnvpr("<a:extLst>" + dec_ext("<a:decorative val=\"0\"/>") + "</a:extLst>"), true,
       cnvpr("<a:extLst>" + dec_ext("<a:decorative val=\"0\"/>" + kNewDec) + "</a:extLst>")},
      {"a bound elsewhere on p:cNvPr: new list declares its own a", foreign_a, true,
       "<p:cNvPr xmlns:a=\"urn:other\" id=\"5\" name=\"w\"><a:extLst>" + dec_ext(kNewDec) + "</a:extLst>" +
           kNewList + "</p:cNvPr>"},
      {"a bound elsewhere on p:cNvPr, cleared", foreign_a, false, foreign_a},
      {"a unbound where p:cNvPr stands", cnvpr("<a:extLst>" + dec_ext(kNewDec) + "</a:extLst>"), false,
       cnvpr("<a:extLst>" + dec_ext(kNewDec) + "</a:extLst>"), true},
      {"lower-case GUID is another extension, set", cnvpr("<a:extLst>" + lower_ext + "</a:extLst>"), true,
       cnvpr("<a:extLst>" + lower_ext + kNewExt + "</a:extLst>")},
      {"lower-case GUID is another extension, clear", cnvpr("<a:extLst>" + lower_ext + "</a:extLst>"), false,
       cnvpr("<a:extLst>" + lower_ext + "</a:extLst>")},
      {"two decorative extensions, set", two_exts, true, "error: invalid value: duplicate decorative extension URI"},
      {"two decorative extensions, clear", two_exts, false,
       "error: invalid value: duplicate decorative extension URI"},
      {"two DrawingML lists, set", two_lists, true,
       "error: invalid value: duplicate DrawingML accessibility extension list"},
      {"two DrawingML lists, clear", two_lists, false,
       "error: invalid value: duplicate DrawingML accessibility extension list"},
      {"two decorative elements, set", two_flags, true, "error: invalid value: duplicate qualified decorative flag"},
      {"two decorative elements, clear", two_flags, false,
       "error: invalid value: duplicate qualified decorative flag"},
      {"text before the element", " <p:cNvPr id=\"1\"/>", true,
       "error: missing required element: accessibility element"},
      {"cut before the end tag", "<p:cNvPr id=\"1\"><a:extLst>", true,
       "error: missing required element: accessibility end tag"},
      {"reader error inside", "<p:cNvPr><a:extLst></a:ext></p:cNvPr>", true,
       "error: XML error: ill-formed document: end tag does not match its start tag: expected </a:extLst>, "
       "found </a:ext> at byte 19"},
      {"malformed attribute on p:cNvPr", "<p:cNvPr id=2/>", true,
       "error: XML attribute error: error while parsing attribute: value of attribute id is not quoted at byte 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With the empty frame a is unbound, so the a:extLst is not taken for a DrawingML list and
    // clearing leaves the text as it is.
    EXPECT_EQ(decorative(c.input, c.flag, c.bare_frame ? NamespaceFrame() : slide_frame()), c.expected);
  }
}

// For p:cNvPr texts with comments, odd spacing and other children: split
// and join restore them, setting inserts exactly the missing part of the
// path (or nothing), clearing afterwards changes one byte from 1 to 0, and
// setting again restores the set text.
TEST(RetainedDecorative, EditsOnlyTheBytesItMust) {
  struct Fixture {
    std::string text;
    std::string inserted;  // what setting adds; empty when the flag is already set
  };
  // The first three samples lack a different amount of the path: the whole list, the extension, or
  // just the flag. The last one has it all. None of the elements that receive text is
  // self-closing, because opening such a tag would change bytes besides the inserted ones.
  const std::vector<Fixture> fixtures = {
      {"<p:cNvPr\n  id=\"10\"\tname='Shape 9' descr=\"d\" >\n  <!-- keep -->\n  <a:hlinkClick r:id=\"rId4\"  />\n"
       "</p:cNvPr>",
       kNewList},
      {"<p:cNvPr id=\"11\" name=\"B\"><a:extLst> <!--x--> <a:ext uri=\"{FF2B5EF4-FFF2-40B4-BE49-F238E27FC236}\">"
       "<a16:creationId xmlns:a16=\"http://schemas.microsoft.com/office/drawing/2014/main\" id=\"{A}\"/></a:ext>\n"
       "</a:extLst><?pi data?></p:cNvPr>",
       kNewExt},
      {"<p:cNvPr id=\"12\" name=\"C\" ><a:extLst><a:ext  uri = \"" + kGuid +
           "\" >\n<!-- empty --><a:x/></a:ext>\t</a:extLst> </p:cNvPr>",
       kNewDec},
      {"<p:cNvPr id=\"13\" name=\"D\"><!--a--><a:extLst><a:ext uri=\"" + kGuid + "\"><!--b--><adec:decorative " +
           "xmlns:adec=\"" + kDec + "\" val=\"1\"><!--c--></adec:decorative></a:ext></a:extLst></p:cNvPr>",
       ""},
  };
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.text);
    // Checked before the edits, so that a loss in splitting or joining is not mistaken for a fault
    // of the flag edit.
    expect_join_restores(f.text);

    const std::string set = decorative(f.text, true);
    if (f.inserted.empty()) {
      // A flag that is already 1 must leave the text untouched, including the comment inside the
      // flag element.
      EXPECT_EQ(set, f.text);
    } else {
      const std::size_t at = set.find(f.inserted);
      ASSERT_NE(at, std::string::npos) << set;
      // Cutting the inserted part out again must give the original, which proves that spacing,
      // quotes and comments around it were not rewritten.
      EXPECT_EQ(std::string(set).erase(at, f.inserted.size()), f.text);
      // An end tag must follow directly, so the new part stands after trailing white space and not
      // before it.
      EXPECT_TRUE(set.compare(at + f.inserted.size(), 2, "</") == 0) << "inserted text is not the last child";
    }

    const std::string cleared = decorative(set, false);
    // Equal length is required first, because the loop below compares both texts index by index up
    // to the size of set.
    ASSERT_EQ(cleared.size(), set.size());
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < set.size(); ++i)
      if (set[i] != cleared[i]) differ.push_back(i);
    // The test stops unless there is exactly one difference, since the next lines read differ[0].
    // That one byte is the digit in val.
    ASSERT_EQ(differ.size(), 1u) << cleared;
    EXPECT_EQ(set[differ[0]], '1');
    EXPECT_EQ(cleared[differ[0]], '0');

    // Clearing a cleared text changes nothing.
    EXPECT_EQ(decorative(cleared, false), cleared);
    // Setting again reuses the flag that is there and turns 0 back into 1. A second flag or
    // extension would make the text longer than set.
    EXPECT_EQ(decorative(cleared, true), set);
  }
}

}  // namespace

}  // namespace decorative_test
