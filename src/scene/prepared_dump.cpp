/*
 * Turns prepared text bodies, tables, paints and run styles into plain, indented text, one line
 * per element. The two append functions walk their structure from the outside in and add whole
 * lines to the caller's string, and the table walk hands the text of a cell to the text body walk
 * at a deeper indent. Below them, small helpers return fragments without a line break, and
 * floating-point values pass through one number formatter so that equal values read alike.
 * Optional properties are mostly printed only when set, so a missing word carries meaning. No
 * state is kept between calls.
 */
#include "scene/prepared_dump.h"

#include <charconv>
#include <string_view>
#include <variant>

namespace kavlo::scene {

namespace {

// A negative indent counts as 0; cast directly to size_t it would become a huge length and the
// append would throw.
void pad(std::string& out, int indent) { out.append(static_cast<std::size_t>(indent < 0 ? 0 : indent), ' '); }

// A text in double quotes with quotes, backslashes and control characters
// escaped, so that one dump line stays one line.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for below
    // 0x20. As unsigned values they fall through to the last branch, so UTF-8 text is copied
    // unchanged.
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a literal \x0A in the text (dumped as \\x0A) stays distinct
    // from a real line feed (dumped as \x0A).
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      // High four bits first, then the low four: 0x1F gives 1 and F.
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string rgba(double r, double g, double b, double a) {
  return dump_number(r) + "," + dump_number(g) + "," + dump_number(b) + "," + dump_number(a);
}

// Stops keep the order of the list and are not sorted by offset. Red at 0 and blue at 1, both
// opaque, give "0:1,0,0,1 1:0,0,1,1".
std::string stops(const std::vector<GradientStop>& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += " ";
    out += dump_number(list[i].offset) + ":" + rgba(list[i].red, list[i].green, list[i].blue, list[i].alpha);
  }
  return out;
}

// The suffix tells the kinds apart: a Percentage value of 1.5 gives "1.5x", a Points value of 12
// gives "12pt". The value is printed as stored, without conversion.
std::string spacing(const SpacingValue& value) {
  switch (value.kind) {
    case SpacingValue::Kind::Percentage: return dump_number(value.value) + "x";
    case SpacingValue::Kind::Points: return dump_number(value.value) + "pt";
    case SpacingValue::Kind::NotStated: return "-";
  }
  // Reached only if the kind holds a value outside its enumerators.
  return "-";
}

std::string bullet(const base::Box<BulletStyle>& style) {
  if (!style) return "none";
  // Each part starts with its own space, so the result can follow the bullet's own text directly
  // and is empty when nothing is set.
  auto common = [](const std::optional<ColorRgba>& color, const SpacingValue& size,
                   const std::optional<std::string>& font) {
    std::string out;
    if (color) out += " color=" + rgba(color->red, color->green, color->blue, color->alpha);
    if (size.kind != SpacingValue::Kind::NotStated) out += " size=" + spacing(size);
    if (font) out += " font=" + quoted(*font);
    return out;
  };
  if (const auto* number = std::get_if<AutoNumberBullet>(&*style))
    return "autonumber(" + number->scheme + " from " + std::to_string(number->start_at) +
           common(number->color, number->size, number->font) + ")";
  // A picture bullet without an image prints its problem text instead of a part name, so the
  // reason shows in the dump.
  if (const auto* picture = std::get_if<PictureBullet>(&*style))
    return "picture(" + (picture->picture ? quoted(picture->picture->part_name) : "none: " + quoted(picture->problem)) +
           common(picture->color, picture->size, picture->font) + ")";
  // The last alternative is taken with std::get, which throws if the variant holds anything else;
  // a new bullet type needs its own branch above.
  const auto& character = std::get<CharacterBullet>(*style);
  return "char(" + quoted(character.character) + common(character.color, character.size, character.font) + ")";
}

std::string directions(const std::vector<std::uint8_t>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ",";
    // std::to_string prints the byte as a decimal number; appending the uint8_t itself would add a
    // raw character.
    out += std::to_string(list[i]);
  }
  return out + "]";
}

// Keeps three states apart: no border at all ("unset"), a border that states no line ("no line")
// and a drawn line. The last two also print their order. The leading space lets the caller join
// the four edges without separators.
std::string border(const char* name, const std::optional<CellBorder>& edge) {
  if (!edge) return std::string(" ") + name + "=unset";
  const std::string order = " order " + std::to_string(edge->order);
  if (!edge->line) return std::string(" ") + name + "=no line" + order;
  const SceneLine& line = *edge->line;
  std::string out = std::string(" ") + name + "=" + dump_number(line.width) + "pt " + dump_paint(line.paint) + order;
  if (line.dash) {
    out += " dash";
    for (const double d : *line.dash) out += " " + dump_number(d);
  }
  // A cap or join of 0 is left out, so absence in the dump means 0.
  if (line.cap) out += " cap " + std::to_string(line.cap);
  if (line.join) out += " join " + std::to_string(line.join);
  return out;
}

}  // namespace

std::string dump_number(double value) {
  // Negative zero compares equal to 0, so this assignment drops its sign; NaN compares unequal and
  // passes through.
  if (value == 0) value = 0;  // no "-0"
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // whatever the locale: 0.1 gives "0.1". The buffer is ample for that form.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "?";
  return std::string(buffer, end);
}

// std::visit needs a call operator that accepts each alternative, so a paint type that none of
// them takes stops the build here.
std::string dump_paint(const Paint& paint) {
  struct Describe {
    std::string operator()(const SolidPaint& p) const { return "solid(" + rgba(p.red, p.green, p.blue, p.alpha) + ")"; }
    std::string operator()(const LinearGradientPaint& p) const {
      return "linear(" + dump_number(p.start.x) + "," + dump_number(p.start.y) + " -> " + dump_number(p.end.x) + "," +
             dump_number(p.end.y) + "; " + stops(p.stops) + ")";
    }
    std::string operator()(const RadialGradientPaint& p) const {
      return "radial(" + dump_number(p.start.x) + "," + dump_number(p.start.y) + " r " + dump_number(p.radius) +
             " -> " + dump_number(p.end.x) + "," + dump_number(p.end.y) + "; " + stops(p.stops) + ")";
    }
    // Only the grid's dimensions and rectangle are printed, so two grids that agree in these dump
    // alike.
    std::string operator()(const ColorGridPaint& p) const {
      return "grid(" + std::to_string(p.width) + "x" + std::to_string(p.height) + " at " + dump_number(p.x) + "," +
             dump_number(p.y) + " size " + dump_number(p.rect_width) + "," + dump_number(p.rect_height) + ")";
    }
  };
  return std::visit(Describe{}, paint);
}

// Returns an empty string when nothing is set, which callers test before adding a separator. An
// optional that is set to 0 still prints, as in "size=0", while a false flag leaves no trace.
std::string dump_run_style(const RunStyle& style) {
  std::string out;
  auto add = [&out](std::string_view name, const std::string& value) {
    if (!out.empty()) out += ' ';
    out += name;
    out += '=';
    out += value;
  };
  auto flag = [&out](bool on, std::string_view name) {
    if (!on) return;
    if (!out.empty()) out += ' ';
    out += name;
  };
  if (style.size) add("size", dump_number(*style.size));
  if (style.highlight)
    add("highlight", rgba(style.highlight->red, style.highlight->green, style.highlight->blue, style.highlight->alpha));
  if (style.spacing) add("spacing", dump_number(*style.spacing));
  if (style.baseline) add("baseline", dump_number(*style.baseline));
  if (style.language) add("lang", quoted(*style.language));
  if (style.latin) add("latin", quoted(*style.latin));
  if (style.east_asian) add("ea", quoted(*style.east_asian));
  if (style.complex_script) add("cs", quoted(*style.complex_script));
  if (style.symbol) add("sym", quoted(*style.symbol));
  if (style.link) add("link", quoted(*style.link));
  if (style.paint) add("paint", dump_paint(*style.paint));
  flag(style.bold, "bold");
  flag(style.italic, "italic");
  flag(style.all_caps, "caps");
  flag(style.small_caps, "small-caps");
  flag(style.strike, "strike");
  flag(style.underline, "underline");
  return out;
}

void append_prepared_text_dump(std::string& out, const PreparedTextBody& body, int indent) {
  pad(out, indent);
  out += "text autofit " + std::to_string(static_cast<std::uint64_t>(body.autofit_mode));
  // The font scale is printed in this mode only; in other modes a differing scale does not show.
  if (body.autofit_mode == AutofitMode::NormalWithScale) out += " scale " + dump_number(body.font_scale);
  if (body.line_spacing_reduction) out += " reduction " + dump_number(*body.line_spacing_reduction);
  out += " insets " + dump_number(body.inset_left) + "," + dump_number(body.inset_top) + "," +
         dump_number(body.inset_right) + "," + dump_number(body.inset_bottom);
  out += body.wrap ? " wrap" : " nowrap";
  if (body.first_last_spacing) out += " first-last-spacing";
  out += " anchor " + std::to_string(body.anchor) + " vertical " + std::to_string(body.vertical_mode);
  out += " directions " + directions(body.paragraph_directions) + "\n";
  for (const auto& paragraph : body.paragraphs) {
    pad(out, indent + 2);
    out += "paragraph level " + std::to_string(paragraph.level) + " align " + std::to_string(paragraph.alignment) +
           " direction " + std::to_string(paragraph.direction) + " margins " + dump_number(paragraph.margin_left) + "," +
           dump_number(paragraph.margin_right) + " indent " + dump_number(paragraph.indent) + " spacing " +
           spacing(paragraph.line_spacing) + "," + spacing(paragraph.space_before) + "," +
           spacing(paragraph.space_after) + " bullet " + bullet(paragraph.bullet) + "\n";
    for (const auto& item : paragraph.items) {
      pad(out, indent + 4);
      if (const auto* run = std::get_if<PreparedRun>(&item)) {
        out += "run " + quoted(run->text);
        const std::string style = dump_run_style(run->style);
        if (!style.empty()) out += " " + style;
      } else if (const auto* field = std::get_if<PreparedField>(&item)) {
        out += "field " + (field->field_type ? quoted(*field->field_type) : std::string("untyped")) + " " +
               quoted(field->text);
        const std::string style = dump_run_style(field->style);
        if (!style.empty()) out += " " + style;
      } else {
        out += "break";
      }
      out += "\n";
    }
    // Written for each paragraph, even one without items, so an empty paragraph still takes two
    // lines.
    pad(out, indent + 4);
    const std::string end = dump_run_style(paragraph.end_style);
    out += end.empty() ? "end\n" : "end " + end + "\n";
  }
}

void append_table_content_dump(std::string& out, const TableContent& table, int indent) {
  pad(out, indent);
  out += "table columns";
  for (const double width : table.column_widths) out += " " + dump_number(width);
  if (table.right_to_left) out += " rtl";
  if (table.background) out += " background " + dump_paint(*table.background);
  out += "\n";
  for (const auto& row : table.rows) {
    pad(out, indent + 2);
    out += "row height " + dump_number(row.height) + "\n";
    for (const auto& cell : row.cells) {
      pad(out, indent + 4);
      out += "cell";
      if (cell.fill) out += " fill " + dump_paint(*cell.fill);
      // Edges go left, right, top, bottom, while the margins below go left, top, right, bottom.
      out += border("left", cell.left) + border("right", cell.right) + border("top", cell.top) +
             border("bottom", cell.bottom);
      out += " margins " + dump_number(cell.margin_left) + "," + dump_number(cell.margin_top) + "," +
             dump_number(cell.margin_right) + "," + dump_number(cell.margin_bottom);
      // A span of 1 is the silent default; any other value, 0 included, is printed.
      if (cell.row_span != 1) out += " row-span " + std::to_string(cell.row_span);
      if (cell.grid_span != 1) out += " grid-span " + std::to_string(cell.grid_span);
      if (cell.h_merge) out += " h-merge";
      if (cell.v_merge) out += " v-merge";
      out += "\n";
      // With a table indent of 0, cells stand at 4, their text at 6, its paragraphs at 8 and their
      // runs at 10.
      if (cell.text) append_prepared_text_dump(out, *cell.text, indent + 6);
    }
  }
}

}  // namespace kavlo::scene
