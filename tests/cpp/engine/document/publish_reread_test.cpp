// After each publication the document's presentation model is what reading
// its published presentation part gives, whether the model was read or
// taken over from the edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/slides/add_slide.h"
#include "engine/deck/deck_settings.h"
#include "engine/document/load.h"
#include "engine/slides/notes_slides.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/slides/slide_ops.h"
#include "pml/parts/presentation_part.h"

namespace kavlo::engine {
namespace publish_reread_test {
namespace {

void expect_model_reads_from_payload(const Presentation& doc) {
  const base::SharedBytes* payload = doc.package.part_bytes(doc.main_part_name);
  ASSERT_NE(payload, nullptr);
  auto read = pml::read_presentation_part(payload->view());
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(doc.presentation.get(), *read);
  // The part holds what the writer makes of the model, however it was made.
  auto written = pml::write_presentation_part(doc.presentation.get());
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_EQ(payload->view(), *written);
}

// Adds a slide from the first layout and moves it to `position` on a staged
// copy, then publishes the copy.
std::expected<void, KavloError> add_and_move(Presentation& doc, std::size_t position) {
  Presentation staged = clone_document(doc);
  auto added = add_slide(staged, 0);
  if (!added) return std::unexpected(added.error());
  if (auto moved = move_slide(staged, *added, position); !moved) return moved;
  return publish_staged_document(doc, std::move(staged));
}

std::vector<std::uint32_t> slide_ids(const Presentation& doc) {
  std::vector<std::uint32_t> out;
  for (const auto& e : doc.presentation->slides.entries) out.push_back(e.id.value_or(0));
  return out;
}

struct Step {
  const char* label;
  std::expected<void, KavloError> (*run)(Presentation&);
};

// Edits of the slide list, its notes and the presentation part, each
// published on its own.
std::vector<Step> slide_edit_steps() {
  return {
      {"add at the end", [](Presentation& d) { return add_and_move(d, d.slides.size()); }},
      {"add first", [](Presentation& d) -> std::expected<void, KavloError> {
         auto r = add_slide_at(d, 0, 0);
         if (!r) return std::unexpected(r.error());
         return {};
       }},
      {"move", [](Presentation& d) -> std::expected<void, KavloError> {
         Presentation staged = clone_document(d);
         if (auto moved = move_slide(staged, 0, 2); !moved) return moved;
         return publish_staged_document(d, std::move(staged));
       }},
      {"notes", [](Presentation& d) { return add_notes_slide(d, 1, "Notes"); }},
      {"remove", [](Presentation& d) { return remove_slide(d, 1); }},
      {"add in the middle", [](Presentation& d) { return add_and_move(d, 1); }},
      {"first slide number", [](Presentation& d) { return set_slide_number_start(d, static_cast<std::uint32_t>(5 + d.slides.size())); }},
      {"add after the number", [](Presentation& d) { return add_and_move(d, 0); }},
      {"font flag", [](Presentation& d) -> std::expected<void, KavloError> {
         auto r = set_presentation_flag(d, PresentationFlag::EmbedTrueTypeFonts, d.slides.size() % 2 == 0);
         if (!r) return std::unexpected(r.error());
         return {};
       }},
      {"add and change a flag in one edit", [](Presentation& d) -> std::expected<void, KavloError> {
         Presentation staged = clone_document(d);
         auto added = add_slide(staged, 0);
         if (!added) return std::unexpected(added.error());
         pml::set_presentation_flag(staged.presentation.mut(), "saveSubsetFonts", d.slides.size() % 2 == 1);
         return publish_staged_document(d, std::move(staged));
       }},
      {"add after the flag", [](Presentation& d) { return add_and_move(d, 2); }},
  };
}

// Runs every slide edit step `rounds` times over the template holding two
// slides; after each step the package written then is reopened and
// `check(doc, reopened, bytes)` compares it with the live document.
template <class Check>
void for_each_edit_reopened(int rounds, Check check) {
  const std::vector<Step> steps = slide_edit_steps();
  auto opened = open_default_template();
  ASSERT_TRUE(opened.has_value());
  Presentation doc = std::move(*opened);
  ASSERT_TRUE(add_slide_at(doc, 0, 0).has_value());
  ASSERT_TRUE(add_slide_at(doc, 1, 1).has_value());
  for (int round = 0; round < rounds; ++round) {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.label);
      auto ran = step.run(doc);
      ASSERT_TRUE(ran.has_value()) << ran.error().message();
      auto bytes = serialize_document(doc);
      ASSERT_TRUE(bytes.has_value());
      auto reopened = open_package_bytes(*bytes);
      ASSERT_TRUE(reopened.has_value()) << reopened.error().message();
      check(doc, *reopened, *bytes);
    }
  }
}

TEST(PublishReread, PresentationModelEqualsItsPayloadAfterSlideEdits) {
  // The package written after each edit opens to the same slide list.
  for_each_edit_reopened(2, [](Presentation& doc, Presentation& reopened, const auto&) {
    expect_model_reads_from_payload(doc);
    EXPECT_EQ(slide_ids(reopened), slide_ids(doc));
    EXPECT_EQ(reopened.presentation.get(), doc.presentation.get());
  });
}

// The package state a publication leaves (parts, content types, every
// relationship set with its counter) is what opening its own save gives,
// however much of it the publication took over from the edit.
void expect_package_as_reopened(const opc::Package& live, const opc::Package& reopened) {
  EXPECT_TRUE(live.content_types == reopened.content_types);
  EXPECT_EQ(live.package_relationships.relationships, reopened.package_relationships.relationships);
  EXPECT_EQ(live.parts.size(), reopened.parts.size());
  live.parts.for_each([&](const opc::PartMap::Entry& e) {
    const base::SharedBytes* other = reopened.part_bytes(e.key);
    ASSERT_NE(other, nullptr) << e.key;
    EXPECT_EQ(e.value.view(), other->view()) << e.key;
  });
  EXPECT_EQ(live.relationship_sets.size(), reopened.relationship_sets.size());
  live.relationship_sets.for_each([&](const opc::RelationshipSetMap::Entry& e) {
    const opc::RelationshipSet* other = reopened.relationship_set(e.key);
    ASSERT_NE(other, nullptr) << e.key;
    EXPECT_EQ(e.value.relationships, other->relationships) << e.key;
    EXPECT_EQ(e.value.next_id, other->next_id) << e.key;
  });
}

TEST(PublishReread, PackageEqualsItsReopenedSaveAfterManySlideEdits) {
  for_each_edit_reopened(4, [](Presentation& doc, Presentation& reopened, const auto& bytes) {
    expect_package_as_reopened(doc.package, reopened.package);
    // Saving the reopened deck gives the same bytes again.
    auto again = serialize_document(reopened);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, bytes);
  });
}

}  // namespace
}  // namespace publish_reread_test
}  // namespace kavlo::engine
