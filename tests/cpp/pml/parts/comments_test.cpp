// Modern comment parts and the author part: reading them into the typed
// model with everything unmodelled kept, writing them back, and the small
// routines both share (retained attribute text, prefix choice, shadowed
// declarations).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/limits.h"
#include "dml/text/edit.h"
#include "pml/parts/comments.h"
#include "xml/reader.h"

namespace kavlo::pml {
namespace comments_test {
namespace {

// Takes modern comment and author parts from XML to the model and back, and checks both
// directions. Small builders put the parts together, the reader turns them into lists of threads
// or authors, some tests change those lists, and the writer's output is compared with the expected
// text. Content that the model has no field for has to survive this trip, so many comparisons are
// of whole strings, white space included. The routines for attributes and prefixes are also tested
// by themselves.
const std::string kP188 = "http://schemas.microsoft.com/office/powerpoint/2018/8/main";
const std::string kDml = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kPml = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string kAc = "http://schemas.microsoft.com/office/drawing/2013/main/command";
const std::string kG1 = "{11111111-1111-4111-8111-111111111111}";
// This id ends in a small hex letter while the author ids use capitals, so both cases have to pass
// the GUID check.
const std::string kG2 = "{22222222-2222-4222-8222-22222222222a}";
const std::string kG3 = "{33333333-3333-4333-8333-333333333333}";
const std::string kA1 = "{AAAAAAAA-1111-4111-8111-111111111111}";
const std::string kA2 = "{BBBBBBBB-2222-4222-8222-222222222222}";
const std::string kTime = "2024-02-29T10:00:00Z";

// The two declarations stand in the order in which the writer puts them, which lets a part built
// here be compared directly with written output. `attrs` follows a closing quote and must start
// with a blank.
std::string root(const std::string& content, const std::string& attrs = "") {
  return "<p188:cmLst xmlns:p188=\"" + kP188 + "\" xmlns:a=\"" + kDml + "\"" + attrs + ">" + content +
         "</p188:cmLst>";
}

// `text` is placed in the XML as it is, so callers escape it themselves, as in "Look &amp; see".
std::string body(const std::string& text) {
  return "<p188:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" + text +
         "</a:t></a:r></a:p></p188:txBody>";
}

// Extra attributes come last, behind the creation time. The writer puts a status before the
// creation time, so a thread built here with a status does not come back byte for byte.
std::string cm(const std::string& id, const std::string& inner, const std::string& extra = "") {
  return "<p188:cm id=\"" + id + "\" authorId=\"" + kA1 + "\" created=\"" + kTime + "\"" + extra + ">" + inner +
         "</p188:cm>";
}

// A small element that the reader accepts as an anchor. A thread without one is refused, so nearly
// all threads here start with it.
const std::string kAnchor = "<p188:unknownAnchor/>";

// Replies have a different author from threads, so a mix-up of the two shows. Without inner
// content the reply closes itself, and it then has no text body at all.
std::string reply(const std::string& id, const std::string& inner = "", const std::string& extra = "") {
  const std::string head = "<p188:reply id=\"" + id + "\" authorId=\"" + kA2 + "\" created=\"" + kTime + "\"" + extra;
  return inner.empty() ? head + "/>" : head + ">" + inner + "</p188:reply>";
}

// A failed read prints the message together with the part, and the caller gets an empty list,
// since EXPECT does not stop the test.
ModernCommentList read_ok(const std::string& text) {
  auto list = read_modern_comments(base::SharedBytes(text));
  EXPECT_TRUE(list.has_value()) << (list ? "" : list.error().message()) << "\n" << text;
  return list ? std::move(*list) : ModernCommentList{};
}

std::string write_ok(const ModernCommentList& list) {
  auto text = write_modern_comment_list(list);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().message());
  return text ? *text : std::string();
}

// --- Reading

TEST(ModernCommentReader, ReadsThreadsRepliesAndTexts) {
  // The thread uses each place the model knows: anchor, position, replies and text, in that order,
  // plus one attribute with a field of its own and one without.
  const std::string part =
      root(cm(kG1, kAnchor + "<p188:pos x=\"1\" y=\"2\"/><p188:replyLst>" + reply(kG2, body("Yes")) + reply(kG3) +
                       "</p188:replyLst>" + body("Look &amp; see"),
              " status=\"resolved\" startDate=\"2024-01-01T00:00:00Z\""));
  const ModernCommentList list = read_ok(part);
  ASSERT_EQ(list.comments.size(), 1u);
  const ModernComment& c = list.comments[0];
  EXPECT_EQ(c.id, kG1);
  EXPECT_EQ(c.author_id, kA1);
  EXPECT_EQ(c.created, kTime);
  EXPECT_EQ(c.status, "resolved");
  // Attributes without a field are kept as source text with their leading blank, ready to be
  // pasted behind the ones the writer produces. The status is missing here because it has moved
  // into its own field.
  EXPECT_EQ(c.attributes, " startDate=\"2024-01-01T00:00:00Z\"");
  EXPECT_EQ(c.anchor_xml, kAnchor);
  EXPECT_EQ(c.position_xml, "<p188:pos x=\"1\" y=\"2\"/>");
  EXPECT_EQ(comment_plain_text(c.text_body), "Look & see");
  // The body is kept twice: decoded for its plain text, and as source bytes in which the ampersand
  // is still escaped.
  EXPECT_EQ(c.text_body_xml, body("Look &amp; see"));
  ASSERT_EQ(c.replies.size(), 2u);
  EXPECT_EQ(c.replies[0].id, kG2);
  EXPECT_EQ(c.replies[0].author_id, kA2);
  EXPECT_EQ(comment_plain_text(c.replies[0].text_body), "Yes");
  // A reply with no body has no value here, which is not the same as a body with empty text.
  EXPECT_FALSE(c.replies[1].text_body.has_value());
  EXPECT_EQ(c.reply_ids_at_load, (std::vector<std::string>{kG2, kG3}));
  EXPECT_EQ(list.comment_ids_at_load, std::vector<std::string>{kG1});
}

TEST(ModernCommentReader, RefusesWithExactTexts) {
  struct Case {
    const char* name;
    std::string part;
    std::string error;
  };
  // The anchor has to come before the other parts of a thread: a body or a position in front of
  // it, or no child at all, gives the same missing anchor error. Ids are checked for their braces
  // and for their length, and the error repeats the rejected value.
  const std::vector<Case> cases = {
      {"no element", "<?xml version=\"1.0\"?>", "missing required element: p188:cmLst"},
      {"other root", "<p188:authorLst xmlns:p188=\"" + kP188 + "\"/>", "unexpected element: p188:authorLst"},
      {"root in another namespace", "<x:cmLst xmlns:x=\"urn:other\"/>", "unexpected element: x:cmLst"},
      {"unclosed root", "<p188:cmLst xmlns:p188=\"" + kP188 + "\">", "missing required element: closing cmLst"},
      {"empty thread",
       root("<p188:cm id=\"" + kG1 + "\" authorId=\"" + kA1 + "\" created=\"" + kTime + "\"/>"),
       "missing required element: modern comment anchor"},
      {"thread without anchor", root(cm(kG1, body("x"))), "missing required element: modern comment anchor"},
      {"position before the anchor", root(cm(kG1, "<p188:pos x=\"1\" y=\"1\"/>" + kAnchor)),
       "missing required element: modern comment anchor"},
      {"empty body", root(cm(kG1, kAnchor + "<p188:txBody/>")),
       "missing required element: comment text body properties"},
      {"no id", root("<p188:cm authorId=\"" + kA1 + "\" created=\"" + kTime + "\">" + kAnchor + "</p188:cm>"),
       "missing required element: comment @id"},
      {"no author", root("<p188:cm id=\"" + kG1 + "\" created=\"" + kTime + "\">" + kAnchor + "</p188:cm>"),
       "missing required element: comment @authorId"},
      {"no created", root("<p188:cm id=\"" + kG1 + "\" authorId=\"" + kA1 + "\">" + kAnchor + "</p188:cm>"),
       "missing required element: comment @created"},
      {"id one digit short", root(cm("{11111111-1111-4111-8111-11111111111}", kAnchor)),
       "invalid value: comment id is not a braced GUID: {11111111-1111-4111-8111-11111111111}"},
      {"id without braces",
       root("<p188:cm id=\"11111111-1111-4111-8111-111111111111\" authorId=\"" + kA1 + "\" created=\"" + kTime +
            "\">" + kAnchor + "</p188:cm>"),
       "invalid value: comment id is not a braced GUID: 11111111-1111-4111-8111-111111111111"},
      {"author not a GUID",
       root("<p188:cm id=\"" + kG1 + "\" authorId=\"{x}\" created=\"" + kTime + "\">" + kAnchor + "</p188:cm>"),
       "invalid value: comment author id is not a braced GUID: {x}"},
      {"timestamp without zone",
       root("<p188:cm id=\"" + kG1 + "\" authorId=\"" + kA1 + "\" created=\"2024-01-01T10:00:00\">" + kAnchor +
            "</p188:cm>"),
       "invalid value: comment timestamp is not RFC 3339: 2024-01-01T10:00:00"},
      {"status with a capital", root(cm(kG1, kAnchor, " status=\"Resolved\"")),
       "invalid value: comment status is not active, resolved, or closed: Resolved"},
      {"reply author not a GUID",
       root(cm(kG1, kAnchor + "<p188:replyLst><p188:reply id=\"" + kG2 + "\" authorId=\"{y}\" created=\"" + kTime +
                        "\"/></p188:replyLst>")),
       "invalid value: comment reply author id is not a braced GUID: {y}"},
      {"reply without id",
       root(cm(kG1, kAnchor + "<p188:replyLst><p188:reply authorId=\"" + kA2 + "\" created=\"" + kTime +
                        "\"/></p188:replyLst>")),
       "missing required element: comment reply @id"},
      {"attribute written twice", root(cm(kG1, kAnchor, " status=\"active\" status=\"closed\"")), ""},
  };
  for (const Case& c : cases) {
    auto list = read_modern_comments(base::SharedBytes(c.part));
    ASSERT_FALSE(list.has_value()) << c.name;
    // An empty text in this table still means refused. Only the wording is left unchecked, because
    // the repeated attribute is turned down at a lower level.
    if (!c.error.empty()) {
      EXPECT_EQ(list.error().message(), c.error) << c.name;
    }
  }
}

TEST(ModernCommentReader, PlacesUnusualChildrenAsRetainedContent) {
  // A second anchor, a late position and a body after an extension list are
  // kept where they stood; an empty body in a reply is kept too.
  const std::string ext = "<p:extLst xmlns:p=\"" + kPml + "\"/>";
  const std::string part =
      root(cm(kG1, kAnchor + kAnchor + "<p188:replyLst>" + reply(kG2, "<p188:txBody/>" + body("r")) +
                       "</p188:replyLst>" + ext + body("late") + "<p188:pos x=\"0\" y=\"0\"/>"));
  const ModernCommentList list = read_ok(part);
  const ModernComment& c = list.comments[0];
  // The body comes after an extension list, so it does not become the thread's text but stays
  // among the fragments.
  EXPECT_FALSE(c.text_body.has_value());
  // The four fragments are the second anchor, the extension list, the late body and the late
  // position, in source order. Each has a slot that says where between the known children it
  // belongs: the second anchor directly follows the first and has slot 1, the extension list
  // stands behind the replies and has slot 4.
  ASSERT_EQ(c.fragments.size(), 4u);
  EXPECT_EQ(c.fragments[0].slot, 1u);
  EXPECT_EQ(c.fragments[1].bytes, ext);
  EXPECT_EQ(c.fragments[1].slot, 4u);
  EXPECT_EQ(c.fragments[2].bytes, body("late"));
  // In a reply, an empty body is kept as a fragment and the next one supplies the text. In a
  // thread, an empty body is an error.
  EXPECT_EQ(comment_plain_text(c.replies[0].text_body), "r");
  EXPECT_EQ(c.replies[0].fragments[0].bytes, "<p188:txBody/>");
  // The strongest check of the slots: every piece has to return to its old place for the output to
  // equal the input.
  EXPECT_EQ(write_ok(list), part);
}

TEST(ModernCommentReader, BoundsTheThreadsOfOnePart) {
  std::string content;
  const std::string one = "<p188:cm id=\"" + kG1 + "\" authorId=\"" + kA1 + "\" created=\"" + kTime + "\">" +
                          kAnchor + "</p188:cm>";
  // The loop runs up to and including the limit and so adds one thread too many, 65537 for a limit
  // of 65536. All threads have the same id, yet it is the count that gets reported.
  for (std::size_t i = 0; i <= base::kMaxCommentThreads; ++i) content += one;
  auto list = read_modern_comments(base::SharedBytes(root(content)));
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().message(), "invalid value: a comment part holds more than 65536 comments");
}

TEST(CommentTimestamp, AcceptsExactlyRfc3339DateTimes) {
  struct Case {
    const char* text;
    bool ok;
  };
  // February 29 needs a real leap year: 2000 is divisible by 400 and passes, 1900 only by 100 and
  // fails. Second 60 is allowed, as are a small "t" and "z". A decimal point needs a digit after
  // it, and an offset needs its colon and ends at 23:59. Nothing may follow the zone.
  const std::vector<Case> cases = {
      {"2024-02-29T10:00:00Z", true},        {"2023-02-29T10:00:00Z", false},
      {"2000-02-29T10:00:00Z", true},        {"1900-02-29T10:00:00Z", false},
      {"2024-01-01T10:00:00", false},        {"2024-01-01t10:00:60.5+23:59", true},
      {"2024-01-01T10:00:00.Z", false},      {"2024-01-01T10:00:00+24:00", false},
      {"2024-01-01T10:00:00+01:60", false},  {"2024-01-01T10:00:00Zx", false},
      {"2024-13-01T10:00:00Z", false},       {"2024-04-31T10:00:00Z", false},
      {"2024-01-01T24:00:00Z", false},       {"2024-01-01 10:00:00Z", false},
      {"2024-01-01T10:00:00z", true},        {"2024-01-01T10:00:00.123456-05:30", true},
      {"2024-01-01T10:00:00+0100", false},   {"2024-01-01T10:00:00\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    auto checked = check_comment_timestamp(c.text);
    EXPECT_EQ(checked.has_value(), c.ok) << c.text;
    if (!checked) {
      // The message repeats the whole text it was given, including bytes that are not ASCII.
      EXPECT_EQ(checked.error().message(), std::string("invalid value: comment timestamp is not RFC 3339: ") + c.text);
    }
  }
}

// --- Writing

TEST(ModernCommentWriter, RegeneratesStartTagsAndKeepsEverythingElse) {
  // The status is written behind the creation time here and comes out in front of it, since the
  // writer orders the known attributes itself. The other attribute stays behind them. Line breaks,
  // the XML comment, the unknown element and the root's own attribute must not move.
  const std::string part = "<p188:cmLst xmlns:p188=\"" + kP188 + "\" xmlns:a=\"" + kDml + "\" x=\"1\">\n  " +
                           cm(kG1, kAnchor + "<!--c-->" + body("a"), " status=\"active\" assignedTo=\"" + kA1 + "\"") +
                           "\n  <other/>\n</p188:cmLst>";
  const std::string written = write_ok(read_ok(part));
  EXPECT_EQ(written, "<p188:cmLst xmlns:p188=\"" + kP188 + "\" xmlns:a=\"" + kDml + "\" x=\"1\">\n  <p188:cm id=\"" +
                         kG1 + "\" authorId=\"" + kA1 + "\" status=\"active\" created=\"" + kTime +
                         "\" assignedTo=\"" + kA1 + "\">" + kAnchor + "<!--c-->" + body("a") +
                         "</p188:cm>\n  <other/>\n</p188:cmLst>");
}

TEST(ModernCommentWriter, WritesANewThreadWithNothingRetained) {
  ModernCommentList list;
  ModernComment c;
  c.id = kG1;
  c.author_id = kA1;
  c.created = kTime;
  // The anchor is the one child that a thread cannot do without, so a new thread that points at
  // nothing in particular gets this constant.
  c.anchor_xml = std::string(kUnknownCommentAnchor);
  c.text_body = comment_text_body("Hi");
  // A thread made in memory has no source bytes for its body, and this flag tells the writer to
  // produce the body from the model.
  c.text_changed = true;
  list.comments.push_back(c);
  const std::string written = write_ok(list);
  // Only the outer parts are compared, because the inside of the body is up to the text writer.
  // Reading the result back checks the text instead.
  EXPECT_TRUE(written.starts_with("<p188:cmLst xmlns:p188=\"" + kP188 + "\" xmlns:a=\"" + kDml + "\"><p188:cm id=\"" +
                                  kG1 + "\" authorId=\"" + kA1 + "\" created=\"" + kTime + "\">" + kAnchor +
                                  "<p188:txBody"))
      << written;
  EXPECT_TRUE(written.ends_with("</p188:txBody></p188:cm></p188:cmLst>")) << written;
  // What is written reads back as the same thread.
  const ModernCommentList again = read_ok(written);
  ASSERT_EQ(again.comments.size(), 1u);
  EXPECT_EQ(comment_plain_text(again.comments[0].text_body), "Hi");
  EXPECT_EQ(again.comments[0].anchor_xml, kAnchor);
}

// Text between two threads belongs to the thread that came after it when the part was read. When
// that thread is removed, its text moves up to the next one or, behind the last thread, to the end
// of the list.
TEST(ModernCommentWriter, KeepsFragmentsBeforeTheThreadThatFollowedThem) {
  const std::string part = root("\n<!--one-->" + cm(kG1, kAnchor) + "\n<!--two-->" + cm(kG2, kAnchor) +
                                "\n<!--three-->" + cm(kG3, kAnchor) + "\n");
  struct Case {
    const char* name;
    std::vector<std::size_t> removed;  // indices, removed from the back
    std::string expected;
  };
  // With the first thread gone, the comment "one" stays and is followed directly by "two" and the
  // second thread. With all three gone, the comments remain in their old order.
  const std::vector<Case> cases = {
      {"first removed", {0},
       root("\n<!--one-->\n<!--two-->" + cm(kG2, kAnchor) + "\n<!--three-->" + cm(kG3, kAnchor) + "\n")},
      {"last removed", {2},
       root("\n<!--one-->" + cm(kG1, kAnchor) + "\n<!--two-->" + cm(kG2, kAnchor) + "\n<!--three-->\n")},
      {"all removed", {2, 1, 0}, root("\n<!--one-->\n<!--two-->\n<!--three-->\n")},
  };
  for (const Case& c : cases) {
    ModernCommentList list = read_ok(part);
    // Each erase shifts the threads behind it, so the indexes are listed from the highest down: 2,
    // 1, 0 removes all three, while 0, 1, 2 would run past the end.
    for (std::size_t i : c.removed) list.comments.erase(list.comments.begin() + static_cast<std::ptrdiff_t>(i));
    EXPECT_EQ(write_ok(list), c.expected) << c.name;
  }
}

TEST(ModernCommentWriter, MovesToAnotherPrefixWhenRetainedContentShadowsP188) {
  // The root binds p188 to a foreign namespace that its content uses, so the
  // comment elements are written under p188m.
  const std::string part = "<p188m:cmLst xmlns:p188m=\"" + kP188 + "\" xmlns:p188=\"urn:foreign\" xmlns:a=\"" + kDml +
                           "\"><p188:note/></p188m:cmLst>";
  ModernCommentList list = read_ok(part);
  // The declarations of the model's own namespaces are not kept, because the writer makes them
  // anew. The foreign one has to stay, or the note in the content would lose its namespace.
  EXPECT_EQ(list.root_attributes, " xmlns:p188=\"urn:foreign\"");
  ModernComment c;
  c.id = kG1;
  c.author_id = kA1;
  c.created = kTime;
  c.anchor_xml = std::string(kUnknownCommentAnchor);
  list.comments.push_back(c);
  // The anchor constant is written with the usual prefix and has to be renamed along with the
  // thread, since that prefix means something else in this part. The new thread goes in front of
  // the retained note.
  EXPECT_EQ(write_ok(list), "<p188m:cmLst xmlns:p188m=\"" + kP188 + "\" xmlns:a=\"" + kDml +
                                "\" xmlns:p188=\"urn:foreign\"><p188m:cm id=\"" + kG1 + "\" authorId=\"" + kA1 +
                                "\" created=\"" + kTime + "\"><p188m:unknownAnchor/></p188m:cm><p188:note/>" +
                                "</p188m:cmLst>");
}

TEST(ModernCommentWriter, RefusesWhatTheReaderWouldRefuse) {
  struct Case {
    const char* name;
    // A plain function pointer is enough here, because the lambdas capture nothing.
    void (*edit)(ModernComment&);
    std::string error;
  };
  const std::vector<Case> cases = {
      {"status with a capital", [](ModernComment& c) { c.status = "Active"; },
       "invalid value: comment status is not active, resolved, or closed: Active"},
      {"timestamp without zone", [](ModernComment& c) { c.created = "2024-01-01T10:00:00"; },
       "invalid value: comment timestamp is not RFC 3339: 2024-01-01T10:00:00"},
      {"thread id", [](ModernComment& c) { c.id = "x"; }, "invalid value: comment id is not a braced GUID: x"},
      {"reply author", [](ModernComment& c) { c.replies[0].author_id = "y"; },
       "invalid value: comment reply author id is not a braced GUID: y"},
  };
  for (const Case& k : cases) {
    // The part is valid and holds one reply, so the bad value enters only through the edit and the
    // case that changes a reply finds one. The messages are those of the reader, so an edit cannot
    // produce a part that would not open again.
    ModernCommentList list = read_ok(root(cm(kG1, kAnchor + "<p188:replyLst>" + reply(kG2) + "</p188:replyLst>")));
    k.edit(list.comments[0]);
    auto written = write_modern_comment_list(list);
    ASSERT_FALSE(written.has_value()) << k.name;
    EXPECT_EQ(written.error().message(), k.error) << k.name;
  }
}

TEST(ModernCommentWriter, ANewBodyUnderAForeignAPrefixDeclaresItsOwn) {
  // The root's content uses the foreign "a", so the root has to keep that declaration and cannot
  // also bind the prefix to DrawingML.
  const std::string part = "<p188:cmLst xmlns:p188=\"" + kP188 + "\" xmlns:a=\"urn:foreign\"><a:x/></p188:cmLst>";
  ModernCommentList list = read_ok(part);
  ModernComment c;
  c.id = kG1;
  c.author_id = kA1;
  c.created = kTime;
  c.anchor_xml = std::string(kUnknownCommentAnchor);
  c.text_body = comment_text_body("t");
  c.text_changed = true;
  list.comments.push_back(c);
  const std::string written = write_ok(list);
  EXPECT_TRUE(written.starts_with("<p188:cmLst xmlns:p188=\"" + kP188 + "\" xmlns:a=\"urn:foreign\">")) << written;
  // The DrawingML declaration therefore has to turn up further in, where it covers the new body
  // and leaves the retained element alone.
  EXPECT_NE(written.find("xmlns:a=\"" + kDml + "\""), std::string::npos) << written;
  const ModernCommentList again = read_ok(written);
  ASSERT_EQ(again.comments.size(), 1u);
  EXPECT_EQ(comment_plain_text(again.comments[0].text_body), "t");
}

TEST(ModernCommentWriter, AnEmptiedReplyListKeepsItsWhiteSpace) {
  // The line break and blank before the reply and the line break after it are separate pieces.
  // With the reply gone they meet as "\n \n", and the reply list element stays although nothing is
  // left in it.
  ModernCommentList list = read_ok(root(cm(kG1, kAnchor + "<p188:replyLst>\n " + reply(kG2) + "\n</p188:replyLst>")));
  list.comments[0].replies.clear();
  EXPECT_EQ(write_ok(list), root(cm(kG1, kAnchor + "<p188:replyLst>\n \n</p188:replyLst>")));
}

// --- The shared routines

xml::Event first_tag(const std::string& text) {
  // Skips whatever comes before the first element, such as an XML declaration. A read error ends
  // the loop with an empty event and the end of the text with its own event, so the loop cannot
  // run on.
  xml::Reader reader(text);
  for (;;) {
    auto ev = reader.next();
    if (!ev || ev->is_element() || ev->kind == xml::EventKind::Eof) return ev ? *ev : xml::Event{};
  }
}

TEST(CommentModelRoutines, RetainedAttributeText) {
  struct Case {
    std::string tag;
    std::string content;
    std::string retained;
  };
  // The second tag loses its id together with the blanks before it, and the white space around the
  // other attribute stays. A foreign declaration of the model prefix is kept only if something
  // still needs it: a child or an attribute of the tag itself. In the fourth case the child
  // declares the prefix anew, so the outer declaration is dropped. The DrawingML one goes as well,
  // because the writer adds it.
  const std::vector<Case> cases = {
      {"<p188:x xmlns:p188=\"" + kP188 + "\" y=\"1\"/>", "", " y=\"1\""},
      {"<p188:x  id='5'\n z=\"&amp;\"  >", "</p188:x>", "\n z=\"&amp;\"  "},
      {"<x xmlns:p188=\"urn:f\" q=\"1\">", "<p188:y/></x>", " q=\"1\" xmlns:p188=\"urn:f\""},
      {"<x xmlns:p188=\"urn:f\" q=\"1\">", "<y xmlns:p188=\"urn:g\"><p188:z/></y></x>", " q=\"1\""},
      {"<x xmlns:p188=\"urn:f\" p188:q=\"1\"/>", "", " p188:q=\"1\" xmlns:p188=\"urn:f\""},
      {"<x xmlns:a=\"" + kDml + "\" a=\"1\"/>", "", " a=\"1\""},
  };
  for (const Case& c : cases) {
    const xml::Event tag = first_tag(c.tag);
    auto own = retained_comment_attributes(tag, {"id"});
    ASSERT_TRUE(own.has_value()) << c.tag;
    auto shadows = retained_comment_shadows(tag, c.content);
    ASSERT_TRUE(shadows.has_value()) << c.tag;
    // The attributes come first and the kept declarations after them, whatever their order in the
    // source, so "q" moves in front of the declaration.
    EXPECT_EQ(*own + *shadows, c.retained) << c.tag;
  }
}

// The choice goes through the usual prefix, then the one with "m", then the one with "model", and
// takes the first that the given text does not declare. When all three are taken, it fails instead
// of making up another.
TEST(CommentModelRoutines, PrefixChoice) {
  EXPECT_EQ(*select_comment_model_prefix("", "p188"), "p188");
  EXPECT_EQ(*select_comment_model_prefix(" xmlns:p188m=\"u\"", "p188"), "p188");
  EXPECT_EQ(*select_comment_model_prefix(" xmlns:p188=\"u\" xmlns:p188m=\"v\"", "p188"), "p188model");
  auto none = select_comment_model_prefix(" xmlns:p188=\"u\" xmlns:p188m=\"v\" xmlns:p188model=\"w\"", "p188");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "invalid value: no unshadowed modern comment model prefix is available");
  // The whole prefix has to match, so a declaration of "p188m" does not count as one of "p188". A
  // blank before the equals sign is allowed, but without an equals sign there is no declaration.
  EXPECT_FALSE(source_declares_prefix(" xmlns:p188m=\"u\"", "p188"));
  EXPECT_TRUE(source_declares_prefix(" xmlns:p188 =\"u\"", "p188"));
  EXPECT_FALSE(source_declares_prefix(" xmlns:p188", "p188"));
}

// A prefix counts as used when an element or attribute carries it without a nearer declaration.
// Content that declares the prefix itself does not depend on the outer one, and "ab" is not "a".
// Text that cannot be read counts as not using it and raises no error.
TEST(CommentModelRoutines, PrefixUseInContent) {
  EXPECT_TRUE(comment_prefix_used_in_content("<a:b/>", "a"));
  EXPECT_TRUE(comment_prefix_used_in_content("<x a:y=\"1\"/>", "a"));
  EXPECT_FALSE(comment_prefix_used_in_content("<x xmlns:a=\"u\"><a:b/></x>", "a"));
  EXPECT_FALSE(comment_prefix_used_in_content("<ab:c/>", "a"));
  EXPECT_FALSE(comment_prefix_used_in_content("<<<", "a"));
}

// --- The author part

std::string authors(const std::string& content, const std::string& attrs = "") {
  return "<p188:authorLst xmlns:p188=\"" + kP188 + "\" xmlns:a=\"" + kDml + "\"" + attrs + ">" + content +
         "</p188:authorLst>";
}

// The attributes stand in the order in which the writer puts them, which is what allows the round
// trip below to compare whole parts.
std::string author(const std::string& id, const std::string& name, const std::string& extra = "") {
  return "<p188:author id=\"" + id + "\" name=\"" + name + "\" initials=\"N\" userId=\"u\" providerId=\"p\"" + extra +
         "/>";
}

TEST(CommentAuthorPart, ReadsAndWritesBack) {
  // The second author has no initials, an attribute from another namespace and a child element.
  // These are the things a rewrite could lose, as the model has no separate field for the last
  // two.
  const std::string part =
      authors("\n  " + author(kA1, "Ann") + "\n  <!--between-->" +
              "<p188:author id=\"" + kA2 + "\" name=\"Bo\" userId=\"b\" providerId=\"None\" x:k=\"1\" xmlns:x=\"urn:x\"><x:child/></p188:author>\n");
  auto list = read_comment_authors(part);
  ASSERT_TRUE(list.has_value()) << list.error().message();
  ASSERT_EQ(list->authors.size(), 2u);
  EXPECT_EQ(list->authors[0].initials, "N");
  // Missing initials stay missing and are not turned into an empty attribute.
  EXPECT_FALSE(list->authors[1].initials.has_value());
  EXPECT_EQ(list->authors[1].source_attributes, " x:k=\"1\" xmlns:x=\"urn:x\"");
  auto written = write_comment_authors(*list);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, part);

  // A third author goes at the end: what stood before the second stays
  // there, what followed the last source author follows the new last one.
  CommentAuthor third{kG3, "Cy", std::nullopt, "c", "AD", {}, {}};
  // The new author has no initials and no source text, so its element is written from the fields
  // alone and closes itself.
  list->authors.push_back(third);
  written = write_comment_authors(*list);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, authors("\n  " + author(kA1, "Ann") + "\n  <!--between-->" +
                              "<p188:author id=\"" + kA2 + "\" name=\"Bo\" userId=\"b\" providerId=\"None\" x:k=\"1\" xmlns:x=\"urn:x\"><x:child/></p188:author>" +
                              "<p188:author id=\"" + kG3 + "\" name=\"Cy\" userId=\"c\" providerId=\"AD\"/>\n"));
}

// An XML reader turns a literal tab or line break in an attribute value into a blank. Unless the
// writer uses character references, the name would come back as "a b c d".
TEST(CommentAuthorPart, WritesTabsAndLineFeedsAsReferences) {
  auto list = read_comment_authors(authors(""));
  ASSERT_TRUE(list.has_value());
  // The other two values hold the markup characters and both kinds of quote, so no choice of
  // quotes around the value removes the need to escape.
  list->authors.push_back(CommentAuthor{kA1, "a\tb\nc\rd", std::nullopt, "<&>", "\"'", {}, {}});
  auto written = write_comment_authors(*list);
  ASSERT_TRUE(written.has_value());
  auto again = read_comment_authors(*written);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_EQ(again->authors[0].name, "a\tb\nc\rd");
  EXPECT_EQ(again->authors[0].user_id, "<&>");
  EXPECT_EQ(again->authors[0].provider_id, "\"'");
}

TEST(CommentAuthorPart, RefusesWithExactTexts) {
  struct Case {
    const char* name;
    std::string part;
    std::string error;
  };
  // The id, name, user and provider are required, and each has its own message. Initials are not
  // in this table because an author may lack them.
  const std::vector<Case> cases = {
      {"no element", "", "missing required element: p188:authorLst"},
      {"other root", "<p188:cmLst xmlns:p188=\"" + kP188 + "\"/>", "unexpected element: p188:cmLst"},
      {"short id", authors(author("{AAAAAAAA-1111-4111-8111-11111111111}", "A")),
       "invalid value: comment author id is not a braced GUID: {AAAAAAAA-1111-4111-8111-11111111111}"},
      {"no id", authors("<p188:author name=\"A\" userId=\"u\" providerId=\"p\"/>"),
       "missing required element: author @id"},
      {"no name", authors("<p188:author id=\"" + kA1 + "\" userId=\"u\" providerId=\"p\"/>"),
       "missing required element: author @name"},
      {"no user", authors("<p188:author id=\"" + kA1 + "\" name=\"A\" providerId=\"p\"/>"),
       "missing required element: author @userId"},
      {"no provider", authors("<p188:author id=\"" + kA1 + "\" name=\"A\" userId=\"u\"/>"),
       "missing required element: author @providerId"},
      {"unclosed list", "<p188:authorLst xmlns:p188=\"" + kP188 + "\">", "missing required element: closing authorLst"},
      {"author in a foreign p188",
       "<p188m:authorLst xmlns:p188m=\"" + kP188 + "\"><p188:author xmlns:p188=\"urn:f\"/></p188m:authorLst>", ""},
  };
  for (const Case& c : cases) {
    auto list = read_comment_authors(c.part);
    // An empty text means here that the part reads, unlike in the table for comment parts above.
    if (c.error.empty()) {
      // Not a p188 author: kept as retained content.
      ASSERT_TRUE(list.has_value()) << c.name;
      EXPECT_TRUE(list->authors.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(list.has_value()) << c.name;
    EXPECT_EQ(list.error().message(), c.error) << c.name;
  }
}

TEST(CommentAuthorPart, AnEmptyListWritesAsTwoTags) {
  auto list = read_comment_authors("<p188:authorLst xmlns:p188=\"" + kP188 + "\"/>");
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->authors.empty());
  auto written = write_comment_authors(*list);
  ASSERT_TRUE(written.has_value());
  // The self-closed root comes back as two tags, with the DrawingML declaration added although the
  // source did not have it. An untouched empty list is therefore not byte for byte the same.
  EXPECT_EQ(*written, "<p188:authorLst xmlns:p188=\"" + kP188 + "\" xmlns:a=\"" + kDml + "\"></p188:authorLst>");
}

}  // namespace
}  // namespace comments_test
}  // namespace kavlo::pml
