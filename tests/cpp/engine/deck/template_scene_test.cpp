// The scene of the embedded template's title slide layout, drawn as a page
// over its master, against its expected readable form.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dml/theme/theme.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "engine/document/theme_masters.h"
#include "scene/build.h"
#include "scene/dump.h"
#include "scene/paint.h"

namespace kavlo {
namespace template_scene_test {
namespace {

// Opens the embedded template, takes its first layout, follows it to its master and that master's
// theme, builds one page from the three and compares a text dump of it with a stored string. Each
// lookup is asserted before its result is used, because the next step reads through it. The
// context keeps pointers to `theme` and to the default text style inside `doc`, so both locals
// have to outlive the build.
TEST(TemplateScene, TitleSlideLayoutResolvesAsExpected) {
  auto doc = engine::open_default_template();
  ASSERT_TRUE(doc.has_value());
  ASSERT_FALSE(doc->layouts.empty());
  const pml::SlidePart& layout = doc->layouts[0].layout.get();
  // Pins which layout comes first, since the expected text below belongs to this one alone.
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
  // The layout takes the slide's place in the context, so its placeholders are drawn as page
  // content.
  context.slide = scene::source_page(layout);
  context.master = scene::source_page(master);
  const auto& presentation = doc->presentation.get();
  if (presentation.default_text_style) context.default_text_style = &*presentation.default_text_style;
  const scene::PartContentTypes parts =
      scene::build_part_content_types(doc->package, doc->layouts[0].part_name, "", doc->masters[*master_index].part_name);
  ASSERT_TRUE(presentation.slide_size.has_value());
  // One point is 12700 EMU: 12192000 / 12700 = 960 and 6858000 / 12700 = 540, the page size in the
  // first line of the dump.
  const double width = static_cast<double>(presentation.slide_size->cx) / 12700.0;
  const double height = static_cast<double>(presentation.slide_size->cy) / 12700.0;
  auto built = scene::build_slide_scene(context, &parts, nullptr, nullptr, nullptr, width, height);
  ASSERT_TRUE(built.has_value()) << scene::describe_style_reference_error(built.error());
  // The white background of the master's bgRef; the layout's title and
  // subtitle placeholders as text boxes with their prompt text, styled by
  // the master's title and body styles; its empty footer placeholders are
  // not drawn, nor are the master's placeholders.
  const std::string expected =
      "page 960 x 540\n"
      "background solid(1,1,1,1)\n"
      "item 0: rectangle at (120 88.37503937007874) size (720 188); content text\n"
      "  text autofit 2 insets 7.2,3.6,7.2,3.6 wrap anchor 2 vertical 0 directions [1]\n"
      "    paragraph level 0 align 1 direction 1 margins 0,0 indent 0 spacing 0.9x,0x,- bullet none\n"
      "      run \"Click to edit Master title style\" size=60 lang=\"en-US\" latin=\"Calibri\" ea=\"\" cs=\"\" "
      "paint=solid(0,0,0,1)\n"
      "      end size=60 lang=\"en-US\" latin=\"Calibri\" ea=\"\" cs=\"\" paint=solid(0,0,0,1)\n"
      "item 1: rectangle at (120 283.62503937007875) size (720 130.37496062992125); content text\n"
      "  text autofit 2 insets 7.2,3.6,7.2,3.6 wrap anchor 0 vertical 0 directions [1]\n"
      "    paragraph level 0 align 1 direction 1 margins 0,0 indent 0 spacing 0.9x,10pt,- bullet none\n"
      "      run \"Click to edit Master subtitle style\" size=24 lang=\"en-US\" latin=\"Calibri\" ea=\"\" cs=\"\" "
      "paint=solid(0,0,0,1)\n"
      "      end size=24 lang=\"en-US\" latin=\"Calibri\" ea=\"\" cs=\"\" paint=solid(0,0,0,1)\n";
  // The dump is compared as one string, so item order and number formatting count too. Positions
  // are not rounded to whole points: 88.37503937007874 is 1122363 / 12700.
  EXPECT_EQ(scene::dump_scene(*built), expected);
}

}  // namespace
}  // namespace template_scene_test
}  // namespace kavlo
