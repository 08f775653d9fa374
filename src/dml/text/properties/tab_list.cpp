/*
 * Finds the tab list among retained children and reads its stops leniently: a stop without a
 * usable position is passed over, while errors from the XML reader are returned.
 */
#include "dml/text/properties/tab_list.h"

#include "base/propagate.h"
#include "dml/text/read_support.h"
#include "xml/helpers.h"
#include "xml/reader.h"

namespace kavlo::dml::text {

namespace {

TabAlignment tab_alignment(std::optional<std::string_view> value) {
  if (!value) return TabAlignment::Left;
  if (*value == "ctr") return TabAlignment::Centre;
  if (*value == "r") return TabAlignment::Right;
  if (*value == "dec") return TabAlignment::Decimal;
  return TabAlignment::Left;
}

}  // namespace

std::string_view find_tab_list(const std::vector<RetainedFragment>& children) {
  for (const RetainedFragment& fragment : children) {
    std::string_view name = fragment.bytes;
    if (!name.empty() && name.front() == '<') name.remove_prefix(1);
    // Cuts the tag name at the first blank, slash or closing bracket, so that a name such as
    // a:tabLst is compared without its attributes.
    name = name.substr(0, name.find_first_of("\t\n\f\r />"));
    // The result views the fragment's own bytes, so the children must outlive it.
    if (xml::local_name_of(name) == "tabLst") return fragment.bytes;
  }
  return {};
}

TextResult<std::vector<TextTabStop>> read_tab_list(std::string_view bytes) {
  std::vector<TextTabStop> stops;
  xml::Reader reader(bytes);
  KAVLO_TRY_ASSIGN(const xml::Event root, first_element(reader, "tabLst"));
  if (root.kind == xml::EventKind::EmptyTag) return stops;
  xml::ElementCursor walk = text_cursor(reader);
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::Event e, next_event(walk));
    if (e.kind == xml::EventKind::Eof) break;
    if (e.kind == xml::EventKind::EndTag) {
      // Depth 0 marks the end of the list itself; end tags of nested elements leave the loop
      // running.
      if (walk.depth() == 0) break;
      continue;
    }
    if (!e.is_element() || xml::local_name_of(e.name) != "tab") continue;
    const std::optional<std::string_view> pos = xml::get_attribute_value(e, "pos");
    if (!pos) continue;
    const auto position = xml::parse_int64(*pos);
    if (!position) continue;
    stops.push_back(TextTabStop{*position, tab_alignment(xml::get_attribute_value(e, "algn"))});
  }
  return stops;
}

}  // namespace kavlo::dml::text
