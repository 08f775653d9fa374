// The font database of a render call over a deck: the deck's embedded fonts
// count only when the deck asks for them, malformed flags are refused, and
// the caller's fonts come after them.
#include "engine/deck/render_fonts.h"

#include <gtest/gtest.h>

#include "engine/deck/deck_settings.h"
#include "engine/deck/embedded_fonts.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "text/fonts/builtin_faces.h"

namespace kavlo::engine {
namespace render_fonts_test {
namespace {

// Carlito Regular, the first built-in face.
std::string carlito_bytes() { return std::string(text::kBuiltinFontBytes[0]); }

// The built-in font's bytes go in under the invented name House Face, so a test that finds this
// name knows it came from the embedding call and not from the font data. EXPECT_ is used because
// the ASSERT_ macros do not fit a function that returns a value.
Presentation deck_with_embedded_carlito() {
  auto doc = open_default_template();
  EXPECT_TRUE(doc.has_value());
  auto embedded = embed_font(*doc, "House Face", 0, carlito_bytes(), "Test licence 1");
  EXPECT_TRUE(embedded.has_value()) << (embedded ? "" : embedded.error().message());
  return std::move(*doc);
}

// Drops an earlier flag before adding the new one. The tests call this repeatedly on one deck, so
// without the erase the previous round's value would still stand ahead of the new one.
void set_flag_text(Presentation& doc, std::string value) {
  auto& attributes = doc.presentation.mut().root_attributes;
  std::erase_if(attributes, [](const pml::RetainedAttribute& a) { return a.name == "embedTrueTypeFonts"; });
  attributes.push_back({"embedTrueTypeFonts", std::move(value)});
}

TEST(RenderFonts, EmbeddedFontsCountWhenTheDeckAsksForThem) {
  Presentation doc = deck_with_embedded_carlito();
  const auto faces = gather_document_faces(doc);
  ASSERT_TRUE(faces.has_value());
  ASSERT_EQ(faces->size(), 1u);
  EXPECT_EQ((*faces)[0].names, std::vector<std::string>{"House Face"});

  // The padded value shows that spaces around the word are ignored.
  for (const std::string value : {"1", " true ", "true"}) {
    set_flag_text(doc, value);
    const auto db = build_font_database(doc, {});
    ASSERT_TRUE(db.has_value()) << value;
    ASSERT_EQ(db->document_faces.size(), 1u) << value;
    EXPECT_EQ(db->document_faces[0].names, std::vector<std::string>{"House Face"});
    // Families are keyed in lower case: House Face is found as house face, while the face itself
    // keeps its spelling.
    EXPECT_TRUE(db->document_families.contains("house face"));
    EXPECT_TRUE(db->face_records.empty());
  }
  // The deck still carries its font here; the false flag alone empties both faces and families. A
  // leading tab is ignored like a space.
  for (const std::string value : {"0", "false", "\tfalse"}) {
    set_flag_text(doc, value);
    const auto db = build_font_database(doc, {});
    ASSERT_TRUE(db.has_value()) << value;
    EXPECT_TRUE(db->document_faces.empty()) << value;
    EXPECT_TRUE(db->document_families.empty()) << value;
  }
}

TEST(RenderFonts, MalformedFlagIsRefused) {
  Presentation doc = deck_with_embedded_carlito();
  // Case matters: true passes in the test above, while TRUE is an error and is not taken as false.
  for (const std::string value : {"yes", "TRUE", ""}) {
    set_flag_text(doc, value);
    const auto db = build_font_database(doc, {});
    ASSERT_FALSE(db.has_value()) << value;
    EXPECT_TRUE(db.error().is<KavloError::InvalidFontEmbedding>());
    EXPECT_EQ(db.error().message(), "invalid embedded font Boolean embedTrueTypeFonts: " + value);
  }
}

TEST(RenderFonts, DeckWithoutEmbeddedFontsTakesTheCallersFonts) {
  auto doc = open_default_template();
  ASSERT_TRUE(doc.has_value());
  const auto db = build_font_database(*doc, {{"Mine", base::SharedBytes(carlito_bytes())}});
  ASSERT_TRUE(db.has_value());
  EXPECT_TRUE(db->document_faces.empty());
  ASSERT_EQ(db->caller_fonts.size(), 1u);
  EXPECT_EQ(db->caller_fonts[0].name, "Mine");
  // The alias is the lower-case form of the name the caller gave.
  EXPECT_TRUE(db->caller_aliases.contains("mine"));
}

}  // namespace
}  // namespace render_fonts_test
}  // namespace kavlo::engine
