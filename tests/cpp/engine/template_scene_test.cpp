// The scene of the embedded template's title slide layout, drawn as a page
// over its master, against its expected readable form.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dml/theme/theme.h"
#include "engine/load.h"
#include "engine/presentation.h"
#include "engine/resolve.h"
#include "engine/theme_masters.h"
#include "scene/build.h"
#include "scene/dump.h"
#include "scene/paint.h"

namespace kavlo {
namespace {

TEST(TemplateScene, TitleSlideLayoutResolvesAsExpected) {
  auto doc = engine::open_default_template();
  ASSERT_TRUE(doc.has_value());
  ASSERT_FALSE(doc->layouts.empty());
  const pml::SlidePart& layout = doc->layouts[0].layout.get();
  ASSERT_EQ(layout.common_data.slide_name.value_or(""), "Title Slide");
  auto master_index = engine::layout_master_index(*doc, 0);
  ASSERT_TRUE(master_index.has_value());
  const pml::SlidePart& master = doc->masters[*master_index].master.get();
  auto theme_name = engine::master_theme_part_name(*doc, *master_index);
  ASSERT_TRUE(theme_name.has_value());
  const base::SharedBytes* theme_bytes = doc->package.part_bytes(*theme_name);
  ASSERT_NE(theme_bytes, nullptr);
  auto theme = dml::theme::read_theme_part(*theme_bytes);
  ASSERT_TRUE(theme.has_value());

  scene::SceneContext context;
  context.theme = &*theme;
  if (master.color_map) context.color_map = master.color_map->resolution_map();
  context.slide = scene::source_page(layout);
  context.master = scene::source_page(master);
  const auto& presentation = doc->presentation.get();
  if (presentation.default_text_style) context.default_text_style = &*presentation.default_text_style;
  const scene::PartContentTypes parts =
      scene::build_part_content_types(doc->package, doc->layouts[0].part_name, "", doc->masters[*master_index].part_name);
  ASSERT_TRUE(presentation.slide_size.has_value());
  const double width = static_cast<double>(presentation.slide_size->cx) / 12700.0;
  const double height = static_cast<double>(presentation.slide_size->cy) / 12700.0;
  auto built = scene::build_slide_scene(context, &parts, nullptr, nullptr, nullptr, width, height);
  ASSERT_TRUE(built.has_value()) << scene::describe_style_reference_error(built.error());
  // The white background of the master's bgRef; the layout's title and
  // subtitle placeholders as text boxes; its empty footer placeholders are
  // not drawn, nor are the master's placeholders.
  const std::string expected =
      "page 960.00 x 540.00\n"
      "background solid (1.00 1.00 1.00 1.00)\n"
      "item 0: rectangle at (120.00 88.38) size (720.00 188.00); content text\n"
      "item 1: rectangle at (120.00 283.63) size (720.00 130.37); content text\n";
  EXPECT_EQ(scene::dump_scene(*built), expected);
}

}  // namespace
}  // namespace kavlo
