/*
 * Builds small slide timings as XML strings, parses them, and checks how media playback for one
 * shape is inserted, classified, removed and searched for. A parsed timing holds both its source
 * text and a tree of time nodes. The tests compare the text exactly and then query the tree, so an
 * edit has to keep the two in step. The string helpers nest into each other, with the caller
 * choosing node ids and shape ids.
 */
#include <gtest/gtest.h>

#include <string>

#include "pml/names.h"
#include "timing/media_timing.h"
#include "timing/readers.h"
#include "timing/scans.h"

namespace media_timing_test {

using namespace kavlo::timing;

namespace {

const std::string kUri(kavlo::pml::kPresentationMlNamespace);
// The leading space lets this follow a tag name directly. The fragments built below use the p
// prefix without declaring it and depend on an outer element that carries this declaration.
const std::string kNs = " xmlns:p=\"" + kUri + "\"";

// Parsing starts from an empty namespace frame, so the text must declare its own prefixes. The
// error is read only when the check fails, and the test then goes on with an empty timing.
SlideTiming read(const std::string& text) {
  auto r = read_timing(text, kavlo::xml::NamespaceFrame{});
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : SlideTiming{};
}

// The command's time node has no start condition of its own, so its trigger has to come from the
// enclosing nodes. Extra attributes must begin with a space.
std::string cmd(int id, int spid, const std::string& extra = "") {
  return "<p:cmd type=\"call\" cmd=\"playFrom(0.0)\"><p:cBhvr><p:cTn id=\"" + std::to_string(id) + "\"" + extra +
         "/><p:tgtEl><p:spTgt spid=\"" + std::to_string(spid) + "\"/></p:tgtEl></p:cBhvr></p:cmd>";
}
std::string video(int id, int spid) {
  return "<p:video><p:cMediaNode vol=\"80000\"><p:cTn id=\"" + std::to_string(id) +
         "\"/><p:tgtEl><p:spTgt spid=\"" + std::to_string(spid) + "\"/></p:tgtEl></p:cMediaNode></p:video>";
}
// Conditions go before the child list, as the schema orders them, and extra attributes land on the
// time node, not on the p:par element.
std::string par(int id, const std::string& children, const std::string& extra = "", const std::string& conditions = "") {
  return "<p:par><p:cTn id=\"" + std::to_string(id) + "\"" + extra + ">" + conditions + "<p:childTnLst>" + children +
         "</p:childTnLst></p:cTn></p:par>";
}
std::string timing_of(const std::string& nodes, const std::string& rest = "") {
  return "<p:timing" + kNs + "><p:tnLst>" + nodes + "</p:tnLst>" + rest + "</p:timing>";
}

}  // namespace

// A missing node list is created as the first child, ahead of p:bldLst or p:extLst, and declares
// the namespace itself. An existing list keeps its nodes and even the space in its closing tag,
// with the media appended at the end.
TEST(MediaTiming, InsertsIntoEveryShapeOfTiming) {
  struct Case {
    std::string timing;
    std::string expected;  // the timing after insertion, with MEDIA for the two nodes
  };
  const std::string shell = media_timing_shell();
  const Case cases[] = {
      {shell, "<p:timing" + kNs + "><p:tnLst>MEDIA</p:tnLst></p:timing>"},
      {"<p:timing" + kNs + "/>", "<p:timing" + kNs + "><p:tnLst" + kNs + ">MEDIA</p:tnLst></p:timing>"},
      {"<p:timing" + kNs + "><p:bldLst/></p:timing>", "<p:timing" + kNs + "><p:tnLst" + kNs + ">MEDIA</p:tnLst><p:bldLst/></p:timing>"},
      {"<p:timing" + kNs + "><p:extLst/></p:timing>", "<p:timing" + kNs + "><p:tnLst" + kNs + ">MEDIA</p:tnLst><p:extLst/></p:timing>"},
      {"<p:timing" + kNs + "><p:tnLst>" + par(1, "") + "</p:tnLst ></p:timing>",
       "<p:timing" + kNs + "><p:tnLst>" + par(1, "") + "MEDIA</p:tnLst ></p:timing>"},
  };
  for (const Case& c : cases) {
    SlideTiming timing = read(c.timing);
    ASSERT_TRUE(insert_media_timing(timing, true, 4, 100000, false, false, kTriggerOnClick)) << c.timing;
    // The marker splits the expected text in two, and 5 is its length. Only the surroundings are
    // compared here, so the inserted nodes can change without touching this table.
    const std::size_t at = c.expected.find("MEDIA");
    const std::string before = c.expected.substr(0, at), after = c.expected.substr(at + 5);
    ASSERT_TRUE(timing.source.starts_with(before)) << timing.source;
    ASSERT_TRUE(timing.source.ends_with(after)) << timing.source;
    // Asked of the same object without parsing again, so insertion must have updated the tree as
    // well as the text.
    EXPECT_EQ(classify_media_trigger(timing.time_nodes, 4), kTriggerOnClick);
    EXPECT_NE(find_media_node_for_shape(timing.time_nodes, 4), nullptr);
  }
}

TEST(MediaTiming, WritesTheFixedNodesWithFreshIds) {
  // The shell has no ids, so numbering starts at 1: the media node takes 1 and the command that
  // plays it takes 2.
  SlideTiming timing = read(media_timing_shell());
  ASSERT_TRUE(insert_media_timing(timing, true, 4, 100000, false, false, kTriggerOnClick));
  const std::string expected =
      "<p:timing" + kNs + "><p:tnLst><p:video" + kNs +
      "><p:cMediaNode vol=\"100000\" showWhenStopped=\"0\"><p:cTn id=\"1\" dur=\"indefinite\"/><p:tgtEl><p:spTgt "
      "spid=\"4\"/></p:tgtEl></p:cMediaNode></p:video><p:cmd" + kNs +
      " type=\"call\" cmd=\"playFrom(0.0)\"><p:cBhvr><p:cTn id=\"2\" dur=\"1\" fill=\"hold\" nodeType=\"clickEffect\">"
      "<p:stCondLst><p:cond evt=\"onClick\" delay=\"0\"><p:tgtEl><p:spTgt spid=\"4\"/></p:tgtEl></p:cond></p:stCondLst>"
      "</p:cTn><p:tgtEl><p:spTgt spid=\"4\"/></p:tgtEl></p:cBhvr></p:cmd></p:tnLst></p:timing>";
  EXPECT_EQ(timing.source, expected);

  // Ids continue above the largest, unmodelled nodes included.
  SlideTiming busy = read(timing_of(par(1, "<p:excl><p:cTn id=\"41\"/></p:excl>")));
  // The largest id, 41, sits inside p:excl, so the new nodes get 42 and 43. The automatic trigger
  // writes a condition with a delay but no event, and no click node type.
  ASSERT_TRUE(insert_media_timing(busy, false, 6, 5, true, true, kTriggerAutomatic));
  EXPECT_NE(busy.source.find("<p:cTn id=\"42\" dur=\"indefinite\" repeatCount=\"indefinite\"/>"), std::string::npos);
  EXPECT_NE(busy.source.find("<p:cTn id=\"43\" dur=\"1\" fill=\"hold\"><p:stCondLst><p:cond delay=\"0\"/>"),
            std::string::npos);
  EXPECT_NE(busy.source.find("<p:audio"), std::string::npos);
  EXPECT_EQ(classify_media_trigger(busy.time_nodes, 6), kTriggerAutomatic);

  // 4294967294 is one below the largest 32-bit value, so the two ids an insertion needs no longer
  // fit.
  SlideTiming full = read(timing_of(par(1, "") + "<p:par><p:cTn id=\"4294967294\"/></p:par>"));
  const std::string before = full.source;
  auto exhausted = insert_media_timing(full, true, 1, 0, false, false, kTriggerOnClick);
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().message(), "invalid value: timing ids are exhausted");
  // The ids must be secured before the text is touched, so that a failed insertion leaves the
  // source as it was.
  EXPECT_EQ(full.source, before);
}

TEST(MediaTiming, TriggersOverTheTable) {
  struct Case {
    std::uint8_t trigger;
    std::uint8_t classified;
  };
  // Trigger values 0 to 2 read back as themselves, while 7, outside that range, is written in the
  // form that reads back as 2.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{7, 2}}) {
    SlideTiming timing = read(media_timing_shell());
    ASSERT_TRUE(insert_media_timing(timing, true, 9, 100000, false, false, c.trigger));
    // Parsing the written text again makes the classification rest on the XML alone, not on state
    // left by the insertion.
    SlideTiming again = read(timing.source);
    EXPECT_EQ(classify_media_trigger(again.time_nodes, 9), c.classified) << int(c.trigger);
    ASSERT_TRUE(remove_media_timing_for_shape(again, 9));
    // The node list stays after its last node is cut, as an empty pair of tags and not in the
    // shell's self-closed form.
    EXPECT_EQ(again.source, media_timing_shell().substr(0, media_timing_shell().find("<p:tnLst/>")) +
                                "<p:tnLst></p:tnLst></p:timing>");
    EXPECT_TRUE(again.time_nodes.empty());
  }
}

TEST(MediaTiming, ClassifiesByTheEnclosingNodes) {
  const std::string on_next = "<p:stCondLst><p:cond evt=\"onNext\" delay=\"0\"/></p:stCondLst>";
  const std::string zero = "<p:stCondLst><p:cond delay=\"0\"/></p:stCondLst>";
  // Only ancestors of a command count. A clickEffect node wins over its own zero delay, and no
  // ancestor condition at all means automatic. With two commands for the shape the first in
  // document order decides, so the later onNext does not change the last case.
  const std::pair<std::string, std::uint8_t> cases[] = {
      {par(1, cmd(2, 5), "", on_next), kTriggerOnClick},
      {par(1, cmd(2, 5), " nodeType=\"clickEffect\"", zero), kTriggerInClickSequence},
      {par(1, cmd(2, 5)), kTriggerAutomatic},
      {par(1, cmd(2, 6)), kTriggerNoCommand},
      {par(1, "", "", on_next) + par(3, cmd(2, 5)), kTriggerAutomatic},  // a sibling's click does not count
      {par(1, cmd(2, 5)) + par(3, cmd(4, 5), "", on_next), kTriggerAutomatic},
  };
  for (const auto& [nodes, expected] : cases) {
    SlideTiming timing = read(timing_of(nodes));
    EXPECT_EQ(classify_media_trigger(timing.time_nodes, 5), expected) << nodes;
  }
  // One command is nested in the time node of another, both for shape 5. Collecting goes on below
  // a match and lists the outer command first.
  SlideTiming nested = read(timing_of(par(1, "<p:cmd cmd=\"stop\"><p:cBhvr><p:cTn id=\"2\"><p:childTnLst>" + cmd(3, 5) +
                                                 "</p:childTnLst></p:cTn><p:tgtEl><p:spTgt spid=\"5\"/></p:tgtEl>"
                                                 "</p:cBhvr></p:cmd>")));
  const auto commands = collect_media_commands_for_shape(nested.time_nodes, 5);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]->command.kind, MediaCommand::Kind::Stop);
  EXPECT_EQ(commands[1]->common.id, 3u);
}

TEST(MediaTiming, RemovalCutsOnlyTheNodesThatPlayTheShape) {
  const std::string animation = "<p:set><p:cBhvr><p:cTn id=\"7\"/><p:tgtEl><p:spTgt spid=\"5\"/></p:tgtEl></p:cBhvr></p:set>";
  // Nodes inside p:excl are not modelled, so the search for shape 5 finds nothing after removal
  // although video 9 still names it.
  const std::string in_excl = "<p:excl><p:cTn id=\"8\"><p:childTnLst>" + video(9, 5) + "</p:childTnLst></p:cTn></p:excl>";
  const std::string kept = video(10, 6);
  const std::string text =
      timing_of(par(1, video(2, 5) + par(3, cmd(4, 5) + animation, " nodeType=\"clickEffect\"") + in_excl + kept));
  // Of the nodes for shape 5, video 2 and command 4 are cut. Node 3 loses its command but stays,
  // because it still holds the animation, and the video of shape 6 is untouched.
  SlideTiming timing = read(text);
  ASSERT_TRUE(remove_media_timing_for_shape(timing, 5));
  EXPECT_EQ(timing.source,
            timing_of(par(1, par(3, animation, " nodeType=\"clickEffect\"") + in_excl + kept)));
  EXPECT_EQ(find_media_node_for_shape(timing.time_nodes, 5), nullptr);
  EXPECT_TRUE(collect_media_commands_for_shape(timing.time_nodes, 5).empty());
  EXPECT_TRUE(timing_mentions_shape_id(timing.source, 5));  // the animation and the node in p:excl stay
  ASSERT_NE(find_media_node_for_shape(timing.time_nodes, 6), nullptr);

  // With no node list there is nothing to cut. Removal still succeeds and does not add a list.
  SlideTiming empty = read("<p:timing" + kNs + "/>");
  ASSERT_TRUE(remove_media_timing_for_shape(empty, 5));
  EXPECT_EQ(empty.source, "<p:timing" + kNs + "/>");
}

TEST(MediaTiming, MentionsReadSpidValues) {
  const std::string base = "<p:timing" + kNs + "><p:bldLst><p:bldP spid=\"SPID\" grpId=\"0\"/></p:bldLst></p:timing>";
  // The search is case-sensitive, so it finds the uppercase marker and not the attribute name
  // before it.
  auto with = [&](const std::string& spid) {
    std::string s = base;
    s.replace(s.find("SPID"), 4, spid);
    return s;
  };
  for (const std::string yes : {"7", " 7 ", "+7"}) EXPECT_TRUE(timing_mentions_shape_id(with(yes), 7)) << yes;
  // 4294967303 is 2^32 + 7 and would wrap to 7 in 32 bits, so an overflowing value must be
  // rejected, not truncated.
  for (const std::string no : {"-7", "7a", "", "4294967303"}) EXPECT_FALSE(timing_mentions_shape_id(with(no), 7)) << no;
  // The attribute is matched by its local name, so one in a foreign namespace counts too.
  EXPECT_TRUE(timing_mentions_shape_id("<p:timing" + kNs + "><q:x xmlns:q=\"urn:q\" q:spid=\"7\"/></p:timing>", 7));
  EXPECT_TRUE(timing_mentions_shape_id("<p:timing" + kNs + "><p:bldP spid=\"1\"", 7));  // unreadable counts
  // Empty text mentions no shape, unlike the cut-off text above, which might have gone on to name
  // one.
  EXPECT_FALSE(timing_mentions_shape_id("", 7));
}

}  // namespace media_timing_test
