// The application (extended) properties part: reader, writer and the
// in-place update.
#include <array>

#include "xml/element_cursor.h"
#include "pml/properties/properties.h"
#include "base/debug_text.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using TextField = std::optional<std::string> AppProperties::*;
using IntegerField = std::optional<std::int32_t> AppProperties::*;
using BooleanField = std::optional<bool> AppProperties::*;

// The field of each property index; exactly one member is set per entry,
// matching the kind in kAppProperties.
struct AppField {
  // The helpers test text, then integer, and take Boolean as what is left, so an entry with all
  // three null would dereference a null member pointer.
  TextField text = nullptr;
  IntegerField integer = nullptr;
  BooleanField boolean = nullptr;
};

// Rows must stand in the same order as kAppProperties, because one index is used for both tables.
// A swapped row would read and write a value under another property's element name, and a missing
// row would still compile, leaving a null entry at the end.
constexpr std::array<AppField, kAppPropertyCount> kAppFields{{
    {&AppProperties::template_, nullptr, nullptr},
    {&AppProperties::manager, nullptr, nullptr},
    {&AppProperties::company, nullptr, nullptr},
    {nullptr, &AppProperties::pages, nullptr},
    {nullptr, &AppProperties::words, nullptr},
    {nullptr, &AppProperties::characters, nullptr},
    {&AppProperties::presentation_format, nullptr, nullptr},
    {nullptr, &AppProperties::lines, nullptr},
    {nullptr, &AppProperties::paragraphs, nullptr},
    {nullptr, &AppProperties::slides, nullptr},
    {nullptr, &AppProperties::notes, nullptr},
    {nullptr, &AppProperties::total_time, nullptr},
    {nullptr, &AppProperties::hidden_slides, nullptr},
    {nullptr, &AppProperties::multimedia_clips, nullptr},
    {nullptr, nullptr, &AppProperties::scale_crop},
    {nullptr, nullptr, &AppProperties::links_up_to_date},
    {nullptr, &AppProperties::characters_with_spaces, nullptr},
    {nullptr, nullptr, &AppProperties::shared_document},
    {nullptr, nullptr, &AppProperties::hyperlinks_changed},
    {&AppProperties::application, nullptr, nullptr},
    {&AppProperties::application_version, nullptr, nullptr},
}};

// Compares the optionals themselves, so an absent text differs from an empty one.
bool values_equal(const AppProperties& a, const AppProperties& b, std::size_t index) {
  const AppField& f = kAppFields[index];
  if (f.text) return a.*f.text == b.*f.text;
  if (f.integer) return a.*f.integer == b.*f.integer;
  return a.*f.boolean == b.*f.boolean;
}

// Parses `text` by the kind of property `index` and stores it.
XmlResult<void> store_value(AppProperties& p, std::size_t index, std::string text) {
  const AppField& f = kAppFields[index];
  const std::string_view element = kAppProperties[index].element;
  if (f.text) {
    p.*f.text = std::move(text);
    return {};
  }
  // Text properties keep their surrounding whitespace; only numbers and Booleans are read from the
  // trimmed view. The error messages quote the untrimmed text.
  const std::string_view trimmed = base::trim_unicode_whitespace(text);
  if (f.integer) {
    auto n = xml::parse_int32(trimmed);
    if (!n)
      return std::unexpected(XmlModelError::invalid_value(std::string(element) + " must be an integer, got " +
                                                          base::debug_quoted(text)));
    p.*f.integer = *n;
    return {};
  }
  // The match is case-sensitive, so "True" is an error.
  if (trimmed == "true" || trimmed == "1") {
    p.*f.boolean = true;
  } else if (trimmed == "false" || trimmed == "0") {
    p.*f.boolean = false;
  } else {
    return std::unexpected(
        XmlModelError::invalid_value(std::string(element) + " must be a Boolean, got " + base::debug_quoted(text)));
  }
  return {};
}

PropertyEditError app_error(std::string message) {
  return PropertyEditError{std::string(kAppPropertiesOperation), std::move(message)};
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The index found here is the key to both property tables and to the reader's `seen` array. No
// result means the reader keeps the child as retained text.
std::optional<std::size_t> app_property_index(std::string_view local_name) {
  for (std::size_t i = 0; i < kAppPropertyCount; ++i)
    if (kAppProperties[i].element == local_name) return i;
  return std::nullopt;
}

// The order of children is not compared, so two parts stating the same values in a different
// sequence are equal. update_app_properties relies on this, as it adds new elements at the end of
// the root.
bool app_properties_equal(const AppProperties& a, const AppProperties& b) {
  for (std::size_t i = 0; i < kAppPropertyCount; ++i)
    if (!values_equal(a, b, i)) return false;
  return a.retained_children == b.retained_children &&
         a.root_namespace_declarations == b.root_namespace_declarations;
}

// Gives the form used in the XML. An absent property and an index out of range both give no text,
// while a text property that is present but empty gives "". A Boolean read from "1" comes out as
// "true".
std::optional<std::string> app_property_text(const AppProperties& p, std::size_t index) {
  if (index >= kAppPropertyCount) return std::nullopt;
  const AppField& f = kAppFields[index];
  if (f.text) return p.*f.text;
  if (f.integer) {
    if (!(p.*f.integer)) return std::nullopt;
    return std::to_string(*(p.*f.integer));
  }
  if (!(p.*f.boolean)) return std::nullopt;
  return std::string(*(p.*f.boolean) ? "true" : "false");
}

// Absence, like an index out of range, is the variant's empty alternative, which
// set_app_property_value takes back as a request to clear the field.
AppPropertyValue app_property_value(const AppProperties& p, std::size_t index) {
  if (index >= kAppPropertyCount) return {};
  const AppField& f = kAppFields[index];
  if (f.text) return p.*f.text ? AppPropertyValue(*(p.*f.text)) : AppPropertyValue();
  if (f.integer) return p.*f.integer ? AppPropertyValue(*(p.*f.integer)) : AppPropertyValue();
  return p.*f.boolean ? AppPropertyValue(*(p.*f.boolean)) : AppPropertyValue();
}

// The alternative held must match the property's kind, as nothing is converted: an integer offered
// to a text property returns false and leaves `p` unchanged.
bool set_app_property_value(AppProperties& p, std::size_t index, AppPropertyValue value) {
  if (index >= kAppPropertyCount) return false;
  const AppField& f = kAppFields[index];
  const bool absent = std::holds_alternative<std::monostate>(value);
  if (f.text) {
    if (absent) p.*f.text = std::nullopt;
    else if (auto* text = std::get_if<std::string>(&value)) p.*f.text = std::move(*text);
    else return false;
  } else if (f.integer) {
    if (absent) p.*f.integer = std::nullopt;
    else if (auto* n = std::get_if<std::int32_t>(&value)) p.*f.integer = *n;
    else return false;
  } else {
    if (absent) p.*f.boolean = std::nullopt;
    else if (auto* b = std::get_if<bool>(&value)) p.*f.boolean = *b;
    else return false;
  }
  return true;
}

// Moves through three stages: before, in and after the root. Each child of the root is consumed
// whole, either as a known property or as retained text, and `child_order` records the sequence so
// that the writer can repeat it. Names are compared by local part alone.
XmlResult<AppProperties> read_app_properties_xml(std::string_view bytes) {
  // Stray end tags are reported here, by name, rather than by the reader.
  xml::ReaderOptions options;
  options.allow_unmatched_end = true;
  xml::Reader reader(bytes, options);
  using Stage = PropertiesRootStage;
  Stage stage = Stage::BeforeRoot;
  AppProperties out;
  std::array<bool, kAppPropertyCount> seen{};
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  // The callback cannot return an error, so it leaves the first one here for the loop to pick up.
  std::optional<XmlModelError> stray;
  auto on_other = [&](const xml::Event& end) {
    if (end.kind != xml::EventKind::EndTag || stray) return;
    // Children's end tags are consumed with their content further down, so an end tag that brings
    // the depth to 0 inside the root is the root's own.
    if (stage == Stage::InRoot && reader.depth() == 0) stage = Stage::AfterRoot;
    // Only an end tag that closes nothing gets here.
    else stray = XmlModelError::unexpected_element(std::string(xml::local_name_of(end.name)));
  };
  for (;;) {
    auto element = cursor.next_element(on_other);
    // Tested before the cursor's own result, so a stray end tag is reported even if the same call
    // also failed or reached the end.
    if (stray) return std::unexpected(std::move(*stray));
    KAVLO_TRY(element);
    if (*element == nullptr) {
      // Covers both a text without a root and one that ends before the root is closed.
      if (stage != Stage::AfterRoot) return std::unexpected(XmlModelError::missing_element("Properties root"));
      return out;
    }
    const xml::Event* ev = &(*element)->tag;
    const std::string_view local = xml::local_name_of(ev->name);
    const bool start = ev->kind == xml::EventKind::StartTag;
    // Outside the root only the first Properties element is accepted; a second root, or any
    // element after the first has closed, is an error.
    if (stage != Stage::InRoot) {
      if (stage == Stage::BeforeRoot && local == "Properties") {
        auto entered = enter_properties_root(*ev, out.root_namespace_declarations);
        KAVLO_TRY(entered);
        stage = *entered;
        continue;
      }
      return std::unexpected(XmlModelError::unexpected_element(std::string(local)));
    }
    if (start && local == "Properties") return std::unexpected(XmlModelError::unexpected_element("Properties"));
    auto index = app_property_index(local);
    if (!index) {
      std::string kept;
      if (start) {
        auto subtree = xml::copy_element_subtree(reader, *ev);
        KAVLO_TRY(subtree);
        kept = std::move(*subtree);
      } else {
        kept = xml::write_empty_element(*ev);
      }
      // Recorded before the push, while size() is still the index the text is about to take.
      out.child_order.push_back(AppChildRef{AppChildRef::Kind::Retained, out.retained_children.size()});
      out.retained_children.push_back(std::move(kept));
      continue;
    }
    // A property holds one value, so a repeat is refused rather than letting the last one win.
    // Retained children may repeat.
    if (seen[*index])
      return std::unexpected(XmlModelError::invalid_value("duplicate application property " +
                                                          std::string(kAppProperties[*index].element)));
    seen[*index] = true;
    // Stays empty for an empty tag. A text property is then present with "", whereas an empty
    // Boolean element is an error.
    std::string text;
    if (start) {
      auto collected = collect_element_text(reader);
      KAVLO_TRY(collected);
      text = std::move(*collected);
    }
    KAVLO_TRY(store_value(out, *index, std::move(text)));
    out.child_order.push_back(AppChildRef{AppChildRef::Kind::Property, *index});
  }
}

// Writes the children in the order they were read, then the properties that order does not name,
// in table order. A property set after reading thus lands at the end of the root.
std::string write_app_properties_xml(const AppProperties& properties) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Properties";
  append_attribute(out, "xmlns", kExtendedPropertiesNamespace);
  append_attribute(out, "xmlns:vt", kDocPropsVTypesNamespace);
  // These must not include xmlns or xmlns:vt, which have just been written; a repeat would make
  // the root ill-formed.
  for (const auto& [name, uri] : properties.root_namespace_declarations) append_attribute(out, name, uri);
  out.push_back('>');
  std::array<bool, kAppPropertyCount> written{};
  const auto write_property = [&](std::size_t index) {
    // Stops a second copy when `child_order` names a property twice, and when the final loop meets
    // one already written.
    if (written[index]) return;
    auto text = app_property_text(properties, index);
    // A property cleared since reading may still be named in `child_order`; it is passed over.
    if (!text) return;
    written[index] = true;
    const std::string_view element = kAppProperties[index].element;
    out.push_back('<');
    out.append(element);
    out.push_back('>');
    out.append(escape_property_text(*text));
    xml::append_end_tag(out, element);
  };
  for (const AppChildRef& child : properties.child_order) {
    if (child.kind == AppChildRef::Kind::Retained) {
      // Retained text is written only through `child_order`, so code that adds a retained child
      // must add its reference too. An index past the end is ignored.
      if (child.index < properties.retained_children.size()) out.append(properties.retained_children[child.index]);
    } else if (child.index < kAppPropertyCount) {
      write_property(child.index);
    }
  }
  for (std::size_t i = 0; i < kAppPropertyCount; ++i) write_property(i);
  out.append("</Properties>");
  return out;
}

// Requires exactly seven characters: two digits, a dot and four digits. "16.0300" passes and
// "16.3" does not, while an absent version is accepted. update_app_properties does not run this
// check itself.
PropertyEditResult<void> check_application_version(const AppProperties& requested) {
  if (!requested.application_version) return {};
  const std::string& v = *requested.application_version;
  const bool ok = v.size() == 7 && is_ascii_digit(v[0]) && is_ascii_digit(v[1]) && v[2] == '.' &&
                  is_ascii_digit(v[3]) && is_ascii_digit(v[4]) && is_ascii_digit(v[5]) && is_ascii_digit(v[6]);
  if (!ok) return std::unexpected(app_error("application_version must be XX.YYYY"));
  return {};
}

// Edits the existing part instead of writing it anew, so the source around the changed values is
// kept. It then reads the result back and returns it only when that equals `requested`.
PropertyEditResult<std::string> update_app_properties(std::string_view bytes, const AppProperties& current,
                                                      const AppProperties& requested) {
  std::vector<PropertyRow> rows;
  rows.reserve(kAppPropertyCount);
  // One row per property, with both sides in text form; the rewrite skips rows whose two texts are
  // equal.
  for (std::size_t i = 0; i < kAppPropertyCount; ++i)
    rows.push_back(PropertyRow{kExtendedPropertiesNamespace, kAppProperties[i].element, app_property_text(current, i),
                               app_property_text(requested, i)});
  const auto new_element = [](const PropertyRow& row, std::string_view value) {
    // The element declares the ap prefix on itself, so it is in the right namespace whatever
    // prefixes the root uses. `value` arrives already escaped and must not be escaped again.
    std::string out = "<ap:" + std::string(row.local_name);
    append_attribute(out, "xmlns:ap", kExtendedPropertiesNamespace);
    out.push_back('>');
    out.append(value);
    out.append("</ap:" + std::string(row.local_name) + ">");
    return out;
  };
  const auto one_plain_owner = [](const PropertyRow& row, const PropertyLayout& layout,
                                  std::size_t matches) -> PropertyEditResult<void> {
    // Escaping cannot help with characters that XML forbids outright, so those are refused before
    // the value is written.
    if (row.new_value) {
      if (auto ok = xml::check_xml_chars("application property", *row.new_value); !ok)
        return std::unexpected(app_error(ok.error().message()));
    }
    // The reader matches by local name alone, so an element of the same name in another namespace,
    // or in none, would be read as this property. It blocks the change even when there is no
    // proper match and a new element would be added.
    bool foreign = false;
    for (const PropertyChild& child : layout.children)
      if (child.local_name == row.local_name && (!child.namespace_uri || *child.namespace_uri != row.namespace_uri))
        foreign = true;
    if (matches > 1 || foreign) return std::unexpected(app_error("ambiguous or foreign property spelling"));
    return {};
  };
  auto rewritten = rewrite_property_values(bytes, kExtendedPropertiesNamespace, "Properties", rows, new_element,
                                           one_plain_owner);
  KAVLO_TRY(rewritten);

  auto back = read_app_properties_xml(*rewritten);
  if (!back) return std::unexpected(app_error(back.error().message()));
  // Catches what the edits cannot express. Asking for an absent company where the part states one
  // leaves an empty element, which reads back as "" and not as absent, so an error is returned. A
  // `current` that did not agree with `bytes`, or a difference in retained children or root
  // declarations, shows up here too.
  if (!app_properties_equal(*back, requested))
    return std::unexpected(app_error("retained source prevents exact typed update"));
  return std::move(*rewritten);
}

}  // namespace kavlo::pml
