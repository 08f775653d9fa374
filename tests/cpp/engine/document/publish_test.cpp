// Staging, publication, republication, serialisation and the clean-up of
// unreferenced parts.
#include "engine/document/publish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "deck_fixture.h"
#include "engine/slides/add_slide.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "opc/package_io.h"
#include "pml/parts/presentation_part.h"
#include "pml/properties/properties.h"

namespace kavlo::engine {
namespace publish_test {
namespace {

using namespace deck_fixture;

Presentation load(const Deck& deck) {
  auto doc = load_presentation_model(deck.read_back());
  if (doc) return std::move(*doc);
  ADD_FAILURE() << doc.error().message();
  return Presentation{};
}

std::string bytes_of(const opc::Package& p, std::string_view name) {
  const base::SharedBytes* b = p.part_bytes(name);
  return b ? std::string(b->view()) : std::string("<none>");
}

std::string zip_of(const Presentation& doc) {
  auto zip = serialize_document(doc);
  if (zip) return *zip;
  return "error: " + zip.error().message();
}

const std::string kMain = "/ppt/presentation.xml";
const std::string kSlide1 = "/ppt/slides/slide1.xml";
const std::string kSlide2 = "/ppt/slides/slide2.xml";

void rename_slide(Presentation& doc, std::size_t index, std::string name) {
  doc.slides[index].slide.mut().common_data.slide_name = std::move(name);
}

// --- Publication of a staged copy

TEST(Publish, EditIsReloadedWithFreshFlags) {
  Presentation live = load(basic_deck());
  Presentation staged = clone_document(live);
  rename_slide(staged, 1, "Edited");
  staged.layouts[0].layout.mut().common_data.slide_name = "Edited layout";
  staged.layouts[0].changed = true;
  staged.parts.get_or_null<CorePropertiesPart>()->mut().title = "New";
  staged.parts.set_changed<CorePropertiesPart>();
  ASSERT_TRUE(publish_staged_document(live, std::move(staged)).has_value());

  EXPECT_EQ(live.slides[1].slide->common_data.slide_name, "Edited");
  EXPECT_EQ(live.layouts[0].layout->common_data.slide_name, "Edited layout");
  EXPECT_EQ(live.parts.get_or_null<CorePropertiesPart>()->get().title, "New");
  EXPECT_FALSE(live.layouts[0].changed);
  EXPECT_FALSE(live.parts.changed<CorePropertiesPart>());
  EXPECT_FALSE(live.signatures_invalidated);
  // What is live is what the loader made of the written parts, and saving
  // it writes those parts again.
  auto saved = serialize_document_entries(live);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(package_entries_equal(*saved, *opc::write_package_entries(live.package)));
}

TEST(Publish, FirstPublicationRewritesSlidesButNotUntouchedMasters) {
  Presentation live = load(basic_deck());
  const Presentation before = clone_document(live);
  ASSERT_TRUE(publish_staged_document(live, clone_document(live)).has_value());
  for (const std::string& part : {kMain, kSlide1, kSlide2, std::string("/ppt/notesSlides/notesSlide1.xml")})
    EXPECT_NE(bytes_of(live.package, part), bytes_of(before.package, part)) << part;
  EXPECT_EQ(bytes_of(live.package, kSlide1), *pml::write_slide_part(before.slides[0].slide.get()));
  for (const std::string& part : {std::string("/ppt/slideMasters/slideMaster1.xml"),
                                  std::string("/ppt/slideLayouts/slideLayout1.xml"), std::string("/docProps/core.xml")})
    EXPECT_EQ(bytes_of(live.package, part), bytes_of(before.package, part)) << part;
  // Serialising the unedited deck kept every loaded payload.
  EXPECT_TRUE(package_entries_equal(*serialize_document_entries(before), *opc::write_package_entries(before.package)));
}

TEST(Publish, UnchangedModelsAreTakenOverByTheReload) {
  Presentation live = load(basic_deck());
  ASSERT_TRUE(publish_staged_document(live, clone_document(live)).has_value());
  const Presentation before = clone_document(live);
  Presentation staged = clone_document(live);
  rename_slide(staged, 1, "Edited");
  ASSERT_TRUE(publish_staged_document(live, std::move(staged)).has_value());
  EXPECT_TRUE(live.slides[0].slide.shares_with(before.slides[0].slide));
  EXPECT_FALSE(live.slides[1].slide.shares_with(before.slides[1].slide));
  EXPECT_TRUE(live.layouts[1].layout.shares_with(before.layouts[1].layout));
  EXPECT_TRUE(live.presentation.shares_with(before.presentation));
  // Shared models are still independent: changing one copies it.
  rename_slide(live, 0, "Live only");
  EXPECT_EQ(before.slides[0].slide->common_data.slide_name, "Slide 1");
}

// Every publication writes what the edited model writes, however often one
// slide is edited; the writers' output remembered for a model is forgotten
// with its change, and untouched slides keep their very buffers.
TEST(Publish, RepeatedEditsOfOneSlideWriteEachNewState) {
  Presentation live = load(basic_deck(3));
  ASSERT_TRUE(publish_staged_document(live, clone_document(live)).has_value());
  const std::string kSlide3 = "/ppt/slides/slide3.xml";
  for (const char* name : {"First", "Second", "Second", "Third", "Slide 2"}) {
    const Presentation before = clone_document(live);
    Presentation staged = clone_document(live);
    rename_slide(staged, 1, name);
    ASSERT_TRUE(publish_staged_document(live, std::move(staged)).has_value()) << name;
    EXPECT_EQ(live.slides[1].slide->common_data.slide_name, name);
    EXPECT_EQ(bytes_of(live.package, kSlide2), *pml::write_slide_part(live.slides[1].slide.get())) << name;
    EXPECT_NE(bytes_of(live.package, kSlide2).find(std::string("name=\"") + name + "\""), std::string::npos) << name;
    for (const std::string& part : {kSlide1, kSlide3})
      EXPECT_TRUE(live.package.part_bytes(part)->same_buffer(*before.package.part_bytes(part))) << name << " " << part;
    // Nothing the models hold is left unwritten in the package.
    EXPECT_TRUE(package_entries_equal(*serialize_document_entries(live), *opc::write_package_entries(live.package)))
        << name;
  }
}

// A reload takes over the writers' output remembered for a previous model
// only for a model that reads back equal to it.
TEST(Publish, TheWrittenFormGoesOnlyToAnEqualReloadedModel) {
  Presentation doc = load(basic_deck());
  const base::SharedBytes payload = *doc.package.part_bytes(kSlide1);
  struct Case {
    std::string name;
    std::string previous_name;
    bool carried;
  };
  for (const Case& c : {Case{"equal model", "Slide 1", true}, Case{"other model", "Other", false}}) {
    Presentation previous = clone_document(doc);
    rename_slide(previous, 0, c.previous_name);  // no source any more
    previous.slides[0].slide.remember_written(payload);
    auto reloaded = load_presentation_model(doc.package, LoadReuse{&previous});
    ASSERT_TRUE(reloaded) << c.name;
    const auto written = reloaded->slides[0].slide.written();
    EXPECT_EQ(written != nullptr && written->same_buffer(payload), c.carried) << c.name;
    EXPECT_EQ(reloaded->slides[0].slide->common_data.slide_name, "Slide 1") << c.name;
    // Only the model seen to read back from its written form trusts it later.
    EXPECT_EQ(previous.slides[0].slide.read_from(payload), c.carried) << c.name;
  }
}

// A model trusts its written form to read back to it only once that was
// seen, and forgets both payloads with its change.
TEST(Publish, AModelTrustsItsWrittenFormOnceItReadBack) {
  const Presentation doc = load(basic_deck());
  SharedModel<pml::SlidePart> model = doc.slides[0].slide;
  const base::SharedBytes written(*pml::write_slide_part(model.get()));
  const base::SharedBytes equal_copy{std::string(written.view())};
  model.mut();  // unshared now: keeps its value, forgets its source
  EXPECT_FALSE(model.read_from(*doc.package.part_bytes(kSlide1)));
  model.remember_written(written);
  EXPECT_FALSE(model.read_from(written));
  model.remember_written(written, true);
  EXPECT_TRUE(model.read_from(written));
  EXPECT_TRUE(model.read_from(equal_copy));
  EXPECT_FALSE(model.read_from(*doc.package.part_bytes(kSlide2)));
  model.mut();
  EXPECT_FALSE(model.read_from(written));
  EXPECT_EQ(model.written(), nullptr);
}

// After a publication has rewritten the slides, the untouched slides' models
// know the bytes now stored read back to them: the next reload takes them
// over without reading those bytes again.
TEST(Publish, RewrittenSlidesNeedNoSecondReading) {
  Presentation live = load(basic_deck(3));
  ASSERT_TRUE(publish_staged_document(live, clone_document(live)).has_value());
  for (int edit = 0; edit < 2; ++edit) {
    const Presentation before = clone_document(live);
    Presentation staged = clone_document(live);
    rename_slide(staged, 1, "Edit " + std::to_string(edit));
    ASSERT_TRUE(publish_staged_document(live, std::move(staged)).has_value());
    for (std::size_t i : {std::size_t{0}, std::size_t{2}}) {
      const SharedModel<pml::SlidePart>& slide = live.slides[i].slide;
      EXPECT_TRUE(slide.shares_with(before.slides[i].slide)) << edit << " " << i;
      EXPECT_TRUE(slide.read_from(*live.package.part_bytes(live.slides[i].part_name))) << edit << " " << i;
    }
    EXPECT_TRUE(live.slides[1].slide.read_from(*live.package.part_bytes(kSlide2))) << edit;
  }
}

// Models are found by part name when the previous document lists its
// slides in another order.
TEST(Publish, ReloadReusesModelsOfReorderedSlides) {
  Presentation doc = load(basic_deck(3));
  Presentation previous = clone_document(doc);
  std::reverse(previous.slides.begin(), previous.slides.end());
  auto reloaded = load_presentation_model(doc.package, LoadReuse{&previous});
  ASSERT_TRUE(reloaded);
  ASSERT_EQ(reloaded->slides.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(reloaded->slides[i].slide.shares_with(doc.slides[i].slide)) << i;
    ASSERT_EQ(reloaded->slides[i].notes.has_value(), doc.slides[i].notes.has_value()) << i;
    if (doc.slides[i].notes) {
      EXPECT_TRUE(reloaded->slides[i].notes->notes.shares_with(doc.slides[i].notes->notes)) << i;
    }
  }
}

TEST(Publish, StagingCopiesAreIndependent) {
  Presentation live = load(basic_deck());
  const std::string saved = zip_of(live);
  Presentation staged = clone_document(live);
  rename_slide(staged, 0, "Staged");
  staged.layouts[1].layout.mut().common_data.slide_name = "Staged";
  staged.package.set_part_bytes("/ppt/extra.xml", std::string("<x/>"));
  staged.parts.get_or_null<CorePropertiesPart>()->mut().title = "Staged";
  EXPECT_EQ(zip_of(live), saved);
  EXPECT_EQ(live.slides[0].slide->common_data.slide_name, "Slide 1");
}

TEST(Publish, NoOpEditSerialisesLikeTheLiveDocument) {
  Presentation live = load(basic_deck());
  auto live_entries = serialize_document_entries(live);
  Presentation staged = clone_document(live);
  rename_slide(staged, 0, "Slide 1");  // the value it already has
  staged.layouts[0].changed = true;    // a flag without a change
  auto staged_entries = serialize_document_entries(staged);
  ASSERT_TRUE(live_entries && staged_entries);
  EXPECT_TRUE(package_entries_equal(*live_entries, *staged_entries));
  rename_slide(staged, 0, "Slide 1b");
  EXPECT_FALSE(package_entries_equal(*live_entries, *serialize_document_entries(staged)));
  EXPECT_EQ(zip_of(live), zip_of(clone_document(live)));
}

Deck signed_basic_deck();

// The staged change test answers as comparing the two serialisations does,
// for edits it sees through the unshared chunks and for those it leaves to
// the full comparison.
TEST(Publish, StagedChangeTestAgreesWithTheSerialisations) {
  struct Case {
    std::string name;
    std::function<void(Presentation&)> edit;
    bool changed;
  };
  std::vector<Case> cases = {
      {"nothing", [](Presentation&) {}, false},
      {"a value set to itself", [](Presentation& d) { rename_slide(d, 3, "Slide 4"); }, false},
      {"a flag without a change", [](Presentation& d) { d.layouts[0].changed = true; }, false},
      {"a slide renamed", [](Presentation& d) { rename_slide(d, 30, "Renamed"); }, true},
      {"two slides renamed",
       [](Presentation& d) {
         rename_slide(d, 1, "A");
         rename_slide(d, 39, "B");
       },
       true},
      {"a part added", [](Presentation& d) { d.package.set_part_bytes("/ppt/extra.xml", std::string("<x/>")); },
       true},
      {"two slide records swapped", [](Presentation& d) { std::swap(d.slides[1], d.slides[2]); }, false},
      {"a slide model copied", [](Presentation& d) { d.slides[5].slide = SharedModel(d.slides[5].slide.get()); },
       false},

      {"a relationship added",
       [](Presentation& d) {
         opc::add_relationship(*d.package.relationship_set_mut(kSlide2), kDoc + "image", "../media/x.png");
       },
       true},
  };
  // The slide records are held sixteen to a chunk, and a chunk both
  // documents hold is passed over whole: an edit on either side of a chunk
  // boundary, and a value set to itself there, must be judged as the full
  // comparison judges them.
  for (std::size_t at : {0, 15, 16, 17, 31, 32, 39}) {
    const std::string place = std::to_string(at);
    cases.push_back({"slide " + place + " renamed", [at](Presentation& d) { rename_slide(d, at, "Renamed"); }, true});
    cases.push_back({"slide " + place + " given its own name",
                     [at](Presentation& d) { rename_slide(d, at, "Slide " + std::to_string(at + 1)); }, false});
  }
  cases.push_back({"slides 15 and 32 renamed",
                   [](Presentation& d) {
                     rename_slide(d, 15, "A");
                     rename_slide(d, 32, "B");
                   },
                   true});
  Presentation live = load(basic_deck(40));
  // Once published, the slides are in the writers' form and unchanged ones
  // keep their bytes.
  ASSERT_TRUE(publish_staged_document(live, clone_document(live)).has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Presentation staged = clone_document(live);
    c.edit(staged);
    auto quick = staged_package_changed(live, staged);
    ASSERT_TRUE(quick.has_value()) << quick.error().message();
    EXPECT_EQ(*quick, c.changed);
    auto before = serialize_document_entries(live);
    auto after = serialize_document_entries(staged);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(*quick, !package_entries_equal(*before, *after));
  }
  // A signed deck is compared in full, and still agrees.
  Presentation signed_live = load(signed_basic_deck());
  Presentation staged = clone_document(signed_live);
  rename_slide(staged, 0, "Changed");
  auto quick = staged_package_changed(signed_live, staged);
  ASSERT_TRUE(quick.has_value());
  EXPECT_TRUE(*quick);
}

// After a publication the presentation part's model is what reading its
// written bytes gives (the read keeps the slide relationship ids as read,
// which an edited model does not: a reload must not take the edited model
// for the read one).
TEST(Publish, PresentationPartModelIsWhatItsPublishedBytesRead) {
  Presentation live = load(basic_deck(6));
  auto check = [&](const std::string& step) {
    auto reread = pml::read_presentation_part(bytes_of(live.package, kMain));
    ASSERT_TRUE(reread.has_value()) << step;
    EXPECT_TRUE(*reread == live.presentation.get()) << step;
  };
  ASSERT_TRUE(add_slide_at(live, 0, 2).has_value());
  check("slide added");
  ASSERT_TRUE(add_slide_at(live, 0, 0).has_value());
  check("second slide added");
  Presentation staged = clone_document(live);
  std::swap(staged.presentation.mut().slides.entries[0], staged.presentation.mut().slides.entries[3]);
  staged.presentation.mut().root_attributes.push_back({"firstSlideNum", "7"});
  ASSERT_TRUE(publish_staged_document(live, std::move(staged)).has_value());
  check("list reordered");
  EXPECT_EQ(live.slides.size(), 8u);
}

// A failure anywhere before the replacement leaves the live document as it was.
TEST(Publish, FailureAtAnyStepLeavesTheLiveDocument) {
  struct Row {
    std::string name;
    std::function<void(Presentation&)> stage;
    PublishOptions options;
    std::string error;
  };
  auto edit = [](Presentation& d) { rename_slide(d, 1, "Edited"); };
  std::vector<Row> table;
  for (PublishStep step : {PublishStep::SignatureDecision, PublishStep::Materialize, PublishStep::Marker,
                           PublishStep::Write, PublishStep::Reload}) {
    static const char* names[] = {"signature decision", "materialisation", "signature marker", "package writing",
                                  "reload"};
    const std::string name = names[static_cast<int>(step)];
    table.push_back({"injected after " + name, edit, PublishOptions{step}, "publish failed: failure injected after " + name});
  }
  table.push_back({"two signature origins",
                   [](Presentation& d) {
                     opc::add_relationship(d.package.package_relationships, kOriginType, "a.sigs");
                     opc::add_relationship(d.package.package_relationships, kOriginType, "b.sigs");
                   },
                   {}, "inventory embedded content failed: /: found 2 digital-signature origins, expected at most one"});
  table.push_back({"slide that cannot be written",
                   [](Presentation& d) { d.slides[0].slide.mut().retained_children.push_back({"<p:x/>", 99, {}}); }, {},
                   "malformed PresentationML part /ppt/slides/slide1.xml: invalid value: "});
  table.push_back({"part that does not load again",
                   [](Presentation& d) { d.package.set_part_bytes("/ppt/slideLayouts/slideLayout2.xml", std::string("<x")); },
                   {}, "malformed PresentationML part /ppt/slideLayouts/slideLayout2.xml: "});
  table.push_back({"character XML cannot carry",
                   [](Presentation& d) { rename_slide(d, 0, std::string("a\x01", 2)); }, {},
                   "/ppt/slides/slide1.xml holds U+0001 at line 1, column 234, a character XML 1.0 cannot carry"});

  for (const Row& row : table) {
    Presentation live = load(basic_deck());
    const std::string saved = zip_of(live);
    Presentation staged = clone_document(live);
    row.stage(staged);
    auto result = publish_staged_document(live, std::move(staged), row.options);
    ASSERT_FALSE(result.has_value()) << row.name;
    EXPECT_TRUE(result.error().message().starts_with(row.error)) << row.name << ": " << result.error().message();
    EXPECT_EQ(zip_of(live), saved) << row.name;
    EXPECT_EQ(live.slides[1].slide->common_data.slide_name, "Slide 2") << row.name;
  }
}

// --- Signed decks

Deck signed_basic_deck() {
  Deck d = basic_deck();
  d.rel("/", "rId9", kOriginType, "_xmlsignatures/origin.sigs");
  d.parts["/_xmlsignatures/origin.sigs"] = "";
  d.rel("/_xmlsignatures/origin.sigs", "rId1", kSignatureType, "sig1.xml");
  d.parts["/_xmlsignatures/sig1.xml"] = "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>";
  return d;
}

std::vector<const opc::Relationship*> markers(const Presentation& doc) {
  return opc::relationships_of_type(doc.package.package_relationships.relationships, kMarkerType);
}

// Signs a deck in place: an origin and one signature part.
void sign(Presentation& doc) {
  opc::put_relationship(doc.package.package_relationships, "rId90", kOriginType, "_xmlsignatures/origin.sigs");
  doc.package.set_part_bytes("/_xmlsignatures/origin.sigs", std::string());
  opc::RelationshipSet origin = opc::RelationshipSet::fresh();
  opc::add_relationship(origin, kSignatureType, "sig1.xml");
  doc.package.set_relationship_set("/_xmlsignatures/origin.sigs", std::move(origin));
  doc.package.set_part_bytes("/_xmlsignatures/sig1.xml",
                             std::string("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>"));
}

TEST(PublishSigned, MarkerOnceThePublishedBytesDiffer) {
  // A signed deck whose parts are already in the writers' form: publishing
  // an edit that changes nothing writes the same bytes.
  Presentation live = load(basic_deck());
  ASSERT_TRUE(publish_staged_document(live, clone_document(live)).has_value());
  sign(live);
  ASSERT_TRUE(republish_document(live, std::nullopt).has_value());
  ASSERT_FALSE(live.signatures_invalidated);
  Presentation staged = clone_document(live);
  rename_slide(staged, 0, "Slide 1");
  ASSERT_TRUE(publish_staged_document(live, std::move(staged)).has_value());
  EXPECT_FALSE(live.signatures_invalidated);
  EXPECT_TRUE(markers(live).empty());

  // A change: the marker targets the origin and is added once.
  Presentation again = clone_document(live);
  rename_slide(again, 0, "Changed");
  ASSERT_TRUE(publish_staged_document(live, std::move(again)).has_value());
  EXPECT_TRUE(live.signatures_invalidated);
  ASSERT_EQ(markers(live).size(), 1u);
  EXPECT_EQ(markers(live)[0]->target, "_xmlsignatures/origin.sigs");
  Presentation third = clone_document(live);
  rename_slide(third, 1, "Changed too");
  ASSERT_TRUE(publish_staged_document(live, std::move(third)).has_value());
  EXPECT_EQ(markers(live).size(), 1u);
}

TEST(PublishSigned, RewritingSlidesIntoTheWritersFormInvalidates) {
  // The slides as loaded are not in the writers' form, so publishing even a
  // no-op edit changes their bytes: the signatures no longer match.
  Presentation live = load(signed_basic_deck());
  ASSERT_FALSE(live.signatures_invalidated);
  Presentation staged = clone_document(live);
  ASSERT_FALSE(*package_changed_since_load(staged));  // saving it would change nothing
  ASSERT_TRUE(publish_staged_document(live, std::move(staged)).has_value());
  EXPECT_TRUE(live.signatures_invalidated);
  EXPECT_EQ(markers(live).size(), 1u);
}

TEST(PublishSigned, UnsignedDeckNeverGetsAMarker) {
  Presentation live = load(basic_deck());
  Presentation staged = clone_document(live);
  rename_slide(staged, 0, "Changed");
  ASSERT_TRUE(publish_staged_document(live, std::move(staged)).has_value());
  EXPECT_FALSE(live.signatures_invalidated);
  EXPECT_TRUE(markers(live).empty());
}

TEST(PublishSigned, SerialisingAnInvalidatedDeckWritesTheMarker) {
  Presentation live = load(signed_basic_deck());
  live.signatures_invalidated = true;
  auto entries = serialize_document_entries(live);
  ASSERT_TRUE(entries.has_value());
  EXPECT_NE(std::string(entries->package_relationships_xml.view()).find(kMarkerType), std::string::npos);
  EXPECT_TRUE(markers(live).empty());  // the document itself is unchanged
}

// --- Republication

TEST(Republish, OwnerBoundsAndInPlaceChanges) {
  Presentation doc = load(basic_deck());
  const std::string saved = zip_of(doc);
  EXPECT_EQ(republish_document(doc, PartOwner::layout(7)).error().message(), "part owner failed: missing Layout(7)");
  EXPECT_EQ(republish_document(doc, PartOwner::master(1)).error().message(), "part owner failed: missing Master(1)");
  EXPECT_EQ(republish_document(doc, PartOwner::slide(2)).error().message(),
            "slide index 2 is out of range for 2 slides");
  EXPECT_EQ(zip_of(doc), saved);

  // A layout changed in place without its flag is written because it is named.
  doc.layouts[1].layout.mut().common_data.slide_name = "In place";
  ASSERT_TRUE(republish_document(doc, PartOwner::layout(1)).has_value());
  EXPECT_EQ(doc.layouts[1].layout->common_data.slide_name, "In place");
  EXPECT_NE(bytes_of(doc.package, "/ppt/slideLayouts/slideLayout2.xml").find("In place"), std::string::npos);
  // Without an owner, the flagged changes are written and every flag clears.
  doc.layouts[0].layout.mut().common_data.slide_name = "Flagged";
  doc.layouts[0].changed = true;
  ASSERT_TRUE(republish_document(doc, std::nullopt).has_value());
  EXPECT_EQ(doc.layouts[0].layout->common_data.slide_name, "Flagged");
  EXPECT_FALSE(doc.layouts[0].changed);
  // Slides keep their stored bytes when republished unchanged.
  EXPECT_EQ(bytes_of(doc.package, kSlide1), bytes_of(load(basic_deck()).package, kSlide1));
}

TEST(Republish, SignedDeckWithAWrittenOwnerIsInvalidated) {
  Presentation doc = load(signed_basic_deck());
  ASSERT_TRUE(republish_document(doc, std::nullopt).has_value());
  EXPECT_FALSE(doc.signatures_invalidated);
  ASSERT_TRUE(republish_document(doc, PartOwner::slide(0)).has_value());  // the writer's form differs
  EXPECT_TRUE(doc.signatures_invalidated);
  EXPECT_EQ(markers(doc).size(), 1u);
}

// --- Clean-up of unreferenced parts

opc::Package cleanup_package() {
  Deck d;
  d.rel("/", "rId1", kOfficeDocument, "ppt/presentation.xml");
  d.rel("/ppt/presentation.xml", "rId1", kSlideType, "slides/slide1.xml");
  d.rel("/ppt/slides/slide1.xml", "rId1", kDoc + "image", "../media/image1.png");
  d.rel("/ppt/slides/slide1.xml", "rId2", kDoc + "image", "../media/image2.png", "EXTERNAL");
  d.rel("/ppt/charts/chart1.xml", "rId1", kDoc + "package", "../embeddings/book1.xlsx");
  d.rel("/ppt/charts/chart1.xml", "rId2", kDoc + "image", "../media/image1.png");
  d.rel("/ppt/a.xml", "rId1", kDoc + "x", "b.xml");
  d.rel("/ppt/b.xml", "rId1", kDoc + "x", "a.xml");
  d.rel("/ppt/self.xml", "rId1", kDoc + "x", "self.xml");
  for (std::string name : {"/ppt/presentation.xml", "/ppt/slides/slide1.xml", "/ppt/media/image1.png",
                           "/ppt/media/image2.png", "/ppt/charts/chart1.xml", "/ppt/embeddings/book1.xlsx",
                           "/ppt/a.xml", "/ppt/b.xml", "/ppt/self.xml", "/ppt/lonely.xml"})
    d.parts[name] = "x";
  d.overrides["/ppt/charts/chart1.xml"] = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
  return d.package();
}

TEST(RemoveUnreferencedParts, OnlyUnreachedCandidatesGoWithWhatOnlyTheyReached) {
  struct Row {
    std::string name;
    std::vector<std::string> candidates;
    std::vector<std::string> removed;
  };
  const std::vector<Row> table = {
      {"still referenced", {"/ppt/media/image1.png"}, {}},
      {"reached only by an external relationship", {"/ppt/media/image2.png"}, {"/ppt/media/image2.png"}},
      {"two that reference each other", {"/ppt/a.xml", "/ppt/b.xml"}, {}},
      {"only its own relationship", {"/ppt/self.xml"}, {}},
      {"chart with cascade",
       {"/ppt/charts/chart1.xml"},
       {"/ppt/charts/chart1.xml", "/ppt/embeddings/book1.xlsx"}},
      {"name in another case", {"/PPT/lonely.xml"}, {"/ppt/lonely.xml"}},
      {"nothing", {}, {}},
  };
  for (const Row& row : table) {
    opc::Package package = cleanup_package();
    const opc::Package before = package;
    remove_unreferenced_parts(package, collect_referenced_parts(row.candidates));
    std::vector<std::string> removed;
    for (const auto* e : before.parts.sorted())
      if (package.part_bytes(e->key) == nullptr) removed.push_back(e->key);
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, row.removed) << row.name;
  }
  opc::Package package = cleanup_package();
  remove_unreferenced_parts(package, {"/ppt/charts/chart1.xml"});
  EXPECT_EQ(package.relationship_set("/ppt/charts/chart1.xml"), nullptr);
  EXPECT_FALSE(package.content_types.overrides.find("/ppt/charts/chart1.xml"));
  EXPECT_NE(package.part_bytes("/ppt/media/image1.png"), nullptr);  // the slide still reaches it
}

TEST(MediaTargets, CollectsInternalTargetsUnderTheMediaFolder) {
  Deck d;
  d.rel("/ppt/slides/slide1.xml", "rId1", kDoc + "image", "../../PPT/Media/image1.png");
  d.rel("/ppt/slides/slide1.xml", "rId2", kDoc + "image", "../media/image1.png");
  d.rel("/ppt/slides/slide1.xml", "rId3", kDoc + "image", "../mediax/a.png");
  d.rel("/ppt/slides/slide1.xml", "rId4", kDoc + "image", "../media/ext.png", "External");
  opc::Package package = d.package();
  std::unordered_set<std::string> found;
  media_targets_of_part(package, "/ppt/slides/slide1.xml", found);
  media_targets_of_part(package, "/ppt/slides/none.xml", found);
  EXPECT_EQ(found, (std::unordered_set<std::string>{"/PPT/Media/image1.png", "/ppt/media/image1.png"}));
}

TEST(PruneRelationship, DropListsKeepListAndCandidates) {
  const std::unordered_set<std::string> drop{"rId1", "rId2", "rId3"}, more{"rId4"}, keep{"rId2"};
  std::unordered_set<std::string> candidates;
  RelationshipPruneContext context{&drop, &more, &keep, "/ppt/slides/slide1.xml", "/ppt/slideLayouts/slideLayout1.xml",
                                   &candidates};
  auto stays = [&](std::string id, std::string target, std::optional<std::string> mode = std::nullopt) {
    return prune_listed_relationship(context, opc::Relationship{id, "t", target, mode});
  };
  EXPECT_TRUE(stays("rId9", "../media/a.png"));
  EXPECT_TRUE(stays("rId2", "../media/b.png"));
  EXPECT_FALSE(stays("rId1", "../media/c.png"));
  EXPECT_FALSE(stays("rId3", "../slideLayouts/slideLayout1.xml"));
  EXPECT_FALSE(stays("rId4", "http://example.com/", "External"));
  EXPECT_EQ(candidates, (std::unordered_set<std::string>{"/ppt/media/c.png"}));
}

}  // namespace
}  // namespace publish_test
}  // namespace kavlo::engine
