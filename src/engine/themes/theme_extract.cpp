/*
 * Walks the payload as a stream of XML events and stops at the element whose start tag begins at
 * the requested offset. Along the way it keeps a stack with one Scope per open element, each built
 * from the scope below it and the tag's own attributes. When the offset matches, the top of the
 * stack is still the parent's scope; the writer needs that and the element's own scope to tell
 * what is inherited from what the source text already says. A failure at an element passed on the
 * way ends the extraction, even if that element is not an ancestor of the selected one.
 */
#include "engine/themes/theme_extract.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "xml/helpers.h"
#include "xml/namespace.h"

namespace kavlo::engine {
namespace {

KavloError apply_error(std::string message) {
  return KavloError::InvalidShapeMutation{"apply theme", std::move(message)};
}

using Declarations = std::vector<std::pair<std::string, std::string>>;  // attribute name, namespace

// Equality takes in the whole ordered declaration list, because the prefixes inside `value` get
// their meaning from it. The comparison follows both pointers, so neither may be null.
struct Policy {
  std::string local;
  std::string qualified;
  std::string value;
  std::shared_ptr<const Declarations> declarations;  // in scope where the policy was declared
  bool operator==(const Policy& other) const {
    return local == other.local && qualified == other.qualified && value == other.value &&
           *declarations == *other.declarations;
  }
};

// `frame` answers what a prefix means, while `declarations` keeps the bindings as text that can be
// written out again. The list starts empty rather than null because it is dereferenced without a
// check.
struct Scope {
  std::shared_ptr<const Declarations> declarations = std::make_shared<Declarations>();
  xml::NamespaceFrame frame;
  std::vector<Policy> policies;  // root first
};

// One tag's own attributes, split into declarations and the rest.
struct TagAttributes {
  Declarations declarations;
  std::vector<std::pair<std::string_view, std::string>> others;  // qualified name, value
};

std::expected<TagAttributes, KavloError> read_attributes(const xml::Event& tag) {
  TagAttributes out;
  auto cursor = tag.attributes(false);
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute) return std::unexpected(apply_error(attribute.error().message()));
    // A successful result holding no attribute marks the end of the tag, so the error test above
    // has to come first.
    if (!*attribute) return out;
    auto value = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape,
                                             tag.offset_of((*attribute)->value));
    if (!value) return std::unexpected(apply_error(value.error().message()));
    if (xml::is_namespace_declaration((*attribute)->name)) {
      // The name is copied because declarations live on in scopes after this tag is done; the
      // other names stay views, used only while the tag is being handled.
      out.declarations.emplace_back(std::string((*attribute)->name), std::move(*value));
    } else {
      out.others.emplace_back((*attribute)->name, std::move(*value));
    }
  }
}

// The parent's declarations with the element's own: an own declaration
// replaces an inherited one of the same name and moves to the end.
Declarations merge_declarations(const Declarations& parent, const Declarations& own) {
  // With parent a=1, b=2 and own a=3, the result is b=2, a=3.
  Declarations out;
  out.reserve(parent.size() + own.size());
  for (const auto& entry : parent) {
    bool replaced = false;
    for (const auto& mine : own) replaced = replaced || mine.first == entry.first;
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), own.begin(), own.end());
  return out;
}

constexpr std::array<std::string_view, 5> kPolicyNames = {"Ignorable", "MustUnderstand", "ProcessContent",
                                                         "PreserveElements", "PreserveAttributes"};

bool is_known_policy(std::string_view local) {
  for (auto name : kPolicyNames) {
    if (name == local) return true;
  }
  return false;
}

// The scope of one element under `parent`, its policies checked.
std::expected<Scope, KavloError> scope_of(const Scope& parent, const TagAttributes& own) {
  Scope scope;
  scope.frame = parent.frame;
  // All declarations are applied before any policy is looked up, since a tag may use a prefix in
  // an attribute that stands before the xmlns attribute declaring it.
  for (const auto& [name, uri] : own.declarations) xml::apply_namespace_declaration(scope.frame, name, uri);
  // Without own declarations the parent's list is shared, not copied.
  scope.declarations = own.declarations.empty()
                           ? parent.declarations
                           : std::make_shared<const Declarations>(merge_declarations(*parent.declarations,
                                                                                     own.declarations));
  scope.policies = parent.policies;
  for (const auto& [name, value] : own.others) {
    std::string_view prefix = xml::prefix_of(name);
    // An attribute without a prefix is in no namespace, whatever the default namespace is, so it
    // cannot be a policy.
    if (prefix.empty()) continue;
    auto uri = scope.frame.lookup(prefix);
    if (!uri || *uri != kMarkupCompatibilityNamespace) continue;
    std::string_view local = xml::local_name_of(name);
    if (!is_known_policy(local)) return std::unexpected(apply_error("unsupported inherited markup compatibility policy"));
    Policy policy{std::string(local), std::string(name), value, scope.declarations};
    bool inherited = false;
    // A policy of the same kind held from an ancestor must be repeated exactly. An equal repeat is
    // not added a second time; a different one would need both combined, which is refused.
    for (const auto& held : parent.policies) {
      if (held.local != local) continue;
      if (!(held == policy)) {
        return std::unexpected(apply_error("nested markup compatibility policy needs an unsupported merge"));
      }
      inherited = true;
    }
    if (!inherited) scope.policies.push_back(std::move(policy));
  }
  return scope;
}

// Decodes the code point at `text[i]` and its length in bytes (1 for bytes
// that do not begin a valid sequence).
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
  // The lead byte's high bits give the length. For C2 A0 the length is 2, the mask 0x7F >> 2 keeps
  // 0x02, and (0x02 << 6) | 0x20 gives 0xA0, the no-break space. `i` must be below text.size().
  const auto byte = static_cast<unsigned char>(text[i]);
  std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text counts as a single byte, so the caller never steps
  // past the end.
  if (i + length > text.size()) return {byte, 1};
  if (length == 1) return {byte, 1};
  char32_t cp = byte & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {cp, length};
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Returns views into `text`, which must outlive them. Leading, trailing and repeated spaces yield
// no empty items: in "a  b" the second space finds item_start equal to i and only moves the start
// on, leaving "a" and "b".
std::vector<std::string_view> split_at_space(std::string_view text) {
  std::vector<std::string_view> items;
  std::size_t item_start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    auto [cp, length] = code_point_at(text, i);
    if (is_unicode_space(cp)) {
      if (i > item_start) items.push_back(text.substr(item_start, i - item_start));
      item_start = i + length;
    }
    i += length;
  }
  if (i > item_start) items.push_back(text.substr(item_start, i - item_start));
  return items;
}

// The pointer refers into the given list and is valid only as long as that list is unchanged; null
// means the name is not declared there.
const std::string* find_declaration(const Declarations& declarations, std::string_view name) {
  for (const auto& [declared, uri] : declarations) {
    if (declared == name) return &uri;
  }
  return nullptr;
}

// The prefixes a policy value names: prefixes for Ignorable and
// MustUnderstand, the prefixes of qualified names for the others.
std::expected<std::vector<std::string_view>, KavloError> policy_prefixes(const Policy& policy) {
  const bool names_prefixes = policy.local == "Ignorable" || policy.local == "MustUnderstand";
  std::vector<std::string_view> prefixes;
  for (std::string_view item : split_at_space(policy.value)) {
    if (names_prefixes) {
      prefixes.push_back(item);
      continue;
    }
    // An item such as "p:sp" contributes "p". One without a colon names no prefix that could be
    // checked against the declarations, so it is refused.
    const auto colon = item.find(':');
    if (colon == std::string_view::npos) {
      return std::unexpected(apply_error("unqualified inherited compatibility QName is unsupported"));
    }
    prefixes.push_back(item.substr(0, colon));
  }
  return prefixes;
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  // Values were unescaped when read, so they have to be escaped again here to stay valid inside
  // the quotes.
  xml::append_xml_special_escaped(out, value);
  out += '"';
}

// Writes the selected element with what it inherits.
std::expected<std::string, KavloError> write_selected(std::string_view payload, const xml::Event& tag,
                                                      std::size_t end, const Scope& parent, const Scope& scope,
                                                      const TagAttributes& own) {
  // A span that does not cover the tag is refused rather than read out of range.
  if (end < tag.end || end > payload.size()) return std::unexpected(apply_error("selected scheme source is incomplete"));
  // `close` is the offset of the tag's closing "/>" or ">", where new attributes go in. For
  // "<a:x/>" at offset 0, tag.end is 6 and close is 4, so the copy starts as "<a:x" and "/>"
  // follows after the additions.
  const std::size_t close = tag.kind == xml::EventKind::EmptyTag ? tag.end - 2 : tag.end - 1;
  std::string out(payload.substr(tag.start, close - tag.start));
  // Only the parent's policies are considered, because those the element declares itself are
  // already in its copied source.
  for (const auto& policy : parent.policies) {
    auto prefixes = policy_prefixes(policy);
    if (!prefixes) return std::unexpected(prefixes.error());
    for (std::string_view prefix : *prefixes) {
      const std::string name = "xmlns:" + std::string(prefix);
      // The policy is about to be read from the selected tag, so each prefix it names must have
      // the same URI there as where the policy was declared. A prefix rebound in between would
      // silently change what the policy refers to.
      const std::string* there = find_declaration(*policy.declarations, name);
      const std::string* here = find_declaration(*scope.declarations, name);
      if (!there || !here || *there != *here) {
        return std::unexpected(apply_error("inherited compatibility prefix was rebound or undeclared"));
      }
    }
    bool carried = false;
    for (const auto& [name, value] : own.others) {
      const std::string_view prefix = xml::prefix_of(name);
      auto uri = prefix.empty() ? std::nullopt : scope.frame.lookup(prefix);
      // If the tag already has this policy, scope_of has found the two equal, and adding it again
      // would put the same attribute on one tag twice.
      carried = carried || (uri && *uri == kMarkupCompatibilityNamespace && xml::local_name_of(name) == policy.local);
    }
    if (!carried) append_attribute(out, policy.qualified, policy.value);
  }
  for (const auto& [name, uri] : *scope.declarations) {
    // Names the tag declares itself are left out for the same reason; every other declaration in
    // scope is written, whether or not the element uses it.
    if (!find_declaration(own.declarations, name)) append_attribute(out, name, uri);
  }
  out.append(payload.substr(close, end - close));
  return out;
}

}  // namespace

std::expected<std::string, KavloError> extract_selected_element(std::string_view payload, std::size_t start,
                                                                std::size_t end) {
  xml::Reader reader(payload);
  std::vector<Scope> open;
  // This entry is never popped, so open.back() exists even at the root element and after surplus
  // end tags.
  open.emplace_back();  // the document itself
  for (;;) {
    auto event = reader.next();
    if (!event) return std::unexpected(apply_error(event.error().message()));
    if (event->kind == xml::EventKind::Eof) return std::unexpected(apply_error("selected scheme source is incomplete"));
    if (event->kind == xml::EventKind::EndTag) {
      if (open.size() > 1) open.pop_back();
      continue;
    }
    if (!event->is_element()) continue;
    auto own = read_attributes(*event);
    if (!own) return std::unexpected(own.error());
    auto scope = scope_of(open.back(), *own);
    if (!scope) return std::unexpected(scope.error());
    // Must run before the push below, while open.back() is still the parent. An offset that is not
    // the start of an element never matches and ends at the Eof error.
    if (event->start == start) return write_selected(payload, *event, end, open.back(), *scope, *own);
    // An empty tag has no children and no end tag to pop it, so it is not pushed.
    if (event->kind == xml::EventKind::StartTag) open.push_back(std::move(*scope));
  }
}

}  // namespace kavlo::engine
