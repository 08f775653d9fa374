/*
 * Turns a spacing element with a single spcPct or spcPts child into a TextSpacing, and writes one
 * back. A percentage stays the text it was read as, while points become an integer. Both
 * directions apply the same limits, so a value changed in the model to one the reader would refuse
 * fails on writing too.
 */
#include "dml/text/spacing.h"

#include "dml/text/read_support.h"
#include "dml/text/write_support.h"
#include "xml/helpers.h"
#include "xml/reader.h"
#include "xml/writer.h"

namespace kavlo::dml::text {

namespace {

// An integer in thousandths of a percent (0..13200000) or a decimal percentage.
TextResult<void> check_spacing_percent(std::string_view value) {
  // A decimal percentage is accepted here, before the integer bounds apply; other text must parse
  // as an integer, so 90000 stands for 90%.
  if (is_decimal_percentage(value)) return {};
  auto v = parse_bounded_integer_attribute("spcPct", "val", value, 0, 13200000);
  if (!v) return std::unexpected(std::move(v.error()));
  return {};
}

TextResult<TextSpacing> read_choice(const xml::Event& tag) {
  std::string_view local = xml::local_name_of(tag.name);
  auto val = required_attribute_value(tag, "val");
  if (!val) return std::unexpected(std::move(val.error()));
  if (local == "spcPct") {
    if (auto ok = check_spacing_percent(*val); !ok) return std::unexpected(std::move(ok.error()));
    return TextSpacing(SpacingPercent{std::move(*val)});
  }
  // Only spcPts gets here, since the caller admits no third name.
  auto points = parse_bounded_integer_attribute(local, "val", *val, 0, 158400);
  if (!points) return std::unexpected(std::move(points.error()));
  return TextSpacing(SpacingPoints{*points});
}

}  // namespace

TextResult<TextSpacing> read_text_spacing(std::string_view text, std::string_view local) {
  xml::Reader reader(text);
  auto root = first_element(reader, local);
  if (!root) return std::unexpected(std::move(root.error()));
  if (xml::local_name_of(root->name) != local) return std::unexpected(unexpected_element(root->name));
  if (auto ok = check_text_element_namespace(*root); !ok) return std::unexpected(std::move(ok.error()));
  // An empty tag cannot hold the required choice, so it gets the same error as an element closed
  // without one.
  if (root->kind == xml::EventKind::EmptyTag) return std::unexpected(unexpected_element(local));
  std::optional<TextSpacing> choice;
  for (;;) {
    auto e = next_event(reader);
    if (!e) return std::unexpected(std::move(e.error()));
    if (e->kind == xml::EventKind::Eof) return std::unexpected(missing_element("closing DrawingML " + std::string(local)));
    if (e->kind == xml::EventKind::EndTag) {
      if (xml::local_name_of(e->name) != local) continue;
      if (!choice) return std::unexpected(unexpected_element(local));
      break;
    }
    // Text and comments between the tags are skipped and not kept, so writing does not bring them
    // back.
    if (!e->is_element()) continue;
    std::string_view child = xml::local_name_of(e->name);
    if (child != "spcPct" && child != "spcPts") return std::unexpected(unexpected_element(e->name));
    if (auto ok = check_text_element_namespace(*e); !ok) return std::unexpected(std::move(ok.error()));
    // A second child is refused even when it repeats the first.
    if (choice) return std::unexpected(duplicate_text_element_error("text spacing choice"));
    auto read = read_choice(*e);
    if (!read) return std::unexpected(std::move(read.error()));
    choice = std::move(*read);
    // An empty tag has no end tag to consume.
    if (e->kind == xml::EventKind::StartTag)
      if (auto ok = expect_spacing_choice_end(reader, child); !ok) return std::unexpected(std::move(ok.error()));
  }
  if (auto ok = ensure_no_trailing_xml(reader); !ok) return std::unexpected(std::move(ok.error()));
  // The loop breaks only once a choice is set, so there is a value to move.
  return std::move(*choice);
}

TextResult<void> write_text_spacing(std::string& out, const TextSpacing& spacing, std::string_view element_name) {
  // The child is built apart, and each check comes before the first append to `out`, so a refused
  // value leaves `out` unchanged.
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
  // Closes the child's tag, which `body` leaves open after its attribute.
  out.append("/>");
  xml::append_end_tag(out, element_name);
  return {};
}

}  // namespace kavlo::dml::text
