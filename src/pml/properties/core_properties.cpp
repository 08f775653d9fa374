// The core properties part: reader, writer and the in-place update.
#include <cctype>

#include "xml/element_cursor.h"
#include "pml/properties/properties.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

// Adding a namespace here means adding a case to both prefix_of and uri_of, because a value they
// don't handle falls through to an empty view and would produce a name like ":title".
enum class CoreNamespace : std::uint8_t { Dc, Cp, Dcterms };

// One row ties a member to its element name. The reader, the writer, the character check and the
// update all work from the table of these rows, so a new property needs a row there and its index
// in kSpliceOrder.
struct CoreField {
  std::optional<std::string> CoreProperties::*member;
  CoreNamespace ns;
  std::string_view local;
};

// Writer order.
constexpr CoreField kCoreFields[] = {
    {&CoreProperties::title, CoreNamespace::Dc, "title"},
    {&CoreProperties::subject, CoreNamespace::Dc, "subject"},
    {&CoreProperties::author, CoreNamespace::Dc, "creator"},
    {&CoreProperties::keywords, CoreNamespace::Cp, "keywords"},
    {&CoreProperties::comments, CoreNamespace::Dc, "description"},
    {&CoreProperties::last_modified_by, CoreNamespace::Cp, "lastModifiedBy"},
    {&CoreProperties::revision, CoreNamespace::Cp, "revision"},
    {&CoreProperties::last_printed, CoreNamespace::Cp, "lastPrinted"},
    {&CoreProperties::created, CoreNamespace::Dcterms, "created"},
    {&CoreProperties::modified, CoreNamespace::Dcterms, "modified"},
    {&CoreProperties::category, CoreNamespace::Cp, "category"},
    {&CoreProperties::content_status, CoreNamespace::Cp, "contentStatus"},
    {&CoreProperties::identifier, CoreNamespace::Dc, "identifier"},
    {&CoreProperties::language, CoreNamespace::Dc, "language"},
    {&CoreProperties::version, CoreNamespace::Cp, "version"},
};

// Splice order: dc, then cp, then dcterms; it decides which refusal is
// reported first and the order of inserted elements.
constexpr std::size_t kSpliceOrder[] = {0, 1, 2, 4, 12, 13, 3, 5, 6, 7, 10, 11, 14, 8, 9};

std::string_view prefix_of(CoreNamespace ns) {
  switch (ns) {
    case CoreNamespace::Dc: return "dc";
    case CoreNamespace::Cp: return "cp";
    case CoreNamespace::Dcterms: return "dcterms";
  }
  return {};
}

std::string_view uri_of(CoreNamespace ns) {
  switch (ns) {
    case CoreNamespace::Dc: return kDublinCoreNamespace;
    case CoreNamespace::Cp: return kCorePropertiesNamespace;
    case CoreNamespace::Dcterms: return kDublinCoreTermsNamespace;
  }
  return {};
}

// Matches on the local name alone, so the prefix and namespace used in the part don't matter to
// the reader. This works because the local names in the table are distinct.
const CoreField* core_field_of(std::string_view local) {
  for (const CoreField& f : kCoreFields)
    if (f.local == local) return &f;
  return nullptr;
}

// Matches name and namespace together. The rows passed in are built from the same table, so the
// lookup finds a field and new_element can dereference the result directly.
const CoreField* core_field_of_row(const PropertyRow& row) {
  for (const CoreField& f : kCoreFields)
    if (f.local == row.local_name && uri_of(f.ns) == row.namespace_uri) return &f;
  return nullptr;
}

PropertyEditError core_error(std::string message) {
  return PropertyEditError{std::string(kCorePropertiesOperation), std::move(message)};
}

}  // namespace

// Walks the elements in document order and picks out the known ones. The root has no row in the
// table, so it is passed over like an unknown element and the walk goes on with its children.
XmlResult<CoreProperties> read_core_properties_xml(std::string_view bytes) {
  xml::Reader reader(bytes);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  CoreProperties out;
  for (;;) {
    auto element = cursor.next_element();
    KAVLO_TRY(element);
    if (*element == nullptr) return out;
    if ((*element)->is_empty()) continue;
    const CoreField* field = core_field_of(xml::local_name_of((*element)->tag.name));
    if (!field) continue;
    auto text = collect_element_text(reader);
    KAVLO_TRY(text);
    // Empty text leaves the member as it was, so an element without text reads the same as an
    // absent one. With two non-empty titles, the later one wins.
    if (!text->empty()) out.*(field->member) = std::move(*text);
  }
}

std::string write_core_properties_xml(const CoreProperties& properties) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<cp:coreProperties";
  append_attribute(out, "xmlns:cp", kCorePropertiesNamespace);
  append_attribute(out, "xmlns:dc", kDublinCoreNamespace);
  append_attribute(out, "xmlns:dcterms", kDublinCoreTermsNamespace);
  append_attribute(out, "xmlns:dcmitype", kDcmiTypeNamespace);
  append_attribute(out, "xmlns:xsi", xml::kXmlSchemaInstanceNamespace);
  out.push_back('>');
  for (const CoreField& f : kCoreFields) {
    const auto& value = properties.*(f.member);
    // An unset member writes nothing, while a member set to an empty string still gets its
    // element.
    if (!value) continue;
    std::string qname = std::string(prefix_of(f.ns)) + ":" + std::string(f.local);
    out.append("\n  <");
    out.append(qname);
    // The dcterms elements carry a type attribute, which is why the root has to declare the xsi
    // prefix.
    if (f.ns == CoreNamespace::Dcterms) append_attribute(out, "xsi:type", "dcterms:W3CDTF");
    out.push_back('>');
    out.append(escape_property_text(*value));
    xml::append_end_tag(out, qname);
  }
  out.append("\n</cp:coreProperties>");
  return out;
}

std::int64_t core_revision_number(const CoreProperties& properties) {
  if (!properties.revision) return 0;
  auto n = xml::parse_int64(base::trim_unicode_whitespace(*properties.revision));
  // A missing, unreadable, zero or negative revision counts as 0: " 7 " gives 7, while "-3" and
  // "abc" give 0.
  return n && *n > 0 ? *n : 0;
}

// Stops at the first set value with a character XML can't carry, in table order. The update calls
// this before it touches the part, so a bad value is refused without any rewriting.
PropertyEditResult<void> check_core_property_chars(const CoreProperties& requested) {
  for (const CoreField& f : kCoreFields) {
    const auto& value = requested.*(f.member);
    if (!value) continue;
    if (auto ok = xml::check_xml_chars("core property", *value); !ok)
      return std::unexpected(core_error(ok.error().message()));
  }
  return {};
}

PropertyEditResult<std::string> update_core_properties_xml(std::string_view bytes, const CoreProperties& current,
                                                           const CoreProperties& requested) {
  KAVLO_TRY(check_core_property_chars(requested));

  std::vector<PropertyRow> rows;
  rows.reserve(std::size(kSpliceOrder));
  // The entries are indices into kCoreFields, not positions in the output. The fourth entry is 4,
  // so description is handled before keywords at index 3. An index left out would drop that
  // property from the update.
  for (std::size_t i : kSpliceOrder) {
    const CoreField& f = kCoreFields[i];
    rows.push_back(PropertyRow{uri_of(f.ns), f.local, current.*(f.member), requested.*(f.member)});
  }
  // Builds an element that declares its own prefixes, so it stays valid wherever it is spliced in,
  // whatever the root of the part binds. The value is appended without escaping, so it has to
  // arrive ready for markup.
  const auto new_element = [](const PropertyRow& row, std::string_view value) {
    const CoreField* f = core_field_of_row(row);
    std::string prefix(prefix_of(f->ns));
    std::string qname = prefix + ":" + std::string(f->local);
    std::string out = "<" + qname;
    append_attribute(out, "xmlns:" + prefix, uri_of(f->ns));
    if (f->ns == CoreNamespace::Dcterms) {
      append_attribute(out, "xmlns:xsi", xml::kXmlSchemaInstanceNamespace);
      append_attribute(out, "xsi:type", "dcterms:W3CDTF");
    }
    out.push_back('>');
    out.append(value);
    out.append("</" + qname + ">");
    return out;
  };
  const auto one_owner = [](const PropertyRow& row, const PropertyLayout&, std::size_t matches)
      -> PropertyEditResult<void> {
    // Zero or one match passes. With two title elements there is no single one to edit, so the
    // update is refused with "duplicate owned title".
    if (matches > 1) return std::unexpected(core_error("duplicate owned " + std::string(row.local_name)));
    return {};
  };
  auto rewritten =
      rewrite_property_values(bytes, kCorePropertiesNamespace, "coreProperties", rows, new_element, one_owner);
  KAVLO_TRY(rewritten);

  // The result is read back and compared as a whole. Since the reader ignores namespaces, a title
  // element left over from another namespace would be read into the title member; the comparison
  // turns that into a refusal instead of returning a part that reads differently from the request.
  auto back = read_core_properties_xml(*rewritten);
  if (!back) return std::unexpected(core_error(back.error().message()));
  if (*back != requested) return std::unexpected(core_error("retained foreign owner prevents exact typed update"));
  return std::move(*rewritten);
}

}  // namespace kavlo::pml
