// The play nodes of media shapes in a slide's timing text: adding them,
// reading what they say about one shape, and cutting every node that
// targets a shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "pml/parts/media_timing.h"
#include "pml/parts/slide_part.h"

namespace media_timing_test {

using namespace kavlo::pml;

namespace {

const std::string kPml = "http://schemas.openxmlformats.org/presentationml/2006/main";

// Stands for the declarations in force around the timing text. The fragments below mostly use a
// prefix they never declare, so the calls are given this frame.
kavlo::xml::NamespaceFrame slide_scope(const std::string& prefix = "p") {
  kavlo::xml::NamespaceFrame frame;
  frame.bind(prefix, kPml);
  return frame;
}

// Adds one media node with volume 70000 and show-when-stopped set, then checks that the result
// still parses as a timing. A failed insertion is recorded without stopping and gives an empty
// string, since an ASSERT cannot be used in a function that returns a value.
std::string with_media(const std::string& timing, std::uint32_t id, MediaTrigger trigger, bool video = true,
                       bool looped = false, const kavlo::xml::NamespaceFrame& scope = slide_scope()) {
  auto out = insert_media_timing(timing, scope, video, id, 70000, looped, true, trigger);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message());
  if (!out) return {};
  EXPECT_TRUE(read_timing(*out, scope).has_value());
  return *out;
}

// Default facts stand in for a failed read, so callers can go on without testing for an error
// themselves.
MediaTimingFacts facts(const std::string& timing, std::uint32_t id,
                       const kavlo::xml::NamespaceFrame& scope = slide_scope()) {
  auto read = read_media_timing(timing, scope, id);
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message());
  return read ? *read : MediaTimingFacts{};
}

// Steps one character past each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(MediaTiming, AddedNodesReadBackAsWritten) {
  struct Case {
    MediaTrigger trigger;
    bool video;
    bool looped;
  };
  for (const Case& c : {Case{MediaTrigger::OnClick, true, false}, Case{MediaTrigger::Automatic, false, true},
                        Case{MediaTrigger::InClickSequence, true, true}}) {
    const std::string timing = with_media(media_timing_shell(), 5, c.trigger, c.video, c.looped);
    const MediaTimingFacts read = facts(timing, 5);
    ASSERT_TRUE(read.node);
    EXPECT_EQ(read.node->volume, 70000u);
    EXPECT_EQ(read.node->looped, c.looped);
    EXPECT_EQ(read.node->show_when_stopped, true);
    EXPECT_EQ(read.trigger, c.trigger);
    // Each trigger comes with one command, playFrom(0.0). The flag in the expected value marks a
    // command that is recognised; spin(3) further down has it false.
    ASSERT_EQ(read.commands.size(), 1u);
    EXPECT_EQ(read.commands[0], (MediaCommand{"playFrom(0.0)", true}));
    EXPECT_NE(timing.find(c.video ? "<p:video>" : "<p:audio>"), std::string::npos);
    EXPECT_NE(timing.find("nodeType=\"tmRoot\""), std::string::npos);
    // A shape the timing does not name is no error: the read succeeds with node and trigger empty.
    EXPECT_FALSE(facts(timing, 6).node);
    EXPECT_FALSE(facts(timing, 6).trigger);
  }
}

TEST(MediaTiming, TimeNodeIdsStayUnique) {
  std::string timing = with_media(media_timing_shell(), 5, MediaTrigger::OnClick);
  // The second insertion has to extend the root the first one made and number its nodes apart from
  // those already there.
  timing = with_media(timing, 6, MediaTrigger::OnClick, false);
  EXPECT_EQ(count(timing, "nodeType=\"tmRoot\""), 1u);
  std::vector<std::string> ids;
  // The blank before id keeps spid attributes out of the search, which may repeat freely. The five
  // characters skipped are the blank, id, the equals sign and the quote.
  for (std::size_t at = timing.find(" id=\""); at != std::string::npos; at = timing.find(" id=\"", at + 1)) {
    const std::size_t end = timing.find('"', at + 5);
    const std::string id = timing.substr(at + 5, end - at - 5);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    ids.push_back(id);
  }
  EXPECT_EQ(facts(timing, 6).trigger, MediaTrigger::OnClick);
}

// Fresh ids count up from the largest id of the timing: one past
// 4294967295 fails the insertion, never wraps to a low id.
TEST(MediaTiming, TimeNodeIdsNeverWrap) {
  const std::string root =
      "<p:timing xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:tnLst><p:par><p:cTn id=\"{}\" dur=\"indefinite\" restart=\"never\" "
      "nodeType=\"tmRoot\"/></p:par></p:tnLst></p:timing>";
  struct Case {
    const char* largest;
    bool fits;
  };
  // Starting from 4294967000 there are 295 ids left, enough for one insertion. From 4294967294
  // only 4294967295 is left, and an insertion needs more than one id, so it must fail as a whole.
  for (const Case& c : {Case{"7", true}, Case{"4294967000", true}, Case{"4294967294", false},
                        Case{"4294967295", false}}) {
    std::string timing = root;
    timing.replace(timing.find("{}"), 2, c.largest);
    auto out = insert_media_timing(timing, slide_scope(), true, 5, 70000, false, true, MediaTrigger::Automatic);
    if (c.fits) {
      ASSERT_TRUE(out.has_value()) << c.largest << ": " << out.error().message();
      // A counter that wrapped past 32 bits would hand out 0 or 1, ids that none of these roots
      // use.
      EXPECT_EQ(out->find(" id=\"0\""), std::string::npos) << c.largest;
      EXPECT_EQ(out->find(" id=\"1\""), std::string::npos) << c.largest;
    } else {
      ASSERT_FALSE(out.has_value()) << c.largest;
      EXPECT_NE(out.error().message().find("timing ids are exhausted"), std::string::npos) << out.error().message();
    }
  }
}

TEST(MediaTiming, ExistingTimingShapesAreExtended) {
  struct Case {
    const char* name;
    std::string timing;
  };
  // Left open, ending in '>': the empty root case cuts that character off and closes the element
  // in place instead.
  const std::string root_open = "<p:par><p:cTn id=\"1\" dur=\"indefinite\" nodeType=\"tmRoot\">";
  const std::vector<Case> cases = {
      {"empty timing", "<p:timing/>"},
      {"no node list", "<p:timing><p:bldLst/></p:timing>"},
      {"empty root", "<p:timing><p:tnLst>" + root_open.substr(0, root_open.size() - 1) + "/></p:par></p:tnLst></p:timing>"},
      {"root without children",
       "<p:timing><p:tnLst>" + root_open + "<p:stCondLst><p:cond delay=\"0\"/></p:stCondLst></p:cTn></p:par></p:tnLst></p:timing>"},
      {"root with an empty child list", "<p:timing><p:tnLst>" + root_open + "<p:childTnLst/></p:cTn></p:par></p:tnLst></p:timing>"},
      {"root with a sequence",
       "<p:timing><p:tnLst>" + root_open +
           "<p:childTnLst><p:seq><p:cTn id=\"2\" nodeType=\"mainSeq\"/></p:seq></p:childTnLst></p:cTn></p:par></p:tnLst>"
           "</p:timing>"},
  };
  for (const Case& c : cases) {
    const std::string timing = with_media(c.timing, 9, MediaTrigger::OnClick);
    // One root in each result means a missing root was created and a present one was reused, not
    // doubled.
    EXPECT_EQ(count(timing, "nodeType=\"tmRoot\""), 1u) << c.name << "\n" << timing;
    EXPECT_EQ(facts(timing, 9).trigger, MediaTrigger::OnClick) << c.name;
  }
  // Another prefix for the PresentationML namespace is kept for the new nodes.
  const auto scope = slide_scope("q");
  const std::string timing = with_media("<q:timing/>", 9, MediaTrigger::OnClick, true, false, scope);
  EXPECT_EQ(timing.find("<p:"), std::string::npos);
  EXPECT_TRUE(facts(timing, 9, scope).node);
}

TEST(MediaTiming, CommandsAndTriggersOfForeignTiming) {
  // Two commands and one audio node, all aimed at shape 4 and written in forms with_media does not
  // produce. Nothing in the text asks for a click, and the trigger reads as Automatic.
  const std::string timing =
      "<p:timing><p:tnLst><p:par><p:cTn id=\"1\" nodeType=\"tmRoot\"><p:childTnLst>"
      "<p:par><p:cTn id=\"2\"><p:childTnLst><p:cmd type=\"call\" cmd=\"spin(3)\"><p:cBhvr><p:cTn id=\"3\"/>"
      "<p:tgtEl><p:spTgt spid=\"4\"/></p:tgtEl></p:cBhvr></p:cmd>"
      "<p:cmd type=\"call\" cmd=\"pause\"><p:cBhvr><p:cTn id=\"5\"/><p:tgtEl><p:spTgt spid=\"4\"/></p:tgtEl>"
      "</p:cBhvr></p:cmd></p:childTnLst></p:cTn></p:par>"
      "<p:audio><p:cMediaNode vol=\"250000\" showWhenStopped=\"maybe\"><p:cTn id=\"6\"/><p:tgtEl><p:spTgt spid=\"4\"/>"
      "</p:tgtEl></p:cMediaNode></p:audio></p:childTnLst></p:cTn></p:par></p:tnLst></p:timing>";
  const MediaTimingFacts read = facts(timing, 4);
  EXPECT_EQ(read.trigger, MediaTrigger::Automatic);
  ASSERT_EQ(read.commands.size(), 2u);
  // An unknown command is kept with its text and marked false rather than dropped.
  EXPECT_EQ(read.commands[0], (MediaCommand{"spin(3)", false}));
  EXPECT_EQ(read.commands[1], (MediaCommand{"pause", true}));
  // A bad attribute value empties only its own field; the node is still found.
  ASSERT_TRUE(read.node);
  EXPECT_EQ(read.node->volume, std::nullopt);  // out of range
  EXPECT_EQ(read.node->show_when_stopped, std::nullopt);
}

TEST(MediaTiming, RecognisedCommands) {
  // Names match in full and by case, and playFrom and seek need a number in brackets: "Play",
  // "seek" and "play " with its trailing blank all miss.
  for (const char* yes : {"play", "stop", "pause", "togglePause", "playFrom(0.0)", "playFrom(12)", "seek(50)"})
    EXPECT_TRUE(is_recognised_media_command(yes)) << yes;
  for (const char* no : {"", "Play", "playFrom()", "playFrom(x)", "seek", "spin(3)", "play "})
    EXPECT_FALSE(is_recognised_media_command(no)) << no;
}

TEST(MediaTiming, RemovalCutsEveryNodeOfTheShape) {
  std::string timing = with_media(media_timing_shell(), 5, MediaTrigger::OnClick);
  timing = with_media(timing, 6, MediaTrigger::InClickSequence, false);
  auto without_five = remove_shape_timing_nodes(timing, slide_scope(), 5);
  ASSERT_TRUE(without_five.has_value());
  // The result has two layers: the outer holds an error for unreadable timing, the inner is empty
  // when no timing is left. Both are tested before the text is used.
  ASSERT_TRUE(*without_five);
  EXPECT_EQ((*without_five)->find("spid=\"5\""), std::string::npos);
  EXPECT_TRUE(read_timing(**without_five, slide_scope()).has_value());
  EXPECT_EQ(facts(**without_five, 6).trigger, MediaTrigger::InClickSequence);
  EXPECT_TRUE(facts(**without_five, 6).node);
  // Without the last shape nothing is left to time.
  auto without_six = remove_shape_timing_nodes(**without_five, slide_scope(), 6);
  ASSERT_TRUE(without_six.has_value());
  EXPECT_FALSE(*without_six);
  // A shape the timing does not name leaves it as it was.
  auto untouched = remove_shape_timing_nodes(timing, slide_scope(), 77);
  ASSERT_TRUE(untouched.has_value() && *untouched);
  EXPECT_EQ(**untouched, timing);
}

TEST(MediaTiming, UnreadableTimingIsAnError) {
  // One text ends early, one closes an element that was never opened, and one uses a prefix the
  // scope does not bind.
  for (const std::string bad : {"<p:timing><p:tnLst>", "<p:timing></p:tnLst>", "<x:timing/>"}) {
    EXPECT_FALSE(insert_media_timing(bad, slide_scope(), true, 1, 0, false, false, MediaTrigger::OnClick).has_value())
        << bad;
  }
  EXPECT_FALSE(read_media_timing("<p:timing>", slide_scope(), 1).has_value());
  // The target shape is named before the text breaks off, yet the answer is an error and not a
  // partly cut timing.
  EXPECT_FALSE(remove_shape_timing_nodes("<p:timing><p:spTgt spid=\"1\">", slide_scope(), 1).has_value());
}

}  // namespace media_timing_test
