// The reload that publishes an edit takes over the live slide records the
// edit did not reach, a whole chunk at a time where it can, and reads every
// slide whose part, notes part or relationship set the edit changed in the
// package, wherever that slide lies. The document it gives is the one a
// full load of the published package gives.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/add_slide.h"
#include "engine/load.h"
#include "engine/notes_slides.h"
#include "engine/presentation.h"
#include "engine/publish.h"
#include "opc/relationships.h"

namespace kavlo::engine {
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
    PublishOptions publish;
    publish.staged_from = &live;
    auto published = republish_document(staged, std::nullopt, publish);
    ASSERT_TRUE(published.has_value()) << published.error().message();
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

}  // namespace
}  // namespace kavlo::engine
