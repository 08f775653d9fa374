/*
 * Reads the showMasterSp flag from a root element's attributes and can force it to off.
 */
#include "pml/parts/notes_master_flag.h"

#include <algorithm>

#include "base/utf8.h"

namespace kavlo::pml {

namespace {

constexpr std::string_view kShowMasterShapes = "showMasterSp";

}  // namespace

XmlResult<std::optional<bool>> read_show_master_shapes(const AttributeList& root_attributes) {
  for (const RetainedAttribute& attribute : root_attributes) {
    // Matches the full name, so a prefixed attribute is ignored.
    if (attribute.name != kShowMasterShapes) continue;
    const std::string_view value = base::trim_unicode_whitespace(attribute.value);
    if (value == "true" || value == "1") return std::optional<bool>(true);
    if (value == "false" || value == "0") return std::optional<bool>(false);
    return std::unexpected(xml::PartXmlError::invalid_value("invalid notes showMasterSp Boolean"));
  }
  // Absent is reported as none, not as a default, so the caller can tell it from a written value.
  return std::optional<bool>{};
}

void hide_master_shapes(AttributeList& root_attributes) {
  // Erasing first leaves exactly one entry, whatever was there, and makes a repeated call
  // harmless.
  base::erase_if(root_attributes, [](const RetainedAttribute& a) { return a.name == kShowMasterShapes; });
  root_attributes.push_back(RetainedAttribute{std::string(kShowMasterShapes), "0"});
}

}  // namespace kavlo::pml
