/*
 * Reads the bullet elements of a paragraph into model values and writes such values back as XML
 * text. Each reader opens the element through bullet_root, takes the attributes it knows and keeps
 * the rest as retained attributes, which the matching writer appends after the typed ones. Size,
 * auto-number and character values are checked on reading and again on writing, because a model
 * value may have been set in between. A colour also keeps its unknown child elements, each with a
 * slot telling whether it goes before or after the colour. The picture bullet functions only look
 * into retained bytes and write nothing.
 */
#include "dml/text/properties/bullets.h"

#include <algorithm>

#include "dml/text/edit.h"
#include "dml/text/read_support.h"
#include "dml/text/write_support.h"
#include "xml/helpers.h"
#include "xml/reader.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::dml::text {

namespace {

// The position in this table is the numeric value of the scheme: parse_autonumber_scheme returns
// the index and autonumber_scheme_name looks it up again. Moving or inserting a name changes what
// every later number means.
constexpr std::string_view kSchemes[] = {
    "alphaLcParenBoth", "alphaUcParenBoth", "alphaLcParenR", "alphaUcParenR", "alphaLcPeriod",
    "alphaUcPeriod", "arabicParenBoth", "arabicParenR", "arabicPeriod", "arabicPlain",
    "romanLcParenBoth", "romanUcParenBoth", "romanLcParenR", "romanUcParenR", "romanLcPeriod",
    "romanUcPeriod", "circleNumDbPlain", "circleNumWdBlackPlain", "circleNumWdWhitePlain", "arabicDbPeriod",
    "arabicDbPlain", "ea1ChsPeriod", "ea1ChsPlain", "ea1ChtPeriod", "ea1ChtPlain",
    "ea1JpnChsDbPeriod", "ea1JpnKorPlain", "ea1JpnKorPeriod", "arabic1Minus", "arabic2Minus",
    "hebrew2Minus", "thaiAlphaPeriod", "thaiAlphaParenR", "thaiAlphaParenBoth", "thaiNumPeriod",
    "thaiNumParenR", "thaiNumParenBoth", "hindiAlphaPeriod", "hindiNumPeriod", "hindiNumParenR",
    "hindiAlpha1Period",
};

// Names the colours that read_bullet_colour hands to the colour model. scrgbClr and hslClr are
// left out on purpose of that path and are kept as raw children.
bool is_color_element_local(std::string_view local) {
  return local == "srgbClr" || local == "schemeClr" || local == "prstClr" || local == "sysClr";
}

// An integer within bounds; outside them the value is shown re-formatted.
TextResult<std::int32_t> bullet_integer(std::string_view element, std::string_view attribute, std::string_view value,
                                        std::int32_t lo, std::int32_t hi) {
  // Both bounds are allowed values. Text that does not parse as an integer is quoted in the error
  // as it was given.
  auto v = parse_i32(value);
  if (!v) return std::unexpected(invalid_text_attribute(element, attribute, value));
  if (*v < lo || *v > hi) return std::unexpected(invalid_text_attribute(element, attribute, format_i32_decimal(*v)));
  return *v;
}

// The root of a bullet element: expected local names, the xmlns:a check.
TextResult<xml::Event> bullet_root(xml::Reader& reader, std::string_view missing,
                                   std::initializer_list<std::string_view> locals) {
  auto root = first_element(reader, missing);
  if (!root) return root;
  std::string_view local = xml::local_name_of(root->name);
  // The match is on the local name, so any prefix gets this far; the namespace check that follows
  // then looks at the binding.
  if (std::find(locals.begin(), locals.end(), local) == locals.end())
    return std::unexpected(unexpected_element(root->name));
  KAVLO_TRY(check_drawingml_namespace_binding(*root));
  return root;
}

// Called once the attributes have been taken. A self-closing root has nothing left to read, while
// a start tag must still be followed to its end.
TextResult<void> empty_content(xml::Reader& reader, const xml::Event& root) {
  if (root.kind != xml::EventKind::StartTag) return {};
  return expect_spacing_choice_end(reader, xml::local_name_of(root.name));
}

// The checks a colour child of a:buClr gets before it is kept.
TextResult<void> check_colour_child(const xml::Event& tag) {
  // A colour without val, or with an empty one, is refused here, before its bytes are captured and
  // parsed.
  std::string_view local = xml::local_name_of(tag.name);
  auto val = find_attribute_value(tag, "val");
  KAVLO_TRY(val);
  if (!*val || (*val)->empty()) return std::unexpected(missing_attribute(local, "val"));
  xml::AttributeCursor cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(xml_error(xml::PartXmlError::from_attr(std::move(a.error()))));
    if (!*a) break;
    std::string_view name = (*a)->name;
    // Names without a colon pass. A prefixed one is refused when the part after the colon is val
    // or lastClr, so x:val is an error while x:other is not.
    std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view after = name.substr(colon + 1);
    if (after == "val" || after == "lastClr") return std::unexpected(invalid_text_attribute(local, name, (*a)->value));
  }
  return check_drawingml_namespace_binding(tag);
}

// Leaves the tag unfinished: the caller appends either the closing bracket or the self-closing
// ending, and may add further attributes before that.
void open_tag(std::string& out, std::string_view name, const AttributePairs& attributes) {
  out.push_back('<');
  out.append(name);
  for (const AttributePair& a : attributes) add_attribute(out, a.first, a.second);
}

}  // namespace

AutoNumberScheme parse_autonumber_scheme(std::string_view name) {
  // The index found is the result, so arabicPeriod, the ninth name, gives 8.
  for (std::size_t i = 0; i < std::size(kSchemes); ++i)
    if (kSchemes[i] == name) return static_cast<AutoNumberScheme>(i);
  return kUnknownAutoNumberScheme;
}

std::string_view autonumber_scheme_name(AutoNumberScheme scheme) {
  // Any value past the table, the unknown scheme among them, gives an empty name, which
  // write_bullet_kind takes as the sign to refuse.
  return scheme < std::size(kSchemes) ? kSchemes[scheme] : std::string_view{};
}

TextResult<void> parse_bullet_size_percentage(std::string_view text) {
  // A plain integer counts in thousandths of a percent, so 25000 to 400000 is the same range as
  // 25% to 400%. Once the text parses as an integer the percent form is not tried: 100 is refused,
  // 100% is accepted.
  if (auto v = parse_i32(text)) {
    if (*v < 25000 || *v > 400000) return std::unexpected(invalid_text_attribute("buSzPct", "val", format_i32_decimal(*v)));
    return {};
  }
  auto refuse = [&] { return std::unexpected(invalid_text_attribute("buSzPct", "val", text)); };
  if (text.empty() || text.back() != '%') return refuse();
  std::string_view number = text.substr(0, text.size() - 1);
  if (number.empty() || number[0] == '-' || !is_decimal_number(number)) return refuse();
  // Without a dot, find gives npos, so whole takes all of the number and fraction stays empty.
  std::size_t dot = number.find('.');
  std::string_view whole = number.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : number.substr(dot + 1);
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  // Leading zeros are already gone, so more than three digits means a value over 400. Stopping
  // here also keeps the sum below from overflowing on long input.
  if (whole.size() > 3) return refuse();
  int w = 0;
  for (char c : whole) w = w * 10 + (c - '0');
  bool fraction_zero = std::all_of(fraction.begin(), fraction.end(), [](char c) { return c == '0'; });
  // The fraction matters only at the upper bound. 0400.00% becomes whole 400 with a zero fraction
  // and passes, 400.5% is refused, and 24.9% fails because its whole part is 24.
  if (w < 25 || w > 400 || (w == 400 && !fraction_zero)) return refuse();
  return {};
}

TextResult<std::optional<BulletColour>> read_bullet_colour(std::string_view text) {
  xml::Reader reader(text);
  auto root = bullet_root(reader, "buClr", {"buClr"});
  KAVLO_TRY(root);
  // A self-closing buClr cannot hold a colour, so it is an error and not an empty result.
  if (root->kind == xml::EventKind::EmptyTag) return std::unexpected(unexpected_element("buClr"));
  BulletColour colour;
  auto kept = collect_untyped_attributes(*root, {});
  KAVLO_TRY(kept);
  colour.retained_attributes = std::move(*kept);
  bool have_colour = false;
  bool unread_colour = false;
  // Counts the readable colours passed so far: children met before the colour get slot 0, later
  // ones slot 1. For child X, a srgbClr and child Y, X gets 0 and Y gets 1.
  std::size_t slot = 0;
  xml::ElementCursor walk = text_cursor(reader);
  for (;;) {
    auto e = next_event(walk);
    KAVLO_TRY(e);
    if (e->kind == xml::EventKind::Eof) return std::unexpected(missing_element("closing DrawingML buClr"));
    if (e->kind == xml::EventKind::EndTag) {
      if (xml::local_name_of(e->name) == "buClr") break;
      continue;
    }
    if (!e->is_element()) continue;
    std::string_view local = xml::local_name_of(e->name);
    if (is_color_element_local(local)) {
      if (have_colour) return std::unexpected(duplicate_text_element_error("bullet colour"));
      KAVLO_TRY(check_colour_child(*e));
      auto bytes = capture_child(reader, *e);
      KAVLO_TRY(bytes);
      auto typed = read_color_text(*bytes);
      if (!typed) return std::unexpected(invalid_value(format_color_error(typed.error())));
      colour.colour = std::move(*typed);
      have_colour = true;
      slot = 1;
      continue;
    }
    // The two colours the model does not read are only noted here and then kept like any other
    // child. Beside a readable colour they simply stay retained.
    unread_colour = unread_colour || local == "scrgbClr" || local == "hslClr";
    auto bytes = capture_child(reader, *e);
    KAVLO_TRY(bytes);
    colour.retained_children.push_back({std::string(*bytes), slot});
  }
  // The empty result needs one of the unread colours to have been seen; a buClr holding only other
  // children is an error.
  if (!have_colour) {
    if (unread_colour) return std::optional<BulletColour>{};
    return std::unexpected(missing_attribute("buClr", "colour choice"));
  }
  return std::optional<BulletColour>(std::move(colour));
}

TextResult<BulletSize> read_bullet_size(std::string_view text) {
  xml::Reader reader(text);
  auto root = bullet_root(reader, "DrawingML bullet", {"buSzPct", "buSzPts"});
  KAVLO_TRY(root);
  std::string_view local = xml::local_name_of(root->name);
  auto val = required_attribute_value(*root, "val");
  KAVLO_TRY(val);
  BulletSize size;
  if (local == "buSzPts") {
    auto v = bullet_integer("buSzPts", "val", *val, 100, 400000);
    KAVLO_TRY(v);
    size.value = BulletSizePoints{*v};
  } else {
    KAVLO_TRY(parse_bullet_size_percentage(*val));
    // The percentage is stored as its text, not as a number, so 50% and 50000 are each written
    // back in the form they were read.
    size.value = BulletSizePercent{std::move(*val)};
  }
  // val is excluded from the retained attributes because the writer emits it itself; a second copy
  // would make the tag ill-formed.
  auto kept = collect_untyped_attributes(*root, {"val"});
  KAVLO_TRY(kept);
  size.retained_attributes = std::move(*kept);
  KAVLO_TRY(empty_content(reader, *root));
  return size;
}

TextResult<BulletKind> read_bullet_kind(std::string_view text, std::string_view local) {
  // With other names refused here, the last branch below can only be buChar.
  if (local != "buNone" && local != "buAutoNum" && local != "buChar") return std::unexpected(unexpected_element(local));
  xml::Reader reader(text);
  auto root = bullet_root(reader, local, {local});
  KAVLO_TRY(root);
  BulletKind kind;
  if (local == "buNone") {
    auto kept = collect_untyped_attributes(*root, {});
    KAVLO_TRY(kept);
    kind = BulletNone{std::move(*kept)};
  } else if (local == "buAutoNum") {
    BulletAutoNumber auto_number;
    auto type = required_attribute_value(*root, "type");
    KAVLO_TRY(type);
    auto_number.scheme = parse_autonumber_scheme(*type);
    if (auto_number.scheme == kUnknownAutoNumberScheme)
      return std::unexpected(invalid_text_attribute("buAutoNum", "type", *type));
    auto start = find_attribute_value(*root, "startAt");
    KAVLO_TRY(start);
    if (*start) {
      // The upper bound of 32767 makes the cast to 16 bits lossless. An absent startAt leaves
      // start_at unset, which the writer repeats by omitting the attribute.
      auto v = bullet_integer("buAutoNum", "startAt", **start, 1, 32767);
      KAVLO_TRY(v);
      auto_number.start_at = static_cast<std::uint16_t>(*v);
    }
    auto kept = collect_untyped_attributes(*root, {"type", "startAt"});
    KAVLO_TRY(kept);
    auto_number.retained_attributes = std::move(*kept);
    kind = std::move(auto_number);
  } else {
    BulletCharacter character;
    auto ch = required_attribute_value(*root, "char");
    KAVLO_TRY(ch);
    character.character = std::move(*ch);
    auto kept = collect_untyped_attributes(*root, {"char"});
    KAVLO_TRY(kept);
    character.retained_attributes = std::move(*kept);
    kind = std::move(character);
  }
  KAVLO_TRY(empty_content(reader, *root));
  return kind;
}

const RetainedFragment* find_picture_bullet(std::span<const RetainedFragment> fragments) {
  // Each fragment is passed as a span of one, so the test for a whole list tells which one
  // matched. The pointer refers to the caller's storage and is valid only as long as that is.
  for (const RetainedFragment& f : fragments)
    if (has_retained_picture_bullet(std::span<const RetainedFragment>(&f, 1))) return &f;
  return nullptr;
}

TextResult<std::optional<std::string>> read_picture_bullet_embed(std::string_view bytes) {
  xml::Reader reader(bytes);
  KAVLO_TRY_ASSIGN(const xml::Event root, first_element(reader, "buBlip"));
  if (root.kind == xml::EventKind::EmptyTag) return std::optional<std::string>{};
  xml::ElementCursor walk = text_cursor(reader);
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::Event e, next_event(walk));
    if (e.kind == xml::EventKind::Eof) break;
    if (e.kind == xml::EventKind::EndTag) {
      // Depth 0 means the root itself has closed; end tags of nested elements are passed over.
      if (walk.depth() == 0) break;
      continue;
    }
    // The walk goes into nested elements, and the first blip at any depth settles the result: if
    // its embed is absent or empty, later ones are not tried.
    if (!e.is_element() || xml::local_name_of(e.name) != "blip") continue;
    const std::optional<std::string_view> embed = xml::get_attribute_value(e, "embed");
    if (!embed || embed->empty()) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(*embed)};
  }
  return std::optional<std::string>{};
}

TextResult<void> write_bullet_colour(std::string& out, const BulletColour& colour) {
  SlotWriter slots(colour.retained_children, "a:buClr", 1);
  // The retained children are checked before anything is appended, so a refusal here leaves out
  // unchanged.
  if (auto ok = slots.check(); !ok) return ok;
  open_tag(out, "a:buClr", colour.retained_attributes);
  out.push_back('>');
  // Slot 0 goes ahead of the colour and finish puts the remaining children after it, restoring the
  // order in which they were read.
  slots.write(out, 0);
  if (auto ok = write_color_choice(out, colour.colour); !ok)
    return std::unexpected(invalid_value(format_color_error(ok.error())));
  if (auto ok = slots.finish(out); !ok) return ok;
  xml::append_end_tag(out, "a:buClr");
  return {};
}

TextResult<void> write_bullet_size(std::string& out, const BulletSize& size) {
  if (const auto* points = std::get_if<BulletSizePoints>(&size.value)) {
    // Range checks come before the first append in both branches, so a refused size adds nothing
    // to out.
    if (points->value < 100 || points->value > 400000)
      return std::unexpected(invalid_text_attribute("buSzPts", "val", format_i32_decimal(points->value)));
    out.append("<a:buSzPts");
    add_attribute(out, "val", format_i32_decimal(points->value));
  } else {
    const std::string& value = std::get<BulletSizePercent>(size.value).value;
    if (auto ok = parse_bullet_size_percentage(value); !ok) return ok;
    out.append("<a:buSzPct");
    add_attribute(out, "val", value);
  }
  for (const AttributePair& a : size.retained_attributes) add_attribute(out, a.first, a.second);
  out.append("/>");
  return {};
}

TextResult<void> write_bullet_kind(std::string& out, const BulletKind& kind) {
  if (const auto* none = std::get_if<BulletNone>(&kind)) {
    // Every branch leaves its tag open, and the shared ending after them closes it.
    open_tag(out, "a:buNone", none->retained_attributes);
  } else if (const auto* number = std::get_if<BulletAutoNumber>(&kind)) {
    std::string_view name = autonumber_scheme_name(number->scheme);
    if (name.empty())
      return std::unexpected(invalid_text_attribute("buAutoNum", "type", format_i32_decimal(number->scheme)));
    if (number->start_at && (*number->start_at < 1 || *number->start_at > 32767))
      return std::unexpected(invalid_text_attribute("buAutoNum", "startAt", format_i32_decimal(*number->start_at)));
    out.append("<a:buAutoNum");
    add_attribute(out, "type", name);
    if (number->start_at) add_attribute(out, "startAt", format_i32_decimal(*number->start_at));
    for (const AttributePair& a : number->retained_attributes) add_attribute(out, a.first, a.second);
  } else {
    const auto& character = std::get<BulletCharacter>(kind);
    // A bullet character must have text; an empty string is refused before the tag is begun.
    if (character.character.empty()) return std::unexpected(invalid_text_attribute("buChar", "char", ""));
    out.append("<a:buChar");
    add_attribute(out, "char", character.character);
    for (const AttributePair& a : character.retained_attributes) add_attribute(out, a.first, a.second);
  }
  out.append("/>");
  return {};
}

}  // namespace kavlo::dml::text
