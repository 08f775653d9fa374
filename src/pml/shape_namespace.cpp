// Namespace helpers of the shape-tree readers: scope capture, root
// attributes for standalone writing, the namespace closure of an element.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "pml/shape_reading.h"
#include "xml/utf8.h"

namespace kavlo::pml {

// Flattens a frame into prefix and URI pairs. The default namespace comes last under an empty
// prefix, and has no entry when none is in force.
NamespaceBindings capture_scope_bindings(const xml::NamespaceFrame& frame) {
  NamespaceBindings out;
  for (auto& [prefix, uri] : frame.prefix_bindings()) out.emplace_back(prefix, uri);
  if (auto def = frame.default_namespace()) out.emplace_back(std::string(), std::string(*def));
  return out;
}

namespace {

bool is_listed(std::initializer_list<std::string_view> fixed, std::string_view prefix) {
  return std::find(fixed.begin(), fixed.end(), prefix) != fixed.end();
}

}  // namespace

// Starts from the attributes retained from the tag, then adds a declaration for each outer binding
// that the element would lose when written on its own.
XmlModelResult<AttributeList> collect_root_attributes(const xml::Event& tag,
                                                      std::initializer_list<std::string_view> fixed,
                                                      const NamespaceBindings& bindings) {
  auto out = collect_retained_attributes(tag, fixed);
  if (!out) return out;
  for (const auto& [prefix, uri] : bindings) {
    // Prefixes in `fixed` are skipped, except r when it is bound to something other than the
    // relationships namespace; that binding is still added.
    if (is_listed(fixed, prefix) && !(prefix == "r" && uri != kRelationshipsNamespace)) continue;
    // The empty prefix becomes xmlns, and a14 becomes xmlns:a14.
    std::string name = prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix;
    // A declaration already on the tag wins over the outer binding, since an attribute name may
    // occur only once in a tag. Earlier additions are searched too, so the first of two equal
    // prefixes is kept.
    bool present = std::any_of(out->begin(), out->end(), [&](const RetainedAttribute& a) { return a.name == name; });
    if (!present) out->push_back(RetainedAttribute{std::move(name), uri});
  }
  return out;
}

// An absent name gives an empty optional, while name="" gives an empty string; an error means the
// attributes could not be collected.
XmlModelResult<std::optional<std::string>> name_attribute_value(const xml::Event& tag) {
  auto all = xml::collect_attributes(tag);
  if (!all) return std::unexpected(std::move(all.error()));
  for (auto& [name, value] : *all)
    if (name == "name") return std::optional<std::string>(std::move(value));
  return std::optional<std::string>();
}

namespace {

// Values of these attributes may list bare prefixes, so note_value counts their tokens even
// without a colon.
constexpr std::string_view kCompatibilityAttributes[] = {"Requires",         "Ignorable",       "ProcessContent",
                                                         "MustUnderstand",   "PreserveElements", "PreserveAttributes"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The prefix uses of one element text, against the prefixes bound outside.
class ClosureScan {
 public:
  // Only the prefixes are kept, as the scan asks which ones are used and not what they mean. An
  // empty prefix stands for the default namespace.
  explicit ClosureScan(const NamespaceBindings& outside) {
    for (const auto& [prefix, uri] : outside) outside_.insert(prefix);
  }

  // Each element that note_tag accepts adds one entry to stack_, which is popped at its end tag,
  // or at once for an empty tag.
  XmlModelResult<void> run(std::string_view text) {
    xml::Reader reader(text);
    for (;;) {
      auto ev = shape_detail::next_event(reader);
      if (!ev) return std::unexpected(std::move(ev.error()));
      switch (ev->kind) {
        case xml::EventKind::StartTag:
          if (auto ok = note_tag(*ev); !ok) return ok;
          break;
        case xml::EventKind::EmptyTag:
          if (auto ok = note_tag(*ev); !ok) return ok;
          stack_.pop_back();
          break;
        case xml::EventKind::EndTag:
          // The reader may report an end tag with nothing open; it is ignored, since pop_back on
          // an empty vector is undefined.
          if (!stack_.empty()) stack_.pop_back();
          break;
        case xml::EventKind::Eof: return {};
        default: break;
      }
    }
  }

  const std::unordered_set<std::string>& used() const { return used_; }

 private:
  // Works in two passes: it first gathers the declarations and decodes the other attributes, then
  // judges the names, because a declaration may follow the attribute that uses it.
  XmlModelResult<void> note_tag(const xml::Event& tag) {
    std::vector<std::string> declared;
    std::vector<std::pair<std::string_view, std::string>> kept;
    xml::AttributeCursor cursor = tag.attributes(true);
    for (;;) {
      auto a = cursor.next();
      if (!a) return std::unexpected(XmlModelError::from_attr(std::move(a.error())));
      if (!*a) break;
      std::string_view name = (*a)->name;
      if (name == "xmlns") {
        // The empty string marks a default namespace declaration and matches the key note_name
        // uses for an unprefixed element.
        declared.emplace_back();
      } else if (name.starts_with("xmlns:")) {
        std::string_view prefix = name.substr(6);
        if (auto bad = xml::validate_utf8(prefix)) return std::unexpected(XmlModelError::from_utf8(*bad));
        declared.emplace_back(prefix);
      } else {
        auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Unescape, tag.offset_of((*a)->value));
        if (!value) return std::unexpected(XmlModelError::from_xml(std::move(value.error())));
        kept.emplace_back(name, std::move(*value));
      }
    }
    // The declarations go on the stack before any name is noted, so that in <a:x a:y="1"
    // xmlns:a="u"> neither use of a counts as a use of the outside binding.
    stack_.push_back(std::move(declared));
    if (auto ok = note_name(tag.name, true); !ok) return ok;
    for (const auto& [name, value] : kept) {
      if (auto ok = note_name(name, false); !ok) return ok;
      note_value(name, value);
    }
    return {};
  }

  // Attribute values can hold prefixes as well. The value "a14:x p14" notes a14 on an ordinary
  // attribute, but both a14 and p14 on Requires. A token such as a URL also yields a prefix, which
  // has no effect unless that prefix is bound outside.
  void note_value(std::string_view name, std::string_view value) {
    const std::string_view local = xml::local_name_after_last_colon(name);
    const bool compat = std::find(std::begin(kCompatibilityAttributes), std::end(kCompatibilityAttributes), local) !=
                        std::end(kCompatibilityAttributes);
    std::size_t i = 0;
    while (i < value.size()) {
      while (i < value.size() && is_space(value[i])) ++i;
      std::size_t start = i;
      while (i < value.size() && !is_space(value[i])) ++i;
      // Trailing space leaves an empty token at the end of the value.
      if (start == i) continue;
      std::string_view token = value.substr(start, i - start);
      std::size_t colon = token.find(':');
      if (colon == std::string_view::npos && !compat) continue;
      note_prefix(colon == std::string_view::npos ? token : token.substr(0, colon));
    }
  }

  XmlModelResult<void> note_name(std::string_view qname, bool element) {
    std::size_t colon = qname.find(':');
    // An unprefixed attribute has no namespace, whereas an unprefixed element uses the default one
    // and is noted under the empty prefix.
    if (colon == std::string_view::npos && !element) return {};
    std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
    if (auto bad = xml::validate_utf8(prefix)) return std::unexpected(XmlModelError::from_utf8(*bad));
    note_prefix(prefix);
    return {};
  }

  void note_prefix(std::string_view prefix) {
    std::string key(prefix);
    if (!outside_.contains(key) || used_.contains(key)) return;
    // A declaration on any open element hides the outside binding, so this use does not need it.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
      if (std::find(it->begin(), it->end(), key) != it->end()) return;
    used_.insert(std::move(key));
  }

  std::unordered_set<std::string> outside_;
  std::unordered_set<std::string> used_;
  std::vector<std::vector<std::string>> stack_;
};

}  // namespace

// Returns the outside bindings that `text` relies on. With a, p and r bound outside, <p:sp><a:x
// xmlns:a="u"/></p:sp> needs only p, because a is declared again where it is used.
XmlModelResult<NamespaceBindings> namespace_closure(std::string_view text, const NamespaceBindings& outside) {
  NamespaceBindings out;
  // With nothing bound outside the text is not parsed at all, so malformed text gives no error
  // here.
  if (outside.empty()) return out;
  ClosureScan scan(outside);
  if (auto ok = scan.run(text); !ok) return std::unexpected(std::move(ok.error()));
  // Walking `outside` rather than the set keeps the caller's order, which an unordered set would
  // not.
  for (const auto& binding : outside)
    if (scan.used().contains(binding.first)) out.push_back(binding);
  return out;
}

}  // namespace kavlo::pml
