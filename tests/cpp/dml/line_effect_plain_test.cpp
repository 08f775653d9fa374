/*
 * Checks that line properties and effect lists read to the same result however their end tag is
 * written. Each input is placed inside an enclosing element, read from an already running XML
 * reader, written back and reduced to an outcome of text plus model. The same is done for a twin
 * whose last end tag has a space in it, and the two outcomes must be equal, error text included.
 * Rows with an expected text also pin what is written. Further tests cover table cell borders and
 * the reader's own limits.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dml/effect.h"
#include "dml/line.h"
#include "xml/reader.h"

namespace kavlo::dml {
namespace line_effect_plain_test {
namespace {

const std::string kDml = "http://schemas.openxmlformats.org/drawingml/2006/main";

// What reading one element inside an enclosing one gives: the model written
// back (or the error text, offsets included), and whether the reader was
// left just after the element, with the enclosing element still open.
template <class Model>
struct Outcome {
  std::string text;
  std::optional<Model> model;
  // Compares the text and the model, so two readings agree only if both succeed with equal models
  // or both fail with the same message.
  bool operator==(const Outcome&) const = default;
};

template <class Model, class Read, class Write, class Format>
Outcome<Model> read_inside(const std::string& element, xml::ReaderOptions options, Read read, Write write,
                           Format format) {
  // The a:after element is a sentinel: a read that stops too early or goes too far does not find
  // it next. The enclosing start tag stands before the element, so byte offsets in error texts
  // include its length.
  const std::string doc = "<p:spPr xmlns:a=\"" + kDml + "\">" + element + "<a:after/></p:spPr>";
  xml::Reader reader(doc, options);
  auto root = reader.next();
  auto first = reader.next();
  if (!root || !first || !first->is_element()) return {"no element", std::nullopt};
  // By now the reader has delivered the element's start, and the read function gets that event. It
  // is expected to consume everything up to and including the matching end tag.
  auto model = read(reader, *first);
  if (!model) return {"error: " + format(model.error()), std::nullopt};
  Outcome<Model> out{{}, std::move(*model)};
  // The writer appends to the text directly. If it fails, the partial output is replaced by the
  // message.
  if (auto ok = write(out.text, *out.model); !ok) out.text = "write error: " + format(ok.error());
  // Exactly three events must be left: the self-closed sentinel as a single event, the end of the
  // enclosing element, and the end of input. Anything else is noted in the text, which makes the
  // comparison fail.
  auto after = reader.next();
  auto end = reader.next();
  auto eof = reader.next();
  if (!after || after->name != "a:after" || !end || end->kind != xml::EventKind::EndTag || !eof ||
      eof->kind != xml::EventKind::Eof)
    out.text += " (reader not just after the element)";
  return out;
}

// The line reader is also given the binding of the a prefix, which the enclosing element declares
// and the line itself does not.
Outcome<LineProperties> line_outcome(const std::string& text, xml::ReaderOptions options = {}) {
  return read_inside<LineProperties>(
      text, options,
      [](xml::Reader& r, const xml::Event& e) { return read_line_element(r, e, {{"a", kDml}}); },
      [](std::string& out, const LineProperties& l) { return write_line_properties(out, l); }, format_line_error);
}

Outcome<EffectList> effect_outcome(const std::string& text, xml::ReaderOptions options = {}) {
  return read_inside<EffectList>(
      text, options, [](xml::Reader& r, const xml::Event& e) { return read_effect_list_element(r, e); },
      [](std::string& out, const EffectList& l) { return write_effect_list(out, l); }, format_effect_error);
}

// `text` with its last end tag, "</name>", written "</name >": the same
// element, which must read alike. Nothing before that end tag moves, so
// error offsets stay the same.
std::string general_twin(std::string text, std::string_view name) {
  const std::string end = "</" + std::string(name) + ">";
  // Searches from the end, so a nested element of the same name is left alone. Text without that
  // end tag comes back unchanged, and comparing it with its twin would then prove nothing.
  const auto at = text.rfind(end);
  if (at != std::string::npos) text.replace(at, end.size(), "</" + std::string(name) + " >");
  return text;
}

const std::string kThemeLine =
    R"(<a:ln w="9525" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"><a:shade val="95000"/><a:satMod val="105000"/></a:schemeClr></a:solidFill><a:prstDash val="solid"/></a:ln>)";

// Line properties read to the same model or refusal (with its offsets)
// whichever way their end tag is written, plainly written ones and unusual
// ones alike.
TEST(PlainLineChildren, ReadAsTheGeneralReading) {
  struct Row {
    std::string input, expected;  // expected empty: only the agreement is checked
  };
  // The rows with an expected text show what writing normalises: indentation between children is
  // dropped, hex colours become upper case, and an empty pair of tags becomes one self-closed tag.
  // An unknown attribute on the line itself is kept. In the other rows both spellings may be
  // accepted or refused, as long as they agree.
  const Row rows[] = {
      {kThemeLine, kThemeLine},
      {R"(<a:ln w="12700"><a:noFill/><a:prstDash val="dash"/><a:miter lim="800000"/><a:headEnd type="triangle" w="sm"/><a:tailEnd len="lg"/></a:ln>)",
       R"(<a:ln w="12700"><a:noFill/><a:prstDash val="dash"/><a:miter lim="800000"/><a:headEnd type="triangle" w="sm"/><a:tailEnd len="lg"/></a:ln>)"},
      {"<a:ln>\n  <a:solidFill>\n    <a:srgbClr val=\"ff0000\"/>\n  </a:solidFill>\n  <a:round/>\n</a:ln>",
       R"(<a:ln><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill><a:round/></a:ln>)"},
      {R"(<a:ln><a:bevel/><a:tailEnd/></a:ln>)", R"(<a:ln><a:bevel/><a:tailEnd/></a:ln>)"},
      {"<a:ln></a:ln>", "<a:ln/>"},
      // Unknown attributes, on the line and on its children.
      {R"(<a:ln w="1" zz="2"><a:prstDash val="dot"/></a:ln>)", R"(<a:ln w="1" zz="2"><a:prstDash val="dot"/></a:ln>)"},
      {R"(<a:ln><a:solidFill k="1"><a:srgbClr val="FF0000"/></a:solidFill></a:ln>)", ""},
      {R"(<a:ln><a:prstDash val="dot" k="1"/></a:ln>)", ""},
      {R"(<a:ln><a:headEnd type="none" k="1"/></a:ln>)", ""},
      {R"(<a:ln><a:miter lim="1" k="1"/></a:ln>)", ""},
      {R"(<a:ln><a:round k="1"/></a:ln>)", ""},
      {R"(<a:ln><a:noFill k="1"/></a:ln>)", ""},
      // Unusual children: out of order, repeated, untyped, with content.
      {R"(<a:ln><a:prstDash val="dot"/><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln>)", ""},
      {R"(<a:ln><a:round/><a:bevel/></a:ln>)", ""},
      {R"(<a:ln><a:noFill/><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln>)", ""},
      {R"(<a:ln><a:custDash><a:ds d="1" sp="2"/></a:custDash></a:ln>)", ""},
      {R"(<a:ln><a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="FF0000"/></a:gs></a:gsLst></a:gradFill></a:ln>)", ""},
      {R"(<a:ln><a:round/><a:extLst><a:ext uri="x"/></a:extLst></a:ln>)", ""},
      {R"(<a:ln><a:solidFill><a:srgbClr val="FF0000"/><a:extLst/></a:solidFill></a:ln>)", ""},
      {R"(<a:ln><a:solidFill><a:sysClr val="window" lastClr="FFFFFF"/></a:solidFill></a:ln>)", ""},
      {R"(<a:ln><a:solidFill></a:solidFill></a:ln>)", ""},
      {R"(<a:ln><a:round></a:round></a:ln>)", ""},
      {R"(<a:ln><a:noFill /><a:round /></a:ln>)", ""},
      // Comments, text and other markup.
      {R"(<a:ln><!-- c --><a:round/></a:ln>)", ""},
      {R"(<a:ln><a:solidFill><!-- c --><a:srgbClr val="FF0000"/></a:solidFill></a:ln>)", ""},
      {R"(<a:ln>x<a:round/></a:ln>)", ""},
      {R"(<a:ln><?pi x?><a:round/></a:ln>)", ""},
      // Other prefixes, bound to DrawingML or not.
      {R"(<a:ln xmlns:q=")" + kDml + R"("><q:solidFill><q:srgbClr val="FF0000"/></q:solidFill><q:round/></a:ln>)", ""},
      {R"(<a:ln><b:round xmlns:b="urn:b"/></a:ln>)", ""},
      {R"(<a:ln><a:round xmlns:a="urn:b"/></a:ln>)", ""},
      // Beyond ASCII.
      {"<a:ln cmpd=\"\xC3\xA9\"><a:round/></a:ln>", ""},
      {"<a:ln><a:round\xC3\xA9/></a:ln>", ""},
      {"<a:ln><a:prstDash val=\"d\xC3\xA9\"/></a:ln>", ""},
      // Values the reader refuses.
      {R"(<a:ln><a:prstDash val="Dot"/></a:ln>)", ""},
      {R"(<a:ln><a:miter lim="0"/></a:ln>)", ""},
      {R"(<a:ln><a:tailEnd len="large"/></a:ln>)", ""},
      {R"(<a:ln><a:headEnd type="arrowhead"/></a:ln>)", ""},
      {R"(<a:ln><a:solidFill><a:srgbClr val="GG0000"/></a:solidFill></a:ln>)", ""},
      {R"(<a:ln><a:solidFill><a:srgbClr val="FF0000"><a:tint val="x"/></a:srgbClr></a:solidFill></a:ln>)", ""},
      {R"(<a:ln w="20116801"><a:round/></a:ln>)", ""},
      // Malformed markup.
      {R"(<a:ln><a:solidFill><a:srgbClr val="FF0000"></a:solidFill></a:ln>)", ""},
      {R"(<a:ln><a:round/><a:bevel</a:ln>)", ""},
      {R"(<a:ln><a:round"x"/></a:ln>)", ""},
      {R"(<a:ln><a:round a="1" a="2"/></a:ln>)", ""},
      {R"(<a:ln><a:prstDash val="dot/></a:ln>)", ""},
      {R"(<a:ln><a:solidFill><a:srgbClr val="FF0000"/></a:solidFil></a:ln>)", ""},
  };
  for (const auto& row : rows) {
    const auto got = line_outcome(row.input);
    // Malformed rows go through the same comparison. The twin differs only from the last end tag
    // onwards, so an error before that point must name the same offset in both.
    EXPECT_EQ(got, line_outcome(general_twin(row.input, "a:ln"))) << row.input << "\n" << got.text;
    if (!row.expected.empty()) {
      EXPECT_EQ(got.text, row.expected) << row.input;
    }
  }
  // The comparison above would also hold if both readings gave the same wrong message, so one
  // refusal is pinned word for word.
  EXPECT_EQ(line_outcome(R"(<a:ln><a:prstDash val="Dot"/></a:ln>)").text,
            "error: DrawingML prstDash has invalid @val: Dot");
}

// A table cell's borders (a:lnL and its kin) share a:ln's content model and
// read under their own names: each row of the table above, renamed, reads
// to the model a:ln reads to, and is refused where a:ln is refused.
TEST(PlainLineChildren, BorderNamesReadAsLn) {
  const std::string inputs[] = {
      kThemeLine,
      R"(<a:ln w="12700"><a:noFill/><a:prstDash val="dash"/><a:miter lim="800000"/><a:headEnd type="triangle" w="sm"/><a:tailEnd len="lg"/></a:ln>)",
      "<a:ln>\n  <a:solidFill>\n    <a:srgbClr val=\"ff0000\"/>\n  </a:solidFill>\n  <a:round/>\n</a:ln>",
      R"(<a:ln w="1" zz="2"><a:prstDash val="dot"/></a:ln>)",
      "<a:ln></a:ln>",
      "<a:ln w=\"9525\"/>",
      R"(<a:ln><a:prstDash val="dot"/><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln>)",
      R"(<a:ln><a:round/><a:extLst><a:ext uri="x"/></a:extLst></a:ln>)",
      R"(<a:ln><!-- c --><a:round/></a:ln>)",
      R"(<a:ln xmlns:q=")" + kDml + R"("><q:solidFill><q:srgbClr val="FF0000"/></q:solidFill><q:round/></a:ln>)",
      R"(<a:ln><a:custDash><a:ds d="1" sp="2"/></a:custDash></a:ln>)",
      R"(<a:ln><a:round/></a:ln >)",
      R"(<a:ln><a:prstDash val="Dot"/></a:ln>)",
      R"(<a:ln w="20116801"><a:round/></a:ln>)",
      R"(<a:ln><a:solidFill><a:srgbClr val="GG0000"/></a:solidFill></a:ln>)",
      R"(<a:ln><a:solidFill><a:srgbClr val="FF0000"/></a:solidFil></a:ln>)",
      R"(<a:ln><a:round/><a:bevel</a:ln>)",
  };
  for (const std::string name : {"a:lnL", "a:lnR", "a:lnT", "a:lnB", "a:lnTlToBr", "a:lnBlToTr"}) {
    for (const auto& input : inputs) {
      std::string renamed = input;
      // Skips the opening bracket and replaces the four characters a:ln with the border name. For
      // the end tag the offset of 2 skips the bracket and the slash. An input has at most one of
      // the two end tag spellings handled below, and the self-closed one has neither.
      renamed.replace(1, 4, name);
      if (const auto end = renamed.rfind("</a:ln>"); end != std::string::npos) renamed.replace(end + 2, 4, name);
      if (const auto end = renamed.rfind("</a:ln >"); end != std::string::npos) renamed.replace(end + 2, 4, name);
      const auto want = line_outcome(input);
      const auto got = read_inside<LineProperties>(
          renamed, {},
          [](xml::Reader& r, const xml::Event& e) -> LineResult<LineProperties> {
            // This reader fills a line owned by the caller instead of returning one, so the lambda
            // adapts it to the form that read_inside expects.
            LineProperties line;
            if (auto ok = read_line_content_into(r, e, {{"a", kDml}}, line); !ok) return std::unexpected(ok.error());
            return line;
          },
          [](std::string& out, const LineProperties& l) { return write_line_properties(out, l); }, format_line_error);
      // For refused input only the refusal itself is compared. The longer names shift byte offsets
      // and can appear in the message, so the texts may differ from those for a:ln.
      EXPECT_EQ(got.model.has_value(), want.model.has_value()) << renamed << "\n" << got.text;
      if (want.model) {
        // The text can be compared as well, because the writer is not told the border name and
        // writes a:ln for both.
        EXPECT_EQ(got, want) << renamed;
      }
    }
  }
}

// A fill or its colour never opens past the reader's depth limit, nor a
// token runs past its size limit: the reading reports it, whichever way the
// line is written.
TEST(PlainLineChildren, ReaderLimitsStayTheReaders) {
  xml::ReaderOptions options;
  // The enclosing element, the line and its fill use up the three levels. A self-closed colour
  // still fits because it opens no level, but a colour with a child inside would be the fourth.
  options.max_depth = 3;
  const std::string flat = R"(<a:ln><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln>)";
  EXPECT_EQ(line_outcome(flat, options), line_outcome(general_twin(flat, "a:ln"), options));
  EXPECT_EQ(line_outcome(flat, options).text, flat);
  const std::string deep = R"(<a:ln><a:solidFill><a:srgbClr val="FF0000"><a:tint val="1"/></a:srgbClr></a:solidFill></a:ln>)";
  const auto got = line_outcome(deep, options);
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(got.text.rfind("error: ", 0), 0u) << got.text;
  EXPECT_EQ(got, line_outcome(general_twin(deep, "a:ln"), options));
  // With the default limits the same text is accepted and written back unchanged, which shows that
  // the refusal above came from the depth alone.
  EXPECT_EQ(line_outcome(deep).text, deep);
  xml::ReaderOptions small;
  // The enclosing start tag fits, the run of white space does not.
  small.max_token_bytes = 80;
  small.max_text_bytes = 80;
  const std::string spaced = "<a:ln><a:round/>" + std::string(100, ' ') + "</a:ln>";
  EXPECT_EQ(line_outcome(spaced, small).text.rfind("error: ", 0), 0u) << line_outcome(spaced, small).text;
  EXPECT_EQ(line_outcome(spaced, small), line_outcome(general_twin(spaced, "a:ln"), small));
}

// Written in the writer's own form, so it must come back byte for byte.
const std::string kThemeEffects =
    R"(<a:effectLst><a:outerShdw blurRad="40000" dist="23000" dir="5400000" rotWithShape="0"><a:srgbClr val="000000"><a:alpha val="35000"/></a:srgbClr></a:outerShdw></a:effectLst>)";

// The same for an effect list around one outer shadow.
TEST(PlainEffectLists, ReadAsTheGeneralReading) {
  struct Row {
    std::string input, expected;
  };
  // As with lines, an expected text is given only where the written form is pinned, and white
  // space between the elements is dropped there. The other rows ask for agreement alone, whether
  // the list is accepted, as when extra children stand around the shadow, or refused, as when a
  // tag is not closed properly.
  const Row rows[] = {
      {kThemeEffects, kThemeEffects},
      {"<a:effectLst>\n <a:outerShdw algn=\"tl\" k=\"1\">\n  <a:prstClr val=\"black\"/>\n </a:outerShdw>\n</a:effectLst>",
       R"(<a:effectLst><a:outerShdw algn="tl" k="1"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)"},
      {"<a:effectLst></a:effectLst>", "<a:effectLst/>"},
      // Unknown attributes.
      {R"(<a:effectLst k="1"><a:outerShdw><a:prstClr val="black"/></a:outerShdw></a:effectLst>)", ""},
      {R"(<a:effectLst><a:outerShdw a:k="1"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)", ""},
      // Unusual children.
      {R"(<a:effectLst><a:glow/><a:outerShdw><a:prstClr val="black"/></a:outerShdw></a:effectLst>)", ""},
      {R"(<a:effectLst><a:outerShdw><a:prstClr val="black"/></a:outerShdw><a:softEdge/></a:effectLst>)", ""},
      {R"(<a:effectLst><a:outerShdw><a:prstClr val="black"/></a:outerShdw><a:outerShdw/></a:effectLst>)", ""},
      {R"(<a:effectLst><a:outerShdw><a:prstClr val="black"/><a:extLst/></a:outerShdw></a:effectLst>)", ""},
      {R"(<a:effectLst><a:outerShdw><a:scrgbClr r="0" g="0" b="0"/></a:outerShdw></a:effectLst>)", ""},
      {R"(<a:effectLst><a:outerShdw></a:outerShdw></a:effectLst>)", ""},
      {R"(<a:effectLst><a:outerShdw/></a:effectLst>)", ""},
      // Comments and text.
      {R"(<a:effectLst><!-- c --><a:outerShdw><a:prstClr val="black"/></a:outerShdw></a:effectLst>)", ""},
      {R"(<a:effectLst><a:outerShdw><a:prstClr val="black"/><!-- c --></a:outerShdw></a:effectLst>)", ""},
      {R"(<a:effectLst><a:outerShdw>x<a:prstClr val="black"/></a:outerShdw></a:effectLst>)", ""},
      // Other prefixes.
      {R"(<q:effectLst xmlns:q=")" + kDml + R"("><q:outerShdw><q:prstClr val="black"/></q:outerShdw></q:effectLst>)", ""},
      {R"(<a:effectLst><q:outerShdw xmlns:q="urn:q"><a:prstClr val="black"/></q:outerShdw></a:effectLst>)", ""},
      // Beyond ASCII.
      {"<a:effectLst><a:outerShdw k=\"\xC3\xA9\"><a:prstClr val=\"black\"/></a:outerShdw></a:effectLst>", ""},
      {"<a:effectLst><a:outerShdw><a:prstClr val=\"bl\xC3\xA9\"/></a:outerShdw></a:effectLst>", ""},
      // Values the reader refuses.
      {R"(<a:effectLst><a:outerShdw dir="21600000"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)", ""},
      {R"(<a:effectLst><a:outerShdw blurRad="x"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)", ""},
      {R"(<a:effectLst><a:outerShdw><a:srgbClr val="00000"/></a:outerShdw></a:effectLst>)", ""},
      // Malformed markup.
      {R"(<a:effectLst><a:outerShdw dist="1" dist="2"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)", ""},
      {R"(<a:effectLst><a:outerShdw><a:prstClr val="black"></a:outerShdw></a:effectLst>)", ""},
      {R"(<a:effectLst><a:outerShdw><a:prstClr val="black"/></a:outerShd></a:effectLst>)", ""},
      {R"(<a:effectLst><a:outerShdw dist="1><a:prstClr val="black"/></a:outerShdw></a:effectLst>)", ""},
  };
  for (const auto& row : rows) {
    const auto got = effect_outcome(row.input);
    // The twin has to be made with the name the row really uses. With the a prefix, the row
    // written with q would find no end tag to change and would be compared with itself.
    const std::string name = row.input.starts_with("<q:") ? "q:effectLst" : "a:effectLst";
    EXPECT_EQ(got, effect_outcome(general_twin(row.input, name))) << row.input << "\n" << got.text;
    if (!row.expected.empty()) {
      EXPECT_EQ(got.text, row.expected) << row.input;
    }
  }
  // Pins the upper end of the direction: 21600000 is a full turn, four quarters of 5400000, and is
  // already outside the accepted range.
  EXPECT_EQ(effect_outcome(
                R"(<a:effectLst><a:outerShdw dir="21600000"><a:prstClr val="black"/></a:outerShdw></a:effectLst>)")
                .text,
            "error: DrawingML outerShdw has invalid @dir: 21600000");
}

TEST(PlainEffectLists, DepthLimitStaysTheReaders) {
  xml::ReaderOptions options;
  // Counts as for lines: the enclosing element, the list and the shadow fill the three levels. The
  // self-closed colour is accepted, while the colour holding an alpha child needs a fourth level
  // and is refused in both spellings.
  options.max_depth = 3;
  const std::string flat = R"(<a:effectLst><a:outerShdw><a:prstClr val="black"/></a:outerShdw></a:effectLst>)";
  EXPECT_EQ(effect_outcome(flat, options).text, flat);
  const std::string deep =
      R"(<a:effectLst><a:outerShdw><a:prstClr val="black"><a:alpha val="1"/></a:prstClr></a:outerShdw></a:effectLst>)";
  const auto got = effect_outcome(deep, options);
  EXPECT_EQ(got.text.rfind("error: ", 0), 0u) << got.text;
  EXPECT_EQ(got, effect_outcome(general_twin(deep, "a:effectLst"), options));
  EXPECT_EQ(effect_outcome(deep).text, deep);
}

}  // namespace
}  // namespace line_effect_plain_test
}  // namespace kavlo::dml
