// Loading a deck into the document record: what each broken package is
// refused with, what a deck that loads holds, the default template, and the
// check of signature references.
#include "engine/document/load.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "deck_fixture.h"
#include "engine/document/default_template.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "pml/properties/properties.h"
#include "opc/package_io.h"

namespace kavlo::engine {
namespace load_test {
namespace {

using namespace deck_fixture;

// Turns a load into one string so the tables can compare it. A deck that loads gives the word
// "loaded", which no refusal message starts with, so a damage step that stops nothing fails its
// row and shows plainly in the output.
std::string load_error(const Deck& deck) {
  auto doc = load_presentation_model(deck.package());
  if (doc) return "loaded";
  return doc.error().message();
}

// Adds a failure and returns an empty record when the load is refused. ADD_FAILURE is used because
// the fatal gtest macros return without a value and so cannot stand in a function that returns a
// Presentation; the calling test therefore keeps running after the failure.
Presentation load_ok(const Deck& deck) {
  auto doc = load_presentation_model(deck.package());
  if (doc) return std::move(*doc);
  ADD_FAILURE() << doc.error().message();
  return Presentation{};
}

// Part names are written in full with a leading slash. The same strings serve as keys of the
// deck's parts and content-type overrides and as the source of relationships, while "/" alone as a
// source means the package itself.
const std::string kMain = "/ppt/presentation.xml";
const std::string kSlide1 = "/ppt/slides/slide1.xml";

// --- Refusals

struct Refusal {
  // The name is only printed when the row fails, to tell which row of the table it was.
  std::string name;
  // Changes a deck in place that is sound before the call, so the one thing changed here has to
  // account for the refusal.
  std::function<void(Deck&)> damage;
  // A prefix of the expected message. Rows whose message ends in a colon and a space leave the
  // rest open, since that part is detail from the XML reader.
  std::string message;
};

// Walks through the load from the package relationships down to the optional parts, with one
// damage to each row. Besides the wording, the rows fix which failure is reported when a deck has
// several, which is the first one met in document order.
TEST(LoadRefusals, EachBrokenPackageFailsWithItsMessage) {
  const std::vector<Refusal> table = {
      {"no officeDocument relationship", [](Deck& d) { d.drop_rel("/", "rId1"); },
       "presentation package has no officeDocument relationship"},
      {"external main document", [](Deck& d) { d.find_rel("/", "rId1").target_mode = "EXTERNAL"; },
       "/: relationship rId1 has an external target"},
      {"main content type application/xml", [](Deck& d) { d.overrides.erase(kMain); },
       "unsupported presentation main content type: \"application/xml\""},
      {"main content type absent",
       [](Deck& d) {
         // Both entries have to go. With the override alone erased, as in the row above, the
         // default for the xml extension still answers and the part counts as application/xml,
         // which is refused with another message.
         d.overrides.erase(kMain);
         d.defaults.erase("xml");
       },
       "presentation main part has no content type"},
      {"main content type with a parameter", [](Deck& d) { d.overrides[kMain] = kMainType + ";"; },
       "unsupported presentation main content type: \"" + kMainType + ";\""},
      {"main part missing", [](Deck& d) { d.parts.erase(kMain); }, "package part is missing: /ppt/presentation.xml"},
      {"main part not XML", [](Deck& d) { d.parts[kMain] = "<p:presentation"; },
       "malformed PresentationML part /ppt/presentation.xml: XML error: syntax error: "},
      {"master r:id unknown", [](Deck& d) { d.find_rel(kMain, "rId1").id = "rId99"; },
       "/ppt/presentation.xml: relationship rId1 is missing"},
      {"master relationship of another type", [](Deck& d) { d.find_rel(kMain, "rId1").type = kThemeType; },
       "/ppt/presentation.xml: relationship rId1 has type " + kThemeType + ", expected " + kSlideMasterType},
      {"master part missing", [](Deck& d) { d.parts.erase("/ppt/slideMasters/slideMaster1.xml"); },
       "package part is missing: /ppt/slideMasters/slideMaster1.xml"},
      {"layout part missing", [](Deck& d) { d.parts.erase("/ppt/slideLayouts/slideLayout2.xml"); },
       "package part is missing: /ppt/slideLayouts/slideLayout2.xml"},
      {"layout without p:cSld",
       [](Deck& d) { d.parts["/ppt/slideLayouts/slideLayout1.xml"] = "<p:sldLayout" + kNs + "/>"; },
       "malformed PresentationML part /ppt/slideLayouts/slideLayout1.xml: missing required element: "},
      {"master without p:clrMap",
       [](Deck& d) {
         // The slide data is complete here, so that the missing colour map is the first thing the
         // reader can object to.
         d.parts["/ppt/slideMasters/slideMaster1.xml"] = "<p:sldMaster" + kNs + "><p:cSld>" + kTree + "</p:cSld></p:sldMaster>";
       },
       "malformed PresentationML part /ppt/slideMasters/slideMaster1.xml: missing required element: p:clrMap"},
      {"master not XML",
       [](Deck& d) {
         // The p:cSld element is never closed, so the end tag of the master does not match the
         // open element. This is an XML error, unlike the row above, where the XML is well formed
         // and an element is missing.
         d.parts["/ppt/slideMasters/slideMaster1.xml"] = "<p:sldMaster" + kNs + "><p:cSld>" + kTree + "</p:sldMaster>";
       },
       "malformed PresentationML part /ppt/slideMasters/slideMaster1.xml: XML error: "},
      {"external layout of a master",
       [](Deck& d) { d.find_rel("/ppt/slideMasters/slideMaster1.xml", "rId2").target_mode = "External"; },
       "/ppt/slideMasters/slideMaster1.xml: relationship rId2 has an external target"},
      {"slide r:id unknown", [](Deck& d) { d.drop_rel(kMain, "rId12"); },
       "/ppt/presentation.xml: relationship rId12 is missing"},
      {"slide relationship of another type", [](Deck& d) { d.find_rel(kMain, "rId11").type = kNotesSlideType; },
       "/ppt/presentation.xml: relationship rId11 has type " + kNotesSlideType + ", expected " + kSlideType},
      {"slide part missing", [](Deck& d) { d.parts.erase(kSlide1); }, "package part is missing: /ppt/slides/slide1.xml"},
      {"slide not XML", [](Deck& d) { d.parts[kSlide1] = "<p:sld" + kNs + "><p:cSld>"; },
       "malformed PresentationML part /ppt/slides/slide1.xml: "},
      {"slide listed twice",
       [](Deck& d) {
         // The third entry points at slide 1 again through rId11. Its slide id 258 is new, so the
         // repeat can be seen only by comparing the parts that the entries lead to.
         d.parts[kMain] = presentation_xml({{"2147483648", "rId1"}}, {{"256", "rId11"}, {"257", "rId12"}, {"258", "rId11"}});
       },
       "malformed PresentationML part /ppt/presentation.xml: slide part /ppt/slides/slide1.xml is listed twice in the "
       "slide list"},
      {"slide listed twice and missing: the first listing is refused",
       [](Deck& d) {
         // Both entries lead to a part that is gone. The first one fails on the missing part
         // before the second can count as a repeat, so the missing part is what gets reported.
         d.parts.erase(kSlide1);
         d.parts[kMain] = presentation_xml({{"2147483648", "rId1"}}, {{"256", "rId11"}, {"257", "rId11"}});
       },
       "package part is missing: /ppt/slides/slide1.xml"},
      {"slide listed twice after a slide that does not read",
       [](Deck& d) {
         // Slide 2 is cut off and stands second in the list, while the repeat of slide 1 stands
         // third. The expected message is that of slide 2, so a repeat must not be reported ahead
         // of an earlier slide that fails to read.
         d.parts["/ppt/slides/slide2.xml"] = "<p:sld" + kNs + "><p:cSld>";
         d.parts[kMain] = presentation_xml({{"2147483648", "rId1"}}, {{"256", "rId11"}, {"257", "rId12"}, {"258", "rId11"}});
       },
       "malformed PresentationML part /ppt/slides/slide2.xml: "},
      {"slide listed twice through names that differ in case",
       [](Deck& d) { d.find_rel(kMain, "rId12").target = "Slides/SLIDE1.xml"; },
       "malformed PresentationML part /ppt/presentation.xml: slide part /ppt/Slides/SLIDE1.xml is listed twice in the "
       "slide list"},
      {"two notes slides",
       [](Deck& d) { d.rel(kSlide1, "rId3", kNotesSlideType, "../notesSlides/notesSlide1.xml"); },
       "/ppt/slides/slide1.xml: found 2 notes-slide relationships, expected at most one"},
      {"notes slide missing", [](Deck& d) { d.parts.erase("/ppt/notesSlides/notesSlide1.xml"); },
       "package part is missing: /ppt/notesSlides/notesSlide1.xml"},
      {"two notes masters",
       [](Deck& d) { d.rel(kMain, "rId3", kNotesMasterType, "notesMasters/notesMaster1.xml"); },
       "/ppt/presentation.xml: found 2 relationships of type " + kNotesMasterType + ", expected at most one"},
      {"notes master not XML", [](Deck& d) { d.parts["/ppt/notesMasters/notesMaster1.xml"] = "x"; },
       "malformed PresentationML part /ppt/notesMasters/notesMaster1.xml: "},
      {"core properties missing", [](Deck& d) { d.parts.erase("/docProps/core.xml"); },
       "package part is missing: /docProps/core.xml"},
      {"core properties not XML", [](Deck& d) { d.parts["/docProps/core.xml"] = "<cp:coreProperties"; },
       "malformed PresentationML part /docProps/core.xml: "},
      {"two authors relationships",
       [](Deck& d) {
         // Both relationships lead to the same target. They are still refused, because
         // relationships of the type are counted and not the different parts they reach.
         d.rel(kMain, "rId7", kAuthorsType, "authors.xml");
         d.rel(kMain, "rId8", kAuthorsType, "authors.xml");
       },
       "/ppt/presentation.xml: found 2 relationships of type " + kAuthorsType + ", expected at most one"},
      {"author list of another root",
       [](Deck& d) {
         // The relationship is correct; the part behind it has a root with the right local name
         // but without the p188 namespace, and that does not pass as an author list.
         d.rel(kMain, "rId7", kAuthorsType, "authors.xml");
         d.parts["/ppt/authors.xml"] = "<authorLst/>";
       },
       "malformed PresentationML part /ppt/authors.xml: unexpected element: authorLst"},
      {"author list without an element",
       [](Deck& d) {
         // The part holds an XML declaration and no element at all. That is told apart from a
         // wrong root: a wrong root is an unexpected element, no root is a missing one.
         d.rel(kMain, "rId7", kAuthorsType, "authors.xml");
         d.parts["/ppt/authors.xml"] = "<?xml version=\"1.0\"?>";
       },
       "malformed PresentationML part /ppt/authors.xml: missing required element: p188:authorLst"},
  };
  for (const Refusal& row : table) {
    // A new deck for each row, since the damage is done in place and would otherwise carry over
    // into the rows after it.
    Deck deck = basic_deck();
    row.damage(deck);
    const std::string got = load_error(deck);
    // A non-fatal check, so one run reports every row that fails. Only the start is compared,
    // which leaves the XML reader's own detail free to vary.
    EXPECT_TRUE(got.starts_with(row.message)) << row.name << "\n  got:  " << got << "\n  want: " << row.message;
  }
}

// Callers can tell refusals apart by the type of the error as well as by its text, so both are
// checked here for the same failures.
TEST(LoadRefusals, RefusalsCarryTheirVariant) {
  Deck deck = basic_deck();
  deck.drop_rel("/", "rId1");
  // The package and the result are temporaries that live to the end of the full expression, which
  // is long enough to ask the error for its variant.
  EXPECT_TRUE(load_presentation_model(deck.package()).error().is<KavloError::MissingMainDocument>());
  EXPECT_EQ(load_presentation_model(deck.package()).error().message(),
            "presentation package has no officeDocument relationship");
  // A Strict package says so.
  deck.rel("/", "rId1", "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument", "ppt/presentation.xml");
  // The relationship leads to the same main part as the one dropped above; only its type comes
  // from the Strict vocabulary. The load recognises that type and gives the more helpful message
  // instead of reporting that no relationship exists.
  EXPECT_EQ(load_presentation_model(deck.package()).error().message(),
            "presentation package uses the Strict Open XML vocabulary, which is not supported; save it as a "
            "transitional document");
  // Starts over from a sound deck, as the one above now has a Strict relationship.
  deck = basic_deck();
  deck.parts[kMain] = presentation_xml({{"2147483648", "rId1"}}, {{"256", "rId11"}, {"257", "rId11"}});
  // Taken by value, because the result it comes from is gone at the end of this line and the error
  // is read in the lines below.
  auto error = load_presentation_model(deck.package()).error();
  // Fatal, because the next line dereferences the pointer to this variant.
  ASSERT_TRUE(error.is<KavloError::MalformedPart>());
  // A slide listed twice is blamed on the part that holds the slide list, not on the slide, which
  // is sound by itself.
  EXPECT_EQ(error.get_if<KavloError::MalformedPart>()->part_name, kMain);
}

// --- Modern comments

const std::string kAuthorId = "{00000000-0000-4000-8000-000000000001}";
// The ids of the comments. The tests build a duplicate by using one of them twice.
const std::string kC1 = "{00000000-0000-4000-8000-0000000000c1}";
const std::string kC2 = "{00000000-0000-4000-8000-0000000000c2}";
// The ids of the replies, kept apart from those of the comments because both share one space of
// ids in the check.
const std::string kR1 = "{00000000-0000-4000-8000-0000000000a1}";
const std::string kR9 = "{00000000-0000-4000-8000-0000000000a9}";
// An id that is put in no author list, so a comment or reply carrying it refers to an unknown
// author.
const std::string kNobody = "{00000000-0000-4000-8000-00000000dead}";
// The attribute with the creation time, written once because each comment and reply built here
// carries it.
const std::string kCreated = "created=\"2024-01-01T00:00:00Z\"";

// A reply element of `id` by `author`.
std::string reply_xml(const std::string& id, const std::string& author) {
  // The reply has no text of its own; only its id and its author matter to the checks.
  return "<p188:reply id=\"" + id + "\" authorId=\"" + author + "\" " + kCreated + "/>";
}

// Writes one author for each id given and does not drop repeats: passing the same id twice is how
// a list with a duplicate author is made. The other attributes are the same for all, so the id
// alone tells authors apart.
std::string authors_xml(const std::vector<std::string>& ids) {
  std::string out = "<p188:authorLst xmlns:p188=\"" + kP188 + "\">";
  for (const std::string& id : ids)
    out += "<p188:author id=\"" + id + "\" name=\"Ann\" initials=\"A\" userId=\"ann\" providerId=\"None\"/>";
  return out + "</p188:authorLst>";
}

// Writes one comment for each pair of id and author. The reply text goes into every comment, so a
// reply with an id should be passed with a single comment only, or its id is repeated. Without a
// reply the p188:replyLst is still written, but empty.
std::string comments_xml(const std::vector<std::pair<std::string, std::string>>& comments,
                         std::string_view reply = "") {
  std::string out = "<p188:cmLst xmlns:p188=\"" + kP188 + "\" xmlns:a=\"" + kDml + "\">";
  for (const auto& [id, author] : comments)
    out += "<p188:cm id=\"" + id + "\" authorId=\"" + author + "\" " + kCreated +
           "><p188:unknownAnchor/><p188:replyLst>" + std::string(reply) + "</p188:replyLst></p188:cm>";
  return out + "</p188:cmLst>";
}

// The slide's side of the link to its comments. The p188 prefix is declared on the element itself,
// whereas p and r are not, so the text is well formed only inside a slide whose root declares
// them. The id has to equal that of the relationship from the slide to the comment part.
std::string comment_ext(std::string_view rid) {
  return "<p:extLst><p:ext uri=\"{6950BFC3-D8DA-4A85-94F7-54DA5524770B}\"><p188:commentRel xmlns:p188=\"" + kP188 +
         "\" r:id=\"" + std::string(rid) + "\"/></p:ext></p:extLst>";
}

// Slide n gets a comment part with the given comments.
void add_comments(Deck& d, int n, const std::vector<std::pair<std::string, std::string>>& comments,
                  std::string_view reply = "") {
  // A slide has comments only when three things agree: the extension in the slide, the
  // relationship it names and the part this leads to. All three are made here from n, and the rows
  // then break one of them.
  const std::string slide = "/ppt/slides/slide" + std::to_string(n) + ".xml";
  const std::string part = "/ppt/comments/modernComment" + std::to_string(n) + ".xml";
  // Replaces the whole XML of the slide with one that carries the extension naming rId5.
  d.parts[slide] = slide_xml("Slide " + std::to_string(n), comment_ext("rId5"));
  // The target is relative to the folder of the slide, so for slide 2 it resolves to
  // /ppt/comments/modernComment2.xml, the name under which the part is stored below.
  d.rel(slide, "rId5", kCommentsType, "../comments/modernComment" + std::to_string(n) + ".xml");
  d.parts[part] = comments_xml(comments, reply);
}

// A deck with one known author and no comments. Each row adds its own, so that a refusal comes
// from what the row did.
Deck commented_deck() {
  Deck d = basic_deck();
  d.rel(kMain, "rId7", kAuthorsType, "authors.xml");
  d.parts["/ppt/authors.xml"] = authors_xml({kAuthorId});
  return d;
}

// Two kinds of failure are covered. Those found by comparing slides, comments and authors with
// each other name the presentation part, as no single slide is at fault; those found while reading
// one slide name that slide or its comment part.
TEST(LoadComments, CrossChecksAndReferences) {
  const std::vector<Refusal> table = {
      {"same comment id on two slides",
       [](Deck& d) {
         // The two comments sit in different parts, each of them valid alone, so the repeat shows
         // only when the ids of the whole deck are compared.
         add_comments(d, 1, {{kC1, kAuthorId}});
         add_comments(d, 2, {{kC1, kAuthorId}});
       },
       "malformed PresentationML part /ppt/presentation.xml: duplicate modern comment id " + kC1},
      {"comment of an unknown author", [](Deck& d) { add_comments(d, 1, {{kC1, kNobody}}); },
       "malformed PresentationML part /ppt/presentation.xml: modern comment " + kC1 + " refers to unknown author " + kNobody},
      {"reply of an unknown author",
       [](Deck& d) { add_comments(d, 1, {{kC1, kAuthorId}}, reply_xml(kR1, kNobody)); },
       "malformed PresentationML part /ppt/presentation.xml: modern comment reply " + kR1 + " refers to unknown author " + kNobody},
      {"reply reusing a comment id",
       [](Deck& d) {
         // The reply takes the id of the comment it belongs to. It is refused like a second
         // comment with that id, because comments and replies may not share ids either.
         add_comments(d, 1, {{kC1, kAuthorId}}, reply_xml(kC1, kAuthorId));
       },
       "malformed PresentationML part /ppt/presentation.xml: duplicate modern comment id " + kC1},
      {"duplicate author id",
       [](Deck& d) { d.parts["/ppt/authors.xml"] = authors_xml({kAuthorId, kAuthorId}); },
       "malformed PresentationML part /ppt/presentation.xml: duplicate modern comment author id " + kAuthorId},
      {"one comment part for two slides",
       [](Deck& d) {
         // Slide 1 gets its comments in the normal way, then slide 2 is pointed at the same part,
         // with both its extension and its relationship in order. Only the sharing is wrong.
         add_comments(d, 1, {{kC1, kAuthorId}});
         d.parts["/ppt/slides/slide2.xml"] = slide_xml("Slide 2", comment_ext("rId5"));
         d.rel("/ppt/slides/slide2.xml", "rId5", kCommentsType, "../comments/modernComment1.xml");
       },
       "malformed PresentationML part /ppt/presentation.xml: modern comment part /ppt/comments/modernComment1.xml is "
       "referenced by more than one slide"},
      {"comments relationship without commentRel",
       [](Deck& d) { d.rel(kSlide1, "rId5", kCommentsType, "../comments/modernComment1.xml"); },
       "malformed PresentationML part /ppt/slides/slide1.xml: modern comment relationship rId5 has no "
       "p188:commentRel reference"},
      {"commentRel without its relationship",
       [](Deck& d) {
         // The comments are set up in full and then the relationship is taken away, which leaves
         // the extension in the slide naming an id that no longer exists.
         add_comments(d, 1, {{kC1, kAuthorId}});
         d.drop_rel(kSlide1, "rId5");
       },
       "/ppt/slides/slide1.xml: relationship rId5 is missing"},
      {"two comments relationships",
       [](Deck& d) {
         // The slide still names only rId5. The second relationship leads to the same part and is
         // refused all the same, as the count goes by type.
         add_comments(d, 1, {{kC1, kAuthorId}});
         d.rel(kSlide1, "rId6", kCommentsType, "../comments/modernComment1.xml");
       },
       "/ppt/slides/slide1.xml: found 2 relationships of type " + kCommentsType + ", expected at most one"},
      {"comment part of another root",
       [](Deck& d) {
         // The new root is a known element of the p188 namespace, though of the wrong kind for
         // this place, so the reader has to check the name and not just the namespace.
         add_comments(d, 1, {{kC1, kAuthorId}});
         d.parts["/ppt/comments/modernComment1.xml"] = "<p188:authorLst xmlns:p188=\"" + kP188 + "\"/>";
       },
       "malformed PresentationML part /ppt/comments/modernComment1.xml: unexpected element: p188:authorLst"},
  };
  for (const Refusal& row : table) {
    Deck deck = commented_deck();
    row.damage(deck);
    const std::string got = load_error(deck);
    EXPECT_TRUE(got.starts_with(row.message)) << row.name << "\n  got:  " << got << "\n  want: " << row.message;
  }
}

// The deck-wide check finds the commented slides wherever they lie in a
// long deck, past the first chunks of slide records too.
TEST(LoadComments, CrossChecksReachEverySlideOfALongDeck) {
  // The commented slides lie at positions 20, 37 and 40 of 40, so a check that stopped early would
  // let these decks load.
  const std::vector<Refusal> table = {
      {"same comment id on two late slides",
       [](Deck& d) {
         add_comments(d, 20, {{kC1, kAuthorId}});
         add_comments(d, 37, {{kC1, kAuthorId}});
       },
       "malformed PresentationML part /ppt/presentation.xml: duplicate modern comment id " + kC1},
      {"unknown author on the last slide", [](Deck& d) { add_comments(d, 40, {{kC1, kNobody}}); },
       "malformed PresentationML part /ppt/presentation.xml: modern comment " + kC1 + " refers to unknown author " +
           kNobody},
  };
  for (const Refusal& row : table) {
    // Built by hand because commented_deck makes a short deck. It needs the same author list, or
    // the first row would fail on an unknown author instead of the duplicate.
    Deck deck = basic_deck(40);
    deck.rel(kMain, "rId7", kAuthorsType, "authors.xml");
    deck.parts["/ppt/authors.xml"] = authors_xml({kAuthorId});
    row.damage(deck);
    const std::string got = load_error(deck);
    EXPECT_TRUE(got.starts_with(row.message)) << row.name << "\n  got:  " << got << "\n  want: " << row.message;
  }
}

// A reload that takes over the slides of a deck whose check found no
// comments at all still checks the comments its changed slides bring, and a
// deck that loses its last comments loads again.
TEST(LoadComments, CrossChecksFollowCommentsAddedOnReload) {
  // Gives an equal deck on each call. Slides that no step changes are therefore the same in the
  // earlier load and in the reload, which is what allows them to be taken over.
  auto long_deck = [] {
    Deck d = basic_deck(80);
    d.rel(kMain, "rId7", kAuthorsType, "authors.xml");
    d.parts["/ppt/authors.xml"] = authors_xml({kAuthorId});
    return d;
  };
  const std::vector<Refusal> table = {
      {"same comment id on two late slides",
       [](Deck& d) {
         // Slides 20 and 77 stand far apart in a deck of 80, with many unchanged slides before,
         // between and after them.
         add_comments(d, 20, {{kC1, kAuthorId}});
         add_comments(d, 77, {{kC1, kAuthorId}});
       },
       "malformed PresentationML part /ppt/presentation.xml: duplicate modern comment id " + kC1},
      {"unknown author on the last slide", [](Deck& d) { add_comments(d, 80, {{kC1, kNobody}}); },
       "malformed PresentationML part /ppt/presentation.xml: modern comment " + kC1 + " refers to unknown author " +
           kNobody},
  };
  for (const Refusal& row : table) {
    SCOPED_TRACE(row.name);
    // This record holds authors but no comments. If the reload trusted that result for the slides
    // it takes over and asked no further, it would miss the comments added below.
    const Presentation plain = load_ok(long_deck());
    Deck deck = long_deck();
    row.damage(deck);
    // The same record is given for both members of LoadReuse by address, so it has to stay alive
    // for the whole call.
    auto reloaded = load_presentation_model(deck.package(), LoadReuse{&plain, &plain});
    ASSERT_FALSE(reloaded);
    EXPECT_TRUE(reloaded.error().message().starts_with(row.message)) << reloaded.error().message();

    // Loaded with its comments made unique and then reloaded without them.
    Deck fine = long_deck();
    // The same slides as in the first row, but with two different ids, so this deck loads and can
    // serve as the start of the next reload.
    add_comments(fine, 20, {{kC1, kAuthorId}});
    add_comments(fine, 77, {{kC2, kAuthorId}});
    const Presentation commented = load_ok(fine);
    // Now the earlier record has comments. In the first row slide 20 carries the same comment as
    // before, while the comment of slide 77 changes from kC2 to kC1, so the duplicate lies between
    // a slide that stayed the same and one that changed.
    auto again = load_presentation_model(deck.package(), LoadReuse{&commented, &commented});
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().message().starts_with(row.message)) << again.error().message();
    // The earlier record has comments on two slides and the new deck has none. Nothing from the
    // old comments may remain to make this load fail.
    auto bare = load_presentation_model(long_deck().package(), LoadReuse{&commented, &commented});
    ASSERT_TRUE(bare) << bare.error().message();
  }
}

// Whether a slide list holds a slide with comments, folded over its pages,
// follows the comments as a slide gains and loses them, in a copy that
// shares the rest of the list and in the list it was copied from, and
// across the chunks and pages that inserts and removals split and drop.
TEST(LoadComments, TheFoldedDigestTellsAListWithComments) {
  // An entry with a part name and nothing else, so it has no comments until a step below sets
  // them.
  auto slide = [](std::string name) {
    SlideEntry entry;
    entry.part_name = std::move(name);
    return entry;
  };
  SlideList plain;
  // Long enough that entry 650 and entry 3, between which a slide is moved below, lie far apart in
  // the list.
  for (int i = 0; i < 700; ++i) plain.push_back(slide("/ppt/slides/slide" + std::to_string(i) + ".xml"));
  EXPECT_FALSE(plain.total_digest().any_comments);
  // The copy shares its content with the original until one of them is written to. The checks on
  // both sides after each edit prove that a write reaches only the list it was made in.
  SlideList edited = plain;
  // The comment list put here is empty. The digest still has to say that there are comments,
  // because it goes by whether the member is set and not by how many comments it holds.
  edited[650].comments = SlideComments{"/ppt/comments/modernComment1.xml", pml::ModernCommentList{}, false};
  EXPECT_TRUE(edited.total_digest().any_comments);
  EXPECT_FALSE(plain.total_digest().any_comments);
  SlideList moved = edited;
  // The slide with comments goes from 650 to 3, and the insertion at 1 then pushes it to 4, which
  // is why index 4 is cleared below.
  moved.move(650, 3);
  moved.insert(moved.begin() + 1, slide("/ppt/slides/inserted.xml"));
  EXPECT_TRUE(moved.total_digest().any_comments);
  moved[4].comments = std::nullopt;
  // The only slide with comments has just lost them, so the folded value has to go back to false;
  // a flag that could only be raised would fail here.
  EXPECT_FALSE(moved.total_digest().any_comments);
  // The list from which the moved one was copied keeps its comments, at the old position 650.
  EXPECT_TRUE(edited.total_digest().any_comments);
  // Here the flag must fall because the entry itself is removed, and not because its comments were
  // cleared.
  edited.erase(edited.begin() + 650);
  EXPECT_FALSE(edited.total_digest().any_comments);
}

// The opposite case to the refusals: a deck whose comments pass all checks, with what the record
// then holds for authors, comments and replies.
TEST(LoadComments, CommentsAndAuthorsLoad) {
  Deck deck = commented_deck();
  // Sets up the slide and the relationship. The part it writes is replaced just below by one with
  // two comments, where only the second has a reply list.
  add_comments(deck, 2, {{kC1, kAuthorId}});
  deck.parts["/ppt/comments/modernComment2.xml"] =
      "<p188:cmLst xmlns:p188=\"" + kP188 + "\"><p188:cm id=\"" + kC1 + "\" authorId=\"" + kAuthorId + "\" " +
      kCreated + "><p188:unknownAnchor/></p188:cm><p188:cm id=\"" + kC2 + "\" authorId=\"" + kAuthorId + "\" " +
      kCreated + "><p188:unknownAnchor/><p188:replyLst>" + reply_xml(kR9, kAuthorId) +
      "</p188:replyLst></p188:cm></p188:cmLst>";
  Presentation doc = load_ok(deck);
  // Fatal, since the name is read through this pointer on the next line.
  ASSERT_NE(doc.parts.part_name<CommentAuthorsPart>(), nullptr);
  EXPECT_EQ(*doc.parts.part_name<CommentAuthorsPart>(), "/ppt/authors.xml");
  const pml::CommentAuthorList& authors = doc.parts.get_or_null<CommentAuthorsPart>()->get();
  ASSERT_EQ(authors.authors.size(), 1u);
  EXPECT_EQ(authors.authors[0].initials, "A");
  // Slide 1 has no link to a comment part, so its member is not set at all, which differs from a
  // set member with an empty list.
  EXPECT_FALSE(doc.slides[0].comments.has_value());
  ASSERT_TRUE(doc.slides[1].comments.has_value());
  EXPECT_EQ(doc.slides[1].comments->part_name, "/ppt/comments/modernComment2.xml");
  const auto& comments = doc.slides[1].comments->comments.comments;
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[1].replies.size(), 1u);
  EXPECT_EQ(comments[1].replies[0].id, kR9);
  // What was just read counts as unchanged; a load must not mark the comments as edited.
  EXPECT_FALSE(doc.slides[1].comments->changed);
}

// --- What a loaded deck holds

TEST(LoadRecord, ListsFollowTheDocumentOrder) {
  // Three slides listed in an order that follows neither their names nor their ids, and two
  // masters that share a layout. The record has to keep the order of the lists in the presentation
  // part.
  Deck deck = basic_deck(3);
  // A second master reaching layout 2 again and a layout of its own.
  deck.parts[kMain] = presentation_xml({{"2147483648", "rId1"}, {"2147483700", "rId3"}},
                                       {{"300", "rId13"}, {"256", "rId11"}, {"257", "rId12"}});
  deck.rel(kMain, "rId3", kSlideMasterType, "slideMasters/slideMaster2.xml");
  deck.parts["/ppt/slideMasters/slideMaster2.xml"] = master_xml();
  // Together with the next line, the second master reaches layout 3 first and layout 2 second.
  deck.rel("/ppt/slideMasters/slideMaster2.xml", "rId1", kSlideLayoutType, "../slideLayouts/slideLayout3.xml");
  deck.rel("/ppt/slideMasters/slideMaster2.xml", "rId2", kSlideLayoutType, "../slideLayouts/slideLayout2.xml");
  deck.parts["/ppt/slideLayouts/slideLayout3.xml"] = layout_xml("Layout 3");
  Presentation doc = load_ok(deck);

  std::vector<std::pair<std::string, std::uint32_t>> slides;
  for (const SlideEntry& s : doc.slides) slides.emplace_back(s.part_name, s.slide_id);
  // The list starts with rId13, so slide 3 with id 300 comes first, ahead of slides 1 and 2.
  // Neither the relationship ids nor the slide ids sort the result.
  EXPECT_EQ(slides, (std::vector<std::pair<std::string, std::uint32_t>>{
                        {"/ppt/slides/slide3.xml", 300}, {kSlide1, 256}, {"/ppt/slides/slide2.xml", 257}}));
  std::vector<std::string> layouts;
  for (const LayoutEntry& l : doc.layouts) layouts.push_back(l.part_name);
  // Layouts are gathered master by master. The first gives 1 and 2; the second adds 3, and its
  // layout 2 is not entered again because the record already holds it.
  EXPECT_EQ(layouts, (std::vector<std::string>{"/ppt/slideLayouts/slideLayout1.xml", "/ppt/slideLayouts/slideLayout2.xml",
                                               "/ppt/slideLayouts/slideLayout3.xml"}));
  ASSERT_EQ(doc.masters.size(), 2u);
  // This id is larger than a signed 32-bit number can hold, so it has to be kept unsigned.
  EXPECT_EQ(doc.masters[1].master_id, 2147483700u);
  // Index 1 is slide 1 here, as the list begins with slide 3. It is the slide of the fixture that
  // has notes.
  EXPECT_TRUE(doc.slides[1].notes.has_value());
  EXPECT_FALSE(doc.slides[0].notes.has_value());
  ASSERT_NE(doc.parts.part_name<NotesMasterPart>(), nullptr);
  EXPECT_EQ(*doc.parts.part_name<NotesMasterPart>(), "/ppt/notesMasters/notesMaster1.xml");
  EXPECT_EQ(doc.parts.part_name<HandoutMasterPart>(), nullptr);
  // Right after loading nothing counts as changed, neither an optional part nor the state of the
  // signatures.
  EXPECT_FALSE(doc.parts.changed<CorePropertiesPart>() || doc.parts.changed<CommentAuthorsPart>() ||
               doc.parts.changed<NotesMasterPart>() || doc.parts.changed<HandoutMasterPart>() ||
               doc.signatures_invalidated);
}

// Second relationships of the main document type and the core properties type are accepted and
// ignored, while other types, such as the authors or the notes master, are refused when repeated.
TEST(LoadRecord, FirstOfRepeatedPackageRelationshipsWins) {
  Deck deck = basic_deck();
  deck.rel("/", "rId3", kOfficeDocument, "ppt/other.xml");
  deck.rel("/", "rId4", kCoreType, "docProps/other.xml");
  Presentation doc = load_ok(deck);
  EXPECT_EQ(doc.main_part_name, kMain);
  // The added relationship with rId4 names another part, so this shows that the earlier rId2 is
  // the one followed.
  EXPECT_EQ(core_properties_part_name(doc), "/docProps/core.xml");
  ASSERT_NE(doc.parts.get_or_null<CorePropertiesPart>(), nullptr);
  EXPECT_EQ(doc.parts.get_or_null<CorePropertiesPart>()->get().title, "Fixture");
}

TEST(LoadRecord, DeckWithoutOptionalParts) {
  Deck deck = basic_deck(0);
  // Takes away the core properties and the notes master. The parts themselves stay in the deck, so
  // this also shows that a part is found through its relationship and not by its usual name.
  deck.drop_rel("/", "rId2").drop_rel(kMain, "rId2");
  Presentation doc = load_ok(deck);
  EXPECT_TRUE(doc.slides.empty());
  EXPECT_EQ(doc.parts.get_or_null<CorePropertiesPart>(), nullptr);
  // A name is given even though no core properties were loaded. The check above, which finds no
  // such part, is the way to learn whether they exist.
  EXPECT_EQ(core_properties_part_name(doc), "/docProps/core.xml");
  EXPECT_FALSE(doc.parts.get_or_null<NotesMasterPart>() || doc.parts.part_name<NotesMasterPart>());
  EXPECT_EQ(doc.parts.part_name<CommentAuthorsPart>(), nullptr);
  EXPECT_EQ(doc.parts.get_or_null<CommentAuthorsPart>(), nullptr);
  // A property part that is absent leaves neither a model nor an error. Only one that is there and
  // cannot be used leaves an error.
  EXPECT_FALSE(doc.parts.get_or_null<AppPropertiesPart>() || doc.parts.get_or_null<CustomPropertiesPart>() ||
               doc.parts.load_error<AppPropertiesPart>() || doc.parts.load_error<CustomPropertiesPart>());
  // Parts that are absent take no entry in the record.
  EXPECT_EQ(doc.parts.size(), 0u);
}

// Property parts that cannot be used do not stop the deck from opening: the
// failure waits in the record for the first read of the properties.
TEST(LoadRecord, UnusablePropertyPartsAreKeptWithTheirError) {
  struct Row {
    std::string name;
    std::function<void(Deck&)> setup;
    // The start of the error expected for each kind of properties. An empty string means that no
    // error may be kept for that kind.
    std::string app_error, custom_error;
  };
  const std::vector<Row> table = {
      {"application properties that do not read",
       [](Deck& d) {
         // Relationship, content type and part all fit together, so the text "many" where a number
         // belongs is the only thing wrong.
         d.rel("/", "rId5", kAppType, "docProps/app.xml");
         d.overrides["/docProps/app.xml"] = kAppContentType;
         d.parts["/docProps/app.xml"] = "<Properties><Slides>many</Slides></Properties>";
       },
       "application properties failed: invalid value: ", ""},
      {"custom properties that do not read",
       [](Deck& d) {
         d.rel("/", "rId6", kCustomType, "docProps/custom.xml");
         d.overrides["/docProps/custom.xml"] = kCustomContentType;
         d.parts["/docProps/custom.xml"] = "<Properties/>";
       },
       "", "custom properties failed: "},
      {"two extended-properties relationships",
       [](Deck& d) {
         // Two relationships to one part are enough to be ambiguous, although either of them would
         // lead to the same place.
         d.rel("/", "rId5", kAppType, "docProps/app.xml");
         d.rel("/", "rId6", kAppType, "docProps/app.xml");
         d.overrides["/docProps/app.xml"] = kAppContentType;
         d.parts["/docProps/app.xml"] = "<Properties/>";
       },
       "properties failed: ambiguous package property relationships", ""},
      {"custom properties of the wrong content type",
       [](Deck& d) {
         // No override is set, so the content type falls back to the default for the xml
         // extension, which is not the type of custom properties.
         d.rel("/", "rId6", kCustomType, "docProps/custom.xml");
         d.parts["/docProps/custom.xml"] = "<Properties/>";
       },
       "", "properties failed: property content type does not match its relationship"},
      {"application properties missing",
       [](Deck& d) { d.rel("/", "rId5", kAppType, "docProps/app.xml"); },
       "package part is missing: /docProps/app.xml", ""},
  };
  for (const Row& row : table) {
    Deck deck = basic_deck();
    row.setup(deck);
    auto doc = load_presentation_model(deck.package());
    // The load has to succeed in each row, which sets these parts apart from the core properties,
    // whose failure refuses the deck.
    ASSERT_TRUE(doc.has_value()) << row.name << ": " << doc.error().message();
    // Gives an empty text for no error, so that it can be compared without first asking whether
    // there is one.
    auto text = [](const KavloError* e) { return e ? e->message() : std::string(); };
    const KavloError* app_error = doc->parts.load_error<AppPropertiesPart>();
    const KavloError* custom_error = doc->parts.load_error<CustomPropertiesPart>();
    // The second condition is needed because every text starts with the empty one. With nothing
    // expected and an error present, starts_with alone would be true; the comparison then sets
    // true against false and fails the row.
    EXPECT_TRUE(text(app_error).starts_with(row.app_error) && (row.app_error.empty() == !app_error))
        << row.name << ": " << text(app_error);
    EXPECT_TRUE(text(custom_error).starts_with(row.custom_error) && (row.custom_error.empty() == !custom_error))
        << row.name << ": " << text(custom_error);
    // The parts stay as they were.
    for (const auto& [name, bytes] : deck.parts) EXPECT_EQ(doc->package.part_bytes(name)->view(), bytes) << name;
  }
}

TEST(LoadRecord, PropertyPartsThatReadAreModelled) {
  Deck deck = basic_deck();
  deck.rel("/", "rId5", kAppType, "docProps/app.xml");
  deck.overrides["/docProps/app.xml"] = kAppContentType;
  deck.parts["/docProps/app.xml"] = "<Properties><Slides>2</Slides></Properties>";
  Presentation doc = load_ok(deck);
  ASSERT_NE(doc.parts.get_or_null<AppPropertiesPart>(), nullptr);
  // The value has been read as a number, so it compares with 2 and not with text.
  EXPECT_EQ(doc.parts.get_or_null<AppPropertiesPart>()->get().slides, 2);
  EXPECT_EQ(*doc.parts.part_name<AppPropertiesPart>(), "/docProps/app.xml");
}

// The result has two levels: an error if the relationships cannot be used, and within a success
// either a part name or nothing. All the outcomes are asked of one package.
TEST(FindPropertyPart, AnswersByRelationshipAndContentType) {
  Deck deck = basic_deck();
  deck.rel("/", "rId6", kCustomType, "docProps/custom.xml");
  deck.overrides["/docProps/custom.xml"] = kCustomContentType;
  deck.parts["/docProps/custom.xml"] = "<Properties/>";
  Package package = deck.package();
  EXPECT_EQ(*find_property_part(package, kCustomType, kCustomContentType), "/docProps/custom.xml");
  // No relationship of this type exists. That counts as a success without a part, not as an error.
  EXPECT_EQ(*find_property_part(package, kAppType, kAppContentType), std::nullopt);
  // The relationship is found, but its part has another content type than the one asked for. This
  // is an error, so the caller does not mistake it for an absent part.
  EXPECT_EQ(find_property_part(package, kCustomType, kAppContentType).error().message(),
            "properties failed: property content type does not match its relationship");
  package.package_relationships.relationships.edit([&](auto& v) { v.back().target_mode = "External"; });
  // The edit above changes the last relationship, which is rId6 because it was added last. The
  // same question that succeeded at the start now fails.
  EXPECT_EQ(find_property_part(package, kCustomType, kCustomContentType).error().message(),
            "/: relationship rId6 has an external target");
}

// The entry a lookup finds (null for none); a lookup that fails fails the test.
const ImageStoreEntry* found_in(ImageStore& store, std::string_view bytes) {
  // The store is taken without const because a lookup may hash entries and keep the hashes in it.
  auto found = store.find(bytes);
  // The error is read only when the check fails, as gtest evaluates the streamed text in that case
  // alone.
  EXPECT_TRUE(found.has_value()) << found.error().message();
  return found ? *found : nullptr;
}

TEST(LoadMedia, InventoryIndexesMediaByContent) {
  // Four parts with a name close to the media folder, of which three belong to it. They differ in
  // letter case, extension and declared type, to show which of these decides what.
  Deck deck = basic_deck();
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "same";
  deck.parts["/ppt/media/image1.png"] = png;
  deck.parts["/PPT/Media/image7.bin"] = png;                      // any letter case; sniffed as PNG
  deck.parts["/ppt/media/media2"] = "GIF89a....";                 // no extension: the format's
  deck.parts["/ppt/mediax/image3.png"] = "not media";             // another folder
  deck.overrides["/PPT/Media/image7.bin"] = "image/x-custom";
  Presentation doc = load_ok(deck);
  ImageStore store = doc.image_store;
  // The part in /ppt/mediax is left out: the folder name must match as a whole and not just at its
  // start.
  ASSERT_EQ(store.entry_count(), 3u);
  const auto& entries = store.entries();  // in part-name order, upper case first
  EXPECT_EQ(entries[0].part_name, "/PPT/Media/image7.bin");
  // The declared type stands, even though the bytes have the signature of a PNG. The extension is
  // likewise taken from the name.
  EXPECT_EQ(entries[0].content_type, "image/x-custom");
  EXPECT_EQ(entries[0].extension, "bin");
  EXPECT_EQ(entries[1].part_name, "/ppt/media/image1.png");
  EXPECT_EQ(entries[1].content_type, "image/png");
  // Equal bytes find the first entry holding them.
  const ImageStoreEntry* same = found_in(store, png);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->part_name, "/PPT/Media/image7.bin");
  const ImageStoreEntry* gif = found_in(store, "GIF89a....");
  ASSERT_NE(gif, nullptr);
  // The name has no extension, so it comes from the format recognised in the bytes, and so does
  // the content type.
  EXPECT_EQ(gif->extension, "gif");
  EXPECT_EQ(gif->content_type, "image/gif");
  for (const auto& e : store.entries()) EXPECT_FALSE(e.pending);

  // New names continue after the highest number used after the stem, in
  // any case; a name without extension takes no number.
  ImageStore copy = store;
  // The highest number in use is 7, from image7.bin in other letter case, so 8 is next. Each call
  // takes the name it returns, and the number is shared by all extensions: png gets 8 and 9, then
  // jpeg gets 10 and not 8.
  EXPECT_EQ(next_free_part_name(copy.image_names, "png"), "/ppt/media/image8.png");
  EXPECT_EQ(next_free_part_name(copy.image_names, "png"), "/ppt/media/image9.png");
  EXPECT_EQ(next_free_part_name(copy.image_names, "jpeg"), "/ppt/media/image10.jpeg");
  // The existing part media2 has no extension and so does not count. Numbering starts at 1, and
  // the second call can use 2, as media2.mp4 is a different name.
  EXPECT_EQ(next_free_part_name(copy.media_names, "mp4"), "/ppt/media/media1.mp4");
  EXPECT_EQ(next_free_part_name(copy.media_names, "mp4"), "/ppt/media/media2.mp4");
}

TEST(LoadMedia, LookupsHashOnlyEntriesOfTheSizeAsked) {
  Deck deck = basic_deck();
  // 16 bytes long, like the next one. The two differ only in the last byte, so neither the size
  // nor the beginning is enough to tell them apart.
  const std::string first = "GIF89a" + std::string(10, 'a');
  const std::string other = "GIF89a" + std::string(9, 'a') + "b";  // same size, last byte differs
  deck.parts["/ppt/media/image1.gif"] = first;
  deck.parts["/ppt/media/image2.gif"] = other;
  deck.parts["/ppt/media/image3.gif"] = first;  // a copy: the first of the two answers
  // 36 bytes long, so the lookups for 16 bytes have no reason to hash it.
  deck.parts["/ppt/media/image4.gif"] = "GIF89a" + std::string(30, 'c');
  Presentation doc = load_ok(deck);
  ImageStore& store = doc.image_store;
  // Draws the state of the store with one mark for each entry in order: # if its hash has been
  // taken and a dot if not.
  auto hashed = [&] {
    std::string out;
    for (const ImageStoreEntry& e : store.entries()) out += e.hash ? '#' : '.';
    return out;
  };
  EXPECT_EQ(hashed(), "....");  // opening hashes nothing

  EXPECT_EQ(found_in(store, "GIF89a"), nullptr);  // no entry of that size: nothing hashed
  EXPECT_EQ(hashed(), "....");
  const ImageStoreEntry* found = found_in(store, other);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->part_name, "/ppt/media/image2.gif");
  // The lookup hashes image1, which does not match, and then image2, which does, and stops. Image3
  // has the right size but is not reached, and image4 has another size.
  EXPECT_EQ(hashed(), "##..");  // entries of that size, up to the one that holds the bytes
  found = found_in(store, first);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->part_name, "/ppt/media/image1.gif");
  // No entry matches, so the search goes through all entries of 16 bytes before it answers with
  // nothing.
  EXPECT_EQ(found_in(store, "GIF89a" + std::string(10, 'z')), nullptr);  // same size, other bytes

  // Entries added after the first lookup are found by the next one.
  const std::string added = "GIF89a" + std::string(30, 'd');
  // The new entry has 36 bytes, the size of image4, so the lookup has to consider both and return
  // the one whose bytes are equal.
  store.add({"/ppt/media/image5.gif", base::SharedBytes(added), "gif", "image/gif", true});
  found = found_in(store, added);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->part_name, "/ppt/media/image5.gif");
  EXPECT_EQ(store.entry_count(), 5u);
  // A copy answers alike and keeps the hashes already taken.
  ImageStore copy = store;
  EXPECT_EQ(found_in(copy, first)->part_name, "/ppt/media/image1.gif");
}

TEST(LoadMedia, FormatsBySignatureAndExtension) {
  EXPECT_EQ(sniff_image_format("\xFF\xD8\xFF\xE0"), ImageFormat::Jpeg);
  // The length is given because the signature holds a zero byte, at which a plain string literal
  // would end.
  EXPECT_EQ(sniff_image_format(std::string_view("II*\0rest", 8)), ImageFormat::Tiff);
  EXPECT_EQ(sniff_image_format("RIFF....WEBPVP8 "), ImageFormat::WebP);
  // White space before the root element is passed over, and in the next case so is an XML
  // declaration.
  EXPECT_EQ(sniff_image_format("  <svg xmlns=\"http://www.w3.org/2000/svg\"/>"), ImageFormat::Svg);
  EXPECT_EQ(sniff_image_format("<?xml version=\"1.0\"?><svg/>"), ImageFormat::Svg);
  EXPECT_EQ(sniff_image_format("\x01\x00\x00\x00 EMF"), std::nullopt);
  EXPECT_EQ(image_format_from_extension("JPG"), ImageFormat::Jpeg);
  EXPECT_EQ(image_format_from_extension("wmz"), ImageFormat::Wmf);
  EXPECT_EQ(image_format_from_extension("tif"), ImageFormat::Tiff);
  // The extension has to match as a whole; one that only begins like a known extension is not
  // accepted.
  EXPECT_EQ(image_format_from_extension("pngx"), std::nullopt);
  // Folder and stem are compared without regard to letter case, and the digits after the stem give
  // the number.
  EXPECT_EQ(part_name_number("/ppt/media/IMAGE12.png", "/ppt/media", "image"), 12u);
  // No digits follow the stem, so there is no number; this is not the same as the number 0.
  EXPECT_EQ(part_name_number("/ppt/media/image.png", "/ppt/media", "image"), std::nullopt);
  // The digits must reach up to the extension. With a letter after them the name counts as not
  // numbered, and its 2 is not used.
  EXPECT_EQ(part_name_number("/ppt/media/image2x.png", "/ppt/media", "image"), std::nullopt);
}

TEST(LoadHelpers, SmallOperations) {
  opc::Relationship r{"rId4", kSlideType, "slides/slide1.xml", "eXtErNaL"};
  // The mode is compared without regard to letter case, so this odd spelling still marks the
  // target as external.
  EXPECT_EQ(resolve_internal_target("/ppt/presentation.xml", r).error().message(),
            "/ppt/presentation.xml: relationship rId4 has an external target");
  r.target_mode = "Internal";
  EXPECT_TRUE(resolve_internal_target("/ppt/presentation.xml", r).has_value());
  EXPECT_EQ(check_relationship_type("/a.xml", r, kThemeType).error().message(),
            "/a.xml: relationship rId4 has type " + kSlideType + ", expected " + kThemeType);
  Package empty;
  EXPECT_EQ(part_bytes_or_missing(empty, "/ppt/slides/slide9.xml").error().message(),
            "package part is missing: /ppt/slides/slide9.xml");
  // Counting from 0, the text occurs at 2 and again at 10, and the later place is the answer.
  EXPECT_EQ(last_occurrence_of("/a/_rels/b/_rels/c", "/_rels/"), 10u);
  // The empty text is found at the very end, so the answer is the length of the text searched.
  EXPECT_EQ(last_occurrence_of("abc", ""), 3u);
  EXPECT_EQ(last_occurrence_of("abc", "x"), std::nullopt);
  Deck deck = basic_deck();
  auto notes = load_notes_slide(deck.package(), kSlide1);
  ASSERT_TRUE(notes.has_value());
  // Two levels again: the outer one tells that nothing failed, the inner one that the slide has
  // notes.
  ASSERT_TRUE(notes->has_value());
  EXPECT_EQ((*notes)->part_name, "/ppt/notesSlides/notesSlide1.xml");
  // A slide without notes gives a success with nothing in it, not an error.
  EXPECT_FALSE(load_notes_slide(deck.package(), "/ppt/slides/slide2.xml")->has_value());
}

// --- Signatures

const std::string kDsig = "http://www.w3.org/2000/09/xmldsig#";
// The namespace of the package's own additions to an XML signature, in which references to single
// relationships are written.
const std::string kPkgSig = "http://schemas.openxmlformats.org/package/2006/digital-signature";

// A deck signed with one signature part whose references are `references`.
Deck signed_deck(std::string_view references) {
  // The signature is found in two steps: a package relationship leads to the origin part, and a
  // relationship of that part leads to the signature. The origin part has no content and serves
  // only as the source of the second relationship.
  Deck d = basic_deck();
  d.rel("/", "rId9", kOriginType, "_xmlsignatures/origin.sigs");
  d.parts["/_xmlsignatures/origin.sigs"] = "";
  d.rel("/_xmlsignatures/origin.sigs", "rId1", kSignatureType, "sig1.xml");
  // Only the signed references are written, with no digests and no signature value, since these
  // tests ask just whether each reference still resolves.
  d.parts["/_xmlsignatures/sig1.xml"] = "<Signature xmlns=\"" + kDsig + "\"><SignedInfo>" + std::string(references) +
                                        "</SignedInfo></Signature>";
  return d;
}

std::string reference(std::string_view uri, std::string_view inner = "") {
  // Without inner text the reference covers a whole part. With it, the relationship references are
  // wrapped in a transform list, as they limit what is signed of a .rels part.
  if (inner.empty()) return "<Reference URI=\"" + std::string(uri) + "\"/>";
  return "<Reference URI=\"" + std::string(uri) + "\"><Transforms>" + std::string(inner) + "</Transforms></Reference>";
}

// Names one relationship by its id. The part that holds it follows from the URI of the reference
// around it.
std::string relationship_reference(std::string_view id) {
  return "<t:RelationshipReference xmlns:t=\"" + kPkgSig + "\" SourceId=\"" + std::string(id) + "\"/>";
}

TEST(SignatureReferences, BrokenWhenAReferenceNoLongerResolves) {
  struct Row {
    std::string name;
    std::string references;
    std::string outcome;  // "intact", "broken" or the error text
  };
  // Names are compared after the query is dropped, escapes are decoded and letter case is ignored:
  // %31 is the digit 1, so slide%31.xml is slide1.xml. For a .rels name it is the source part that
  // has to exist, so slide 2 without relationships is intact while the missing slide 9 is broken.
  // An escape that is not hexadecimal or does not give UTF-8 is an error, not a broken reference.
  const std::vector<Row> table = {
      {"parts that exist", reference("/ppt/slides/SLIDE1.xml?ContentType=x") + reference("/_rels/.rels"), "intact"},
      {"percent-encoded name", reference("/ppt/slides/slide%31.xml"), "intact"},
      {"a part that is gone", reference("/ppt/slides/slide9.xml"), "broken"},
      {"relationship ids that exist",
       reference("/ppt/slides/_rels/slide1.xml.rels", relationship_reference("rId1") + relationship_reference("rId2")),
       "intact"},
      {"a relationship id that is gone",
       reference("/ppt/slides/_rels/slide1.xml.rels", relationship_reference("rId7")), "broken"},
      {"relationships of a part without any", reference("/ppt/slides/_rels/slide2.xml.RELS"), "intact"},
      {"relationships of a missing part", reference("/ppt/slides/_rels/slide9.xml.rels"), "broken"},
      {"relative and empty URIs are passed over", reference("#idPackageObject") + reference(""), "intact"},
      {"bad escape", reference("/ppt/slides/slide%ZZ.xml"),
       "inspect package signature failed: invalid package reference URI /ppt/slides/slide%ZZ.xml"},
      {"escape that is not UTF-8", reference("/ppt/%FF.xml"),
       "inspect package signature failed: invalid package reference URI /ppt/%FF.xml"},
  };
  for (const Row& row : table) {
    Deck deck = signed_deck(row.references);
    Package package = deck.package();
    auto inventory = inventory_embedded_content(package);
    // Both levels are checked, that the inventory did not fail and that it found embedded content,
    // because both are dereferenced in the next line.
    ASSERT_TRUE(inventory && *inventory) << row.name;
    auto broken = signature_references_broken(package, **inventory);
    // Folds the three outcomes into one text. An error is kept apart from a broken reference,
    // since a URI that cannot be read does not tell whether its part still exists.
    const std::string got = broken ? (*broken ? "broken" : "intact") : broken.error().message();
    EXPECT_EQ(got, row.outcome) << row.name;
  }
}

TEST(SignatureReferences, SignatureXmlThatDoesNotParse) {
  Deck deck = signed_deck("");
  // Replaces the signature with XML that ends while its elements are still open.
  deck.parts["/_xmlsignatures/sig1.xml"] = "<Signature xmlns=\"" + kDsig + "\"><SignedInfo>";
  Package package = deck.package();
  // The inventory is a temporary that lives until the call has returned, so it can be passed on
  // without a name.
  auto broken = signature_references_broken(package, **inventory_embedded_content(package));
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().message().starts_with("inspect package signature failed: ")) << broken.error().message();
}

TEST(LoadSignatures, FlagFollowsMarkerAndVerification) {
  Deck deck = signed_deck(reference("/ppt/presentation.xml"));
  EXPECT_FALSE(load_ok(deck).signatures_invalidated);  // nothing verified, nothing found broken
  deck.rel("/", "rId10", kMarkerType, "_xmlsignatures/origin.sigs");
  // The marker alone sets the flag here, although the signed reference still resolves.
  EXPECT_TRUE(load_ok(deck).signatures_invalidated);
  // A marker aimed elsewhere fails the inventory; the load goes on regardless.
  deck.find_rel("/", "rId10").target = "ppt/presentation.xml";
  EXPECT_FALSE(load_ok(deck).signatures_invalidated);
}

// --- The default template

TEST(DefaultTemplate, OpensAsTheDeckNewPresentationsStartFrom) {
  // Goes through the normal load, so the built-in template has to meet every rule tested above.
  auto doc = open_default_template();
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_TRUE(doc->slides.empty());
  ASSERT_EQ(doc->masters.size(), 1u);
  // The master has to be there as a model as well, not only as an entry in the list.
  ASSERT_NE(doc->masters[0].model(), nullptr);
  std::vector<std::string> names;
  // A layout without a name would show up as "?" in the comparison below and fail there.
  for (const LayoutEntry& l : doc->layouts) names.push_back(l.layout->common_data.slide_name.value_or("?"));
  // The order is checked along with the names, so inserting or moving a layout in the template
  // means changing this list.
  EXPECT_EQ(names, (std::vector<std::string>{"Title Slide", "Title and Content", "Section Header", "Two Content",
                                             "Comparison", "Title Only", "Blank", "Content with Caption",
                                             "Picture with Caption", "Title and Vertical Text",
                                             "Vertical Title and Text"}));
  EXPECT_NE(doc->parts.get_or_null<NotesMasterPart>(), nullptr);
  ASSERT_TRUE(doc->presentation->slide_size.has_value());
  // In English Metric Units, 914400 to the inch: 12192000 by 6858000 is 13.333 by 7.5 inches,
  // which is a 16:9 slide.
  EXPECT_EQ(doc->presentation->slide_size->cx, 12192000);
  EXPECT_EQ(doc->presentation->slide_size->cy, 6858000);
  EXPECT_NE(doc->parts.get_or_null<CorePropertiesPart>(), nullptr);
  EXPECT_NE(doc->parts.get_or_null<AppPropertiesPart>(), nullptr);
  EXPECT_FALSE(doc->signatures_invalidated);

  // Serialising reproduces its own parts.
  auto entries = serialize_document_entries(*doc);
  ASSERT_TRUE(entries.has_value());
  auto stored = opc::write_package_entries(doc->package);
  // One side is written from the record and the other straight from the package it was loaded
  // from. If they are equal, writing an unedited document changes nothing.
  EXPECT_TRUE(package_entries_equal(*entries, *stored));
  auto zip = serialize_document(*doc);
  ASSERT_TRUE(zip.has_value());
  // Reads the written archive back in and compares parts instead of archive bytes, which may
  // differ through compression and order.
  auto reread = opc::read_package_from_slice(std::string_view(*zip));
  ASSERT_TRUE(reread.has_value());
  auto original = opc::read_package_from_slice(default_template_bytes());
  std::size_t compared = 0;
  original->parts.for_each([&](const opc::PartMap::Entry& e) {
    const base::SharedBytes* now = reread->part_bytes(e.key);
    // Inside the lambda this leaves only the call for the current part. The loop goes on, but the
    // part is not counted, so the total below fails as well.
    ASSERT_NE(now, nullptr) << e.key;
    EXPECT_EQ(now->view(), e.value.view()) << e.key;
    ++compared;
  });
  // The loop walks the original parts only and could not notice a part that writing had added.
  // Equal counts rule that out.
  EXPECT_EQ(compared, reread->parts.size());
}

// A failure below the document level, here an archive that cannot be read, arrives as the package
// variant of the error, which keeps it apart from a deck that opens but is malformed.
TEST(OpenPackageBytes, ArchiveErrorsAreThePackageVariant) {
  auto doc = open_package_bytes(std::string_view("not a zip"));
  ASSERT_FALSE(doc.has_value());
  EXPECT_TRUE(doc.error().is<KavloError::Package>());
  auto missing = open_presentation_file("/nonexistent/deck.pptx");
  ASSERT_FALSE(missing.has_value());
  // The file error names the file.
  EXPECT_EQ(missing.error().message(), "I/O error: /nonexistent/deck.pptx: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace load_test
}  // namespace kavlo::engine
