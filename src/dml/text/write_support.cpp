#include "dml/text/write_support.h"

#include <algorithm>
#include <array>
#include <optional>
#include <numeric>

#include "dml/child_walk.h"
#include "dml/text/paragraph_pass.h"
#include "dml/text/read_support.h"
#include "xml/helpers.h"
#include "xml/names.h"
#include "xml/reader.h"
#include "base/utf8.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::dml::text {

namespace {

inline constexpr std::string_view kDiagramNamespace = kDiagramGraphicDataUri;

std::optional<std::string_view> canonical_uri(std::string_view default_name) {
  std::size_t colon = default_name.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view prefix = default_name.substr(0, colon);
  std::string_view local = default_name.substr(colon + 1);
  if (prefix == "a") return kDrawingMlNamespace;
  if (default_name == "dgm:t") return kDiagramNamespace;
  if (prefix == "p") {
    static constexpr std::string_view kNames[] = {"txBody",     "bodyStyle",  "titleStyle",
                                                  "otherStyle", "notesStyle", "defaultTextStyle"};
    if (std::find(std::begin(kNames), std::end(kNames), local) != std::end(kNames)) return kPresentationMlNamespace;
  }
  return std::nullopt;
}

std::string declaration_name(std::string_view prefix) {
  return prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
}

}  // namespace

SlotWriter::SlotWriter(std::span<const RetainedFragment> fragments, std::string_view element, std::size_t last_slot)
    : fragments_(fragments), element_(element), last_slot_(last_slot) {
  order_.resize(fragments.size());
  std::iota(order_.begin(), order_.end(), std::size_t{0});
  bool sorted = std::is_sorted(fragments.begin(), fragments.end(),
                               [](const RetainedFragment& a, const RetainedFragment& b) { return a.slot < b.slot; });
  if (!sorted)
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::size_t a, std::size_t b) { return fragments_[a].slot < fragments_[b].slot; });
}

void SlotWriter::write(std::string& out, std::size_t slot) {
  while (next_ < order_.size() && fragments_[order_[next_]].slot <= slot) {
    out.append(fragments_[order_[next_]].bytes);
    ++next_;
  }
}

TextResult<void> SlotWriter::check() const {
  if (!order_.empty() && fragments_[order_.back()].slot > last_slot_)
    return std::unexpected(internal_error("fragment of " + std::string(element_) + " at slot " +
                                          std::to_string(fragments_[order_.back()].slot) + " beyond its last slot " +
                                          std::to_string(last_slot_)));
  return {};
}

TextResult<void> SlotWriter::finish(std::string& out) {
  if (auto ok = check(); !ok) return ok;
  write(out, last_slot_);
  return {};
}

std::string select_namespace_prefix_of(std::string_view default_name, std::string_view source_name,
                                       const Bindings& bindings) {
  // A source named as the default gives the default whatever its prefix is
  // bound to: most elements were read under the names they are written as.
  if (source_name == default_name) return std::string(default_name);
  auto uri = canonical_uri(default_name);
  if (!uri || source_name.empty()) return std::string(default_name);
  std::string_view local = default_name.substr(default_name.find(':') + 1);
  std::size_t colon = source_name.find(':');
  std::string_view source_prefix = colon == std::string_view::npos ? std::string_view{} : source_name.substr(0, colon);
  auto bound = lookup_binding(bindings, source_prefix);
  if (!bound || *bound != *uri) return std::string(default_name);
  if (colon == std::string_view::npos) return std::string(local);
  return std::string(source_prefix) + ":" + std::string(local);
}

bool drawingml_prefix_rebound(const Bindings& bindings) {
  auto a = lookup_binding(bindings, "a");
  return a && *a != kDrawingMlNamespace;
}

TextResult<void> append_rebound(std::string& out, std::string_view bytes, const Bindings& bindings) {
  if (!drawingml_prefix_rebound(bindings)) {
    out.append(bytes);
    return {};
  }
  xml::Reader reader(bytes);
  auto e = first_event_of<TextError>(reader, xml_error);
  KAVLO_TRY(e);
  if (!e->is_element() || !e->name.starts_with("a:")) {
    out.append(bytes);
    return {};
  }
  xml::AttributeCursor cursor = e->attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a || !*a) break;
    if ((*a)->name == "xmlns:a") {
      out.append(bytes);
      return {};
    }
  }
  if (auto bad = base::validate_utf8(e->content))
    return std::unexpected(xml_error(xml::PartXmlError::from_utf8(*bad)));
  bool empty = e->kind == xml::EventKind::EmptyTag;
  out.push_back('<');
  out.append(e->content);
  out.append(" xmlns:a=\"");
  out.append(kDrawingMlNamespace);
  out.append(empty ? "\"/>" : "\">");
  out.append(bytes.substr(e->end));
  return {};
}

namespace {

constexpr std::size_t kPlainNames = 32;
using PlainNames = std::array<std::string_view, kPlainNames>;

// The attribute names of a start tag content in the plain form nearly every
// written tag has: an ASCII name, then attributes each after white space,
// with "=" and a quoted value, no name twice, no "<" or ">" anywhere. For
// such a content the reader and its attribute cursor give these names and
// no error. Nothing for any other content (the general walk decides it).
std::optional<std::size_t> plain_attribute_names(std::string_view content, PlainNames& names) {
  constexpr std::size_t kLongest = 4096;
  if (content.empty() || content.size() > kLongest || content.back() == '/') return std::nullopt;
  const char first = content[0];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_' || first == ':'))
    return std::nullopt;
  for (char c : content)
    if (c == '<' || c == '>' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  std::size_t pos = 0;
  const std::size_t n = content.size();
  while (pos < n && !xml::is_xml_space(content[pos])) {
    const char c = content[pos];
    if (c == '/' || c == '"' || c == '\'' || c == '=') return std::nullopt;
    ++pos;
  }
  std::size_t count = 0;
  for (;;) {
    const std::size_t before = pos;
    while (pos < n && xml::is_xml_space(content[pos])) ++pos;
    if (pos >= n) return count;
    if (pos == before) return std::nullopt;
    const std::size_t name_start = pos;
    while (pos < n) {
      const char c = content[pos];
      if (xml::is_xml_space(c) || c == '=' || c == '"' || c == '\'') break;
      ++pos;
    }
    if (pos == name_start) return std::nullopt;
    const std::string_view name = content.substr(name_start, pos - name_start);
    while (pos < n && xml::is_xml_space(content[pos])) ++pos;
    if (pos >= n || content[pos] != '=') return std::nullopt;
    ++pos;
    while (pos < n && xml::is_xml_space(content[pos])) ++pos;
    if (pos >= n || (content[pos] != '"' && content[pos] != '\'')) return std::nullopt;
    const std::size_t close = content.find(content[pos], pos + 1);
    if (close == std::string_view::npos || count == kPlainNames) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i)
      if (names[i] == name) return std::nullopt;
    names[count++] = name;
    pos = close + 1;
  }
}

// The attribute names of a start tag content, refusing a repeated one.
TextResult<std::vector<std::string>> attribute_names(std::string_view content) {
  PlainNames plain;
  if (auto count = plain_attribute_names(content, plain))
    return std::vector<std::string>(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(*count));
  std::string tag = "<" + std::string(content) + "/>";
  xml::Reader reader(tag);
  auto e = first_event_of<TextError>(reader, xml_error);
  KAVLO_TRY(e);
  std::vector<std::string> names;
  xml::AttributeCursor cursor = e->attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(xml_error(xml::PartXmlError::from_attr(std::move(a.error()))));
    if (!*a) return names;
    names.emplace_back((*a)->name);
  }
}

}  // namespace

TextResult<void> append_needed_declarations(std::string& tag_content, std::size_t, const Bindings& needed) {
  return append_needed_declarations_at(tag_content, 0, needed);
}

TextResult<void> append_needed_declarations_at(std::string& out, std::size_t content_start, const Bindings& needed) {
  const std::string_view tag_content = std::string_view(out).substr(content_start);
  PlainNames plain;
  if (auto count = plain_attribute_names(tag_content, plain)) {
    // The names to add are decided before the content grows (the names
    // found point into it).
    std::vector<const NamespaceBinding*> added;
    std::vector<std::string> added_names;
    for (const NamespaceBinding& b : needed.list()) {
      std::string name = declaration_name(b.prefix);
      if (std::find(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(*count), name) !=
              plain.begin() + static_cast<std::ptrdiff_t>(*count) ||
          std::find(added_names.begin(), added_names.end(), name) != added_names.end())
        continue;
      added.push_back(&b);
      added_names.push_back(std::move(name));
    }
    for (std::size_t i = 0; i < added.size(); ++i) xml::append_attribute(out, added_names[i], added[i]->uri);
    return {};
  }
  auto names = attribute_names(tag_content);
  KAVLO_TRY(names);
  for (const NamespaceBinding& b : needed.list()) {
    std::string name = declaration_name(b.prefix);
    if (std::find(names->begin(), names->end(), name) != names->end()) continue;
    xml::append_attribute(out, name, b.uri);
    names->push_back(std::move(name));
  }
  return {};
}

TextResult<PlannedTag> plan_text_root_namespaces(std::string_view root_name, std::string_view source_name,
                                                 const std::vector<std::string>& attribute_sources) {
  // A root without attributes declares nothing: its name is chosen among
  // no bindings and no fresh prefix is needed.
  if (attribute_sources.empty() && !root_name.empty() && xml::is_xml_name(root_name)) {
    std::string chosen = select_namespace_prefix(root_name, source_name, Bindings{});
    return PlannedTag{chosen, chosen.size(), Bindings{}};
  }
  std::string attrs;
  for (const std::string& s : attribute_sources) attrs.append(s);
  std::string probe = "<" + std::string(root_name) + attrs + "/>";
  xml::Reader reader(probe);
  auto e = first_event_of<TextError>(reader, xml_error);
  KAVLO_TRY(e);
  if (!e->is_element()) return std::unexpected(invalid_text_attribute("text source", "root", "missing owner"));
  auto own = resolve_start_tag_namespaces(*e, Bindings{});
  KAVLO_TRY(own);
  // Repeated attributes are refused here too.
  KAVLO_TRY(attribute_names(std::string(root_name) + attrs));
  std::string chosen = select_namespace_prefix(root_name, source_name, *own);
  PlannedTag plain{chosen + attrs, chosen.size(), *own};
  if (source_name.empty() || chosen != root_name) return plain;
  std::size_t colon = root_name.find(':');
  if (colon == std::string_view::npos) return plain;
  std::string_view p = root_name.substr(0, colon);
  std::string_view local = root_name.substr(colon + 1);
  std::string_view uri;
  if (p == "a") uri = kDrawingMlNamespace;
  else if (p == "p") uri = kPresentationMlNamespace;
  else if (p == "dgm") uri = kDiagramNamespace;
  else return plain;
  std::size_t scolon = source_name.find(':');
  std::string_view source_prefix = scolon == std::string_view::npos ? std::string_view{} : source_name.substr(0, scolon);
  auto bound = lookup_binding(*own, p);
  if (bound && *bound == uri) return plain;
  // The written prefix itself bound elsewhere on the root would put the
  // element in a foreign namespace: it gets a fresh prefix too.
  if (!own->find(source_prefix) && !bound) return plain;
  std::string candidate(p);
  for (unsigned counter = 1; own->find(candidate); ++counter) candidate = std::string(p) + std::to_string(counter);
  std::string name = candidate + ":" + std::string(local);
  // The fresh declaration follows every other: it comes last among the
  // bindings the tag declares.
  std::vector<NamespaceBinding> declared = own->list();
  declared.push_back({candidate, std::string(uri)});
  PlannedTag fresh{name + attrs, name.size(), Bindings(std::move(declared))};
  xml::append_attribute(fresh.content, "xmlns:" + candidate, uri);
  return fresh;
}

TextResult<Bindings> planned_tag_declarations(const PlannedTag& tag) {
  if (tag.content.size() == tag.name_length) return Bindings{};
  if (tag.declarations) return *tag.declarations;
  std::string probe = "<" + tag.content + "/>";
  xml::Reader reader(probe);
  auto e = first_event_of<TextError>(reader, xml_error);
  KAVLO_TRY(e);
  return resolve_start_tag_namespaces(*e, Bindings{});
}

namespace {

// The start tag of a source the reader has accepted, found by a scan: its
// name, its attribute area and the end of the tag.
struct SourceTag {
  std::string_view name;
  std::string_view area;  // from the end of the name to before ">" or "/>"
  std::size_t end = 0;    // just past the tag
  bool empty = false;
};

// Nothing when the source does not open with a plain start tag.
std::optional<SourceTag> scan_source_tag(std::string_view source) {
  if (source.size() < 3 || source[0] != '<') return std::nullopt;
  std::size_t i = 1;
  while (i < source.size() && !xml::is_xml_space(source[i]) && source[i] != '/' && source[i] != '>') ++i;
  if (i == 1) return std::nullopt;
  SourceTag tag;
  tag.name = source.substr(1, i - 1);
  const std::size_t area_start = i;
  while (i < source.size() && source[i] != '>') {
    if (source[i] == '"' || source[i] == '\'') {
      std::size_t close = source.find(source[i], i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      i = close;
    }
    ++i;
  }
  if (i >= source.size()) return std::nullopt;
  tag.empty = source[i - 1] == '/';
  tag.area = source.substr(area_start, i - area_start - (tag.empty ? 1 : 0));
  tag.end = i + 1;
  return tag;
}

// append_element_from_source for an a:-element of a model as read that
// declares nothing, in a scope binding at most the prefix a: the source as
// written under the chosen name, its attributes through the closing quote
// of the last one. False when the source is not of that kind.
bool append_plain_source(std::string& out, std::string_view source, std::string_view default_name,
                         const Bindings& bindings) {
  if (!(bindings.empty() || (bindings.size() == 1 && bindings.list()[0].prefix == "a"))) return false;
  auto tag = scan_source_tag(source);
  if (!tag || !tag->name.starts_with("a:") || tag->area.find("xmlns") != std::string_view::npos) return false;
  std::size_t last_lt = 0;
  if (!tag->empty) {
    last_lt = source.rfind('<');
    if (last_lt == std::string_view::npos || last_lt < tag->end) return false;
  }
  std::string name = select_namespace_prefix(default_name, tag->name, bindings);
  out.push_back('<');
  out.append(name);
  std::size_t last_quote = tag->area.find_last_of("\"'");
  if (last_quote != std::string_view::npos) out.append(tag->area.substr(0, last_quote + 1));
  if (tag->empty) {
    out.append("/>");
    return true;
  }
  out.push_back('>');
  out.append(source.substr(tag->end, last_lt - tag->end));
  xml::append_end_tag(out, name);
  return true;
}

}  // namespace

namespace {

TextResult<void> append_from_source(std::string& out, std::string_view source, std::string_view default_name,
                                    const Bindings& bindings, const Bindings* known_needed, bool as_read);

}  // namespace

TextResult<void> append_element_from_source(std::string& out, std::string_view source, std::string_view default_name,
                                            const Bindings& bindings, WriteContext context) {
  return append_from_source(out, source, default_name, bindings, nullptr, context.as_read);
}

TextResult<void> append_element_from_source_with(std::string& out, std::string_view source,
                                                 std::string_view default_name, const Bindings& bindings,
                                                 const Bindings& needed, WriteContext context) {
  return append_from_source(out, source, default_name, bindings, &needed, context.as_read);
}

// Such an element keeps its name: it is written as it stands, whatever the
// bindings, and nothing in it can be refused.
bool is_bare_source_element(std::string_view source, std::string_view default_name) {
  if (!default_name.starts_with("a:") || source.size() < default_name.size() + 3 || source[0] != '<' ||
      source.substr(1, default_name.size()) != default_name)
    return false;
  std::string_view rest = source.substr(1 + default_name.size());
  if (rest == "/>") return true;
  if (rest.empty() || rest[0] != '>') return false;
  rest.remove_prefix(1);
  const std::size_t end = rest.find('<');
  return end != std::string_view::npos && rest.size() == end + default_name.size() + 3 &&
         rest.substr(end, 2) == "</" && rest.substr(end + 2, default_name.size()) == default_name && rest.back() == '>';
}

namespace {

TextResult<void> append_from_source(std::string& out, std::string_view source, std::string_view default_name,
                                    const Bindings& bindings, const Bindings* known_needed, bool as_read) {
  if (as_read && append_plain_source(out, source, default_name, bindings)) return {};
  if ((known_needed == nullptr || known_needed->empty()) && is_bare_source_element(source, default_name)) {
    out.append(source);
    return {};
  }
  xml::Reader reader(source);
  auto e = first_event_of<TextError>(reader, xml_error);
  KAVLO_TRY(e);
  if (!e->is_element()) return std::unexpected(invalid_text_attribute("text source", "root", "missing owner"));
  KAVLO_TRY(check_text_element_namespace(*e));
  auto scope = resolve_start_tag_namespaces(*e, bindings);
  KAVLO_TRY(scope);
  // An a:-element declaring nothing, in a scope that binds at most the
  // prefix a, needs no declaration: a is left to the writer of its parent.
  // The scan of its names is skipped then (it can only refuse a name that
  // is not UTF-8, which a model read from the source has already passed).
  const bool nothing_needed = e->name.starts_with("a:") &&
                              e->attribute_area().find("xmlns") == std::string_view::npos &&
                              (bindings.empty() || (bindings.size() == 1 && bindings.list()[0].prefix == "a")) &&
                              (as_read || is_ascii_text(source));
  std::string out_name = select_namespace_prefix(default_name, e->name, *scope);
  OutputGuard guard(out);
  out.push_back('<');
  out.append(out_name);
  if (nothing_needed && as_read) {
    // The attributes as read were tokenized when the element was: they
    // stand as written, through the closing quote of the last one.
    std::string_view area = e->attribute_area();
    std::size_t last_quote = area.find_last_of("\"'");
    if (last_quote != std::string_view::npos) out.append(area.substr(0, last_quote + 1));
  } else {
    auto needed = nothing_needed ? TextResult<Bindings>(Bindings{})
                  : known_needed ? TextResult<Bindings>(*known_needed)
                                 : collect_source_namespace_declarations(source, *scope);
    KAVLO_TRY(needed);
    // The attributes stand as written; only their names are kept, to leave
    // out a declaration the tag makes itself.
    std::vector<std::string_view> names;
    auto written = start_tag_attribute_names(*e, names);
    KAVLO_TRY(written);
    out.append(e->attribute_area().substr(0, *written));
    auto add = [&](std::string_view prefix, std::string_view uri) {
      std::string name = declaration_name(prefix);
      if (std::find(names.begin(), names.end(), std::string_view(name)) != names.end()) return;
      xml::append_attribute(out, name, uri);
    };
    bool root_a = e->name.starts_with("a:");
    std::string_view root_prefix = xml::prefix_of(e->name);
    bool root_listed = false;
    for (const NamespaceBinding& b : needed->list()) {
      root_listed = root_listed || b.prefix == root_prefix;
      add(b.prefix, b.uri);
    }
    if (!root_a && !root_listed)
      if (const NamespaceBinding* b = scope->find(root_prefix)) add(b->prefix, b->uri);
  }
  if (e->kind == xml::EventKind::EmptyTag) {
    out.append("/>");
  } else {
    std::size_t last_lt = source.rfind('<');
    if (last_lt == std::string_view::npos || last_lt < e->end)
      return std::unexpected(missing_element("closing DrawingML text source"));
    out.push_back('>');
    out.append(source.substr(e->end, last_lt - e->end));
    xml::append_end_tag(out, out_name);
  }
  guard.commit();
  return {};
}

}  // namespace

TextResult<std::string> write_element_from_source(std::string_view source, std::string_view default_name,
                                                  const Bindings& bindings) {
  std::string out;
  out.reserve(source.size() + 64);
  KAVLO_TRY(append_element_from_source(out, source, default_name, bindings));
  return out;
}

void add_attribute(std::string& out, std::string_view name, std::string_view value) {
  xml::append_attribute(out, name, value);
}

void add_text(std::string& out, std::string_view text) { xml::append_text_escaped(out, text); }

}  // namespace kavlo::dml::text
