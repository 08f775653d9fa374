// Fuzz target for the DrawingML property readers: colours, style references,
// fills, picture fills, transforms, effect lists, outlines, shape properties
// and theme fill style lists.
//
// The first byte picks the reader; the rest is the XML. Whatever reads must
// write, and the written form must read back equal and write the same bytes
// again. Shape properties that read must also write their source back while
// unchanged, and merged as the inherited side of an empty local model they
// either fail with an error or give a model that writes and reads back equal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dml/color.h"
#include "dml/effect.h"
#include "dml/fill.h"
#include "dml/fill_style_list.h"
#include "dml/line.h"
#include "dml/shape_properties.h"
#include "dml/shape_properties_merge.h"
#include "dml/style_ref.h"
#include "dml/transform.h"

using namespace kavlo::dml;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

namespace {

// read(text) -> expected<Model>; write(out, model) -> expected<void>.
template <class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
  auto model = read(text);
  if (!model) return;
  std::string first;
  CHECK(write(first, *model));
  auto again = read(first);
  CHECK(again);
  CHECK(*again == *model);
  std::string second;
  CHECK(write(second, *again));
  CHECK(second == first);
}

void merged_into_empty(const ShapeProperties& inherited) {
  auto local = read_shape_properties("<p:spPr/>");
  CHECK(local);
  auto merged = merge_inherited_shape_properties(*local, inherited);
  if (!merged) return;
  std::string out;
  CHECK(write_shape_properties(out, *merged, "a:spPr"));
  auto again = read_shape_properties(out);
  CHECK(again);
  CHECK(shape_properties_equal(*again, *merged));
}

void shape_properties(std::string_view text) {
  auto sp = read_shape_properties(text);
  if (!sp) return;
  CHECK(sp->unchanged());
  std::string kept;
  CHECK(write_shape_properties_preserving(kept, *sp, "p:spPr"));
  CHECK(kept == text);
  std::string first;
  CHECK(write_shape_properties(first, *sp, "a:spPr"));
  auto again = read_shape_properties(first);
  CHECK(again);
  CHECK(shape_properties_equal(*again, *sp));
  std::string second;
  CHECK(write_shape_properties(second, *again, "a:spPr"));
  CHECK(second == first);
  merged_into_empty(*sp);
}

FillStyleListResult<FillStyleList> read_list(std::string_view text) {
  kavlo::xml::Reader reader(text);
  while (true) {
    auto e = reader.next();
    if (!e || e->kind == kavlo::xml::EventKind::Eof) return std::unexpected(missing_style_list("fillStyleLst"));
    if (e->is_element()) return read_fill_style_list(reader, *e, "fillStyleLst");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (selector % 9) {
    case 0:
      round_trip(text, read_color_text, [](std::string& o, const ColorChoice& c) { return write_color_choice(o, c); });
      break;
    case 1:
      round_trip(text, read_style_reference,
                 [](std::string& o, const StyleReference& r) { return write_style_reference(o, r); });
      break;
    case 2:
      round_trip(text, read_fill_choice, [](std::string& o, const FillChoice& f) { return write_fill(o, f); });
      break;
    case 3:
      round_trip(text, read_picture_blip_fill,
                 [](std::string& o, const PictureFill& f) { return write_blip_fill(o, f, "p:blipFill"); });
      break;
    case 4:
      round_trip(text, read_transform, [](std::string& o, const Transform2D& t) { return write_transform(o, t); });
      break;
    case 5:
      round_trip(text, read_effect_list, [](std::string& o, const EffectList& l) { return write_effect_list(o, l); });
      break;
    case 6:
      round_trip(
          text, [](std::string_view t) { return read_line_properties(t); },
          [](std::string& o, const LineProperties& l) { return write_line_properties(o, l); });
      break;
    case 7:
      shape_properties(text);
      break;
    default:
      round_trip(text, read_list,
                 [](std::string& o, const FillStyleList& l) { return write_fill_style_list(o, l, "fillStyleLst"); });
      break;
  }
  return 0;
}
