// The reload that publishes an edit takes over the live slide records the
// edit did not reach, a whole chunk at a time where it can, and reads every
// slide whose part, notes part or relationship set the edit changed in the
// package, wherever that slide lies. The document it gives is the one a
// full load of the published package gives.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/slides/add_slide.h"
#include "engine/comments/comments.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/slides/notes_slides.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/slides/slide_ops.h"
#include "opc/package_io.h"
#include "opc/relationships.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/slide_part.h"
#include "pml/parts/comments.h"

namespace kavlo::engine {
namespace reload_reuse_test {
namespace {

// Three chunks of slide records and two of slide list entries, the last
// ones partly filled.
constexpr std::size_t kSlides = 40;
constexpr std::string_view kHyperlink = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

Presentation published_deck() {
  auto doc = open_default_template();
  EXPECT_TRUE(doc.has_value());
  for (std::size_t i = 0; i < kSlides; ++i) {
    Presentation staged = clone_document(*doc);
    EXPECT_TRUE(add_slide(staged, 6).has_value());
    EXPECT_TRUE(publish_staged_document(*doc, std::move(staged)).has_value());
  }
  for (std::size_t i : {25, 26}) {
    Presentation staged = clone_document(*doc);
    EXPECT_TRUE(add_notes_slide(staged, i, "notes " + std::to_string(i)).has_value());
    EXPECT_TRUE(publish_staged_document(*doc, std::move(staged)).has_value());
  }
  return std::move(*doc);
}

void copy_part(Presentation& s, const std::string& from, const std::string& to) {
  const base::SharedBytes* bytes = s.package.part_bytes(from);
  ASSERT_NE(bytes, nullptr);
  s.package.set_part_bytes(to, *bytes);
}

// Publishes the edit made on `staged`, a copy of `live`, into `staged`.
void republish_edit(const Presentation& live, Presentation& staged) {
  PublishOptions publish;
  publish.staged_from = &live;
  auto published = republish_document(staged, std::nullopt, publish);
  ASSERT_TRUE(published.has_value()) << published.error().message();
}

// Makes `edit` on `staged`, a copy of `live`, and publishes it.
void edit_and_republish(const Presentation& live, Presentation& staged, void (*edit)(Presentation&)) {
  edit(staged);
  republish_edit(live, staged);
}

TEST(ReloadReuse, ReadsExactlyTheSlidesWhosePartsChanged) {
  struct Case {
    const char* label;
    void (*edit)(Presentation& staged);
    std::size_t resolved;  // slides the reload reads
    std::size_t changed;   // a slide among them, or kSlides + 1 for none
  };
  const std::vector<Case> cases = {
      {"nothing", [](Presentation&) {}, 0, kSlides + 1},
      {"slide appended", [](Presentation& s) { ASSERT_TRUE(add_slide(s, 6).has_value()); }, 1, kSlides},
      {"relationship added to the main part",
       [](Presentation& s) {
         opc::add_external_relationship(*s.package.relationship_set_mut(s.main_part_name), kHyperlink,
                                        "https://example.com/");
       },
       0, kSlides + 1},
      {"slide part replaced in the package",
       [](Presentation& s) { copy_part(s, s.slides[3].part_name, s.slides[20].part_name); }, 1, 20},
      // The staged notes model differs from the copied bytes, so the
      // publication writes the model back over them: nothing is left changed.
      {"notes part replaced in the package alone",
       [](Presentation& s) { copy_part(s, s.slides[26].notes->part_name, s.slides[25].notes->part_name); }, 0,
       kSlides + 1},
      // The pattern of a deck built slide by slide: the last slide edited,
      // then one appended. Only the changed slide's chunk is looked into.
      {"slide part replaced and a slide appended",
       [](Presentation& s) {
         copy_part(s, s.slides[3].part_name, s.slides[33].part_name);
         ASSERT_TRUE(add_slide(s, 6).has_value());
       },
       2, 33},
      {"relationship added to a slide",
       [](Presentation& s) {
         opc::add_external_relationship(*s.package.relationship_set_mut(s.slides[5].part_name), kHyperlink,
                                        "https://example.com/");
       },
       1, 5},
      {"unrelated part added",
       [](Presentation& s) {
         s.package.set_part_bytes("/ppt/extra.xml", std::string("<x/>"));
         s.package.content_types.set_content_type_override("/ppt/extra.xml", "application/xml");
       },
       0, kSlides + 1},
  };
  const Presentation live = published_deck();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Presentation staged = clone_document(live);
    c.edit(staged);
    ASSERT_NO_FATAL_FAILURE(republish_edit(live, staged));
    const LoadStats stats = staged.load_stats;
    ASSERT_EQ(stats.slides_kept + stats.slides_resolved, staged.slides.size());
    EXPECT_EQ(stats.slides_resolved, c.resolved);

    auto full = load_presentation_model(staged.package);
    ASSERT_TRUE(full.has_value()) << full.error().message();
    ASSERT_EQ(staged.slides.size(), full->slides.size());
    for (std::size_t i = 0; i < staged.slides.size(); ++i) {
      const SlideEntry& a = staged.slides[i];
      const SlideEntry& b = full->slides[i];
      EXPECT_EQ(a.part_name, b.part_name) << i;
      EXPECT_EQ(a.slide_id, b.slide_id) << i;
      EXPECT_TRUE(a.slide.get() == b.slide.get()) << i;
      ASSERT_EQ(a.notes.has_value(), b.notes.has_value()) << i;
      if (a.notes) {
        EXPECT_TRUE(a.notes->notes.get() == b.notes->notes.get()) << i;
      }
      // The slides the edit left are the live records themselves. A slide
      // read again may also keep its record: the reader keeps a live model
      // its bytes read as equal to.
      if (i < kSlides && i != c.changed) {
        EXPECT_TRUE(a.slide.shares_with(live.slides[i].slide)) << i;
      }
    }
  }
}

// A tiny PNG signature and header: enough for the media inventory to take
// the part for an image.
const std::string kReloadPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + std::string(17, '\0');
constexpr std::string_view kMedia = "/ppt/media/image1.png";

void add_media(Presentation& s, std::string_view name) {
  s.package.set_part_bytes(std::string(name), kReloadPng);
  s.package.content_types.set_content_type_override(std::string(name), "image/png");
}

// The slides, media and signature state a reload gives are those a full
// load of the same package gives, whatever the edit changed.
void expect_loads_alike(const Presentation& reloaded, const Presentation& full) {
  ASSERT_EQ(reloaded.slides.size(), full.slides.size());
  for (std::size_t i = 0; i < full.slides.size(); ++i) {
    const SlideEntry& a = reloaded.slides[i];
    const SlideEntry& b = full.slides[i];
    EXPECT_EQ(a.part_name, b.part_name) << i;
    EXPECT_TRUE(a.slide.get() == b.slide.get()) << i;
    ASSERT_EQ(a.notes.has_value(), b.notes.has_value()) << i;
    if (a.notes) {
      EXPECT_EQ(a.notes->part_name, b.notes->part_name) << i;
      EXPECT_TRUE(a.notes->notes.get() == b.notes->notes.get()) << i;
    }
    ASSERT_EQ(a.comments.has_value(), b.comments.has_value()) << i;
    if (a.comments) {
      EXPECT_EQ(a.comments->part_name, b.comments->part_name) << i;
      EXPECT_TRUE(a.comments->comments.comments == b.comments->comments.comments) << i;
    }
  }
  const auto& media = reloaded.image_store.entries();
  const auto& expected = full.image_store.entries();
  ASSERT_EQ(media.size(), expected.size());
  for (std::size_t i = 0; i < media.size(); ++i) {
    EXPECT_EQ(media[i].part_name, expected[i].part_name);
    EXPECT_EQ(media[i].content_type, expected[i].content_type);
    EXPECT_TRUE(media[i].bytes.same_buffer(expected[i].bytes));
  }
  ImageStore ours = reloaded.image_store, theirs = full.image_store;
  EXPECT_EQ(next_free_part_name(ours.image_names, "png"), next_free_part_name(theirs.image_names, "png"));
  EXPECT_EQ(reloaded.signatures_invalidated, full.signatures_invalidated);
}

TEST(ReloadReuse, SeesEveryKindOfChange) {
  struct Case {
    const char* label;
    void (*edit)(Presentation& staged);
  };
  const std::vector<Case> cases = {
      {"slide bytes", [](Presentation& s) { copy_part(s, s.slides[3].part_name, s.slides[33].part_name); }},
      {"slide relationships",
       [](Presentation& s) {
         opc::add_external_relationship(*s.package.relationship_set_mut(s.slides[33].part_name), kHyperlink,
                                        "https://example.com/");
       }},
      {"notes added", [](Presentation& s) { ASSERT_TRUE(add_notes_slide(s, 30, "new notes").has_value()); }},
      {"notes text", [](Presentation& s) { ASSERT_TRUE(set_notes_text(s.slides, 25, "other notes").has_value()); }},
      {"comment added",
       [](Presentation& s) {
         pml::CommentAuthor author;
         author.id = "{AAAAAAAA-1111-4111-8111-111111111111}";
         author.name = "Ann";
         author.user_id = "ann";
         author.provider_id = "None";
         ASSERT_TRUE(add_comment_author(s, author).has_value());
         pml::ModernComment c;
         c.id = "{11111111-1111-4111-8111-111111111111}";
         c.author_id = author.id;
         c.created = "2024-01-01T00:00:00Z";
         c.anchor_xml = std::string(pml::kUnknownCommentAnchor);
         c.text_body = pml::comment_text_body("x");
         c.text_changed = true;
         ASSERT_TRUE(add_modern_comment(s, 34, std::move(c)).has_value());
       }},
      {"media added", [](Presentation& s) { add_media(s, "/ppt/media/image2.png"); }},
      {"media removed", [](Presentation& s) { ASSERT_TRUE(s.package.take_part_bytes(kMedia).has_value()); }},
      {"media replaced", [](Presentation& s) { s.package.set_part_bytes(std::string(kMedia), kReloadPng + "more"); }},
      {"signature part added",
       [](Presentation& s) {
         s.package.set_part_bytes("/_xmlsignatures/sig1.xml", std::string("<Signature/>"));
         s.package.content_types.set_content_type_override(
             "/_xmlsignatures/sig1.xml", "application/vnd.openxmlformats-package.digital-signature-xmlsignature+xml");
       }},
      {"slide appended", [](Presentation& s) { ASSERT_TRUE(add_slide(s, 6).has_value()); }},
  };
  Presentation live = published_deck();
  {
    Presentation staged = clone_document(live);
    add_media(staged, kMedia);
    ASSERT_TRUE(publish_staged_document(live, std::move(staged)).has_value());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Presentation staged = clone_document(live);
    c.edit(staged);
    ASSERT_NO_FATAL_FAILURE(republish_edit(live, staged));
    auto full = load_presentation_model(staged.package);
    ASSERT_TRUE(full.has_value()) << full.error().message();
    // The publication decides the signature state itself: the load that
    // reuses the live document decides it here as loading does.
    auto again = load_presentation_model(staged.package, LoadReuse{&staged, &live});
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_GT(again->load_stats.slides_kept, 0U);
    expect_loads_alike(*again, *full);
    staged.signatures_invalidated = full->signatures_invalidated;
    expect_loads_alike(staged, *full);
  }
}

// Every slide of a chunk published whole stores the written form of its
// models: publishing it again would write each part over itself.
void expect_written_where_stamped(const Presentation& doc) {
  for (std::size_t i = 0; i < doc.slides.size(); ++i) {
    if (!doc.slides.unchanged_since(doc.slides_as_written, i)) continue;
    const SlideEntry& slide = doc.slides[i];
    const base::SharedBytes* stored = doc.package.part_bytes(slide.part_name);
    ASSERT_NE(stored, nullptr) << i;
    auto written = pml::write_slide_part(slide.slide.get());
    ASSERT_TRUE(written.has_value()) << i;
    EXPECT_EQ(stored->view(), *written) << i;
    if (!slide.notes) continue;
    const base::SharedBytes* notes = doc.package.part_bytes(slide.notes->part_name);
    ASSERT_NE(notes, nullptr) << i;
    auto notes_written = pml::write_notes_slide_part(slide.notes->notes.get());
    ASSERT_TRUE(notes_written.has_value()) << i;
    EXPECT_EQ(notes->view(), *notes_written) << i;
  }
}

opc::PackageEntries entries_of(const Presentation& doc) {
  auto entries = opc::write_package_entries(doc.package);
  EXPECT_TRUE(entries.has_value());
  return entries ? std::move(*entries) : opc::PackageEntries{};
}

// A removal shifts every later slide by a place: the reload takes each
// chunk it did not reach over whole, shifted, and reads no slide. Removals
// one after another keep doing so, and each reload gives what a full load
// of its package gives.
TEST(ReloadReuse, RemovalsTakeTheShiftedChunksOverWhole) {
  struct Case {
    const char* label;
    std::vector<std::size_t> removed;  // one removal after another
  };
  const std::vector<Case> cases = {
      {"the first", {0}},
      {"one in the first chunk", {3}},
      {"the last of a chunk", {15}},
      {"the first of a chunk", {16}},
      {"one in the last chunk", {35}},
      {"the last", {kSlides - 1}},
      {"two in one chunk", {3, 3}},
      {"one in each chunk", {20, 2, 30}},
      {"slides with notes", {25, 25}},
  };
  const Presentation start = published_deck();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Presentation doc = clone_document(start);
    for (const std::size_t index : c.removed) {
      SCOPED_TRACE(index);
      // The slides of every chunk but the one that held the removed slide.
      std::size_t untouched = doc.slides.size() - doc.slides.chunk_of(index).size();
      ASSERT_TRUE(remove_slide(doc, index).has_value());
      EXPECT_EQ(doc.load_stats.slides_resolved, 0U);
      EXPECT_EQ(doc.load_stats.slides_kept, doc.slides.size());
      EXPECT_GE(doc.load_stats.slides_kept_by_chunk, untouched);
      auto full = load_presentation_model(doc.package);
      ASSERT_TRUE(full.has_value()) << full.error().message();
      expect_loads_alike(doc, *full);
    }
  }
}

// Slides shifted by a place are taken over a chunk at a time too, but for
// those whose part or relationship set the edit changed: those are read,
// wherever they were shifted to.
TEST(ReloadReuse, ShiftedChunksReadTheSlidesWhosePartsChanged) {
  // A move takes a slide out of one chunk and puts it into another; the
  // chunk of slides 16 to 31 between them is then the live one shifted by
  // a place. A slide read ahead of the others under a part the edit left
  // (the one moved to the front) has the later ones looked at one by one.
  struct Case {
    const char* label;
    void (*edit)(Presentation& staged);
    std::size_t resolved;  // slides the reload reads
    std::size_t by_chunk;  // slides taken over a chunk at a time
  };
  const std::vector<Case> cases = {
      {"moved to the end", [](Presentation& s) { ASSERT_TRUE(move_slide(s, 3, kSlides - 1).has_value()); }, 1, 16},
      {"moved to the end, a slide of the shifted chunk replaced",
       [](Presentation& s) {
         ASSERT_TRUE(move_slide(s, 3, kSlides - 1).has_value());
         copy_part(s, s.slides[0].part_name, s.slides[20].part_name);
       },
       2, 0},
      {"moved to the end, a slide after the shifted chunk replaced",
       [](Presentation& s) {
         ASSERT_TRUE(move_slide(s, 3, kSlides - 1).has_value());
         copy_part(s, s.slides[0].part_name, s.slides[35].part_name);
       },
       2, 16},
      {"moved to the front, a slide of the shifted chunk with a new relationship",
       [](Presentation& s) {
         ASSERT_TRUE(move_slide(s, 35, 0).has_value());
         opc::add_external_relationship(*s.package.relationship_set_mut(s.slides[20].part_name), kHyperlink,
                                        "https://example.com/");
       },
       2, 0},
      {"moved to the end, slides beside the shifted chunk replaced",
       [](Presentation& s) {
         ASSERT_TRUE(move_slide(s, 3, kSlides - 1).has_value());
         copy_part(s, s.slides[0].part_name, s.slides[5].part_name);
         copy_part(s, s.slides[0].part_name, s.slides[36].part_name);
       },
       3, 16},
  };
  const Presentation live = published_deck();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Presentation staged = clone_document(live);
    ASSERT_NO_FATAL_FAILURE(edit_and_republish(live, staged, c.edit));
    EXPECT_EQ(staged.load_stats.slides_resolved, c.resolved);
    EXPECT_EQ(staged.load_stats.slides_kept + staged.load_stats.slides_resolved, staged.slides.size());
    EXPECT_EQ(staged.load_stats.slides_kept_by_chunk, c.by_chunk);
    auto full = load_presentation_model(staged.package);
    ASSERT_TRUE(full.has_value()) << full.error().message();
    expect_loads_alike(staged, *full);
  }
}

// Notes given to slides that had none: the reload reads that slide alone,
// gives what a full load gives, and the publication writes what one that
// looks at every slide writes.
TEST(ReloadReuse, NotesAddedReadOnlyTheirSlide) {
  Presentation live = published_deck();
  ASSERT_NO_FATAL_FAILURE(expect_written_where_stamped(live));
  for (const std::size_t i : {0UL, 17UL, 31UL, kSlides - 1, 1UL}) {
    SCOPED_TRACE(i);
    // The same edit with nothing known to be written: every slide is
    // looked at.
    Presentation every = clone_document(live);
    every.slides_as_written = {};
    ASSERT_TRUE(add_notes_slide(every, i, "spoken " + std::to_string(i)).has_value());

    ASSERT_TRUE(add_notes_slide(live, i, "spoken " + std::to_string(i)).has_value());
    EXPECT_EQ(live.load_stats.slides_resolved, 1U);
    EXPECT_EQ(live.load_stats.slides_kept, kSlides - 1);
    EXPECT_TRUE(package_entries_equal(entries_of(live), entries_of(every)));
    auto full = load_presentation_model(live.package);
    ASSERT_TRUE(full.has_value()) << full.error().message();
    expect_loads_alike(live, *full);
    ASSERT_NO_FATAL_FAILURE(expect_written_where_stamped(live));
  }
}

// A slide list that names one slide twice is refused by a reload as by a
// full load, whether the second listing is a slide taken over or one read
// again, next to the first or far from it.
TEST(ReloadReuse, RefusesASlideListedTwice) {
  struct Case {
    const char* label;
    std::size_t listed;  // the slide whose entry is listed again
    std::size_t at;      // where the second entry goes
    bool edit_slide;     // whether the slide's relationships change too
  };
  const std::vector<Case> cases = {
      {"kept slide, next to itself", 5, 6, false},
      {"kept slide, before itself", 5, 5, false},
      {"kept slide, at the end", 5, kSlides, false},
      {"kept slide in a later chunk", 20, 3, false},
      {"slide read again, next to itself", 5, 6, true},
      {"slide read again, in another chunk", 5, 30, true},
  };
  const Presentation live = published_deck();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Presentation staged = clone_document(live);
    if (c.edit_slide)
      opc::add_external_relationship(*staged.package.relationship_set_mut(staged.slides[c.listed].part_name),
                                     kHyperlink, "https://example.com/");
    pml::PresentationPart& part = staged.presentation.mut();
    const pml::IdListEntry entry = part.slides.entries[c.listed];
    part.slides.entries.insert(part.slides.entries.begin() + static_cast<std::ptrdiff_t>(c.at), entry);
    auto package = materialize_document_parts(staged, false);
    ASSERT_TRUE(package.has_value()) << package.error().message();
    auto full = load_presentation_model(*package);
    ASSERT_FALSE(full.has_value());
    auto reloaded = load_presentation_model(*package, LoadReuse{&staged, &live});
    ASSERT_FALSE(reloaded.has_value());
    EXPECT_EQ(reloaded.error().message(), full.error().message());
    EXPECT_NE(full.error().message().find("listed twice"), std::string::npos) << full.error().message();
  }
}

// Past the first pages of slide records: 600 slides fill two pages and part
// of a third, with notes on a slide of the second page and a comment on
// another.
constexpr std::size_t kPagedSlides = 600;
constexpr std::size_t kPage = SlideList::page_size;

pml::ModernComment comment_by(const std::string& author_id, const char* id) {
  pml::ModernComment c;
  c.id = id;
  c.author_id = author_id;
  c.created = "2024-01-01T00:00:00Z";
  c.anchor_xml = std::string(pml::kUnknownCommentAnchor);
  c.text_body = pml::comment_text_body("x");
  c.text_changed = true;
  return c;
}

constexpr const char* kAuthorId = "{AAAAAAAA-1111-4111-8111-111111111111}";

Presentation paged_deck() {
  auto doc = open_default_template();
  EXPECT_TRUE(doc.has_value());
  Presentation staged = clone_document(*doc);
  for (std::size_t i = 0; i < kPagedSlides; ++i) EXPECT_TRUE(add_slide(staged, 6).has_value());
  EXPECT_TRUE(add_notes_slide(staged, 300, "notes 300").has_value());
  pml::CommentAuthor author;
  author.id = kAuthorId;
  author.name = "Ann";
  author.user_id = "ann";
  author.provider_id = "None";
  EXPECT_TRUE(add_comment_author(staged, author).has_value());
  EXPECT_TRUE(add_modern_comment(staged, 400, comment_by(kAuthorId, "{11111111-1111-4111-8111-111111111111}")).has_value());
  EXPECT_TRUE(publish_staged_document(*doc, std::move(staged)).has_value());
  return std::move(*doc);
}

// Edits on either side of a page boundary, and on the pages between: the
// reload takes over every page the edit left whole, at its place or
// shifted by the edit, reads the slides the edit changed, and gives what a
// full load of the published package gives.
TEST(ReloadReuse, PagesTheEditLeftAreTakenOverWhole) {
  struct Case {
    const char* label;
    void (*edit)(Presentation& staged);
    bool publishes;        // the edit publishes itself
    std::size_t by_page;   // slides taken over a page at a time, at least
    std::size_t resolved;  // slides the reload reads
  };
  constexpr std::size_t kLast = kPagedSlides - 2 * kPage;  // the third page's slides
  // An insertion appends the slide and moves it into place, so the last
  // page is one of the staged list's own; a removal's part names rule out
  // the third page here (a page's names keep a bit per name, which some
  // other name may share), so its chunks are looked at one by one. A slide
  // moved and read under a part the edit left has the slides after it
  // looked at one by one.
  const std::vector<Case> cases = {
      {"nothing", [](Presentation&) {}, false, kPagedSlides, 0},
      {"slide appended", [](Presentation& s) { ASSERT_TRUE(add_slide(s, 6).has_value()); }, false, 2 * kPage, 1},
      {"the last of the first page removed", [](Presentation& s) { ASSERT_TRUE(remove_slide(s, kPage - 1).has_value()); },
       true, kPage, 0},
      {"the first of the second page removed", [](Presentation& s) { ASSERT_TRUE(remove_slide(s, kPage).has_value()); },
       true, kPage + kLast, 0},
      {"the second of the second page removed",
       [](Presentation& s) { ASSERT_TRUE(remove_slide(s, kPage + 1).has_value()); }, true, kPage + kLast, 0},
      {"inserted before the last of the first page",
       [](Presentation& s) { ASSERT_TRUE(add_slide_at(s, 6, kPage - 1).has_value()); }, true, kPage, 1},
      {"inserted at the first of the second page",
       [](Presentation& s) { ASSERT_TRUE(add_slide_at(s, 6, kPage).has_value()); }, true, kPage, 1},
      {"inserted after the first of the second page",
       [](Presentation& s) { ASSERT_TRUE(add_slide_at(s, 6, kPage + 1).has_value()); }, true, kPage, 1},
      {"moved across the page boundary",
       [](Presentation& s) { ASSERT_TRUE(move_slide(s, kPage - 1, kPage + 1).has_value()); }, false, 0, 1},
      {"moved from the first page to the end",
       [](Presentation& s) { ASSERT_TRUE(move_slide(s, 0, kPagedSlides - 1).has_value()); }, false, kPage, 1},
      {"notes added on the second page",
       [](Presentation& s) { ASSERT_TRUE(add_notes_slide(s, kPage + 144, "more notes").has_value()); }, false,
       kPage + kLast, 1},
      {"notes text on the second page",
       [](Presentation& s) { ASSERT_TRUE(set_notes_text(s.slides, 300, "other notes").has_value()); }, false,
       kPage + kLast, 1},
      {"comment added on the second page",
       [](Presentation& s) {
         ASSERT_TRUE(
             add_modern_comment(s, 410, comment_by(kAuthorId, "{22222222-1111-4111-8111-111111111111}")).has_value());
       },
       false, kPage + kLast, 1},
      // The part is changed in the package alone: the page holding its slide
      // is shared, but its names rule it out as a page.
      {"slide part replaced on the third page",
       [](Presentation& s) { const SlideList& slides = s.slides;
         copy_part(s, slides[0].part_name, slides[2 * kPage + 8].part_name); }, false,
       2 * kPage, 1},
      {"slide part replaced on the second page, a slide appended",
       [](Presentation& s) {
         const SlideList& slides = s.slides;
         copy_part(s, slides[0].part_name, slides[kPage + 8].part_name);
         ASSERT_TRUE(add_slide(s, 6).has_value());
       },
       false, kPage, 2},
  };
  const Presentation live = paged_deck();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Presentation staged = clone_document(live);
    if (c.publishes) {
      c.edit(staged);
    } else {
      ASSERT_NO_FATAL_FAILURE(edit_and_republish(live, staged, c.edit));
    }
    const LoadStats stats = staged.load_stats;
    EXPECT_EQ(stats.slides_kept + stats.slides_resolved, staged.slides.size());
    EXPECT_EQ(stats.slides_resolved, c.resolved);
    EXPECT_GE(stats.slides_kept_by_page, c.by_page);
    EXPECT_LE(stats.slides_kept_by_page, stats.slides_kept_by_chunk);
    auto full = load_presentation_model(staged.package);
    ASSERT_TRUE(full.has_value()) << full.error().message();
    expect_loads_alike(staged, *full);
  }
}

// A deck built slide by slide, one step after another past two page
// boundaries: each reload takes the full pages over whole and gives what a
// full load gives.
TEST(ReloadReuse, BuildingPastPageBoundariesKeepsTheFullPages) {
  auto doc = open_default_template();
  ASSERT_TRUE(doc.has_value());
  for (std::size_t i = 0; i < 2 * kPage + 3; ++i) {
    Presentation staged = clone_document(*doc);
    ASSERT_TRUE(add_slide(staged, 6).has_value());
    ASSERT_TRUE(publish_staged_document(*doc, std::move(staged)).has_value());
    // The pages full before this step, but the one the slide went into.
    const std::size_t full_pages = i / kPage;
    EXPECT_GE(doc->load_stats.slides_kept_by_page, full_pages * kPage) << i;
    EXPECT_EQ(doc->load_stats.slides_resolved, 1U) << i;
    if (i + 1 == kPage || i + 1 == kPage + 1 || i + 1 == 2 * kPage + 3) {
      auto full = load_presentation_model(doc->package);
      ASSERT_TRUE(full.has_value()) << full.error().message();
      expect_loads_alike(*doc, *full);
    }
  }
}

}  // namespace
}  // namespace reload_reuse_test
}  // namespace kavlo::engine
