/*
 * Feeds small XML strings to read_timing and checks either the typed tree that comes back or the
 * exact refusal message. The string helpers nest inside one another: par builds a time node, list
 * puts nodes in a p:tnLst, and timing adds the root element that declares the p prefix. The result
 * goes through read, or through error_of where a test compares messages as plain strings. The
 * tests share only constants and these helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "pml/names.h"
#include "timing/readers.h"

namespace timing_reader_test {

using namespace kavlo::timing;

namespace {

// Starts with a space because it is pasted directly after a tag name. The root has to carry this
// declaration, since read passes an empty NamespaceFrame and no outer scope can supply the p
// prefix.
const std::string kNs = std::string(" xmlns:p=\"") + std::string(kavlo::pml::kPresentationMlNamespace) + "\"";

std::string timing(const std::string& inner) { return "<p:timing" + kNs + ">" + inner + "</p:timing>"; }
std::string list(const std::string& nodes) { return timing("<p:tnLst>" + nodes + "</p:tnLst>"); }
// Empty children give a self-closing p:cTn with no p:childTnLst at all, so par(3) is <p:par><p:cTn
// id="3"/></p:par>. The extra text lands right behind the closing quote of the id and must
// therefore begin with its own space, as in " fill=\"Hold\"".
std::string par(int id, const std::string& children = "", const std::string& extra = "") {
  if (children.empty()) return "<p:par><p:cTn id=\"" + std::to_string(id) + "\"" + extra + "/></p:par>";
  return "<p:par><p:cTn id=\"" + std::to_string(id) + "\"" + extra + "><p:childTnLst>" + children +
         "</p:childTnLst></p:cTn></p:par>";
}

// The text must bind its own prefixes, because the frame handed over here is empty.
TimingResult<SlideTiming> read(const std::string& text) { return read_timing(text, kavlo::xml::NamespaceFrame{}); }

// Turns success into the word ok, so a document that should have been refused shows up as a
// readable mismatch and error() is not called on a result that holds a value.
std::string error_of(const std::string& text) {
  auto r = read(text);
  return r ? std::string("ok") : r.error().message();
}

}  // namespace

// Nests a p:seq inside a root p:par and puts two leaf nodes, ids 3 and 4, inside the sequence.
// Their positions in the children vector prove that document order is kept.
TEST(TimingReader, ReadsTheTreeInDocumentOrder) {
  const std::string text = list(
      "<p:par><p:cTn id=\"1\" dur=\"indefinite\" nodeType=\"tmRoot\"><p:childTnLst><p:seq concurrent=\"1\" nextAc=\"seek\">"
      "<p:cTn id=\"2\" nodeType=\"mainSeq\"><p:childTnLst>" +
      par(3) + par(4, "", " fill=\"Hold\"") +
      "</p:childTnLst></p:cTn><p:prevCondLst><p:cond evt=\"onPrev\" delay=\"0\"><p:tn val=\"12\"/></p:cond></p:prevCondLst>"
      "</p:seq></p:childTnLst></p:cTn></p:par>");
  auto r = read(text);
  ASSERT_TRUE(r) << r.error().message();
  // ASSERT rather than EXPECT, because the next line indexes the vector and must not run when it
  // is empty.
  ASSERT_EQ(r->time_nodes.size(), 1u);
  const TimeNode& root = r->time_nodes[0];
  EXPECT_EQ(root.kind, TimeNodeKind::Par);
  ASSERT_EQ(root.common()->children.size(), 1u);
  const TimeNode& seq = root.common()->children[0];
  ASSERT_EQ(seq.kind, TimeNodeKind::Seq);
  // std::get throws when the variant holds another alternative, so the kind is asserted first to
  // give a clearer failure.
  const auto& s = std::get<SequenceTimeNode>(seq.payload);
  // The attribute text 1 becomes a typed true. Absence is a separate state from false, which the
  // equality test at the end of the file relies on.
  EXPECT_EQ(s.concurrent, true);
  EXPECT_EQ(s.next_action, "seek");
  ASSERT_EQ(s.previous_conditions.size(), 1u);
  EXPECT_EQ(s.previous_conditions[0].target.kind, TimingTarget::Kind::TimeNodeRef);
  // The document has nodes 1 to 4 only, so the reference to 12 points at nothing. It is stored as
  // read, and the reader does not resolve or refuse it.
  EXPECT_EQ(s.previous_conditions[0].target.value, 12u);
  ASSERT_EQ(s.common.children.size(), 2u);
  EXPECT_EQ(s.common.children[0].common()->id, 3u);
  EXPECT_EQ(s.common.children[1].common()->id, 4u);
  // The capital H is expected back as the string that was written, so an unusual fill value is
  // neither refused nor folded to lower case.
  EXPECT_EQ(s.common.children[1].common()->fill, TimeNodeFill{std::string("Hold")});
  // The model keeps the whole input text beside the typed nodes, byte for byte.
  EXPECT_EQ(r->source, text);
}

// Elements without a typed form become RawTimeNode at both levels where nodes occur: p:excl and
// p:animScale inside a parent's child list, and an element from another namespace directly in
// p:tnLst. Their name is the local part, so q:x gives x.
TEST(TimingReader, KeepsUnmodelledNodesAsTheirBytes) {
  // The blank before the closing tag is deliberate: a reader that rebuilt the XML instead of
  // copying the source slice could lose it, and the bytes() comparison would fail.
  const std::string excl = "<p:excl><p:cTn id=\"9\"/> </p:excl>";
  const std::string foreign = "<q:x xmlns:q=\"urn:q\"><q:y/></q:x>";
  auto r = read(list(par(1, excl + "<p:animScale><p:cBhvr><p:cTn id=\"5\"/></p:cBhvr></p:animScale>") + foreign));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->time_nodes.size(), 2u);
  const auto& children = r->time_nodes[0].common()->children;
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(std::get<RawTimeNode>(children[0].payload).name, "excl");
  EXPECT_EQ(std::get<RawTimeNode>(children[0].payload).bytes(), excl);
  EXPECT_EQ(std::get<RawTimeNode>(children[1].payload).name, "animScale");
  EXPECT_EQ(std::get<RawTimeNode>(r->time_nodes[1].payload).name, "x");
  EXPECT_EQ(std::get<RawTimeNode>(r->time_nodes[1].payload).bytes(), foreign);
}

// Puts two nodes in p:subTnLst, a sound whose p:cTn has no id and an ordinary p:par with id 3, and
// expects neither to reach the children. Node 2 from p:childTnLst is the only one left, and the
// id-less sound must not make the read fail.
TEST(TimingReader, NodesOfASubListAreDropped) {
  // PowerPoint writes the sounds of a sub-list with a p:cTn without id.
  const std::string sound = "<p:audio><p:cMediaNode><p:cTn display=\"0\" masterRel=\"sameClick\"/><p:tgtEl><p:sndTgt "
                            "r:embed=\"rId2\" xmlns:r=\"urn:r\"/></p:tgtEl></p:cMediaNode></p:audio>";
  const std::string sub = "<p:par><p:cTn id=\"1\"><p:childTnLst>" + par(2) + "</p:childTnLst><p:subTnLst>" + sound +
                          par(3) + "</p:subTnLst></p:cTn></p:par>";
  auto r = read(list(sub));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->time_nodes[0].common()->children.size(), 1u);
  EXPECT_EQ(r->time_nodes[0].common()->children[0].common()->id, 2u);
}

// Two attribute names are accepted on a motion and on a p:set alike. For the p:set the first name
// wins and loses its surrounding blanks, so "  ppt_x " followed by ppt_y yields ppt_x.
TEST(TimingReader, AMotionNamesTwoAttributes) {
  auto r = read(list("<p:animMotion path=\"M 0 0 L 1 1\"><p:cBhvr><p:cTn id=\"1\"/><p:attrNameLst><p:attrName>ppt_x"
                     "</p:attrName><p:attrName>ppt_y</p:attrName></p:attrNameLst></p:cBhvr></p:animMotion>"
                     "<p:set><p:cBhvr><p:cTn id=\"2\"/><p:attrNameLst><p:attrName>  ppt_x </p:attrName><p:attrName>"
                     "ppt_y</p:attrName></p:attrNameLst></p:cBhvr></p:set>"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(std::get<AnimateMotion>(r->time_nodes[0].payload).path, "M 0 0 L 1 1");
  EXPECT_EQ(std::get<SetBehavior>(r->time_nodes[1].payload).behavior.attribute_name, "ppt_x");
}

TEST(TimingReader, NestingIsBoundedAt32) {
  auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s = par(levels - i, s);
    return s;
  };
  // par(n, children) with empty children is a leaf, so build explicitly.
  auto chain = [](int levels) {
    // Start tags are appended while end tags are put in front, so the two halves mirror each
    // other. The innermost level gets no p:childTnLst: chain(2) opens par 1, its p:cTn and child
    // list, then par 2 with an empty p:cTn, and closes them in reverse.
    std::string open, close;
    for (int i = 1; i <= levels; ++i) {
      open += "<p:par><p:cTn id=\"" + std::to_string(i) + "\">" + (i < levels ? "<p:childTnLst>" : "");
      close = std::string(i < levels ? "</p:childTnLst>" : "") + "</p:cTn></p:par>" + close;
    }
    return open + close;
  };
  (void)nested;
  // Depth 32 is the last one accepted, which together with the refusal of 33 pins the limit from
  // both sides.
  auto ok = read(list(chain(32)));
  ASSERT_TRUE(ok) << ok.error().message();
  // The message gives the depth of the first node past the limit, not the total depth. That is why
  // 150 levels below produce the same text with 33 in it.
  EXPECT_EQ(error_of(list(chain(33))), "invalid value: time node nesting exceeds limit 32, offending depth 33");
  // Deep enough to overflow a recursive reader's stack, refused the same way.
  EXPECT_EQ(error_of(list(chain(150))), "invalid value: time node nesting exceeds limit 32, offending depth 33");
}

TEST(TimingReader, BuildListAndKinds) {
  // Five siblings in a fixed order, which the indexes 0 to 4 below depend on: a set, an anim, a
  // video, a command with a p:cTn and a command without one.
  const std::string nodes =
      "<p:set><p:cBhvr><p:cTn id=\"2\"/><p:tgtEl><p:spTgt spid=\"4\"/></p:tgtEl><p:attrNameLst><p:attrName> style.visibility "
      "</p:attrName></p:attrNameLst></p:cBhvr><p:to><p:strVal val=\"visible\"/></p:to></p:set>"
      "<p:anim from=\"0\" to=\"x\"><p:cBhvr><p:cTn id=\"3\"/></p:cBhvr></p:anim>"
      "<p:video fullScrn=\"1\"><p:cMediaNode vol=\"+5\" showWhenStopped=\"0\"><p:cTn id=\"4\" display=\"1\" repeatCount=\"indefinite\"/>"
      "<p:tgtEl><p:spTgt spid=\"7\"/></p:tgtEl></p:cMediaNode></p:video>"
      "<p:cmd cmd=\"playFrom(0.0025)\"><p:cBhvr><p:cTn id=\"5\"/><p:tgtEl><p:spTgt spid=\"7\"/></p:tgtEl></p:cBhvr></p:cmd>"
      "<p:cmd cmd=\"play\"><p:cBhvr><p:tgtEl/></p:cBhvr></p:cmd>";
  // The lists follow the order the reader insists on, p:tnLst before p:bldLst. The p:extLst at the
  // end has to be accepted without adding a node or a build entry.
  auto r = read(timing("<p:tnLst>" + nodes + "</p:tnLst><p:bldLst><p:bldP spid=\"4\" grpId=\"0\" build=\"p\" animBg=\"1\"/>"
                       "<p:bldGraphic spid=\"5\" grpId=\"0\"/></p:bldLst><p:extLst/>"));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->time_nodes.size(), 5u);
  const auto& set = std::get<SetBehavior>(r->time_nodes[0].payload);
  EXPECT_EQ(set.to_value, "visible");
  // The source text has blanks on both sides of the name, so this also checks trimming.
  EXPECT_EQ(set.behavior.attribute_name, "style.visibility");
  EXPECT_TRUE(set.behavior.target.targets_shape(4));
  const auto& anim = std::get<AnimateBehavior>(r->time_nodes[1].payload);
  EXPECT_EQ(anim.from, "0");
  EXPECT_EQ(anim.to, "x");
  // An attribute that is not written stays nullopt instead of turning into an empty string.
  EXPECT_EQ(anim.by, std::nullopt);
  const auto& video = std::get<MediaNode>(r->time_nodes[2].payload);
  // The source says +5, so a leading plus sign is allowed in this number.
  EXPECT_EQ(video.volume, 5u);
  EXPECT_EQ(video.visible_when_stopped, false);
  // Comes from repeatCount on the inner p:cTn, while the volume comes from p:cMediaNode and
  // full_screen from p:video. One MediaNode gathers attributes from all three elements.
  EXPECT_TRUE(video.repeat_indefinitely);
  EXPECT_EQ(video.full_screen, true);
  const auto& cmd = std::get<MediaCommandNode>(r->time_nodes[3].payload);
  EXPECT_EQ(cmd.command.kind, MediaCommand::Kind::Play);
  // Offsets are whole milliseconds: 0.0025 seconds is 2.5 ms and must give 3, so the fraction is
  // rounded and not cut off to 2.
  EXPECT_EQ(cmd.command.offset, 3u);
  // A p:cmd whose behavior lacks a p:cTn falls back to a raw node. A p:set in the same state is
  // refused, as the refusal table below shows.
  EXPECT_EQ(std::get<RawTimeNode>(r->time_nodes[4].payload).name, "cmd");
  ASSERT_EQ(r->build_list.size(), 2u);
  EXPECT_EQ(r->build_list[0].element, "bldP");
  EXPECT_EQ(r->build_list[0].build, "p");
  EXPECT_EQ(r->build_list[0].animate_background, true);
  EXPECT_EQ(r->build_list[1].element, "bldGraphic");
  EXPECT_EQ(r->build_list[1].shape_id, 5u);
  // The second entry writes no build attribute, and that must stay distinguishable from an entry
  // that does.
  EXPECT_EQ(r->build_list[1].build, std::nullopt);
}

// Checks which command texts are understood and which fall back to Other. An unknown text is not
// an error: the read still succeeds in every row.
TEST(TimingReader, MediaCommandTexts) {
  struct Case {
    std::string text;
    MediaCommand::Kind kind;
    std::optional<std::uint64_t> offset;
  };
  // Seconds become milliseconds, so 1.5 gives 1500. A bare play has no offset, whereas
  // playFrom(-0) has an offset of 0. A negative number, a blank inside the parentheses, no number,
  // a number beyond the range of double and a capital P all lead to Other.
  const Case cases[] = {{"play", MediaCommand::Kind::Play, std::nullopt},
                        {"playFrom(1.5)", MediaCommand::Kind::Play, 1500},
                        {"playFrom(-0)", MediaCommand::Kind::Play, 0},
                        {"seek(2)", MediaCommand::Kind::Seek, 2000},
                        {"togglePause", MediaCommand::Kind::Pause, std::nullopt},
                        {"stop", MediaCommand::Kind::Stop, std::nullopt},
                        {"playFrom(-1)", MediaCommand::Kind::Other, std::nullopt},
                        {"playFrom( 1)", MediaCommand::Kind::Other, std::nullopt},
                        {"playFrom()", MediaCommand::Kind::Other, std::nullopt},
                        {"playFrom(1e400)", MediaCommand::Kind::Other, std::nullopt},
                        {"Play", MediaCommand::Kind::Other, std::nullopt}};
  for (const Case& c : cases) {
    // The text is pasted unescaped into a double-quoted attribute, so a new row must not contain a
    // double quote, an ampersand or a less-than sign.
    auto r = read(list("<p:cmd cmd=\"" + c.text + "\"><p:cBhvr><p:cTn id=\"1\"/></p:cBhvr></p:cmd>"));
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    const auto& command = std::get<MediaCommandNode>(r->time_nodes[0].payload).command;
    EXPECT_EQ(command.kind, c.kind) << c.text;
    EXPECT_EQ(command.offset, c.offset) << c.text;
    // The original wording matters here because an unrecognised command has no other content by
    // which it could be identified.
    if (c.kind == MediaCommand::Kind::Other) {
      EXPECT_EQ(command.text, c.text);
    }
  }
}

// Compares whole messages, so rewording one in the reader breaks this test. Order and repetition
// are told apart: a second p:tnLst is a duplicate, while a p:tnLst after p:bldLst is out of schema
// order.
TEST(TimingReader, RefusalsNameWhatIsWrong) {
  // Boundary rows sit one step past what is allowed: 4294967296 is 2^32, too large for a 32-bit
  // id, and volume 100001 exceeds the maximum by one. The two unclosed documents differ in what is
  // still open: in the third row the list is closed and p:timing is named, in the last row the
  // list itself is named.
  const std::pair<std::string, std::string> cases[] = {
      {"<p:x" + kNs + "/>", "unexpected element: p:x"},
      {"", "missing required element: p:timing"},
      {"<p:timing" + kNs + "><p:tnLst/>", "missing required element: closing p:timing"},
      {timing("<p:tnLst/><p:tnLst/>"), "invalid value: duplicate p:tnLst"},
      {timing("<p:bldLst/><p:tnLst/>"), "invalid value: p:tnLst is out of schema order"},
      {timing("<p:bldLst><p:bldP rev=\"yes\"/></p:bldLst>"), "invalid value: invalid @rev value yes"},
      {list("<p:par><p:cTn/></p:par>"), "missing required element: p:cTn/@id"},
      {list("<p:par><p:cTn id=\"4294967296\"/></p:par>"), "invalid value: invalid p:cTn/@id"},
      {list("<p:par><p:cTn id=\"1\" dur=\"0.5s\"/></p:par>"), "invalid value: invalid timing duration 0.5s"},
      {list("<p:par/>"), "missing required element: p:cTn"},
      {list("<p:par><p:cTn id=\"1\"><p:endCondLst/><p:stCondLst/></p:cTn></p:par>"),
       "invalid value: p:stCondLst is out of schema order"},
      {list("<p:par><p:cTn id=\"1\"/><p:cTn id=\"2\"/></p:par>"), "invalid value: duplicate p:cTn"},
      {list("<p:seq concurrent=\"yes\"><p:cTn id=\"1\"/></p:seq>"), "invalid value: invalid @concurrent value yes"},
      {list("<p:seq><p:cTn id=\"1\"/><p:nextCondLst/><p:prevCondLst/></p:seq>"),
       "invalid value: p:prevCondLst is out of schema order"},
      {list("<p:set><p:cBhvr><p:cTn id=\"1\"/></p:cBhvr><p:to/><p:to/></p:set>"), "invalid value: duplicate p:to"},
      {list("<p:set><p:cBhvr><p:tgtEl/><p:cTn id=\"1\"/></p:cBhvr></p:set>"), "invalid value: p:cTn is out of schema order"},
      {list("<p:set><p:cBhvr><p:tgtEl/></p:cBhvr></p:set>"), "missing required element: p:cTn"},
      {list("<p:anim><p:cBhvr><p:cTn id=\"1\"/><p:tgtEl><p:spTgt/></p:tgtEl></p:cBhvr></p:anim>"),
       "missing required element: @spid"},
      {list("<p:video><p:cMediaNode vol=\"100001\"><p:cTn id=\"1\"/></p:cMediaNode></p:video>"),
       "invalid value: media volume must be between 0 and 100000"},
      {list("<p:audio fullScrn=\"maybe\"><p:cMediaNode><p:cTn id=\"1\"/></p:cMediaNode></p:audio>"),
       "invalid value: invalid @fullScrn value maybe"},
      {list("<p:par><p:cTn id=\"1\"><p:stCondLst><p:cond><p:tgtEl/><p:rtn/></p:cond></p:stCondLst></p:cTn></p:par>"),
       "invalid value: duplicate p:condition target"},
      {"<p:timing" + kNs + "><p:tnLst><p:par><p:cTn id=\"1\"/></p:par>", "missing required element: closing timing list"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

// Separates two kinds of equality: time nodes compare by their typed content, the whole
// SlideTiming also by its source text.
TEST(TimingReader, EqualityFollowsTheTypedFaceAndTheSource) {
  auto a = read(list("<p:cmd cmd=\"pause\"><p:cBhvr><p:cTn id=\"1\"/></p:cBhvr></p:cmd>"));
  auto b = read(list("<p:cmd cmd=\"togglePause\"><p:cBhvr><p:cTn id=\"1\"/></p:cBhvr></p:cmd>"));
  ASSERT_TRUE(a && b);
  // Both pause and togglePause map to the Pause kind, and the differing words do not make the
  // nodes unequal.
  EXPECT_EQ(a->time_nodes, b->time_nodes);
  EXPECT_NE(*a, *b);  // the sources differ
  auto c = read(list("<p:seq><p:cTn id=\"1\"/></p:seq>"));
  auto d = read(list("<p:seq concurrent=\"0\"><p:cTn id=\"1\"/></p:seq>"));
  ASSERT_TRUE(c && d);
  // Writing concurrent="0" is not the same as leaving it out, even though neither asks for
  // concurrency. A change from an optional to a plain bool would break this.
  EXPECT_NE(c->time_nodes, d->time_nodes);
}

}  // namespace timing_reader_test
