/*
 * Sets one attribute in the text of a start tag, either overwriting the value that scan_start_tag
 * finds or inserting a new attribute, and copies the rest of the tag through.
 */
#include "xlsx/start_tags.h"

namespace kavlo::xlsx {

std::expected<std::string, WorkbookError> set_start_tag_attribute(std::string_view tag, std::string_view name,
                                                                  std::string_view value) {
  std::optional<ScannedAttribute> found;
  auto scanned = scan_start_tag(tag, kSourceAttributeMessages, [&](const ScannedAttribute& a) {
    if (a.name != name) return false;
    found = a;
    return true;
  });
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  std::string out;
  if (found) {
    out.reserve(tag.size() + value.size());
    out.append(tag.substr(0, found->value_start));
    out.append(value);
    out.append(tag.substr(found->value_end));
    return out;
  }
  // The "/>" test comes first because such a tag also ends in ">". Setting s to 3 turns the ending
  // r="A1"/> into r="A1" s="3"/>.
  std::size_t at;
  if (tag.ends_with("/>")) at = tag.size() - 2;
  else if (tag.ends_with(">")) at = tag.size() - 1;
  else return std::unexpected(WorkbookError::unsupported("invalid XML start span"));
  out.append(tag.substr(0, at));
  out += ' ';
  out.append(name);
  out += "=\"";
  out.append(value);
  out += '"';
  out.append(tag.substr(at));
  return out;
}

}  // namespace kavlo::xlsx
