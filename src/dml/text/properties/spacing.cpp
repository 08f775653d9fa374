/*
 * Reads a captured spacing element into a TextSpacing, which holds either a percentage or points,
 * and writes it back. The reader demands exactly one choice child, spcPct or spcPts, and nothing
 * after the element. The writer checks the same ranges again before it touches the output.
 */
#include "dml/text/properties/spacing.h"

#include "dml/text/read_support.h"
#include "dml/text/write_support.h"
#include "xml/helpers.h"
#include "xml/reader.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::dml::text {

namespace {

// An integer in thousandths of a percent (0..13200000) or a decimal percentage.
TextResult<void> check_spacing_percent(std::string_view value) {
  if (is_decimal_percentage(value)) return {};
  auto v = parse_bounded_integer_attribute("spcPct", "val", value, 0, 13200000);
  KAVLO_TRY(v);
  return {};
}

// The percentage keeps its text after the check, while points become an integer from 0 to 158400.
// The caller has already refused other names, so what is not spcPct is spcPts here.
TextResult<TextSpacing> read_choice(const xml::Event& tag) {
  std::string_view local = xml::local_name_of(tag.name);
  auto val = required_attribute_value(tag, "val");
  KAVLO_TRY(val);
  if (local == "spcPct") {
    KAVLO_TRY(check_spacing_percent(*val));
    return TextSpacing(SpacingPercent{std::move(*val)});
  }
  auto points = parse_bounded_integer_attribute(local, "val", *val, 0, 158400);
  KAVLO_TRY(points);
  return TextSpacing(SpacingPoints{*points});
}

}  // namespace

TextResult<TextSpacing> read_text_spacing(std::string_view text, std::string_view local) {
  xml::Reader reader(text);
  auto root = first_element(reader, local);
  KAVLO_TRY(root);
  if (xml::local_name_of(root->name) != local) return std::unexpected(unexpected_element(root->name));
  KAVLO_TRY(check_text_element_namespace(*root));
  // A self-closing element cannot hold the choice it needs.
  if (root->kind == xml::EventKind::EmptyTag) return std::unexpected(unexpected_element(local));
  std::optional<TextSpacing> choice;
  xml::ElementCursor walk = text_cursor(reader);
  for (;;) {
    auto e = next_event(walk);
    KAVLO_TRY(e);
    if (e->kind == xml::EventKind::Eof) return std::unexpected(missing_element("closing DrawingML " + std::string(local)));
    if (e->kind == xml::EventKind::EndTag) {
      // End tags of other names are passed over; the element's own one ends the loop, and fails
      // when no choice was read.
      if (xml::local_name_of(e->name) != local) continue;
      if (!choice) return std::unexpected(unexpected_element(local));
      break;
    }
    if (!e->is_element()) continue;
    std::string_view child = xml::local_name_of(e->name);
    if (child != "spcPct" && child != "spcPts") return std::unexpected(unexpected_element(e->name));
    KAVLO_TRY(check_text_element_namespace(*e));
    if (choice) return std::unexpected(duplicate_text_element_error("text spacing choice"));
    auto read = read_choice(*e);
    KAVLO_TRY(read);
    choice = std::move(*read);
    // A choice written with a start tag is read up to its end here, so that the loop goes on
    // behind it; a self-closing one has no end to read.
    if (e->kind == xml::EventKind::StartTag)
      KAVLO_TRY(expect_spacing_choice_end(reader, child));
  }
  KAVLO_TRY(ensure_no_trailing_xml(reader));
  return std::move(*choice);
}

TextResult<void> write_text_spacing(std::string& out, const TextSpacing& spacing, std::string_view element_name) {
  // Built apart from out, so that a value out of range returns its error with out still unchanged.
  std::string body;
  if (const auto* points = std::get_if<SpacingPoints>(&spacing)) {
    if (points->value < 0 || points->value > 158400)
      return std::unexpected(invalid_text_attribute("spcPts", "val", format_i32_decimal(points->value)));
    body = "<a:spcPts";
    add_attribute(body, "val", format_i32_decimal(points->value));
  } else {
    const std::string& value = std::get<SpacingPercent>(spacing).value;
    if (auto ok = check_spacing_percent(value); !ok) return ok;
    body = "<a:spcPct";
    add_attribute(body, "val", value);
  }
  out.push_back('<');
  out.append(element_name);
  out.push_back('>');
  out.append(body);
  out.append("/>");
  xml::append_end_tag(out, element_name);
  return {};
}

}  // namespace kavlo::dml::text
