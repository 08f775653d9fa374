// Retained content: unmodelled XML kept as its source bytes, written back
// verbatim where it was read, the fixed writer namespaces, and the small
// reading steps every part reader shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/propagate.h"
#include "base/shared_list.h"
#include "dml/names.h"
#include "pml/names.h"
#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/writer.h"

namespace kavlo::dml {
class AttributeTable;
}

namespace kavlo::pml {

// The error and result of the part readers and writers.
using XmlModelError = xml::PartXmlError;
using xml::XmlResult;


using NamespaceBindings = std::vector<std::pair<std::string, std::string>>;

// An unmodelled child kept as its source text. `slot` is its position among
// the modelled siblings: a writer emits the fragments of slot k right after
// the modelled child of position k (slot 0 before the first).
struct RetainedFragment {
  std::string bytes;
  std::size_t slot = 0;
  NamespaceBindings namespaces;  // bindings in scope where it stood, when recorded

  bool operator==(const RetainedFragment&) const = default;
};

// An unmodelled attribute: qualified name and decoded value, in source order.
struct RetainedAttribute {
  std::string name;
  std::string value;
  bool operator==(const RetainedAttribute&) const = default;
};

// The canonical URI of a fixed writer prefix (p, a, r, mc); empty for others.
std::string_view fixed_prefix_uri(std::string_view prefix);

// Fails with InvalidValue "xmlns:{prefix} conflicts with the fixed writer
// namespace" when one of `prefixes` is bound in `frame` to another URI.
xml::XmlResult<void> check_fixed_prefix(const xml::NamespaceFrame& frame,
                                        std::initializer_list<std::string_view> prefixes);

// The tag's attributes in order, without the declarations of the fixed
// prefixes (xmlns:r only when it names the relationships namespace).
xml::XmlResult<std::vector<RetainedAttribute>> collect_retained_attributes(
    const xml::Event& tag, std::initializer_list<std::string_view> fixed_prefixes);
// The same from the tag's attribute table, for a reader that looks up
// attributes of its own: those named in `taken` are checked as every other
// but left out of the list.
xml::XmlResult<std::vector<RetainedAttribute>> collect_retained_attributes(
    const dml::AttributeTable& tag, std::initializer_list<std::string_view> fixed_prefixes,
    std::initializer_list<std::string_view> taken = {});
// The same two into the shared list a record keeps, made in its one block
// (a list converted from a vector would take a block of its own).
xml::XmlResult<base::SharedList<RetainedAttribute>> collect_retained_attribute_list(
    const xml::Event& tag, std::initializer_list<std::string_view> fixed_prefixes);
xml::XmlResult<base::SharedList<RetainedAttribute>> collect_retained_attribute_list(
    const dml::AttributeTable& tag, std::initializer_list<std::string_view> fixed_prefixes,
    std::initializer_list<std::string_view> taken = {});

// Walks the attributes of a tag's table (a dml::AttributeTable) as
// xml::collect_attributes reads them, with its errors in the same order:
// `each(name, value)` sees every attribute's qualified name and normalised
// value, a view valid during the call, and returns XmlResult<void>.
template <class Table, class Each>
xml::XmlResult<void> for_each_checked_attribute(const Table& tag, Each&& each) {
  std::string scratch;
  for (std::size_t i = 0; i < tag.checked_size(); ++i) {
    const std::string_view name = tag.name(i);
    if (auto bad = base::validate_utf8(name)) return std::unexpected(XmlModelError::from_utf8(*bad));
    KAVLO_TRY_ASSIGN(const std::string_view value, tag.normalized_view(i, scratch));
    if (auto ok = each(name, value); !ok) return ok;
  }
  return tag.checked_end();
}

// The bindings in force in a frame, sorted by prefix (the default namespace
// under the empty prefix).
NamespaceBindings capture_namespace_scope(const xml::NamespaceFrame& frame);

// Appends, in stored order, the bytes of every fragment of slot `slot`.
void write_retained_at_slot(std::string& out, std::span<const RetainedFragment> fragments, std::size_t slot);

// Appends ` name="value"` with the value escaped for an attribute.
using xml::append_attribute;
// Appends every attribute, in order, as append_attribute does.
void append_retained_attributes(std::string& out, std::span<const RetainedAttribute> attributes);

// The next event of a walk over a part's text, a reader error wrapped as the
// part error.
XmlResult<xml::Event> read_part_event(xml::ElementCursor& cursor);
// The next start or self-closing tag of a part reader, or Eof when none is
// left; the events before it are passed over.
XmlResult<xml::Event> read_part_element(xml::Reader& reader);

// The first start tag of the reader's input (with `accept_empty`, the first
// start or self-closing tag); the events before it are passed over.
// MissingElement `missing` when there is none.
XmlResult<xml::Event> find_first_element(xml::Reader& reader, bool accept_empty, std::string_view missing);

// Whether `qname` resolves to `uri` in `frame`.
inline bool in_namespace(const xml::NamespaceFrame& frame, std::string_view qname, std::string_view uri) {
  auto ns = xml::resolve_element_namespace(frame, qname);
  return ns && *ns == uri;
}

// Whether the tag is the element `local` of namespace `uri` in `frame`.
inline bool is_named(const xml::NamespaceFrame& frame, const xml::Event& tag, std::string_view uri,
                     std::string_view local) {
  return xml::local_name_of(tag.name) == local && in_namespace(frame, tag.name, uri);
}

// An optional "+" and one to ten decimal digits whose value fits in 32 bits;
// nothing for any other text.
std::optional<std::uint32_t> parse_id_number(std::string_view text);

// InvalidValue "duplicate PresentationML {what}".
XmlModelError duplicate_element_error(std::string_view what);

// Fails with InvalidValue "retained {element} child at unknown slot {n}" for
// the first fragment whose slot lies above `last_slot`: a writer emits only
// the slots it has places for, and must not lose the others silently.
XmlResult<void> check_retained_slots(std::span<const RetainedFragment> fragments, std::size_t last_slot,
                                          std::string_view element);

// `frame` with p, a and r bound to their fixed URIs where it leaves them
// unbound: the scope that every element of a part has once a writer has
// declared the fixed prefixes on the root.
xml::NamespaceFrame bind_fixed_writer_prefixes(xml::NamespaceFrame frame);

}  // namespace kavlo::pml
