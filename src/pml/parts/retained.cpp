#include "pml/parts/retained.h"

#include <algorithm>

#include "base/utf8.h"
#include "dml/attribute_table.h"
#include "xml/element_cursor.h"
#include "xml/names.h"
#include "base/propagate.h"

namespace kavlo::pml {

std::string_view fixed_prefix_uri(std::string_view prefix) {
  if (prefix == "p") return kPresentationMlNamespace;
  if (prefix == "a") return dml::kDrawingMlNamespace;
  if (prefix == "r") return xml::kRelationshipsNamespace;
  if (prefix == "mc") return xml::kMarkupCompatibilityNamespace;
  return {};
}

namespace {

// The frame memo bit that records a fixed prefix found unbound or bound to
// its own namespace; 0 for a prefix that is not fixed.
std::uint32_t fixed_prefix_memo_bit(std::string_view prefix) {
  // By length and bytes, without comparing strings.
  if (prefix.size() == 1) {
    switch (prefix[0]) {
      case 'p': return 1u << 0;
      case 'a': return 1u << 1;
      case 'r': return 1u << 2;
      default: return 0;
    }
  }
  if (prefix.size() == 2 && prefix[0] == 'm' && prefix[1] == 'c') return 1u << 3;
  return 0;
}

}  // namespace

xml::XmlResult<void> check_fixed_prefix(const xml::NamespaceFrame& frame,
                                        std::initializer_list<std::string_view> prefixes) {
  // Nearly every element is checked in a frame it shares with its parent:
  // a prefix found right there is not looked up again.
  const std::uint32_t known = frame.memo();
  std::uint32_t found = 0;
  for (std::string_view prefix : prefixes) {
    const std::uint32_t bit = fixed_prefix_memo_bit(prefix);
    if ((known & bit) != 0) continue;
    auto bound = frame.lookup(prefix);
    if (bound && *bound != fixed_prefix_uri(prefix))
      return std::unexpected(xml::PartXmlError::invalid_value("xmlns:" + std::string(prefix) +
                                                              " conflicts with the fixed writer namespace"));
    found |= bit;
  }
  if ((found & ~known) != 0) frame.add_memo(found);
  return {};
}

namespace {

// Whether a declaration of `name` with the value `uri` is one of the fixed
// prefixes' that the writer puts back itself.
bool is_fixed_declaration(std::string_view name, std::string_view uri,
                          std::initializer_list<std::string_view> fixed_prefixes) {
  if (!name.starts_with("xmlns:")) return false;
  std::string_view prefix = name.substr(6);
  bool fixed = false;
  for (auto f : fixed_prefixes) fixed = fixed || f == prefix;
  return fixed && (prefix != "r" || uri == xml::kRelationshipsNamespace);
}

// Every attribute decoded as xml::collect_attributes decodes it, with its
// errors in the same order (the walk's own error after the attributes
// before it), straight into the list kept. Values are looked at in place:
// only those kept are copied. The list is sized once, at its first item,
// for every attribute from there on.
template <class List>
xml::XmlResult<List> collect_into(const dml::AttributeTable& tag,
                                  std::initializer_list<std::string_view> fixed_prefixes,
                                  std::initializer_list<std::string_view> taken) {
  List out;
  std::size_t seen = 0;
  auto ok = for_each_checked_attribute(tag, [&](std::string_view name, std::string_view value) -> XmlResult<void> {
    ++seen;
    if (is_fixed_declaration(name, value, fixed_prefixes)) return {};
    if (std::find(taken.begin(), taken.end(), name) != taken.end()) return {};
    if (out.empty()) out.reserve(tag.checked_size() - seen + 1);
    out.push_back(RetainedAttribute{std::string(name), std::string(value)});
    return {};
  });
  KAVLO_TRY(ok);
  return out;
}

}  // namespace

xml::XmlResult<std::vector<RetainedAttribute>> collect_retained_attributes(
    const xml::Event& tag, std::initializer_list<std::string_view> fixed_prefixes) {
  return collect_retained_attributes(dml::AttributeTable(tag), fixed_prefixes);
}

xml::XmlResult<std::vector<RetainedAttribute>> collect_retained_attributes(
    const dml::AttributeTable& tag, std::initializer_list<std::string_view> fixed_prefixes,
    std::initializer_list<std::string_view> taken) {
  return collect_into<std::vector<RetainedAttribute>>(tag, fixed_prefixes, taken);
}

xml::XmlResult<base::SharedList<RetainedAttribute>> collect_retained_attribute_list(
    const xml::Event& tag, std::initializer_list<std::string_view> fixed_prefixes) {
  return collect_retained_attribute_list(dml::AttributeTable(tag), fixed_prefixes);
}

xml::XmlResult<base::SharedList<RetainedAttribute>> collect_retained_attribute_list(
    const dml::AttributeTable& tag, std::initializer_list<std::string_view> fixed_prefixes,
    std::initializer_list<std::string_view> taken) {
  return collect_into<base::SharedList<RetainedAttribute>>(tag, fixed_prefixes, taken);
}

NamespaceBindings capture_namespace_scope(const xml::NamespaceFrame& frame) {
  NamespaceBindings out;
  for (auto& [prefix, uri] : frame.flatten()) out.emplace_back(prefix, uri);
  return out;
}

void write_retained_at_slot(std::string& out, std::span<const RetainedFragment> fragments, std::size_t slot) {
  for (const auto& f : fragments)
    if (f.slot == slot) out.append(f.bytes);
}

void append_retained_attributes(std::string& out, std::span<const RetainedAttribute> attributes) {
  for (const auto& attr : attributes) append_attribute(out, attr.name, attr.value);
}

XmlResult<xml::Event> read_part_event(xml::ElementCursor& cursor) { return cursor.next_event(); }

XmlResult<xml::Event> read_part_element(xml::Reader& reader) {
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  auto element = cursor.next_element();
  KAVLO_TRY(element);
  if (*element != nullptr) return (*element)->tag;
  // At the end of input the reader gives the end again.
  return read_part_event(cursor);
}

XmlResult<xml::Event> find_first_element(xml::Reader& reader, bool accept_empty, std::string_view missing) {
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  for (;;) {
    auto element = cursor.next_element();
    KAVLO_TRY(element);
    if (*element == nullptr) return std::unexpected(XmlModelError::missing_element(std::string(missing)));
    if (accept_empty || !(*element)->is_empty()) return (*element)->tag;
  }
}

std::optional<std::uint32_t> parse_id_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

XmlModelError duplicate_element_error(std::string_view what) {
  return XmlModelError::invalid_value("duplicate PresentationML " + std::string(what));
}

XmlResult<void> check_retained_slots(std::span<const RetainedFragment> fragments, std::size_t last_slot,
                                          std::string_view element) {
  for (const auto& f : fragments)
    if (f.slot > last_slot)
      return std::unexpected(XmlModelError::invalid_value("retained " + std::string(element) +
                                                          " child at unknown slot " + std::to_string(f.slot)));
  return {};
}

xml::NamespaceFrame bind_fixed_writer_prefixes(xml::NamespaceFrame frame) {
  for (std::string_view prefix : {"p", "a", "r"})
    if (!frame.lookup(prefix)) frame.bind(prefix, fixed_prefix_uri(prefix));
  return frame;
}

}  // namespace kavlo::pml
