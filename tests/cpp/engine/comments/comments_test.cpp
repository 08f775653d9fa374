// Comment edits on a document: where the slide's link to its first comment
// part goes, what the first author creates, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck_fixture.h"
#include "engine/comments/comments.h"
#include "engine/document/publish.h"

namespace kavlo::engine {
namespace comments_test {
namespace {

using namespace deck_fixture;

// with_author registers this id and thread() stamps it on each comment. The two must agree,
// because a comment whose author id the document does not hold is refused.
const std::string kAuthor = "{AAAAAAAA-1111-4111-8111-111111111111}";
const std::string kThread = "{11111111-1111-4111-8111-111111111111}";
// Stops right after the opening quote of r:id, so an expected text is completed by appending the
// id, the closing quote and the end tags.
const std::string kLink = "<p:ext uri=\"{6950BFC3-D8DA-4A85-94F7-54DA5524770B}\"><p188:commentRel xmlns:p188=\"" +
                          std::string(pml::kModernCommentNamespace) + "\" r:id=\"";

// Builds a comment that is complete apart from its place in a document; id is the one thing that
// varies. The document must already hold kAuthor.
pml::ModernComment thread(const std::string& id) {
  pml::ModernComment c;
  c.id = id;
  c.author_id = kAuthor;
  c.created = "2024-01-01T00:00:00Z";
  c.anchor_xml = std::string(pml::kUnknownCommentAnchor);
  c.text_body = pml::comment_text_body("x");
  c.text_changed = true;
  return c;
}

// Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns a Presentation.
Presentation with_author(const Deck& deck) {
  Presentation doc = load_deck(deck);
  pml::CommentAuthor a;
  a.id = kAuthor;
  a.name = "Ann";
  a.user_id = "ann";
  a.provider_id = "None";
  EXPECT_TRUE(add_comment_author(doc, a).has_value());
  return doc;
}

// Republishes before reading, so the text is what the package holds after publication and not the
// model's state. A missing part gives an empty string.
std::string published_slide(Presentation& doc) {
  EXPECT_TRUE(republish_document(doc, std::nullopt).has_value());
  const base::SharedBytes* bytes = doc.package.part_bytes("/ppt/slides/slide1.xml");
  return bytes ? std::string(bytes->view()) : std::string();
}

TEST(CommentEdits, TheFirstThreadLinksItsPartFromTheSlide) {
  struct Case {
    const char* name;
    std::string tail;      // the slide's content after p:clrMapOvr
    std::string expected;  // what stands there afterwards, up to "</p:sld>"
  };
  const std::string other = "<p:ext uri=\"{OTHER}\"><x/></p:ext>";
  // The link has to end up inside a single p:extLst: a new one, an existing one after the
  // extension already there, or a self-closing one that must be opened up.
  const std::vector<Case> cases = {
      {"no extension list", "", "<p:extLst>" + kLink + "@\"/></p:ext></p:extLst>"},
      {"a list with another extension", "<p:extLst>" + other + "</p:extLst>",
       "<p:extLst>" + other + kLink + "@\"/></p:ext></p:extLst>"},
      {"an empty list", "<p:extLst/>", "<p:extLst>" + kLink + "@\"/></p:ext></p:extLst>"},
  };
  for (const Case& c : cases) {
    Deck deck = basic_deck(2);
    deck.parts["/ppt/slides/slide1.xml"] = slide_xml("One", c.tail);
    Presentation doc = with_author(deck);
    ASSERT_TRUE(add_modern_comment(doc, 0, thread(kThread)).has_value()) << c.name;
    const std::string slide = published_slide(doc);
    const std::size_t at = slide.find("</p:clrMapOvr>") + std::string("</p:clrMapOvr>").size();
    std::string tail = slide.substr(at, slide.find("</p:sld>") - at);
    // The relationship id is the slide's new one, whatever its number.
    const std::size_t id_at = tail.find("r:id=\"");
    ASSERT_NE(id_at, std::string::npos) << c.name << ": " << tail;
    // The 6 skips the characters of r:id=" so that the value alone is replaced. With rId7 the
    // quote is found 4 characters further on, and those 4 become "@".
    const std::size_t id_end = tail.find('"', id_at + 6);
    tail.replace(id_at + 6, id_end - id_at - 6, "@");
    EXPECT_EQ(tail, c.expected) << c.name;
    ASSERT_TRUE(doc.slides[0].comments.has_value()) << c.name;
    EXPECT_EQ(doc.slides[0].comments->part_name, "/ppt/comments/comment1.xml") << c.name;
    EXPECT_EQ(doc.slides[0].comments->comments.comments.size(), 1u) << c.name;
  }
}

TEST(CommentEdits, Refusals) {
  Presentation doc = with_author(basic_deck(2));
  // This accepted thread on slide 0 is what the duplicate-id and wrong-slide rows below collide
  // with.
  ASSERT_TRUE(add_modern_comment(doc, 0, thread(kThread)).has_value());
  struct Case {
    const char* name;
    CommentResult result;
    std::string message;
  };
  // Carries a fresh comment id, so the author is the one thing wrong with it.
  pml::ModernComment stranger = thread("{22222222-2222-4222-8222-222222222222}");
  stranger.author_id = "{BBBBBBBB-2222-4222-8222-222222222222}";
  pml::ModernCommentReply reply;
  reply.id = kThread;
  reply.author_id = kAuthor;
  reply.created = "2024-01-01T00:00:00Z";
  // The calls run while this list is being built, in row order and on the same document. Each must
  // be refused without leaving anything behind, or a later row would see a different state.
  const std::vector<Case> cases = {
      {"slide index", add_modern_comment(doc, 5, thread("{33333333-3333-4333-8333-333333333333}")),
       "slide index 5 is out of range for 2 slides"},
      {"unknown author first", add_modern_comment(doc, 1, stranger),
       "mutate comments failed: unknown comment author id {BBBBBBBB-2222-4222-8222-222222222222}"},
      {"duplicate id on another slide", add_modern_comment(doc, 1, thread(kThread)),
       "mutate comments failed: duplicate modern comment id " + kThread},
      {"reply reusing a thread id", reply_to_comment(doc, 0, kThread, reply),
       "mutate comments failed: duplicate modern comment id " + kThread},
      {"reply to a thread of another slide", reply_to_comment(doc, 1, kThread, [&] {
         // A fresh reply id rules out the duplicate check, leaving the lookup of kThread on slide
         // 1 as the reason for the refusal.
         auto r = reply;
         r.id = "{44444444-4444-4444-8444-444444444444}";
         return r;
       }()),
       "reply to comment failed: unknown comment id " + kThread},
      {"second author with the same id", [&] {
         pml::CommentAuthor a;
         a.id = kAuthor;
         return add_comment_author(doc, a);
       }(),
       "add comment author failed: duplicate author id " + kAuthor},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.name;
    EXPECT_EQ(c.result.error().message(), c.message) << c.name;
  }
}

TEST(CommentEdits, AnchorsNameTheShapeOrTheTextRange) {
  // The number agrees with multiplying by 33 and adding each code unit, from 0: 97, then 97*33+98
  // = 3299, then 3299*33+99 = 108966.
  EXPECT_EQ(comment_context_hash(u"abc"), 108966u);
  Presentation doc = with_author(basic_deck(2));
  auto refused = add_anchored_comment(doc, 0, thread(kThread), 0, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "comment anchor failed: shape id 0 is missing or ambiguous");
}

}  // namespace
}  // namespace comments_test
}  // namespace kavlo::engine
