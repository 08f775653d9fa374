// Whole slides drawn through the render run, against their expected page
// models in readable form (tests/cpp/render/page_dumps): the embedded
// template's title slide with its title and subtitle set, a slide of
// bulleted text, a slide with a table and a slide with a picture. Each deck
// is built here through the engine, so nothing outside the tree is read.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/slides/add_slide.h"
#include "engine/document/load.h"
#include "engine/document/materialize.h"
#include "engine/document/presentation.h"
#include "engine/output/render_pipeline.h"
#include "engine/document/resolve.h"
#include "engine/shapes/add.h"
#include "engine/shapes/picture.h"
#include "engine/text/text_set.h"
#include "engine/tables/table_cells.h"
#include "engine/tables/tables.h"
#include "scene/dump.h"

namespace kavlo::engine {
namespace page_dump_test {
namespace {

const std::vector<std::size_t> kTop;
constexpr std::int64_t kEmuPerPoint = 12700;

std::string expected_dump(const std::string& name) {
  std::ifstream in(std::filesystem::path(KAVLO_PAGE_DUMPS_DIR) / (name + ".txt"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Equal, or the first line that differs (numbered from 1) and the whole
// actual dump, ready to be taken as the new expected file.
::testing::AssertionResult same_dump(const std::string& name, const std::string& actual) {
  const std::string expected = expected_dump(name);
  if (actual == expected) return ::testing::AssertionSuccess();
  const auto want = lines_of(expected), got = lines_of(actual);
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  return ::testing::AssertionFailure()
         << name << ".txt differs first at line " << i + 1 << "\n  expected: "
         << (i < want.size() ? want[i] : "(end of dump)") << "\n  actual:   " << (i < got.size() ? got[i] : "(end of dump)")
         << "\nwhole actual dump:\n"
         << actual;
}

// The template with one slide on `layout_name`, shaped by `edit`.
Presentation one_slide_deck(const std::string& layout_name, const std::function<void(Presentation&)>& edit) {
  auto doc = open_default_template();
  EXPECT_TRUE(doc.has_value());
  std::size_t layout = doc->layouts.size();
  for (std::size_t i = 0; i < doc->layouts.size(); ++i)
    if (doc->layouts[i].layout.get().common_data.slide_name.value_or("") == layout_name) layout = i;
  EXPECT_LT(layout, doc->layouts.size()) << layout_name;
  auto added = add_slide(*doc, layout);
  EXPECT_TRUE(added.has_value()) << (added ? "" : added.error().message());
  edit(*doc);
  return std::move(*doc);
}

std::string page_dump(const Presentation& doc) {
  auto package = materialize_document_parts(doc, true);
  EXPECT_TRUE(package.has_value());
  auto rendered = render_presentation_pages(doc, *package, {});
  EXPECT_TRUE(rendered.has_value()) << (rendered ? "" : rendered.error().message());
  if (!rendered || rendered->pages.pages.size() != 1) return "";
  std::string out = scene::dump_page_model(*rendered->pages.pages[0]);
  // The faces the fonts of the items name, so the dump shows which face and
  // style each run was set in.
  for (const auto& font : rendered->pages.font_uses)
    out += "font " + std::to_string(font.font_id) + " \"" + font.family_name + "\"" + (font.bold ? " bold" : "") +
           (font.italic ? " italic" : "") + (font.synthetic_bold ? " synthetic bold" : "") +
           (font.synthetic_italic ? " synthetic italic" : "") + "\n";
  for (const auto& d : rendered->pages.diagnostics) out += "diagnostic: " + d + "\n";
  return out;
}

void set_text(Presentation& doc, std::size_t shape, std::string_view text) {
  const std::size_t path[] = {shape};
  auto set = shapes::set_shape_text_at(doc, PartOwner::slide(0), path, text);
  EXPECT_TRUE(set.has_value()) << (set ? "" : set.error().message());
}

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The signature and header of a PNG image; stretched pictures are placed
// from the header alone, their pixels are never read.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  out += be32(13) + "IHDR" + be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5) + be32(0);
  return out + be32(0) + "IEND" + be32(0);
}

TEST(PageDumps, TitleSlideOfTheTemplate) {
  const Presentation doc = one_slide_deck("Title Slide", [](Presentation& d) {
    set_text(d, 0, "Quarterly review");
    set_text(d, 1, "Sales and outlook");
  });
  EXPECT_TRUE(same_dump("title_slide", page_dump(doc)));
}

TEST(PageDumps, TextSlideWithBulletedBody) {
  const Presentation doc = one_slide_deck("Title and Content", [](Presentation& d) {
    set_text(d, 0, "Agenda");
    set_text(d, 1, "Welcome\nNumbers of the quarter\nQuestions");
  });
  EXPECT_TRUE(same_dump("text_slide", page_dump(doc)));
}

TEST(PageDumps, TableSlide) {
  const Presentation doc = one_slide_deck("Blank", [](Presentation& d) {
    const shapes::Placement placement{72 * kEmuPerPoint, 72 * kEmuPerPoint, 288 * kEmuPerPoint, 80 * kEmuPerPoint};
    auto index = add_table(d, PartOwner::slide(0), kTop, 2, 2, placement);
    ASSERT_TRUE(index.has_value()) << index.error().message();
    const char* texts[2][2] = {{"Region", "Sales"}, {"North", "42"}};
    for (std::uint64_t r = 0; r < 2; ++r)
      for (std::uint64_t c = 0; c < 2; ++c) {
        dml::table::TableCell* cell = find_table_cell_mut(d, CellAddress{PartOwner::slide(0), {*index}, r, c});
        ASSERT_NE(cell, nullptr);
        set_cell_text(*cell, texts[r][c]);
      }
  });
  EXPECT_TRUE(same_dump("table_slide", page_dump(doc)));
}

TEST(PageDumps, PictureSlide) {
  const Presentation doc = one_slide_deck("Blank", [](Presentation& d) {
    auto added = shapes::add_picture(d, PartOwner::slide(0), kTop, png_header(40, 20), "chart.png",
                                     36 * kEmuPerPoint, 54 * kEmuPerPoint, 200 * kEmuPerPoint, 100 * kEmuPerPoint);
    ASSERT_TRUE(added.has_value()) << added.error().message();
  });
  EXPECT_TRUE(same_dump("picture_slide", page_dump(doc)));
}

}  // namespace
}  // namespace page_dump_test
}  // namespace kavlo::engine
