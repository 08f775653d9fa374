/*
 * Turns the bytes of signature XML into a tree of elements and answers queries on that tree.
 * TreeBuilder pulls events from xml::Reader and keeps a stack of open elements. Start tags push,
 * end tags pop, and other content is hung on the innermost open element. Names are resolved
 * against a chain of namespace scopes, one per element, which lookup() and bindings_in_scope()
 * walk again later. The query functions below hand out pointers and views into the tree, so the
 * tree must outlive their results. Traversals keep their own stack instead of recursing, and
 * failures travel as OpcError values.
 */
#include "sig/xml_tree.h"

#include <algorithm>

#include "base/limits.h"
#include "base/propagate.h"
#include "base/utf8.h"
#include "sig/crypto.h"
#include "sig/names.h"
#include "xml/reader.h"

namespace kavlo::sig {

namespace {

using opc::OpcError;

std::string braced(std::string_view ns, std::string_view local) {
  return "{" + std::string(ns) + "}" + std::string(local);
}

// Line ends of decoded text: CR LF and a lone CR become LF.
Result<std::string> decoded_text(std::string_view raw) {
  // Broken UTF-8 ends here as an error, so text that passed through can later be decoded without
  // another check, as decode_base64_value does.
  if (auto bad = base::validate_utf8(raw))
    return std::unexpected(invalid_signature_xml("cannot decode input using UTF-8: " + bad->message()));
  return xml::normalize_line_ends(raw);
}

// Whether XML 1.0 can carry the character. A character reference may name
// one it cannot, which no well-formed document holds.
bool xml10_char(char32_t c) {
  // The gaps are the control characters below U+0020 other than tab, LF and CR, the surrogates
  // U+D800 to U+DFFF, and U+FFFE and U+FFFF.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

OpcError forbidden_character(char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  // Takes the low four bits first and inserts at the front, going on until the value is used up
  // and at least four digits stand. For 0xB that gives B, 0B, 00B, 000B, so the message reads
  // U+000B.
  for (unsigned v = static_cast<unsigned>(c); v != 0 || digits.size() < 4; v >>= 4) digits.insert(digits.begin(), kHex[v & 15]);
  return invalid_signature_xml("signature XML holds U+" + digits + ", a character XML 1.0 cannot carry");
}

// The first character of valid UTF-8 text that XML 1.0 cannot carry.
std::optional<char32_t> first_forbidden(std::string_view valid) {
  // The loop has no step of its own because decode_utf8_at moves i past the character it reads.
  for (std::size_t i = 0; i < valid.size();) {
    const char32_t c = base::decode_utf8_at(valid, i);
    if (!xml10_char(c)) return c;
  }
  return std::nullopt;
}

// A qualified name: a local part, or a prefix and a local part around one
// ":", neither empty.
bool valid_qualified_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return !name.empty();
  // Refuses ":a" (colon at 0), "a:" (nothing after the colon) and "a:b:c" (a second colon).
  return colon > 0 && colon + 1 < name.size() && name.find(':', colon + 1) == std::string_view::npos;
}

OpcError invalid_name(std::string_view name) {
  return invalid_signature_xml("invalid qualified name " + std::string(name));
}

// Builds one tree from one input. run() moves the finished root out, so a builder serves for a
// single call.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view bytes) : bytes_(bytes) {}

  Result<std::unique_ptr<XmlElement>> run() {
    xml::ReaderOptions options;
    // close() pops without looking at the name, so matching an end tag to its start tag rests on
    // the reader.
    options.check_end_names = true;
    options.allow_unmatched_end = false;
    options.check_comments = false;
    xml::Reader reader(bytes_, options);
    for (;;) {
      auto event = reader.next();
      if (!event) return std::unexpected(OpcError::from_xml(std::move(event.error())));
      const xml::Event& e = *event;
      switch (e.kind) {
        case xml::EventKind::StartTag:
        case xml::EventKind::EmptyTag: {
          auto opened = open(e);
          KAVLO_TRY(opened);
          if (e.kind == xml::EventKind::EmptyTag) KAVLO_TRY(close());
          break;
        }
        case xml::EventKind::EndTag:
          KAVLO_TRY(close());
          break;
        case xml::EventKind::Text:
        case xml::EventKind::CData: {
          // With no element open there is no parent to append to, and append_text() reads
          // open_.back() unconditionally. The same test guards references, processing instructions
          // and comments.
          if (open_.empty()) break;
          auto text = decoded_text(e.kind == xml::EventKind::Text ? e.raw : e.content);
          KAVLO_TRY(text);
          KAVLO_TRY(append_text(*text));
          break;
        }
        case xml::EventKind::EntityRef:
        case xml::EventKind::CharRef: {
          if (open_.empty()) break;
          std::optional<char32_t> c = xml::reference_code_point(e.name);
          if (!c) {
            if (e.kind == xml::EventKind::EntityRef)
              return std::unexpected(invalid_signature_xml("unresolved general entity " + std::string(e.name)));
            return std::unexpected(invalid_signature_xml("invalid character reference &" + std::string(e.name) + ";"));
          }
          // The character is appended without line-end normalization, so a CR written as a
          // reference stays a CR, while a literal CR in text becomes LF.
          if (!xml10_char(*c)) return std::unexpected(forbidden_character(*c));
          std::string text;
          base::append_utf8(text, *c);
          KAVLO_TRY(append_text(text));
          break;
        }
        case xml::EventKind::ProcessingInstruction: {
          if (open_.empty()) break;
          auto target = decoded_text(e.name);
          KAVLO_TRY(target);
          // The event's content begins with the target, so its length is cut off the front. The
          // min keeps substr from throwing when the content is shorter than the name.
          auto content = decoded_text(e.content.substr(std::min(e.name.size(), e.content.size())));
          KAVLO_TRY(content);
          KAVLO_TRY(count_node());
          XmlNode node;
          node.kind = XmlNode::Kind::ProcessingInstruction;
          node.target = std::move(*target);
          node.text = std::move(*content);
          open_.back()->children.push_back(std::move(node));
          break;
        }
        case xml::EventKind::Comment: {
          if (open_.empty()) break;
          auto text = decoded_text(e.content);
          KAVLO_TRY(text);
          KAVLO_TRY(count_node());
          XmlNode node;
          node.kind = XmlNode::Kind::Comment;
          node.text = std::move(*text);
          open_.back()->children.push_back(std::move(node));
          break;
        }
        // Without a document type no entity can be declared, so a named reference that
        // reference_code_point does not resolve is an error above.
        case xml::EventKind::DocType:
          return std::unexpected(invalid_signature_xml("signature XML must not hold a document type declaration"));
        case xml::EventKind::Declaration:
          break;
        case xml::EventKind::Eof:
          if (!open_.empty()) return std::unexpected(invalid_signature_xml("unclosed XML element"));
          if (!root_) return std::unexpected(invalid_signature_xml("signature XML has no root element"));
          // The move is needed because root_ is a member and a unique_ptr cannot be copied.
          return std::move(root_);
      }
    }
  }

 private:

  // Must run before a node is created. Exactly kMaxSignatureXmlNodes nodes pass and the next one
  // fails. Elements, text runs, comments and processing instructions count; attributes do not,
  // having a limit per element in open().
  Result<void> count_node() {
    if (++nodes_ > base::kMaxSignatureXmlNodes)
      return std::unexpected(invalid_signature_xml("signature XML holds more than " +
                                                   std::to_string(base::kMaxSignatureXmlNodes) + " nodes"));
    return {};
  }

  // Joins text to a directly preceding text node, so "a", a reference to "&" and "b" become one
  // node "a&b" and count once. A comment or an element in between starts a new node. Needs an open
  // element.
  Result<void> append_text(std::string_view text) {
    XmlElement& parent = *open_.back();
    if (!parent.children.empty() && parent.children.back().kind == XmlNode::Kind::Text) {
      parent.children.back().text += text;
      return {};
    }
    KAVLO_TRY(count_node());
    XmlNode node;
    node.kind = XmlNode::Kind::Text;
    node.text = std::string(text);
    parent.children.push_back(std::move(node));
    return {};
  }

  // Works in two passes: the first gathers namespace declarations and sets other attributes aside,
  // the second resolves prefixes. An attribute may use a prefix that is declared further along in
  // the same tag, so resolving during the first pass would fail on valid input.
  Result<void> open(const xml::Event& e) {
    KAVLO_TRY(count_node());
    if (open_.size() >= base::kMaxSignatureXmlDepth)
      return std::unexpected(invalid_signature_xml("signature XML nests deeper than " +
                                                   std::to_string(base::kMaxSignatureXmlDepth) + " elements"));
    auto element = std::make_unique<XmlElement>();
    auto scope = std::make_shared<NamespaceScope>();
    // Children share ownership of the parent scope, so the chain up to the root stays alive as
    // long as any element in it.
    scope->parent = open_.empty() ? nullptr : open_.back()->scope;

    struct RawAttribute {
      std::string name;
      std::string value;
    };
    std::vector<RawAttribute> kept;
    auto cursor = e.attributes(true);
    std::size_t count = 0;
    for (;;) {
      auto next = cursor.next();
      if (!next) return std::unexpected(OpcError::from_xml(std::move(next.error())));
      if (!*next) break;
      if (++count > base::kMaxSignatureXmlAttributes)
        return std::unexpected(invalid_signature_xml("an element of signature XML has more than " +
                                                     std::to_string(base::kMaxSignatureXmlAttributes) +
                                                     " attributes"));
      const xml::Attribute& a = **next;
      if (auto bad = base::validate_utf8(a.name)) return std::unexpected(OpcError::from_utf8(*bad));
      if (!valid_qualified_name(a.name)) return std::unexpected(invalid_name(a.name));
      auto value = xml::decode_attribute_value(a.value, xml::ValueMode::Normalize10, e.offset_of(a.value));
      if (!value) return std::unexpected(OpcError::from_xml(std::move(value.error())));
      // Checked after decoding, since a character reference inside the value may have produced the
      // character.
      if (auto bad = first_forbidden(*value)) return std::unexpected(forbidden_character(*bad));
      if (a.name == "xmlns") {
        // The default namespace is stored under the empty prefix. An empty value is kept too,
        // because it must hide a default declared further out.
        scope->declared.emplace_back("", std::move(*value));
      } else if (a.name.starts_with("xmlns:")) {
        // Namespaces in XML: a prefix is never bound to an empty name, and
        // the reserved prefixes keep their own.
        const std::string_view prefix = a.name.substr(6);
        if (value->empty())
          return std::unexpected(invalid_signature_xml("namespace prefix " + std::string(prefix) +
                                                       " is bound to an empty name"));
        // The second test fails when just one side is the reserved one: "xml" bound to another
        // name, or another prefix bound to the XML namespace. Declaring "xml" with its own name
        // passes.
        if (prefix == "xmlns" || (prefix == "xml") != (*value == kXmlNamespace))
          return std::unexpected(invalid_signature_xml("reserved namespace prefix or name in xmlns:" +
                                                       std::string(prefix)));
        scope->declared.emplace_back(std::string(prefix), std::move(*value));
      } else {
        kept.push_back({std::string(a.name), std::move(*value)});
      }
    }
    // Has to be set before the names are resolved, because lookup() starts from the element's
    // scope.
    element->scope = std::move(scope);

    if (auto bad = base::validate_utf8(e.name)) return std::unexpected(OpcError::from_utf8(*bad));
    if (!valid_qualified_name(e.name)) return std::unexpected(invalid_name(e.name));
    element->qualified_name = std::string(e.name);
    const std::size_t colon = e.name.find(':');
    element->prefix_length = colon == std::string_view::npos ? 0 : colon;
    if (colon == std::string_view::npos) {
      // An unprefixed element takes the default namespace, or the empty name when none is
      // declared.
      element->namespace_uri = std::string(element->lookup("").value_or(""));
    } else {
      auto uri = element->lookup(element->prefix());
      if (!uri) return std::unexpected(invalid_signature_xml("unbound namespace prefix " + std::string(element->prefix())));
      element->namespace_uri = std::string(*uri);
    }
    for (RawAttribute& raw : kept) {
      XmlAttribute attribute;
      attribute.qualified_name = std::move(raw.name);
      attribute.value = std::move(raw.value);
      const std::size_t at = attribute.qualified_name.find(':');
      // Unlike an element, an attribute without a prefix takes no default namespace; its
      // namespace_uri stays empty, which plain_attribute() relies on.
      if (at != std::string::npos) {
        attribute.prefix_length = at;
        auto uri = element->lookup(attribute.prefix());
        if (!uri)
          return std::unexpected(invalid_signature_xml("unbound namespace prefix " + std::string(attribute.prefix())));
        attribute.namespace_uri = std::string(*uri);
      }
      element->attributes.push_back(std::move(attribute));
    }

    // Taken before ownership moves into the tree. It stays valid when a children vector grows,
    // since that moves the unique_ptr and not the element.
    XmlElement* raw = element.get();
    if (open_.empty()) {
      tops_.push_back(std::move(element));
    } else {
      XmlNode node;
      node.kind = XmlNode::Kind::Element;
      node.element = std::move(element);
      open_.back()->children.push_back(std::move(node));
    }
    open_.push_back(raw);
    return {};
  }

  // When the outermost element closes it becomes root_. A second top-level element is therefore
  // refused here, at its end, and not when it opens.
  Result<void> close() {
    if (open_.empty()) return std::unexpected(invalid_signature_xml("unexpected closing element"));
    open_.pop_back();
    if (open_.empty()) {
      if (root_) return std::unexpected(invalid_signature_xml("signature XML has multiple roots"));
      root_ = std::move(tops_.back());
      tops_.clear();
    }
    return {};
  }

  std::string_view bytes_;
  // Not owning: the outermost open element is first, the innermost last. The size is the current
  // depth.
  std::vector<XmlElement*> open_;
  // Owns the top-level element while it is open; close() moves it to root_.
  std::vector<std::unique_ptr<XmlElement>> tops_;
  std::unique_ptr<XmlElement> root_;
  std::size_t nodes_ = 0;
};

}  // namespace

OpcError invalid_signature_xml(std::string message) { return OpcError::invalid_signature_xml(std::move(message)); }

// Goes from the innermost scope outward, so the nearest declaration wins. For the empty prefix,
// nullopt means no default was declared, while an empty string means it was explicitly reset. The
// view points into the scope's own string.
std::optional<std::string_view> XmlElement::lookup(std::string_view prefix) const {
  if (prefix == "xml") return kXmlNamespace;
  for (const NamespaceScope* s = scope.get(); s != nullptr; s = s->parent.get()) {
    for (auto it = s->declared.rbegin(); it != s->declared.rend(); ++it)
      if (it->first == prefix) return std::string_view(it->second);
  }
  return std::nullopt;
}

// Keeps the nearest declaration per prefix: with p bound to "u1" outside and "u2" inside, the
// result holds p once, as "u2". The result is sorted by prefix, the default namespace first. A
// default reset to empty stays in the list, and "xml" is left out.
std::vector<std::pair<std::string, std::string>> XmlElement::bindings_in_scope() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const NamespaceScope* s = scope.get(); s != nullptr; s = s->parent.get()) {
    for (auto it = s->declared.rbegin(); it != s->declared.rend(); ++it) {
      if (it->first == "xml") continue;
      const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& b) { return b.first == it->first; });
      if (!seen) out.push_back(*it);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::expected<std::unique_ptr<XmlElement>, OpcError> parse_signature_xml(std::string_view bytes) {
  return TreeBuilder(bytes).run();
}

// Looks at direct children alone. None found is a success holding nullptr, so callers must test
// the pointer as well as the expected; a second match is an error.
std::expected<const XmlElement*, OpcError> find_unique_signature_child(const XmlElement& element,
                                                                       std::string_view local_name) {
  const XmlElement* found = nullptr;
  for (const XmlNode& child : element.children) {
    if (child.kind != XmlNode::Kind::Element || !child.element->is(kXmlDsigNamespace, local_name)) continue;
    if (found != nullptr) return std::unexpected(invalid_signature_xml("duplicate " + braced(kXmlDsigNamespace, local_name)));
    found = child.element.get();
  }
  return found;
}

// Turns the null success into an error, so a successful result can be dereferenced without a
// further test.
std::expected<const XmlElement*, OpcError> required_signature_child(const XmlElement& element,
                                                                    std::string_view local_name) {
  auto found = find_unique_signature_child(element, local_name);
  if (!found) return found;
  if (*found == nullptr) return std::unexpected(invalid_signature_xml("missing " + braced(kXmlDsigNamespace, local_name)));
  return found;
}

std::optional<std::string_view> plain_attribute(const XmlElement& element, std::string_view local_name) {
  for (const XmlAttribute& a : element.attributes)
    if (a.namespace_uri.empty() && a.prefix_length == 0 && a.local_name() == local_name) return a.value;
  return std::nullopt;
}

std::optional<std::string_view> find_algorithm_attribute(const XmlElement& element) {
  return plain_attribute(element, "Algorithm");
}

// Compares the whole string exactly. A missing attribute is reported as invalid XML, an unlisted
// one as an unsupported algorithm, so callers can tell the two apart. The returned view belongs to
// the element, not to the accepted list.
std::expected<std::string_view, OpcError> expect_algorithm(const XmlElement& element, std::string_view kind,
                                                           std::initializer_list<std::string_view> accepted) {
  auto algorithm = find_algorithm_attribute(element);
  if (!algorithm) return std::unexpected(invalid_signature_xml(element.qualified_name + " has no Algorithm"));
  for (std::string_view a : accepted)
    if (*algorithm == a) return *algorithm;
  return std::unexpected(OpcError::unsupported_signature_algorithm(std::string(kind), std::string(*algorithm)));
}

// Joins the text of the element and its descendants in document order, passing over comments and
// processing instructions. Whitespace is trimmed at the two ends of the joined text, not inside
// it.
std::string trimmed_element_text(const XmlElement& element) {
  std::string text;
  std::vector<std::pair<const XmlElement*, std::size_t>> stack{{&element, 0}};
  while (!stack.empty()) {
    auto& [at, next] = stack.back();
    if (next == at->children.size()) {
      stack.pop_back();
      continue;
    }
    // The index must advance before the push below, since growing the stack can move its pairs and
    // leave at and next dangling.
    const XmlNode& child = at->children[next++];
    if (child.kind == XmlNode::Kind::Text) text += child.text;
    else if (child.kind == XmlNode::Kind::Element) stack.emplace_back(child.element.get(), 0);
  }
  return std::string(base::trim_unicode_whitespace(text));
}

// Drops whitespace anywhere in the text, so "QUJD", a line break and "RA==" decode as "QUJDRA=="
// to "ABCD". Other characters are passed on whole for base64_decode to judge. The text must be
// valid UTF-8, and label just names the value in the error.
std::expected<std::string, OpcError> decode_base64_value(std::string_view text, std::string_view label) {
  std::string compact;
  compact.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    char32_t c = static_cast<unsigned char>(text[i]) < 0x80 ? static_cast<unsigned char>(text[i++])
                                                             : base::decode_utf8_at(text, i);
    if (!base::is_unicode_whitespace(c)) compact.append(text.substr(at, i - at));
  }
  auto decoded = base64_decode(compact);
  if (!decoded) return std::unexpected(invalid_signature_xml("invalid " + std::string(label) + ": " + decoded.error()));
  return std::move(*decoded);
}

namespace {

// Visits the element descendants of `element` in document order, without
// recursion, until `visit` returns true; returns the element it stopped at.
template <class Visit>
const XmlElement* walk_descendants(const XmlElement& element, Visit visit) {
  std::vector<std::pair<const XmlElement*, std::size_t>> stack{{&element, 0}};
  while (!stack.empty()) {
    auto& [at, next] = stack.back();
    if (next == at->children.size()) {
      stack.pop_back();
      continue;
    }
    const XmlNode& child = at->children[next++];
    if (child.kind != XmlNode::Kind::Element) continue;
    // Visited before its children are stacked, which gives document order. The starting element
    // itself is never passed to visit.
    if (visit(*child.element)) return child.element.get();
    stack.emplace_back(child.element.get(), 0);
  }
  return nullptr;
}

}  // namespace

const XmlElement* find_descendant(const XmlElement& element, std::string_view ns, std::string_view local_name) {
  return walk_descendants(element, [&](const XmlElement& e) { return e.is(ns, local_name); });
}

// Returns every match instead of the first, so a caller can notice a duplicated Id. Each result is
// the chain from the root down to the match, both included. The attribute must be an unprefixed
// "Id" in exactly that case.
std::vector<ElementPath> find_elements_by_id(const XmlElement& root, std::string_view id) {
  std::vector<ElementPath> found;
  ElementPath path{&root};
  // Runs parallel to path: next[k] is the index of the child of path[k] to look at next. Both are
  // pushed and popped together.
  std::vector<std::size_t> next{0};
  auto matches = [&](const XmlElement& e) {
    auto value = plain_attribute(e, "Id");
    return value && *value == id;
  };
  if (matches(root)) found.push_back(path);
  while (!path.empty()) {
    const XmlElement* at = path.back();
    std::size_t& i = next.back();
    if (i == at->children.size()) {
      path.pop_back();
      next.pop_back();
      continue;
    }
    const XmlNode& child = at->children[i++];
    if (child.kind != XmlNode::Kind::Element) continue;
    path.push_back(child.element.get());
    next.push_back(0);
    if (matches(*child.element)) found.push_back(path);
  }
  return found;
}

std::vector<const XmlElement*> collect_manifests(const XmlElement& element) {
  std::vector<const XmlElement*> out;
  walk_descendants(element, [&](const XmlElement& e) {
    if (e.is(kXmlDsigNamespace, "Manifest")) out.push_back(&e);
    // Never stops the walk, so manifests nested in other manifests are collected too.
    return false;
  });
  return out;
}

}  // namespace kavlo::sig
