/*
 * Writes an element and its subtree as canonical XML, inclusive or exclusive, with or without
 * comments. canonicalize walks the tree with its own stack, and write_start_tag decides which
 * namespace declarations a tag needs by asking Rendered what its output ancestors already wrote.
 * When an element closes, Rendered is cut back to its size before that element, so siblings never
 * see each other's declarations. Only the top element is given its ancestor path, from which
 * inclusive output takes inherited context.
 */
#include "sig/canonical.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "sig/names.h"

namespace kavlo::sig {

namespace {

// The namespace declarations written by the output ancestors of the element
// being written, innermost last; each frame remembers where its own begin.
class Rendered {
 public:
  // Before the top element the default namespace counts as rendered empty,
  // so that the top writes no xmlns="".
  Rendered() { list_.emplace_back("", ""); }
  // Searching from the back makes the innermost declaration win. The view points into list_, so it
  // must be used before the next add or truncate. No value means the prefix was never written,
  // which differs from an empty URI.
  std::optional<std::string_view> find(std::string_view prefix) const {
    for (auto it = list_.rbegin(); it != list_.rend(); ++it)
      if (it->first == prefix) return std::string_view(it->second);
    return std::nullopt;
  }
  void add(std::string_view prefix, std::string_view uri) { list_.emplace_back(prefix, uri); }
  std::size_t size() const { return list_.size(); }
  void truncate(std::size_t size) { list_.resize(size); }

 private:
  std::vector<std::pair<std::string, std::string>> list_;
};

void write_declaration(std::string_view prefix, std::string_view uri, std::string& out) {
  out += prefix.empty() ? " xmlns" : " xmlns:";
  out += prefix;
  out += "=\"";
  escape_canonical_attribute(uri, out);
  out += '"';
}

// Writes the start tag of `e`, adding its declarations to `rendered`.
void write_start_tag(const XmlElement& e, const ElementPath* ancestors, C14nOptions options, Rendered& rendered,
                     std::string& out) {
  out += '<';
  out += e.qualified_name;

  if (options.method == C14nMethod::Exclusive) {
    // Exclusive output declares just the prefixes this tag uses itself. An attribute without a
    // prefix is in no namespace, so it does not call for the default one. The set also puts the
    // declarations in prefix order, the empty prefix first.
    std::set<std::string_view> used{e.prefix()};
    for (const XmlAttribute& a : e.attributes)
      if (!a.prefix().empty() && a.prefix() != "xml") used.insert(a.prefix());
    for (std::string_view prefix : used) {
      const std::string_view uri = prefix.empty() ? std::string_view(e.namespace_uri) : e.lookup(prefix).value_or("");
      // With a default namespace rendered by the parent, a child in no namespace has an empty uri,
      // which differs, so xmlns="" is written; at the top the seeded empty entry matches and
      // nothing is.
      if (rendered.find(prefix) == uri) continue;
      write_declaration(prefix, uri, out);
      rendered.add(prefix, uri);
    }
  } else {
    // Within a whole subtree an element adds to what its parent rendered
    // only what it declares itself; the top renders everything in scope.
    std::vector<std::pair<std::string, std::string>> candidates;
    if (ancestors != nullptr) {
      candidates = e.bindings_in_scope();
    } else {
      // Going backwards and skipping prefixes already taken keeps the last declaration of a
      // repeated prefix.
      for (auto it = e.scope->declared.rbegin(); it != e.scope->declared.rend(); ++it) {
        if (it->first == "xml") continue;
        if (std::none_of(candidates.begin(), candidates.end(), [&](const auto& c) { return c.first == it->first; }))
          candidates.push_back(*it);
      }
      std::sort(candidates.begin(), candidates.end());
    }
    for (const auto& [prefix, uri] : candidates) {
      const auto current = rendered.find(prefix);
      // The second test skips undeclaring a prefix that was never rendered.
      if (current == uri || (!current && uri.empty())) continue;
      write_declaration(prefix, uri, out);
      rendered.add(prefix, uri);
    }
  }

  std::vector<const XmlAttribute*> attributes;
  attributes.reserve(e.attributes.size());
  for (const XmlAttribute& a : e.attributes) attributes.push_back(&a);
  // The top of a Canonical XML 1.0 subset takes over the xml: attributes of
  // its ancestors, the nearest first, unless it carries its own.
  if (options.method == C14nMethod::Inclusive && ancestors != nullptr) {
    // The path ends with the element itself, which is passed over: with three entries the loop
    // visits index 1, then 0. The check covers attributes already taken over, so the nearest
    // ancestor's value stands.
    for (std::size_t i = ancestors->size(); i-- > 1;) {
      const XmlElement& up = *(*ancestors)[i - 1];
      for (const XmlAttribute& a : up.attributes) {
        if (a.namespace_uri != kXmlNamespace) continue;
        const bool present = std::any_of(attributes.begin(), attributes.end(), [&](const XmlAttribute* b) {
          return b->namespace_uri == kXmlNamespace && b->local_name() == a.local_name();
        });
        if (!present) attributes.push_back(&a);
      }
    }
  }
  // The prefix plays no part in the order; attributes with an empty namespace URI come first.
  std::stable_sort(attributes.begin(), attributes.end(), [](const XmlAttribute* a, const XmlAttribute* b) {
    if (a->namespace_uri != b->namespace_uri) return a->namespace_uri < b->namespace_uri;
    return a->local_name() < b->local_name();
  });
  for (const XmlAttribute* a : attributes) {
    out += ' ';
    out += a->qualified_name;
    out += "=\"";
    escape_canonical_attribute(a->value, out);
    out += '"';
  }
  out += '>';
}

void write_processing_instruction(const XmlNode& node, std::string& out) {
  out += "<?";
  out += node.target;
  std::string_view content = node.text;
  const std::size_t first = content.find_first_not_of(" \t\n\r");
  content = first == std::string_view::npos ? std::string_view() : content.substr(first);
  if (!content.empty()) {
    out += ' ';
    out += content;
  }
  out += "?>";
}

}  // namespace

std::optional<C14nOptions> c14n_options_of(std::string_view algorithm) {
  if (algorithm == kExclusiveC14n) return C14nOptions{C14nMethod::Exclusive, false};
  if (algorithm == kExclusiveC14nWithComments) return C14nOptions{C14nMethod::Exclusive, true};
  if (algorithm == kInclusiveC14n) return C14nOptions{C14nMethod::Inclusive, false};
  if (algorithm == kInclusiveC14nWithComments) return C14nOptions{C14nMethod::Inclusive, true};
  return std::nullopt;
}

// Tab and line ends become character references because a parser would otherwise normalise them to
// spaces in an attribute value. The text must come in unescaped, or its ampersands are escaped
// twice.
void escape_canonical_attribute(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      default: out += c;
    }
  }
}

// Only the carriage return needs a character reference here, as a parser would turn it into a line
// feed; tabs, line feeds and quotes stay as they are.
void escape_canonical_text(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#xD;"; break;
      default: out += c;
    }
  }
}

std::string canonicalize(const ElementPath& path, C14nOptions options) {
  std::string out;
  if (path.empty()) return out;
  Rendered rendered;
  struct Frame {
    const XmlElement* element;
    std::size_t next;
    std::size_t rendered_size;
  };
  std::vector<Frame> stack;
  const XmlElement* top = path.back();
  // The size is taken before the start tag adds its declarations, so that closing the element
  // drops exactly those.
  stack.push_back({top, 0, rendered.size()});
  write_start_tag(*top, &path, options, rendered, out);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.element->children.size()) {
      out += "</";
      out += frame.element->qualified_name;
      out += '>';
      rendered.truncate(frame.rendered_size);
      stack.pop_back();
      continue;
    }
    // next moves on before a child is pushed, since push_back may move the frames and leave the
    // reference dangling.
    const XmlNode& child = frame.element->children[frame.next++];
    switch (child.kind) {
      case XmlNode::Kind::Text: escape_canonical_text(child.text, out); break;
      case XmlNode::Kind::ProcessingInstruction: write_processing_instruction(child, out); break;
      case XmlNode::Kind::Comment:
        if (options.with_comments) {
          out += "<!--";
          out += child.text;
          out += "-->";
        }
        break;
      case XmlNode::Kind::Element: {
        const std::size_t before = rendered.size();
        write_start_tag(*child.element, nullptr, options, rendered, out);
        stack.push_back({child.element.get(), 0, before});
        break;
      }
    }
  }
  return out;
}

// With a path of one entry the element counts as the top, but there are no ancestors to take xml:
// attributes from.
std::string canonicalize_element(const XmlElement& element, C14nOptions options) {
  return canonicalize(ElementPath{&element}, options);
}

}  // namespace kavlo::sig
