// The custom properties part: reader, writer and the in-place update of one
// named property.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/number_text.h"
#include "pml/properties/properties.h"
#include "base/ascii.h"
#include "base/debug_text.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"
#include "base/utf8.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

// The structure check answers just yes or no, so a wrong root, a stray child and unreadable XML
// are all reported with this one error.
XmlModelError namespace_breach() { return XmlModelError::unexpected_element("custom properties namespace"); }

// The scope of an element. Attribute syntax is not judged here (the value
// reader reports it with its own errors): the walk stops at a malformed
// attribute and declarations whose value cannot be decoded bind nothing.
xml::NamespaceFrame lenient_scope(const xml::NamespaceFrame& parent, const xml::Event& tag) {
  // Starting from a copy of the parent's frame keeps the bindings made on this tag away from its
  // siblings.
  xml::NamespaceFrame frame = parent;
  xml::AttributeCursor cursor = tag.attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a || !*a) return frame;
    const std::string_view name = (*a)->name;
    if (!xml::is_namespace_declaration(name)) continue;
    auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Unescape);
    if (value) xml::apply_namespace_declaration(frame, name, *value);
  }
}

// Whether every attribute of a tag that is not a namespace declaration is
// unprefixed (as far as the attributes can be read).
bool attributes_unprefixed(const xml::Event& tag) {
  xml::AttributeCursor cursor = tag.attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a || !*a) return true;
    const std::string_view name = (*a)->name;
    // The reader later looks attributes up by local name, so x:name would pass for name if it got
    // through here. A declaration such as xmlns:x is allowed.
    if (!xml::is_namespace_declaration(name) && name.find(':') != std::string_view::npos) return false;
  }
}

// The structure check: Properties at the top, property below it (with
// unprefixed attributes), value elements in the vt namespace below that.
bool custom_structure_holds(std::string_view bytes) {
  xml::Reader reader(bytes);
  // The cursor opens no scope: each opens leniently from the one kept.
  xml::ElementCursor walk(reader, {}, xml::ScopeRule::Unchecked);
  // The bottom frame is empty and each open element adds one, so the back is the scope of the
  // enclosing element and the size is depth + 1. Inside a property element the depth is 2 and
  // there are 3 frames.
  std::vector<xml::NamespaceFrame> frames{xml::NamespaceFrame{}};
  std::size_t depth = 0;
  bool seen = false;
  for (;;) {
    auto ev = walk.next_event();
    if (!ev) return false;
    switch (ev->kind) {
      // Both conditions matter: input with no element at all fails on seen, and input that ends
      // inside an open element fails on depth.
      case xml::EventKind::Eof: return depth == 0 && seen;
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: {
        // The scope is built from the tag before its name is resolved, because a declaration on an
        // element applies to that element's own name too.
        xml::NamespaceFrame scope = lenient_scope(frames.back(), *ev);
        auto ns = xml::resolve_element_namespace(scope, ev->name);
        const std::string_view local = xml::local_name_of(ev->name);
        // Here depth counts the open ancestors of this tag, as it is raised further down. Elements
        // at depth 3 and below are not checked, so a vt element may contain other markup. A second
        // Properties root passes this check and is refused by the reader's stage logic.
        if (depth == 0) {
          if (!ns || *ns != kCustomPropertiesNamespace || local != "Properties") return false;
        } else if (depth == 1) {
          if (!ns || *ns != kCustomPropertiesNamespace || local != "property") return false;
          if (!attributes_unprefixed(*ev)) return false;
        } else if (depth == 2) {
          if (!ns || *ns != kDocPropsVTypesNamespace) return false;
        }
        seen = true;
        // A self-closing tag has no end tag to undo a push, so it must leave frames and depth
        // alone.
        if (ev->kind == xml::EventKind::StartTag) {
          frames.push_back(std::move(scope));
          ++depth;
        }
        break;
      }
      case xml::EventKind::EndTag:
        // The guards keep an unmatched end tag from wrapping depth below zero or removing the
        // bottom frame.
        if (depth > 0) --depth;
        if (frames.size() > 1) frames.pop_back();
        break;
      default: break;
    }
  }
}

// The attributes of a property start tag, decoded; the first one whose local
// name matches wins.
struct PropertyAttributes {
  // The names are views into the part's bytes, so the list must not outlive them. The values are
  // owned, since decoding can change their text.
  std::vector<std::pair<std::string_view, std::string>> list;
  // The pointer refers into the list and stays valid while this object lives unchanged. Null means
  // the attribute is absent, which is different from an empty value.
  const std::string* find(std::string_view local) const {
    for (const auto& [name, value] : list)
      if (xml::local_name_of(name) == local) return &value;
    return nullptr;
  }
};

// Unlike the lenient walks of the structure check, this one fails the whole property at the first
// malformed or undecodable attribute.
XmlResult<PropertyAttributes> read_property_attributes(const xml::Event& tag) {
  PropertyAttributes out;
  xml::AttributeCursor cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(XmlModelError::from_attr(std::move(a.error())));
    if (!*a) return out;
    const xml::Attribute& attr = **a;
    // Name and raw value are checked as UTF-8 before decoding, with the offset of the failing
    // piece passed along for the error.
    for (std::string_view piece : {attr.name, attr.value})
      KAVLO_TRY(xml::require_utf8_at(piece, tag.offset_of(piece)));
    auto value = xml::decode_attribute_value(attr.value, xml::ValueMode::Unescape, tag.offset_of(attr.value));
    if (!value) return std::unexpected(XmlModelError::from_xml(std::move(value.error())));
    out.list.emplace_back(attr.name, std::move(*value));
  }
}

// Callers pass the untrimmed text, so surrounding blanks show up in the message.
XmlModelError value_error(std::string_view what, std::string_view text) {
  return XmlModelError::invalid_value(std::string(what) + ", got " + base::debug_quoted(text));
}

XmlModelError empty_value_error(std::string_view what) {
  return XmlModelError::invalid_value(std::string(what) + ", got an empty value");
}

// One value element, from its start or self-closing tag.
XmlResult<CustomValue> read_custom_value(xml::Reader& reader, const xml::Event& tag) {
  // Decides by local name alone. The structure check has already made sure that the element is in
  // the vt namespace.
  const std::string_view local = xml::local_name_of(tag.name);
  const bool start = tag.kind == xml::EventKind::StartTag;
  // Reading the text moves the reader through the element's content; a self-closing tag has none,
  // so the reader stays where it is and the text is empty.
  const auto text = [&]() -> XmlResult<std::string> {
    if (!start) return std::string();
    return collect_element_text(reader);
  };
  if (local == "i4" || local == "r8" || local == "bool") {
    const std::string_view what = local == "i4"   ? "vt:i4 must be an integer"
                                  : local == "r8" ? "vt:r8 must be a number"
                                                  : "vt:bool must be a Boolean";
    // A self-closing number or Boolean has no text to parse and is an error, whereas the string
    // kinds below accept it as an empty string.
    if (!start) return std::unexpected(empty_value_error(what));
    auto raw = text();
    KAVLO_TRY(raw);
    const std::string_view trimmed = base::trim_unicode_whitespace(*raw);
    if (local == "i4") {
      auto n = xml::parse_int32(trimmed);
      if (!n) return std::unexpected(value_error(what, *raw));
      return CustomValue::integer(*n);
    }
    if (local == "r8") {
      std::optional<double> d;
      // The three special spellings are tested before the numeric parse. They are the ones
      // format_r8 writes, so infinities and NaN survive a write and a read.
      if (trimmed == "-INF") d = -HUGE_VAL;
      else if (trimmed == "INF") d = HUGE_VAL;
      else if (trimmed == "NaN") d = std::nan("");
      else d = base::parse_xsd_double(trimmed);
      if (!d) return std::unexpected(value_error(what, *raw));
      return CustomValue::number(*d);
    }
    // Exactly four spellings are accepted, after trimming and with case respected: " 1 " is true,
    // "True" is an error.
    if (trimmed == "true" || trimmed == "1") return CustomValue::flag(true);
    if (trimmed == "false" || trimmed == "0") return CustomValue::flag(false);
    return std::unexpected(value_error(what, *raw));
  }
  if (local == "lpstr" || local == "lpwstr" || local == "filetime") {
    // Text is kept untrimmed for these kinds, since blanks may belong to the value. A filetime is
    // stored as the text found, without checking that it is a date.
    auto raw = text();
    KAVLO_TRY(raw);
    if (local == "lpstr") return CustomValue::lpstr(std::move(*raw));
    if (local == "lpwstr") return CustomValue::lpwstr(std::move(*raw));
    return CustomValue::filetime(std::move(*raw));
  }
  if (local == "empty") {
    if (start) {
      // Whatever stands inside the element is dropped, but the reader must still move past the end
      // tag, or the property loop would take that content for its next child.
      auto end = reader.skip_to_end();
      if (!end) return std::unexpected(xml::wrap_reader_error(std::move(end.error())));
    }
    return CustomValue::empty();
  }
  // Kinds not modelled above are kept as markup, so the writer can put them back without
  // understanding them.
  if (!start) return CustomValue::raw(xml::write_empty_element(tag));
  auto subtree = xml::copy_element_subtree(reader, tag);
  KAVLO_TRY(subtree);
  return CustomValue::raw(std::move(*subtree));
}

// One property, from its start tag through its end tag.
XmlResult<CustomProperty> read_custom_property(xml::Reader& reader, const xml::Event& tag) {
  auto attributes = read_property_attributes(tag);
  KAVLO_TRY(attributes);
  const std::string* fmtid = attributes->find("fmtid");
  if (!fmtid) return std::unexpected(XmlModelError::missing_element("custom property fmtid attribute"));
  const std::string* pid_text = attributes->find("pid");
  if (!pid_text) return std::unexpected(XmlModelError::missing_element("custom property pid attribute"));
  // The pid has to fit in 32 bits, so "2147483648" is refused like a word would be. Values below 2
  // are accepted here.
  auto pid = xml::parse_int32(*pid_text);
  if (!pid)
    return std::unexpected(
        XmlModelError::invalid_value("custom property pid must be an integer, got " + base::debug_quoted(*pid_text)));
  CustomProperty property;
  property.pid = *pid;
  property.fmtid = *fmtid;
  // A missing name is not an error; the member stays unset and the writer then leaves the
  // attribute out.
  if (const std::string* name = attributes->find("name")) property.name = *name;

  // Taken while the reader is just inside the property's start tag, so it marks the level whose
  // children are wanted. The loop relies on read_custom_value consuming a whole value element, so
  // that the next call finds a sibling or the end.
  const std::size_t depth = reader.depth();
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  bool has_value = false;
  for (;;) {
    auto child = cursor.next_child(depth);
    KAVLO_TRY(child);
    if (*child == nullptr) break;
    // A second value element is refused before it is parsed, so this error comes ahead of any
    // fault in the second value itself.
    if (has_value) return std::unexpected(XmlModelError::invalid_value("custom property has more than one value"));
    auto value = read_custom_value(reader, (*child)->tag);
    KAVLO_TRY(value);
    property.value = std::move(*value);
    has_value = true;
  }
  if (!has_value) return std::unexpected(XmlModelError::missing_element("custom property value"));
  return property;
}

void append_value_element(std::string& out, std::string_view qname, std::string_view text) {
  out.push_back('<');
  out.append(qname);
  out.push_back('>');
  out.append(escape_property_text(text));
  xml::append_end_tag(out, qname);
}

}  // namespace

// Compares just the field that belongs to the kind, so leftovers in the other fields don't count.
// Doubles use plain ==, so an R8 holding NaN is not equal even to its own copy, while 0.0 equals
// -0.0.
bool CustomValue::operator==(const CustomValue& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::Lpstr:
    case Kind::Lpwstr:
    case Kind::Filetime:
    case Kind::Raw: return text == other.text;
    case Kind::I4: return i4 == other.i4;
    case Kind::R8: return r8 == other.r8;
    case Kind::Bool: return boolean == other.boolean;
    case Kind::Empty: return true;
  }
  return false;
}

// The names serve as local names of vt elements as well, so changing one changes the written XML.
// The writers handle Raw before asking for a name, so "raw" doesn't become a tag.
std::string_view custom_value_kind_name(CustomValue::Kind kind) {
  switch (kind) {
    case CustomValue::Kind::Lpstr: return "lpstr";
    case CustomValue::Kind::Lpwstr: return "lpwstr";
    case CustomValue::Kind::I4: return "i4";
    case CustomValue::Kind::R8: return "r8";
    case CustomValue::Kind::Bool: return "bool";
    case CustomValue::Kind::Filetime: return "filetime";
    case CustomValue::Kind::Empty: return "empty";
    case CustomValue::Kind::Raw: return "raw";
  }
  return "";
}

// Runs over the bytes twice: the structure check settles the namespaces first, so the second pass
// can go by local names and concentrate on values.
XmlResult<CustomProperties> read_custom_properties_xml(std::string_view bytes) {
  if (!custom_structure_holds(bytes)) return std::unexpected(namespace_breach());

  xml::Reader reader(bytes);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  using Stage = PropertiesRootStage;
  Stage stage = Stage::BeforeRoot;
  CustomProperties out;
  // The callback is needed to notice the end of the root, because next_element hands back opening
  // tags only. Once the depth is back at 0, a further element must not be read as a property.
  auto on_other = [&](const xml::Event& ev) {
    if (ev.kind == xml::EventKind::EndTag && stage == Stage::InRoot && reader.depth() == 0) stage = Stage::AfterRoot;
  };
  for (;;) {
    auto element = cursor.next_element(on_other);
    KAVLO_TRY(element);
    if (*element == nullptr) return out;
    const xml::Event* ev = &(*element)->tag;
    const std::string_view local = xml::local_name_of(ev->name);
    const bool start = ev->kind == xml::EventKind::StartTag;
    // Outside the root just one Properties element is acceptable, and it must come first. Entering
    // it collects its namespace declarations, which the writer repeats so that raw values can keep
    // using those prefixes.
    if (stage != Stage::InRoot) {
      if (local == "Properties" && stage == Stage::AfterRoot)
        return std::unexpected(XmlModelError::unexpected_element("Properties"));
      if (local != "Properties") return std::unexpected(XmlModelError::unexpected_element(std::string(local)));
      auto entered = enter_properties_root(*ev, out.root_namespace_declarations);
      KAVLO_TRY(entered);
      stage = *entered;
      continue;
    }
    if (local != "property") return std::unexpected(XmlModelError::unexpected_element(std::string(local)));
    // A self-closing property cannot hold a value, so it gets the same error as an open one
    // without a value element.
    if (!start) return std::unexpected(XmlModelError::missing_element("custom property value"));
    auto property = read_custom_property(reader, *ev);
    KAVLO_TRY(property);
    out.properties.push_back(std::move(*property));
  }
}

// Writes plain decimal digits without an exponent: 0.5 gives "0.5", 2.0 gives "2" and 1e20 gives
// "100000000000000000000".
std::string format_r8(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Fixed notation without a precision gives the shortest digits that read
  // back exactly; the widest double (the smallest subnormal) needs about 330.
  char buffer[512];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "NaN";  // not reached: the buffer fits every double
  return std::string(buffer, ptr);
}

// Gives unescaped text for the typed kinds, so callers must escape it before placing it in XML.
// For Raw the result is already markup and must not be escaped.
std::string custom_value_text(const CustomValue& value) {
  switch (value.kind) {
    case CustomValue::Kind::Lpstr:
    case CustomValue::Kind::Lpwstr:
    case CustomValue::Kind::Filetime:
    case CustomValue::Kind::Raw: return value.text;
    case CustomValue::Kind::I4: return std::to_string(value.i4);
    case CustomValue::Kind::R8: return format_r8(value.r8);
    case CustomValue::Kind::Bool: return value.boolean ? "true" : "false";
    case CustomValue::Kind::Empty: return {};
  }
  return {};
}

std::string write_custom_properties_xml(const CustomProperties& properties) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Properties";
  append_attribute(out, "xmlns", kCustomPropertiesNamespace);
  append_attribute(out, "xmlns:vt", kDocPropsVTypesNamespace);
  // These follow the two fixed declarations, so the list must not hold xmlns or xmlns:vt itself:
  // an attribute name may appear only once in a tag.
  for (const auto& [name, uri] : properties.root_namespace_declarations) append_attribute(out, name, uri);
  out.push_back('>');
  for (const CustomProperty& p : properties.properties) {
    out.append("<property");
    append_attribute(out, "fmtid", p.fmtid);
    append_attribute(out, "pid", std::to_string(p.pid));
    if (p.name) append_attribute(out, "name", *p.name);
    out.push_back('>');
    const CustomValue& v = p.value;
    switch (v.kind) {
      case CustomValue::Kind::Empty: out.append("<vt:empty/>"); break;
      // Raw text goes out untouched, as escaping would turn its tags into character data.
      case CustomValue::Kind::Raw: out.append(v.text); break;
      default:
        append_value_element(out, "vt:" + std::string(custom_value_kind_name(v.kind)), custom_value_text(v));
        break;
    }
    out.append("</property>");
  }
  out.append("</Properties>");
  return out;
}

// The comparison is exact, including case. Properties without a name are skipped, and the first
// match wins if a name occurs twice.
std::optional<std::size_t> find_custom_property_index(const std::vector<CustomProperty>& properties,
                                                      std::string_view name) {
  for (std::size_t i = 0; i < properties.size(); ++i)
    if (properties[i].name && *properties[i].name == name) return i;
  return std::nullopt;
}

// Finds the lowest free pid from 2 upwards. For 5, 2, 3 the sorted list moves the candidate from 2
// to 3 to 4, then 5 is larger and ends the search with 4. Duplicates do no harm: a repeated 2 is
// below the candidate by then and is passed over.
std::optional<std::int32_t> next_custom_property_pid(const std::vector<CustomProperty>& properties) {
  std::vector<std::int32_t> used;
  used.reserve(properties.size());
  for (const CustomProperty& p : properties)
    if (p.pid >= 2) used.push_back(p.pid);
  std::sort(used.begin(), used.end());
  // Held in 64 bits so that it can step past the largest 32-bit pid without overflowing; that case
  // ends in nullopt below.
  std::int64_t candidate = 2;
  for (std::int32_t pid : used) {
    if (pid > candidate) break;
    if (pid == candidate) ++candidate;
  }
  if (candidate > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(candidate);
}

// ---------------------------------------------------------------------------
// In-place update of one named property.

namespace {

PropertyEditError custom_error(std::string message) {
  return PropertyEditError{std::string(kCustomPropertiesOperation), std::move(message)};
}

// A failure of a walk that opens no scope: the reader's error, in its text
// (the error's own text should a failure come from elsewhere).
PropertyEditError walk_error(const xml::PartXmlError& e) {
  const xml::XmlError* reader = e.reader_error();
  return custom_error(reader != nullptr ? reader->message() : e.message());
}

// The first tag of an element's text.
PropertyEditResult<xml::Event> first_tag(xml::Reader& reader) {
  // Returns the first event whatever its kind, so callers pass text that begins with the element's
  // own tag.
  xml::ElementCursor walk(reader, {}, xml::ScopeRule::Unchecked);
  auto ev = walk.next_event();
  if (!ev) return std::unexpected(walk_error(ev.error()));
  return std::move(*ev);
}

// Whether the property element's first tag carries name="`name`" (the
// attribute named exactly "name"; unreadable attributes are passed over).
PropertyEditResult<bool> property_named(std::string_view element, std::string_view name) {
  xml::Reader reader(element);
  auto tag = first_tag(reader);
  KAVLO_TRY(tag);
  xml::AttributeCursor cursor = tag->attributes(false);
  for (;;) {
    auto a = cursor.next();
    // Reaching the end and meeting a malformed attribute both mean "not this property". A name
    // attribute that is found but cannot be decoded is an error instead, since it might be the one
    // asked for.
    if (!a || !*a) return false;
    if ((*a)->name != "name") continue;
    auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Unescape, tag->offset_of((*a)->value));
    if (!value) return std::unexpected(custom_error(value.error().message()));
    return *value == name;
  }
}

// A half-open range of byte offsets, relative to the text that was scanned and not to the whole
// part.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The single value element directly inside a property element.
PropertyEditResult<Span> single_value_span(std::string_view property) {
  xml::Reader reader(property);
  xml::ElementCursor walk(reader, {}, xml::ScopeRule::Unchecked);
  std::vector<Span> children;
  for (;;) {
    auto ev = walk.next_event();
    if (!ev) return std::unexpected(walk_error(ev.error()));
    if (ev->kind == xml::EventKind::Eof) break;
    // An open tag has already been counted in the depth when it is seen, a self-closing one has
    // not. A direct child of the property therefore shows up at depth 1 if self-closing and at
    // depth 2 if open.
    if (ev->kind == xml::EventKind::EmptyTag && reader.depth() == 1) {
      children.push_back(Span{ev->start, ev->end});
    } else if (ev->kind == xml::EventKind::StartTag && reader.depth() == 2) {
      // Jumping to the matching end tag keeps nested elements from being counted as values and
      // gives the end of the span.
      auto end = reader.skip_to_end();
      if (!end) return std::unexpected(custom_error(end.error().message()));
      children.push_back(Span{ev->start, end->end});
    }
  }
  // An update needs exactly one target: with none there is nothing to replace, and with two it is
  // unclear which one is meant.
  if (children.empty()) return std::unexpected(custom_error("custom value is absent"));
  if (children.size() > 1) return std::unexpected(custom_error("ambiguous custom value"));
  return children.front();
}

// The new text of a value element whose kind stays: its content decoded.
PropertyEditResult<std::string> value_element_content(std::string_view element) {
  xml::Reader reader(element);
  auto start = first_tag(reader);
  KAVLO_TRY(start);
  auto end = reader.skip_to_end();
  if (!end) return std::unexpected(custom_error(end.error().message()));
  // If the text ends before an end tag is found, the content runs to the end of the text.
  const std::size_t content_end = end->kind == xml::EventKind::Eof ? element.size() : end->start;
  std::string_view content = element.substr(start->end, content_end - start->end);
  // The bytes are checked before decoding, so broken UTF-8 is reported as such.
  if (auto bad = base::validate_utf8(content))
    return std::unexpected(custom_error("cannot decode input using UTF-8: " + bad->message()));
  // Decoding turns references such as &amp; back into characters, so the caller gets the value
  // itself and not its escaped form.
  auto text = xml::decode_attribute_value(content, xml::ValueMode::Unescape);
  if (!text) return std::unexpected(custom_error(text.error().message()));
  return std::move(*text);
}

// The replacement of the old value element `old` by `value_element`.
PropertyEditResult<std::string> replace_value_element(std::string_view old, std::string_view value_element) {
  // There are two routes. If both elements are open tags with the same local name, just the text
  // is exchanged, which lets the old element keep its prefix and attributes. Otherwise, for
  // example when vt:i4 becomes vt:bool or one side is self-closing, the whole element is swapped.
  xml::Reader old_reader(old);
  auto old_tag = first_tag(old_reader);
  KAVLO_TRY(old_tag);
  xml::Reader new_reader(value_element);
  auto new_tag = first_tag(new_reader);
  KAVLO_TRY(new_tag);

  if (old_tag->kind == xml::EventKind::StartTag && new_tag->kind == xml::EventKind::StartTag &&
      xml::local_name_after_last_colon(old_tag->name) == xml::local_name_after_last_colon(new_tag->name)) {
    auto text = value_element_content(value_element);
    KAVLO_TRY(text);
    return check_property_value_replaceable(old, *text);
  }
  // Another kind: the old element goes whole, so it may carry nothing but
  // namespace declarations and no nested markup.
  xml::AttributeCursor cursor = old_tag->attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(custom_error(a.error().message()));
    if (!*a) break;
    // Declarations can go because the new element replaces the scope they served. Another
    // attribute would be lost without a trace, so the change is refused.
    if (!xml::is_namespace_declaration((*a)->name))
      return std::unexpected(custom_error("changing the value type would discard an opaque attribute"));
  }
  // Called for its refusal alone; the text it returns on success is not used, because the new
  // element takes the place of the old one.
  KAVLO_TRY(check_property_value_replaceable(old, std::nullopt));
  return std::string(value_element);
}

}  // namespace

// Gives an element that can stand alone: it declares the vt prefix itself, because the part it
// goes into may bind that namespace to another prefix. Raw text is returned as stored, so it has
// to bring its own declarations or fit the target's.
std::string custom_value_element_text(const CustomValue& value) {
  std::string out;
  switch (value.kind) {
    case CustomValue::Kind::Raw: return value.text;
    case CustomValue::Kind::Empty:
      out = "<vt:empty";
      append_attribute(out, "xmlns:vt", kDocPropsVTypesNamespace);
      out.append("/>");
      return out;
    default: break;
  }
  const std::string qname = "vt:" + std::string(custom_value_kind_name(value.kind));
  out = "<" + qname;
  append_attribute(out, "xmlns:vt", kDocPropsVTypesNamespace);
  out.push_back('>');
  out.append(escape_property_text(custom_value_text(value)));
  out.append("</" + qname + ">");
  return out;
}

// Works by splicing text, so the bytes around the edited property are carried over as they stand
// after normalization. The steps are to normalize, locate the root's children, find the named
// property, and then insert, replace or remove it.
PropertyEditResult<std::string> update_custom_properties_part(std::string_view bytes, std::string_view name,
                                                              const CustomPropertyChange& change) {
  auto normalized = rewrite_properties_part(bytes, kCustomPropertiesNamespace, "Properties");
  KAVLO_TRY(normalized);
  auto layout = locate_root_element_span(*normalized, kCustomPropertiesNamespace, "Properties");
  KAVLO_TRY(layout);
  // The offsets in the layout belong to the normalized text, so slices must be taken from it and
  // not from the original bytes.
  const std::string_view part = *normalized;

  std::optional<PropertyChild> matched;
  // Checked for all children before the search, so a foreign child refuses the update even if it
  // stands after the wanted property.
  for (const PropertyChild& child : layout->children) {
    if (!child.namespace_uri || *child.namespace_uri != kCustomPropertiesNamespace || child.local_name != "property")
      return std::unexpected(custom_error("unqualified custom owner"));
  }
  for (const PropertyChild& child : layout->children) {
    auto named = property_named(part.substr(child.start, child.end - child.start), name);
    KAVLO_TRY(named);
    if (!*named) continue;
    // The search goes on after a match in order to find a second one, because editing one of two
    // equally named properties would leave the other in force.
    if (matched) return std::unexpected(custom_error("duplicate property name"));
    matched = child;
  }

  const bool set = change.kind == CustomPropertyChange::Kind::Set;
  if (!matched) {
    // Removing a name that isn't there returns the caller's bytes unchanged, without the
    // normalization.
    if (!set) return std::string(bytes);
    const CustomProperty& p = change.property;
    std::string element = "<property";
    // The element declares its default namespace itself, as the root may have bound that namespace
    // to a prefix.
    append_attribute(element, "xmlns", kCustomPropertiesNamespace);
    append_attribute(element, "fmtid", p.fmtid);
    append_attribute(element, "pid", std::to_string(p.pid));
    // A name in the change takes precedence over the one used for the search, which serves as the
    // fallback.
    append_attribute(element, "name", p.name ? std::string_view(*p.name) : name);
    element.push_back('>');
    element.append(change.value_element);
    element.append("</property>");
    std::string out;
    out.reserve(part.size() + element.size());
    // The new property goes directly before the root's end tag and so becomes the last child.
    out.append(part.substr(0, layout->root_end_tag));
    out.append(element);
    out.append(part.substr(layout->root_end_tag));
    return out;
  }

  // Stays empty for a removal, so the splice below simply closes the gap. With a match at 100 to
  // 180 in 300 bytes, the output is bytes 0 to 100, the replacement, then bytes 180 to 300.
  std::string replacement;
  if (set) {
    std::string_view property = part.substr(matched->start, matched->end - matched->start);
    auto value = single_value_span(property);
    KAVLO_TRY(value);
    auto replaced = replace_value_element(property.substr(value->start, value->end - value->start), change.value_element);
    KAVLO_TRY(replaced);
    // The value's offsets count from the start of the property, so the pieces around it are cut
    // from the property slice. This keeps its tag, pid and name as they were.
    replacement.append(property.substr(0, value->start));
    replacement.append(*replaced);
    replacement.append(property.substr(value->end));
  }
  std::string out;
  out.reserve(part.size() + replacement.size());
  out.append(part.substr(0, matched->start));
  out.append(replacement);
  out.append(part.substr(matched->end));

  // Reads the result back just to see that it still parses as custom properties. The parsed values
  // are not compared with the change.
  auto back = read_custom_properties_xml(out);
  if (!back) return std::unexpected(custom_error(back.error().message()));
  return out;
}

}  // namespace kavlo::pml
