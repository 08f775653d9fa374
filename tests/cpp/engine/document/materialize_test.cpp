// Writing the model back into parts: what keeps its stored bytes, what is
// written, and what each flagged family does.
#include "engine/document/materialize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "deck_fixture.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/document/resolve.h"
#include "opc/package_io.h"
#include "pml/properties/properties.h"

namespace kavlo::engine {
namespace materialize_test {
namespace {

using namespace deck_fixture;

// A fatal gtest assertion can only stand in a function that returns void, so a failed load is
// recorded with ADD_FAILURE and an empty Presentation is returned. The calling test carries on,
// already marked as failed.
Presentation load(const Deck& deck) {
  auto doc = load_presentation_model(deck.read_back());
  if (doc) return std::move(*doc);
  ADD_FAILURE() << doc.error().message();
  return Presentation{};
}

// The options are two flags in braces. With the first true, a part whose model is unchanged keeps
// its stored bytes; with the second true, the flagged families are looked at whether or not their
// flag is set. Tests that expect an error call materialize_document_parts directly, since this
// helper turns an error into a test failure.
opc::Package materialize(const Presentation& doc, MaterializeOptions options) {
  auto package = materialize_document_parts(doc, options);
  if (package) return std::move(*package);
  ADD_FAILURE() << package.error().message();
  return opc::Package{};
}

std::string bytes_of(const opc::Package& p, std::string_view name) {
  const base::SharedBytes* b = p.part_bytes(name);
  return b ? std::string(b->view()) : std::string("<none>");
}

// Names of the parts whose payload differs between two packages.
std::vector<std::string> changed_parts(const opc::Package& before, const opc::Package& after) {
  std::vector<std::string> out;
  for (const auto* e : after.parts.sorted())
    if (bytes_of(before, e->key) != std::string(e->value.view())) out.push_back(e->key);
  return out;
}

// This compares the two packages in the form they would be written out, not just their part
// payloads as changed_parts does.
bool same_entries(const opc::Package& a, const opc::Package& b) {
  return package_entries_equal(*opc::write_package_entries(a), *opc::write_package_entries(b));
}

const std::string kMain = "/ppt/presentation.xml";
const std::string kSlide1 = "/ppt/slides/slide1.xml";
const std::string kLayout1 = "/ppt/slideLayouts/slideLayout1.xml";
const std::string kMaster = "/ppt/slideMasters/slideMaster1.xml";

TEST(MaterializeUnchanged, FreshDeckKeepsEveryStoredPayload) {
  // Declarations, line breaks and attribute spacing the writers would not
  // reproduce.
  Deck deck = basic_deck();
  deck.parts[kLayout1] = "<?xml version=\"1.0\"?>\n" + layout_xml("Layout 1");
  Presentation doc = load(deck);
  // With force on, the flagged families are considered as well. Their models still equal what was
  // loaded, so even the layout with its extra declaration has to keep its stored bytes.
  for (bool force : {false, true}) {
    opc::Package out = materialize(doc, {true, force});
    EXPECT_TRUE(changed_parts(doc.package, out).empty()) << force;
    EXPECT_TRUE(same_entries(doc.package, out)) << force;
  }
}

TEST(MaterializeUnchanged, PublicationModeRewritesPresentationSlidesAndNotesOnly) {
  Presentation doc = load(basic_deck());
  // With the first flag false, being unchanged no longer keeps the bytes of the presentation,
  // slide and notes parts. Layouts, masters and core properties still depend on their flags, none
  // of which is set here, so they are not in the list.
  opc::Package out = materialize(doc, {false, false});
  EXPECT_EQ(changed_parts(doc.package, out),
            (std::vector<std::string>{"/ppt/notesSlides/notesSlide1.xml", kMain, kSlide1, "/ppt/slides/slide2.xml"}));
  // The expected bytes come from the part writer run on the same model, so this checks which bytes
  // were chosen and not the details of the XML.
  EXPECT_EQ(bytes_of(out, kSlide1), *pml::write_slide_part(doc.slides[0].slide.get()));
  EXPECT_EQ(bytes_of(out, kMain), *pml::write_presentation_part(doc.presentation.get()));
}

TEST(MaterializeUnchanged, ModelEqualToItsStoredBytesKeepsThem) {
  // A change undone: the model compares equal again, so nothing is written.
  Presentation doc = load(basic_deck());
  auto& slide = doc.slides[0].slide.mut();
  // A copy and not a reference, so the name survives the assignment on the next line and can be
  // put back.
  const auto name = slide.common_data.slide_name;
  slide.common_data.slide_name = "changed";
  slide.common_data.slide_name = name;
  EXPECT_TRUE(changed_parts(doc.package, materialize(doc, {true, false})).empty());
}

// A model an edit noted as unlike its stored bytes is written without those
// bytes being read back to compare; the note holds only for the very payload
// it names and is forgotten by the next change.
TEST(MaterializeUnchanged, UnlikeNoteSkipsTheCompareForItsPayloadOnly) {
  Deck deck = basic_deck();
  // The added declaration makes the stored bytes differ from what the writer gives for the same
  // model, so the result shows which of the two was used.
  deck.parts[kSlide1] = "<?xml version=\"1.0\"?>\n" + slide_xml("Slide 1");
  Presentation doc = load(deck);
  const base::SharedBytes stored = *doc.package.part_bytes(kSlide1);
  const std::string written = *pml::write_slide_part(doc.slides[0].slide.get());
  // If the two were equal, each case below would pass whether the slide was rewritten or kept.
  ASSERT_NE(std::string(stored.view()), written);
  // The content is the same as the stored payload but sits in a buffer of its own. The second case
  // thus shows that a note is matched to the very payload and not to equal text.
  const base::SharedBytes other(std::string(stored.view()));
  struct Case {
    const char* what;
    bool note_stored;
    bool change_after;
    bool rewritten;
  };
  // The first case skips the compare, so the slide is written although its model is equal. In the
  // second the note names another buffer, so the compare runs and finds the model equal. In the
  // third the later change drops the note, with the same result as the second.
  for (const Case& c : {Case{"noted unlike the stored payload", true, false, true},
                        Case{"noted unlike other bytes", false, false, false},
                        Case{"noted, then changed back", true, true, false}}) {
    // Each case works on its own clone, so a note made in one cannot reach the next.
    Presentation edited = clone_document(doc);
    // A copy of the model, equal to what the stored bytes read as.
    auto& model = edited.slides[0].slide;
    // Nothing is assigned through the reference; the call alone counts as a change to the model
    // while its content stays equal to the stored bytes.
    model.mut();
    if (c.note_stored) {
      model.note_unlike(stored);
    } else {
      model.note_unlike(other);
    }
    // This second call to mut() comes after the note and is what makes the model forget it. Placed
    // before the note, it would have no such effect.
    if (c.change_after) model.mut();
    opc::Package out = materialize(edited, {true, false});
    EXPECT_EQ(bytes_of(out, kSlide1), c.rewritten ? written : std::string(stored.view())) << c.what;
  }
}

// An edit that changes a flagged family but forgets the flag is not written;
// forcing the flags shows it.
TEST(MaterializeFlags, ForcingTheFlagsExposesAForgottenFlag) {
  struct Row {
    std::string name;
    std::function<void(Presentation&)> edit;  // changes a model, sets no flag
    std::string part;
  };
  // Each row edits one model of one flagged family through mut() and leaves the flag alone, so the
  // part named in the row is the one that forcing has to bring out.
  const std::vector<Row> table = {
      {"layout", [](Presentation& d) { d.layouts[0].layout.mut().common_data.slide_name = "Renamed"; }, kLayout1},
      {"master", [](Presentation& d) { d.masters[0].model()->mut().common_data.slide_name = "M"; }, kMaster},
      {"notes master",
       [](Presentation& d) { d.parts.get_or_null<NotesMasterPart>()->mut().common_data.slide_name = "Notes"; },
       "/ppt/notesMasters/notesMaster1.xml"},
      {"core properties",
       [](Presentation& d) { d.parts.get_or_null<CorePropertiesPart>()->mut().title = "New title"; },
       "/docProps/core.xml"},
  };
  for (const Row& row : table) {
    Presentation doc = load(basic_deck());
    row.edit(doc);
    // Both packages are made from the same document, which materialize takes as const, so the
    // first run cannot influence the second.
    opc::Package unforced = materialize(doc, {true, false});
    opc::Package forced = materialize(doc, {true, true});
    EXPECT_TRUE(changed_parts(doc.package, unforced).empty()) << row.name;
    // An exact list, not just a check that the part is there: forcing must not rewrite the other
    // flagged families, whose models are unchanged.
    EXPECT_EQ(changed_parts(doc.package, forced), std::vector<std::string>{row.part}) << row.name;
  }
}

TEST(MaterializeFlags, FlaggedEditsAreWrittenAndForcingAddsNothing) {
  Presentation doc = load(basic_deck());
  // Asking for the record through owner_record_mut is enough to have the layout written, as no
  // flag is set by hand for it. The core properties below are reached directly and so need their
  // own set_changed call. The index counts from zero, so layout 1 is slideLayout2.xml.
  auto layout = owner_record_mut(doc, PartOwner::layout(1));
  ASSERT_TRUE(layout.has_value());
  std::get<LayoutEntry*>(*layout)->layout.mut().common_data.slide_name = "Renamed";
  doc.parts.get_or_null<CorePropertiesPart>()->mut().title = "New title";
  doc.parts.set_changed<CorePropertiesPart>();
  opc::Package unforced = materialize(doc, {true, false});
  EXPECT_EQ(changed_parts(doc.package, unforced),
            (std::vector<std::string>{"/docProps/core.xml", "/ppt/slideLayouts/slideLayout2.xml"}));
  // What was edited is already flagged, so forcing finds no further model that differs and both
  // packages come out the same.
  EXPECT_TRUE(same_entries(unforced, materialize(doc, {true, true})));
  EXPECT_NE(bytes_of(unforced, "/ppt/slideLayouts/slideLayout2.xml").find("name=\"Renamed\""), std::string::npos);
}

TEST(MaterializeParts, WriterFailureNamesThePart) {
  Presentation doc = load(basic_deck());
  // The 99 in this retained fragment is something the slide writer refuses, which gives a failure
  // in the second slide while the first remains writable.
  doc.slides[1].slide.mut().retained_children.push_back({"<p:x/>", 99, {}});
  auto out = materialize_document_parts(doc, true);
  ASSERT_FALSE(out.has_value());
  // Only the start of the message is compared: the part name and the kind of error are fixed here,
  // the writer's own wording after them is not.
  EXPECT_TRUE(out.error().message().starts_with("malformed PresentationML part /ppt/slides/slide2.xml: invalid value: "))
      << out.error().message();
}

// --- Core properties

TEST(MaterializeCore, NewCorePartAndItsRelationship) {
  struct Row {
    std::string name;
    std::function<void(Deck&)> setup;
    std::string outcome;  // "written", "kept" or the error
    std::size_t core_relationships;
  };
  // The rows differ in what the deck holds beforehand. The untouched deck has both the part and
  // its relationship, the second row has neither, and the third has the part without the
  // relationship.
  const std::vector<Row> table = {
      {"existing relationship: part rewritten, no second relationship", [](Deck&) {}, "written", 1},
      {"no relationship: part and relationship created",
       [](Deck& d) {
         // The part has to go along with the relationship here; if it stayed, this would be the
         // occupied case of the third row.
         d.drop_rel("/", "rId2");
         d.parts.erase("/docProps/core.xml");
       },
       "written", 1},
      {"no relationship, name occupied",
       [](Deck& d) { d.drop_rel("/", "rId2"); },
       "cannot create core properties at occupied package part /docProps/core.xml", 0},
  };
  for (const Row& row : table) {
    Deck deck = basic_deck();
    row.setup(deck);
    Presentation doc = load(deck);
    pml::CoreProperties fresh;
    fresh.title = "Fresh";
    doc.parts.insert<CorePropertiesPart>(std::string(core_properties_part_name(doc)), SharedModel(std::move(fresh)));
    // Core properties are a flagged family, so without this call the inserted model would be
    // passed over when the flags are not forced.
    doc.parts.set_changed<CorePropertiesPart>();
    auto out = materialize_document_parts(doc, true);
    // A row that expects an error ends here, since there is no package to look into.
    if (!out) {
      EXPECT_EQ(out.error().message(), row.outcome) << row.name;
      continue;
    }
    // Catches a row that names an error as its outcome but was written all the same.
    EXPECT_EQ(row.outcome, "written") << row.name;
    EXPECT_EQ(bytes_of(*out, "/docProps/core.xml"),
              pml::write_core_properties_xml(doc.parts.get_or_null<CorePropertiesPart>()->get()))
        << row.name;
    auto rels = opc::relationships_of_type(out->package_relationships.relationships, kCoreType);
    // Fatal, because the next check reads the first element and an empty list has none.
    ASSERT_EQ(rels.size(), row.core_relationships) << row.name;
    // The target is relative to the package root, hence no leading slash, unlike the part name
    // used in the checks around it.
    EXPECT_EQ(rels[0]->target, "docProps/core.xml") << row.name;
    EXPECT_EQ(out->content_types.content_type_of("/docProps/core.xml"),
              "application/vnd.openxmlformats-package.core-properties+xml");
    // The result loads, with the new title.
    auto reloaded = load_presentation_model(std::move(*out));
    // The package was moved into the reload, so the checks that look into it have to come before
    // this point.
    ASSERT_TRUE(reloaded.has_value()) << reloaded.error().message();
    EXPECT_EQ(reloaded->parts.get_or_null<CorePropertiesPart>()->get().title, "Fresh");
  }
}

// --- Media added by edits

TEST(MaterializeMedia, PendingEntriesGetPartsAndContentTypes) {
  Deck deck = basic_deck();
  // An Override for a name that no part uses yet. Media added under that name would otherwise take
  // on the old type.
  deck.overrides["/ppt/media/image5.png"] = "image/x-old";
  Presentation doc = load(deck);
  // The closing true marks the entry as pending, that is, its bytes are still to be put into the
  // package.
  auto add = [&](std::string name, std::string ext, std::string type, std::string bytes) {
    doc.image_store.add({std::move(name), base::SharedBytes(bytes), std::move(ext), std::move(type), true});
  };
  // The three entries take three paths: webp needs a new Default, image2.png is covered by the png
  // Default, and image5.png runs into the Override set up above.
  add("/ppt/media/image1.webp", "webp", "image/webp", "RIFF....WEBP");
  add("/ppt/media/image2.png", "png", "image/png", "png bytes");
  add("/ppt/media/image5.png", "png", "image/png", "more png bytes");
  opc::Package out = materialize(doc, {true, false});
  EXPECT_EQ(bytes_of(out, "/ppt/media/image1.webp"), "RIFF....WEBP");
  // Read together with the next check: the type is found although no Override exists for the name,
  // so it has to come from the extension's Default.
  EXPECT_EQ(out.content_types.content_type_of("/ppt/media/image1.webp"), "image/webp");
  EXPECT_EQ(out.content_types.overrides.find("/ppt/media/image1.webp"), nullptr);  // a Default, not an Override
  EXPECT_EQ(out.content_types.overrides.find("/ppt/media/image2.png"), nullptr);   // the png Default fits
  EXPECT_EQ(out.content_types.content_type_of("/ppt/media/image5.png"), "image/png");  // Override replaced
  EXPECT_TRUE(doc.package.part_bytes("/ppt/media/image1.webp") == nullptr);        // the document is untouched
}

// --- Comment authors

const std::string kGuid1 = "{00000000-0000-4000-8000-000000000001}";

// The author list written with the p188 prefix, or in the default namespace.
Presentation with_authors(bool prefixed) {
  Deck deck = basic_deck();
  deck.rel(kMain, "rId7", kAuthorsType, "authors.xml");
  const std::string p = prefixed ? "p188:" : "";
  // Both forms hold the same author and the same trailing comment; only the way the namespace is
  // bound differs. The comment is not part of the author model, so it shows whether unmodelled
  // content survives a rewrite.
  deck.parts["/ppt/authors.xml"] = "<" + p + "authorLst xmlns" + (prefixed ? ":p188" : "") + "=\"" + kP188 + "\"><" + p +
                                   "author id=\"" + kGuid1 + "\" name=\"Ann\" userId=\"ann\" providerId=\"None\"/>"
                                   "<!--kept--></" + p + "authorLst>";
  return load(deck);
}

TEST(MaterializeAuthors, ChangedListIsRegenerated) {
  struct Row {
    std::string name;
    bool prefixed;
    std::function<void(pml::CommentAuthorList&)> edit;
    std::string outcome;
  };
  // The quotation marks are part of the two strings, so they can be joined straight onto an
  // attribute name below.
  const std::string ns = "\"" + kP188 + "\"";
  const std::string dml = "\"" + kDml + "\"";
  // The first source uses the default namespace, yet the list is written with the p188 prefix. The
  // root's own xmlns declaration is carried over behind the two the writer puts first, and the
  // comment stays after the last author.
  const std::vector<Row> table = {
      {"a new author",
       false,
       [](pml::CommentAuthorList& l) {
         pml::CommentAuthor a;
         a.id = "{00000000-0000-4000-8000-00000000000A}";
         // The ampersand has to be escaped in the attribute, as the expected text shows with
         // &amp;.
         a.name = "Bo & Co";
         // Ann has no initials and her element has no such attribute, so an unset value is left
         // out and not written empty.
         a.initials = "B";
         a.user_id = "bo";
         a.provider_id = "None";
         l.authors.push_back(a);
       },
       "<p188:authorLst xmlns:p188=" + ns + " xmlns:a=" + dml + " xmlns=" + ns + "><p188:author id=\"" + kGuid1 +
           "\" name=\"Ann\" userId=\"ann\" providerId=\"None\"/><p188:author "
           "id=\"{00000000-0000-4000-8000-00000000000A}\" name=\"Bo &amp; Co\" initials=\"B\" userId=\"bo\" "
           "providerId=\"None\"/><!--kept--></p188:authorLst>"},
      {"an id without braces", true, [](pml::CommentAuthorList& l) { l.authors[0].id = "00000000-0000-4000-8000-000000000001"; },
       "malformed PresentationML part /ppt/authors.xml: invalid value: comment author id is not a braced GUID: "
       "00000000-0000-4000-8000-000000000001"},
  };
  for (const Row& row : table) {
    Presentation doc = with_authors(row.prefixed);
    row.edit(doc.parts.get_or_null<CommentAuthorsPart>()->mut());
    doc.parts.set_changed<CommentAuthorsPart>();
    auto out = materialize_document_parts(doc, true);
    // One string stands for either result, the part's bytes or the error text, so both kinds of
    // row share a single comparison.
    const std::string got = out ? bytes_of(*out, "/ppt/authors.xml") : out.error().message();
    EXPECT_EQ(got, row.outcome) << row.name;
  }
}

TEST(MaterializeAuthors, PrefixAvoidsOnlyAForeignBindingOfP188) {
  // A root that binds p188 to its usual namespace keeps it; one that binds
  // it elsewhere, for content that uses it, moves the list to p188m.
  struct Row {
    std::string name;
    std::string part;
    std::string head;
    std::string tail;
  };
  // In the second row the retained element itself uses p188 for urn:other. Writing the list under
  // p188 would need that prefix bound to the author namespace on the root, and the retained
  // element would then change its meaning.
  const std::vector<Row> rows = {
      {"usual binding",
       "<p188:authorLst xmlns:p188=\"" + kP188 + "\"><p188:author id=\"" + kGuid1 +
           "\" name=\"Ann\" userId=\"ann\" providerId=\"None\"/><!--kept--></p188:authorLst>",
       "<p188:authorLst xmlns:p188=\"" + kP188 + "\"", "<!--kept--></p188:authorLst>"},
      {"foreign binding",
       "<p188m:authorLst xmlns:p188m=\"" + kP188 + "\" xmlns:p188=\"urn:other\"><p188m:author id=\"" + kGuid1 +
           "\" name=\"Ann\" userId=\"ann\" providerId=\"None\"/><p188:kept/></p188m:authorLst>",
       "<p188m:authorLst xmlns:p188m=\"" + kP188 + "\"", "<p188:kept/></p188m:authorLst>"},
  };
  for (const Row& row : rows) {
    Deck deck = basic_deck();
    deck.rel(kMain, "rId7", kAuthorsType, "authors.xml");
    deck.parts["/ppt/authors.xml"] = row.part;
    Presentation doc = load(deck);
    doc.parts.get_or_null<CommentAuthorsPart>()->mut().authors[0].name = "Ann B";
    doc.parts.set_changed<CommentAuthorsPart>();
    auto out = materialize_document_parts(doc, true);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    const std::string bytes = bytes_of(*out, "/ppt/authors.xml");
    // Only the two ends are compared. The start shows the chosen prefix and its binding, the end
    // shows that the retained content kept its place and its own prefix.
    EXPECT_TRUE(bytes.starts_with(row.head)) << row.name << ": " << bytes;
    EXPECT_TRUE(bytes.ends_with(row.tail)) << row.name << ": " << bytes;
    EXPECT_EQ(out->content_types.content_type_of("/ppt/authors.xml"), "application/vnd.ms-powerpoint.authors+xml");
    // The list reads back to what was written.
    auto reread = pml::read_comment_authors(bytes);
    ASSERT_TRUE(reread.has_value()) << row.name;
    EXPECT_EQ(reread->authors[0].name, "Ann B") << row.name;
    // The one retained fragment is the comment in the first row and the p188:kept element in the
    // second.
    EXPECT_EQ(reread->retained.size(), 1u) << row.name;
  }
}

TEST(MaterializeAuthors, PrefixSelection) {
  EXPECT_EQ(*pml::select_comment_model_prefix(" xmlns:a=\"x\"", "p188"), "p188");
  // White space may stand between an attribute name and its equals sign, so this still counts as a
  // binding of p188.
  EXPECT_EQ(*pml::select_comment_model_prefix(" xmlns:p188 =\"x\"", "p188"), "p188m");
  // A longer name that merely starts with p188 is another prefix and does not take it.
  EXPECT_EQ(*pml::select_comment_model_prefix(" xmlns:p188x=\"x\"", "p188"), "p188");
  // The candidates are tried in the order p188, p188m, p188model, and the first one that the root
  // does not declare is used.
  EXPECT_EQ(*pml::select_comment_model_prefix(" xmlns:p188=\"x\" xmlns:p188m=\"y\"", "p188"), "p188model");
  // A declaration with an empty value occupies its prefix too. With all three declared there is no
  // candidate left and the selection fails.
  auto none = pml::select_comment_model_prefix(" xmlns:p188=\"\" xmlns:p188m=\"\" xmlns:p188model=\"\"", "p188");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "invalid value: no unshadowed modern comment model prefix is available");
  // Hex digits are accepted in either case, even mixed within one id. The next two checks fail on
  // a single character each: G is not a hex digit, and a plus sign stands where the last hyphen
  // belongs.
  EXPECT_TRUE(pml::is_braced_guid("{abcdef00-0000-4000-8000-0000000000FF}"));
  EXPECT_FALSE(pml::is_braced_guid("{abcdef00-0000-4000-8000-0000000000FG}"));
  EXPECT_FALSE(pml::is_braced_guid("{abcdef00-0000-4000-8000+0000000000FF}"));
}

TEST(MaterializeAuthors, RetainedContentFollowsItsAuthor) {
  // Fragments stand before the author they preceded; when that author is
  // gone, before the next one that survives, else at the end.
  pml::CommentAuthorList list;
  for (std::string id : {"{00000000-0000-4000-8000-000000000001}", "{00000000-0000-4000-8000-000000000002}",
                         "{00000000-0000-4000-8000-000000000003}"}) {
    pml::CommentAuthor a;
    a.id = id;
    list.authors.push_back(a);
    // source_ids records the authors in the order they were read and is not touched by the removal
    // below, so the writer can still work out which author a fragment stood before.
    list.source_ids.push_back(id);
  }
  // The number is the index in source_ids of the author that the fragment preceded; 3 is one past
  // the last author, so that fragment belongs at the end.
  list.retained = {{"<x0/>", 0, {}}, {"<x1/>", 1, {}}, {"<x2/>", 2, {}}, {"<x3/>", 3, {}}};
  // With author 2 gone, x1 loses the author it preceded and moves to the next survivor, author 3,
  // where x2 already stands. The expected order is x0, author 1, x1, x2, author 3, x3.
  list.authors.erase(list.authors.begin() + 1);  // author 2 removed
  auto bytes = pml::write_comment_authors(list);
  ASSERT_TRUE(bytes.has_value());
  auto order = [&](std::string_view needle) { return bytes->find(needle); };
  // The authors are found by the last group of their ids, which differs for each of them.
  EXPECT_LT(order("<x0/>"), order("000000000001"));
  EXPECT_LT(order("000000000001"), order("<x1/>"));
  EXPECT_LT(order("<x1/>"), order("<x2/>"));
  EXPECT_LT(order("<x2/>"), order("000000000003"));
  EXPECT_LT(order("000000000003"), order("<x3/>"));
}

}  // namespace
}  // namespace materialize_test
}  // namespace kavlo::engine

namespace kavlo::engine {
namespace materialize_test {
namespace {

// Slides changed in place after loading are written whatever chunk of the
// slide list holds them; slides loaded and left alone keep their bytes.
// The deck's slides fill several chunks of the list.
TEST(MaterializeSlides, InPlaceEditsAreWrittenInEveryChunk) {
  constexpr int kSlides = 40;
  // The first slide, one from the middle and the last one, so the edits lie far apart in the list.
  const std::vector<std::size_t> edited = {0, 17, 39};
  Presentation doc = load(basic_deck(kSlides));
  ASSERT_EQ(doc.slides.size(), static_cast<std::size_t>(kSlides));
  std::vector<std::string> expected;
  for (std::size_t i : edited) {
    doc.slides[i].slide.mut().common_data.slide_name = "edited " + std::to_string(i);
    expected.push_back(doc.slides[i].part_name);
  }
  // changed_parts lists names in sorted order, which is not slide order in general: slide10 sorts
  // before slide2.
  std::sort(expected.begin(), expected.end());
  for (bool force : {false, true}) {
    opc::Package out = materialize(doc, {true, force});
    // Slides need no flag of their own, so the result is the same with and without forcing.
    EXPECT_EQ(changed_parts(doc.package, out), expected) << force;
    for (std::size_t i : edited)
      EXPECT_NE(bytes_of(out, doc.slides[i].part_name).find("name=\"edited " + std::to_string(i) + "\""),
                std::string::npos)
          << i;
  }
}

// A staged copy carries the edits its source made in place before the copy,
// an edit of the copy stays out of the source, and a reload after the
// publication starts from what it wrote.
TEST(MaterializeSlides, EditsFollowCopiesAndPublications) {
  Presentation live = load(basic_deck(40));
  live.slides[5].slide.mut().common_data.slide_name = "before the copy";
  Presentation staged = clone_document(live);
  staged.slides[30].slide.mut().common_data.slide_name = "in the copy";
  // The source reports slide 5 alone, so the edit of slide 30 went into the copy's own model and
  // not into one shared with the source.
  EXPECT_EQ(changed_parts(live.package, materialize(live, {true, false})),
            std::vector<std::string>{live.slides[5].part_name});
  // Index 30 comes before index 5 because the names are sorted as text, where a name numbered 31
  // precedes one numbered 6.
  EXPECT_EQ(changed_parts(staged.package, materialize(staged, {true, false})),
            (std::vector<std::string>{staged.slides[30].part_name, staged.slides[5].part_name}));

  // Publishing the staged document puts the written bytes into its own package. The models now
  // match what is stored, so the next materialize finds nothing to write.
  ASSERT_TRUE(republish_document(staged, std::nullopt).has_value());
  EXPECT_TRUE(changed_parts(staged.package, materialize(staged, {true, false})).empty());
  EXPECT_NE(bytes_of(staged.package, staged.slides[5].part_name).find("before the copy"), std::string::npos);
  EXPECT_NE(bytes_of(staged.package, staged.slides[30].part_name).find("in the copy"), std::string::npos);

  staged.slides[12].slide.mut().common_data.slide_name = "after the publication";
  // Slides 5 and 30 are absent from the list: they are now measured against the published bytes
  // and not against the deck as first loaded.
  EXPECT_EQ(changed_parts(staged.package, materialize(staged, {true, false})),
            std::vector<std::string>{staged.slides[12].part_name});
}

// A list put back from the document as loaded (as an undo does) holds the
// loaded models again: nothing is written, though its chunks were changed
// in between.
TEST(MaterializeSlides, ListPutBackWritesNothing) {
  Presentation doc = load(basic_deck(40));
  // The copy keeps the loaded models. The edit below goes through mut() on the document's own list
  // and must not reach this one.
  const SlideList loaded = doc.slides;
  doc.slides[20].slide.mut().common_data.slide_name = "changed";
  EXPECT_EQ(changed_parts(doc.package, materialize(doc, {true, false})),
            std::vector<std::string>{doc.slides[20].part_name});
  // Putting the list back restores the loaded model of slide 20 with its name, so no trace of the
  // edit is left to be written.
  doc.slides = loaded;
  EXPECT_TRUE(changed_parts(doc.package, materialize(doc, {true, false})).empty());
}

}  // namespace
}  // namespace materialize_test
}  // namespace kavlo::engine
