/*
 * Reads a font element into its typeface and its remaining attributes, and writes one back as an
 * empty element. The typeface is mandatory both ways, and the other attributes travel as retained
 * name and value pairs in the order they were collected.
 */
#include "dml/text/font.h"

#include "dml/text/read_support.h"
#include "dml/text/write_support.h"
#include "xml/helpers.h"
#include "xml/reader.h"

namespace kavlo::dml::text {

TextResult<TextFont> read_text_font(std::string_view text, std::string_view local) {
  xml::Reader reader(text);
  auto root = first_element(reader, local);
  if (!root) return std::unexpected(std::move(root.error()));
  if (xml::local_name_of(root->name) != local) return std::unexpected(unexpected_element(root->name));
  if (auto ok = check_text_element_namespace(*root); !ok) return std::unexpected(std::move(ok.error()));
  TextFont font;
  auto typeface = required_attribute_value(*root, "typeface");
  if (!typeface) return std::unexpected(std::move(typeface.error()));
  font.typeface = std::move(*typeface);
  // Excluding typeface here matters because the writer emits it first and then the retained pairs;
  // kept in both places, it would appear twice.
  auto kept = collect_untyped_attributes(*root, {"typeface"});
  if (!kept) return std::unexpected(std::move(kept.error()));
  font.retained_attributes = std::move(*kept);
  // An empty tag has no end to look for; only a start tag needs the rest consumed.
  if (root->kind == xml::EventKind::StartTag)
    if (auto ok = expect_spacing_choice_end(reader, local); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = ensure_no_trailing_xml(reader); !ok) return std::unexpected(std::move(ok.error()));
  return font;
}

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
