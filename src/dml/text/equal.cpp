// Structural equality of the text model.
#include "dml/text/equal.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "dml/text/read_support.h"
#include "dml/text/text_body.h"
#include "xml/reader.h"

namespace kavlo::dml::text {

namespace {

// Compares two text models record by record, from the body through paragraphs and run items down
// to properties and text, stopping at the first difference. Optional parts are equal when both are
// absent, or both present with equal contents. Namespace declarations get separate treatment,
// since the same meaning can be declared in different places: depending on the record they are
// skipped, checked against the other side's bindings, or resolved to bindings and compared. A
// declaration that cannot be resolved makes two distinct records unequal.
template <class O, class Eq>
bool optional_equal(const O& a, const O& b, Eq eq) {
  if (a.has_value() != b.has_value()) return false;
  return !a || eq(*a, *b);
}

bool is_declaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

// Both the prefix and the address must match; the prefix a bound to another namespace still counts
// as a difference.
bool is_canonical_declaration(const AttributePair& p) {
  return (p.first == "xmlns:a" && p.second == kDrawingMlNamespace) ||
         (p.first == "xmlns:r" && p.second == kRelationshipsNs);
}

// Canonical declarations on either side are skipped; the rest pair up.
bool attributes_equal_but_canonical(const AttributePairs& a, const AttributePairs& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    while (i < a.size() && is_canonical_declaration(a[i])) ++i;
    while (j < b.size() && is_canonical_declaration(b[j])) ++j;
    // Both sides have skipped their canonical declarations by now, so if one is at its end the
    // other must be too. The order of the rest matters: xmlns:a, lang equals lang alone, but lang,
    // dirty differs from dirty, lang.
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (a[i] != b[j]) return false;
    ++i;
    ++j;
  }
}

// Drops xmlns:r of relationships and declarations whose binding the other
// side has in scope, then sorts by name and value.
AttributePairs without_redundant_declarations(const AttributePairs& pairs, const Bindings& other) {
  AttributePairs kept;
  kept.reserve(pairs.size());
  for (const AttributePair& p : pairs) {
    if (p.first == "xmlns:r" && p.second == kRelationshipsNs) continue;
    if (is_declaration(p.first)) {
      // Six characters are the length of "xmlns:"; the default declaration is looked up under an
      // empty prefix.
      const std::string_view prefix = p.first == "xmlns" ? std::string_view() : std::string_view(p.first).substr(6);
      const NamespaceBinding* bound = other.find(prefix);
      // The same prefix bound to a different address is kept, so it shows up as a difference.
      if (bound != nullptr && bound->uri == p.second) continue;
    }
    kept.push_back(p);
  }
  // Sorting makes the later comparison independent of attribute order, unlike the pairwise walks
  // for hyperlinks, run properties and list styles.
  std::stable_sort(kept.begin(), kept.end());
  return kept;
}

std::optional<Bindings> source_declarations(const ParagraphProperties& pp) {
  // Properties without source text are resolved as if it were empty. A failure becomes nullopt,
  // which the caller treats as unequal.
  auto needed = collect_source_namespace_declarations(pp.source ? std::string_view(*pp.source) : std::string_view(),
                                                      pp.namespace_declarations);
  if (!needed) return std::nullopt;
  return std::move(*needed);
}

// The prefix map a list style's start tag declares itself, without r bound
// to relationships; nullopt when the tag cannot be read.
std::optional<std::map<std::string, std::string>> declared_prefix_map(const ListStyle& style) {
  // A list style built in memory is written as a:lstStyle.
  std::string tag = "<" + (style.element_name.empty() ? std::string("a:lstStyle") : style.element_name.str());
  // The texts are joined with nothing between them, so each must bring its own leading space for
  // the tag to parse.
  for (const std::string& text : style.standalone_attribute_texts) tag += text;
  tag += "/>";
  xml::Reader reader(tag);
  xml::ElementCursor walk = text_cursor(reader);
  auto event = walk.next_event();
  if (!event || !event->is_element()) return std::nullopt;
  // Starting from no bindings at all means the result reflects what this tag declares, not what
  // surrounds it.
  auto declared = resolve_start_tag_namespaces(*event, Bindings{});
  if (!declared) return std::nullopt;
  std::map<std::string, std::string> map;
  for (const NamespaceBinding& b : declared->list()) {
    if (b.prefix == "r" && b.uri == kRelationshipsNs) continue;
    // A map ignores the order of declarations, so two tags that bind the same prefixes in a
    // different order compare equal.
    map[b.prefix] = b.uri;
  }
  return map;
}

bool attributes_equal_but_declarations(const AttributePairs& a, const AttributePairs& b) {
  // Passes over declarations from index i and returns the next ordinary attribute, or the size if
  // there is none. Declarations of any kind can be ignored here because list_styles_equal compares
  // them separately through declared_prefix_map.
  auto skip = [](const AttributePairs& pairs, std::size_t i) {
    while (i < pairs.size() && is_declaration(pairs[i].first)) ++i;
    return i;
  };
  std::size_t i = skip(a, 0);
  std::size_t j = skip(b, 0);
  while (i < a.size() && j < b.size()) {
    if (a[i] != b[j]) return false;
    i = skip(a, i + 1);
    j = skip(b, j + 1);
  }
  // The loop ends as soon as one side runs out; equality needs both to be used up, otherwise one
  // has an extra attribute.
  return i == a.size() && j == b.size();
}

bool run_properties_optional_equal(const RunPropertiesBox& a, const RunPropertiesBox& b) {
  return optional_equal(a, b, run_properties_equal);
}

bool run_items_equal(const TextRunItem& a, const TextRunItem& b) {
  // Equal indices mean both hold the same alternative, so the std::get calls on b below cannot
  // throw.
  if (a.index() != b.index()) return false;
  if (const auto* ra = std::get_if<TextRun>(&a)) {
    const auto& rb = std::get<TextRun>(b);
    return run_properties_optional_equal(ra->run_properties, rb.run_properties) &&
           text_contents_equal(ra->text, rb.text) && ra->fragments == rb.fragments;
  }
  if (const auto* ba = std::get_if<TextLineBreak>(&a)) {
    const auto& bb = std::get<TextLineBreak>(b);
    return run_properties_optional_equal(ba->run_properties, bb.run_properties) && ba->fragments == bb.fragments;
  }
  // Neither a run nor a break, so this is a field. Its cached text is compared too: two fields of
  // the same type and id with different cached text are unequal.
  const TextField& fa = *std::get<FieldBox>(a);
  const TextField& fb = *std::get<FieldBox>(b);
  return fa.id == fb.id && fa.field_type == fb.field_type &&
         run_properties_optional_equal(fa.run_properties, fb.run_properties) &&
         optional_equal(fa.paragraph_properties, fb.paragraph_properties, paragraph_properties_equal) &&
         optional_equal(fa.text, fb.text, text_contents_equal) && fa.fragments == fb.fragments;
}

}  // namespace

bool text_contents_equal(const TextContent& a, const TextContent& b) {
  return a.text == b.text && a.preserve_space == b.preserve_space && a.retained_attributes == b.retained_attributes;
}

bool text_hyperlinks_equal(const TextHyperlink& a, const TextHyperlink& b) {
  return a.relationship_id == b.relationship_id && a.invalid_url == b.invalid_url && a.action == b.action &&
         a.target_frame == b.target_frame && a.tooltip == b.tooltip && a.history == b.history &&
         a.highlight_click == b.highlight_click && a.end_sound == b.end_sound &&
         attributes_equal_but_canonical(a.retained_attributes, b.retained_attributes) &&
         a.retained_children == b.retained_children;
}

bool run_properties_equal(const RunProperties& a, const RunProperties& b) {
  if (&a == &b) return true;
  // The rarely set members live in a separate record but are compared as part of the properties.
  // The start tag tokens are left out, so the spelling of the source tag does not affect equality,
  // while the lang attribute still counts through the retained attributes.
  const RarelySetRunProperties& ra = *a.rare;
  const RarelySetRunProperties& rb = *b.rare;
  return a.size == b.size && a.bold == b.bold && a.italic == b.italic && a.all_caps == b.all_caps &&
         a.small_caps == b.small_caps && ra.highlight == rb.highlight && ra.highlight_source == rb.highlight_source &&
         a.underline == b.underline && a.strike == b.strike && ra.spacing == rb.spacing && ra.baseline == rb.baseline &&
         ra.fill == rb.fill && ra.latin == rb.latin && ra.east_asian == rb.east_asian &&
         ra.complex_script == rb.complex_script && ra.symbol == rb.symbol &&
         optional_equal(ra.click_hyperlink, rb.click_hyperlink, text_hyperlinks_equal) &&
         optional_equal(ra.mouse_over_hyperlink, rb.mouse_over_hyperlink, text_hyperlinks_equal) &&
         attributes_equal_but_canonical(a.retained_attributes, b.retained_attributes) &&
         a.retained_children == b.retained_children;
}

bool paragraph_properties_equal(const ParagraphProperties& a, const ParagraphProperties& b) {
  if (&a == &b) return true;
  // Plain members come first, so most differences are found before declarations are filtered or
  // source text is resolved.
  if (a.margin_left != b.margin_left || a.margin_right != b.margin_right || a.level != b.level ||
      a.indent != b.indent || a.alignment != b.alignment || a.right_to_left != b.right_to_left)
    return false;
  if (a.line_spacing != b.line_spacing || a.space_before != b.space_before || a.space_after != b.space_after)
    return false;
  if (a.bullets != b.bullets) return false;
  if (!run_properties_optional_equal(a.default_run_properties, b.default_run_properties)) return false;
  // Each side's attributes are filtered against the other side's bindings. A declaration written
  // as an attribute on one side and already in scope on the other therefore makes no difference.
  if (without_redundant_declarations(a.retained_attributes, b.namespace_declarations) !=
      without_redundant_declarations(b.retained_attributes, a.namespace_declarations))
    return false;
  const auto da = source_declarations(a);
  const auto db = source_declarations(b);
  // Two records whose sources both fail to resolve are unequal, even if identical; just the
  // address check at the top lets such a record equal itself. The lists are compared in order.
  if (!da || !db || da->list() != db->list()) return false;
  return a.retained_children == b.retained_children;
}

bool list_styles_equal(const ListStyle& a, const ListStyle& b) {
  if (&a == &b) return true;
  // Levels are compared by position, so the same properties set at another level do not match.
  for (std::size_t i = 0; i < a.levels.size(); ++i)
    if (!optional_equal(a.levels[i], b.levels[i], paragraph_properties_equal)) return false;
  if (!attributes_equal_but_declarations(a.retained_attributes, b.retained_attributes)) return false;
  const auto ma = declared_prefix_map(a);
  const auto mb = declared_prefix_map(b);
  if (!ma || !mb || *ma != *mb) return false;
  return a.retained_children == b.retained_children;
}

bool text_paragraphs_equal(const TextParagraph& a, const TextParagraph& b) {
  if (&a == &b) return true;
  if (!optional_equal(a.paragraph_properties, b.paragraph_properties, paragraph_properties_equal)) return false;
  // Checked before the loop, which indexes both lists. The division into items counts: "ab" in one
  // run differs from "a" and "b" in two.
  if (a.items.size() != b.items.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
    if (!run_items_equal(a.items[i], b.items[i])) return false;
  return run_properties_optional_equal(a.end_paragraph_run_properties, b.end_paragraph_run_properties) &&
         a.fragments == b.fragments;
}

bool text_bodies_equal(const TextBody& a, const TextBody& b) {
  if (&a == &b) return true;
  // The root name, root attributes and retained source of the body properties are not compared
  // here, so two bodies that differ in these alone are equal.
  if (!body_properties_equal(a.body_properties, b.body_properties)) return false;
  if (a.list_style.has_value() != b.list_style.has_value()) return false;
  // The first dereference opens the optional, the second reaches the list style it holds. Presence
  // was already found to match, so testing one side is enough.
  if (a.list_style && !list_styles_equal(**a.list_style, **b.list_style)) return false;
  if (a.paragraphs.size() != b.paragraphs.size()) return false;
  for (std::size_t i = 0; i < a.paragraphs.size(); ++i)
    if (!text_paragraphs_equal(a.paragraphs[i], b.paragraphs[i])) return false;
  return a.fragments == b.fragments;
}

}  // namespace kavlo::dml::text
