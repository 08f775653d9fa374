/*
 * Reads one font element into a typeface plus its other attributes and writes it back as a
 * self-closing tag.
 */
#include "dml/text/properties/font.h"

#include "dml/text/read_support.h"
#include "dml/text/write_support.h"
#include "xml/helpers.h"
#include "xml/reader.h"
#include "base/propagate.h"

namespace kavlo::dml::text {

TextResult<TextFont> read_text_font(std::string_view text, std::string_view local) {
  xml::Reader reader(text);
  auto root = first_element(reader, local);
  KAVLO_TRY(root);
  if (xml::local_name_of(root->name) != local) return std::unexpected(unexpected_element(root->name));
  KAVLO_TRY(check_text_element_namespace(*root));
  TextFont font;
  auto typeface = required_attribute_value(*root, "typeface");
  KAVLO_TRY(typeface);
  font.typeface = std::move(*typeface);
  auto kept = collect_untyped_attributes(*root, {"typeface"});
  KAVLO_TRY(kept);
  font.retained_attributes = std::move(*kept);
  // A start tag is accepted as well as a self-closing one, but must then lead to its end tag.
  if (root->kind == xml::EventKind::StartTag)
    KAVLO_TRY(expect_spacing_choice_end(reader, local));
  // The text must hold this one element and nothing after it.
  KAVLO_TRY(ensure_no_trailing_xml(reader));
  return font;
}

// element_name is written as given, so it has to carry any prefix, whereas the reader's local is
// compared without one. An empty typeface is refused before out is touched.
TextResult<void> write_typeface_attributes(std::string& out, const TextFont& font, std::string_view element_name) {
  if (font.typeface.empty()) return std::unexpected(invalid_text_attribute(element_name, "typeface", ""));
  out.push_back('<');
  out.append(element_name);
  add_attribute(out, "typeface", font.typeface);
  for (const AttributePair& a : font.retained_attributes) add_attribute(out, a.first, a.second);
  out.append("/>");
  return {};
}

}  // namespace kavlo::dml::text
