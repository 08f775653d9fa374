// Fuzz target for the DrawingML property readers: colours, style references,
// fills, picture fills, transforms, effect lists, outlines, shape properties
// and theme fill style lists.
//
// The first byte picks the reader; the rest is the XML. Whatever reads must
// write, and the written form must read back equal and write the same bytes
// again. Shape properties that read must also write their source back while
// unchanged, and merged as the inherited side of an empty local model they
// either fail with an error or give a model that writes and reads back equal.
// The input with its attribute values quoted the other way, which means the
// same, reads to the same model or error.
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
#include "general_twin.h"

using namespace kavlo::dml;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

namespace {

using kavlo_fuzz::general_twin;
using kavlo_fuzz::quotes_folded;

// The reading of `text` and of its general twin agree: both fail with the
// same message, or both read to models that are equal or write the same
// text (quotes folded, for retained source text).
template <class Read, class Write, class Format, class Equal>
void same_as_twin(std::string_view text, Read read, Write write, Format format, Equal equal) {
  const std::string twin = general_twin(text);
  if (twin == text) return;
  auto plain = read(text);
  auto general = read(std::string_view(twin));
  CHECK(plain.has_value() == general.has_value());
  if (!plain) {
    CHECK(quotes_folded(format(plain.error())) == quotes_folded(format(general.error())));
    return;
  }
  if (equal(*plain, *general)) return;
  std::string a, b;
  const bool wrote_a = write(a, *plain).has_value();
  const bool wrote_b = write(b, *general).has_value();
  CHECK(wrote_a == wrote_b);
  CHECK(quotes_folded(a) == quotes_folded(b));
}

// The same for the twin whose end tags are written with a space before
// ">": both fail, with messages that agree but for offsets, or both read to
// models that write the same text but for the end tags' spacing and digits.
template <class Read, class Write, class Format>
void same_as_spaced_twin(std::string_view text, Read read, Write write, Format format) {
  const std::string twin = kavlo_fuzz::spaced_end_tags(text);
  if (twin.size() == text.size()) return;
  auto plain = read(text);
  auto general = read(std::string_view(twin));
  CHECK(plain.has_value() == general.has_value());
  if (!plain) {
    CHECK(kavlo_fuzz::without_offsets(format(plain.error())) == kavlo_fuzz::without_offsets(format(general.error())));
    return;
  }
  std::string a, b;
  const bool wrote_a = write(a, *plain).has_value();
  const bool wrote_b = write(b, *general).has_value();
  CHECK(wrote_a == wrote_b);
  CHECK(kavlo_fuzz::without_offsets(a) == kavlo_fuzz::without_offsets(b));
}

constexpr auto kEqual = [](const auto& a, const auto& b) { return a == b; };

// read(text) -> expected<Model>; write(out, model) -> expected<void>.
template <class Read, class Write, class Format>
void round_trip(std::string_view text, Read read, Write write, Format format) {
  same_as_twin(text, read, write, format, kEqual);
  same_as_spaced_twin(text, read, write, format);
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
  same_as_twin(
      text, [](std::string_view t) { return read_shape_properties(t); },
      [](std::string& o, const ShapeProperties& p) { return write_shape_properties(o, p, "a:spPr"); },
      format_shape_properties_error, [](const ShapeProperties& a, const ShapeProperties& b) { return shape_properties_equal(a, b); });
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
      round_trip(text, read_color_text, [](std::string& o, const ColorChoice& c) { return write_color_choice(o, c); },
                 format_color_error);
      break;
    case 1:
      round_trip(text, read_style_reference,
                 [](std::string& o, const StyleReference& r) { return write_style_reference(o, r); },
                 format_style_reference_error);
      break;
    case 2:
      round_trip(text, read_fill_choice, [](std::string& o, const FillChoice& f) { return write_fill(o, f); },
                 format_fill_error);
      break;
    case 3:
      round_trip(text, read_picture_blip_fill,
                 [](std::string& o, const PictureFill& f) { return write_blip_fill(o, f, "p:blipFill"); },
                 format_fill_error);
      break;
    case 4:
      round_trip(text, read_transform, [](std::string& o, const Transform2D& t) { return write_transform(o, t); },
                 format_transform_error);
      break;
    case 5:
      round_trip(text, read_effect_list, [](std::string& o, const EffectList& l) { return write_effect_list(o, l); },
                 format_effect_error);
      break;
    case 6:
      round_trip(
          text, [](std::string_view t) { return read_line_properties(t); },
          [](std::string& o, const LineProperties& l) { return write_line_properties(o, l); },
          format_line_error);
      break;
    case 7:
      shape_properties(text);
      break;
    default:
      round_trip(text, read_list,
                 [](std::string& o, const FillStyleList& l) { return write_fill_style_list(o, l, "fillStyleLst"); },
                 format_fill_style_list_error);
      break;
  }
  return 0;
}
