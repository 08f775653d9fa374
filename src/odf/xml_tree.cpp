/*
 * Turns one XML part into a tree of OdpElement values and provides an attribute lookup and a
 * descendant walk over such trees. TreeBuilder pulls events from the XML reader and keeps the
 * elements still open on a stack: a start tag pushes one, an end tag moves the finished one into
 * its parent or, at the bottom, makes it the root. Scope opens and closes in step with that stack,
 * so a prefix resolves as of the element being read. The first failure ends the parse with the
 * part's name and a byte offset.
 */
#include "odf/xml_tree.h"

#include <cstdint>
#include <memory>

#include "base/limits.h"
#include "base/utf8.h"
#include "xml/helpers.h"
#include "xml/names.h"
#include "xml/reader.h"

namespace kavlo::odf {

namespace {

// The namespace declarations in scope: (prefix, URI) pairs, innermost last,
// with the count each open element added.
class Scope {
 public:
  // Records a count even when it is zero, so that close() can pair with the start of an element
  // that declares nothing.
  void open(std::vector<std::pair<std::string, std::string>> declarations) {
    counts_.push_back(declarations.size());
    for (auto& d : declarations) bindings_.push_back(std::move(d));
  }
  // Needs a matching open(). With three bindings and a last count of 2, the first binding stays.
  void close() {
    bindings_.resize(bindings_.size() - counts_.back());
    counts_.pop_back();
  }
  // The URI of `prefix` ("" for the default namespace); nothing when unbound
  // (or, for the default, bound to the empty string).
  std::optional<std::string_view> lookup(std::string_view prefix) const {
    // The two reserved prefixes are answered before the bindings, so a document cannot rebind
    // them.
    if (prefix == "xml") return xml::kXmlNamespace;
    if (prefix == "xmlns") return xml::kXmlnsNamespace;
    // Searching from the back lets an inner declaration hide an outer one with the same prefix.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
      if (it->first == prefix) {
        // Stops here instead of searching on: xmlns="" on an inner element cancels the outer
        // default namespace.
        if (it->second.empty()) return std::nullopt;
        return std::string_view(it->second);
      }
    return std::nullopt;
  }
  // The empty prefix counts as bound because a name without a prefix is legal even where no
  // default namespace is declared.
  bool bound(std::string_view prefix) const {
    if (prefix.empty() || prefix == "xml" || prefix == "xmlns") return true;
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
      if (it->first == prefix) return true;
    return false;
  }

 private:
  std::vector<std::pair<std::string, std::string>> bindings_;
  std::vector<std::size_t> counts_;
};

// Both parts are views into the name that was split, so they live no longer than its bytes.
struct Split {
  std::string_view prefix;
  std::string_view local;
};

// Whether a name has the namespaced form: a local part after at most one
// prefix, neither empty ("a:b", "b"; not ":b", "a:", "a:b:c").
bool qualified_name(std::string_view qname) {
  const std::size_t colon = qname.find(':');
  if (colon == std::string_view::npos) return !qname.empty();
  return colon > 0 && colon + 1 < qname.size() && qname.find(':', colon + 1) == std::string_view::npos;
}

// Expects a name that passed qualified_name(); "draw:page" gives "draw" and "page", "page" gives
// an empty prefix.
Split split_name(std::string_view qname) {
  const std::size_t colon = qname.find(':');
  if (colon == std::string_view::npos) return {{}, qname};
  return {qname.substr(0, colon), qname.substr(colon + 1)};
}

// Text made only of Unicode white space (the text is valid UTF-8 here).
bool only_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size())
    if (!base::is_unicode_whitespace(base::decode_utf8_at(text, pos))) return false;
  return true;
}

// Good for one run(): the root is moved out at the end, and a failure leaves the stacks as they
// were. The part name and the bytes are not copied and must outlive the run.
class TreeBuilder {
 public:
  TreeBuilder(const std::string& part, std::string_view bytes) : part_(part), bytes_(bytes) {}

  OdpResult<OdpElement> run() {
    xml::ReaderOptions options;
    // end() pops the top element without comparing names or checking that one is open, so it
    // relies on the reader to refuse mismatched and stray end tags.
    options.check_end_names = true;
    options.allow_unmatched_end = false;
    options.check_comments = false;
    // The format's own depth bound is checked first, below the reader's.
    options.max_depth = base::kMaxOdpXmlDepth + 1;
    xml::Reader reader(bytes_, options);
    while (true) {
      // Taken before next() moves the reader on, so errors point at where the event begins.
      const std::size_t at = reader.position();
      auto event = reader.next();
      if (!event) return fail("malformed XML: " + event.error().message(), event.error().offset);
      switch (event->kind) {
        case xml::EventKind::StartTag:
        case xml::EventKind::EmptyTag:
          KAVLO_TRY(start(*event, at));
          // An empty tag is closed at once, so it passes through the same push and pop as a start
          // and end pair.
          if (event->kind == xml::EventKind::EmptyTag) KAVLO_TRY(end());
          break;
        case xml::EventKind::EndTag:
          KAVLO_TRY(end());
          break;
        case xml::EventKind::Text: {
          auto text = xml::decode_text_event(*event);
          if (!text) return fail("invalid XML text: " + text.error().message(), at);
          std::string normalised;
          if (auto appended = xml::append_character_data(normalised, *text, event->start); !appended)
            return fail("invalid XML text: " + appended.error().message(), at);
          KAVLO_TRY(append_text(std::move(normalised), at));
          break;
        }
        case xml::EventKind::EntityRef:
        case xml::EventKind::CharRef: {
          auto code = xml::resolve_reference(event->name);
          if (!code) return fail("unresolved XML entity is unsupported", at);
          std::string text;
          base::append_utf8(text, *code);
          KAVLO_TRY(append_text(std::move(text), at));
          break;
        }
        case xml::EventKind::CData: {
          if (!base::is_valid_utf8(event->content)) return fail("invalid XML CDATA: not UTF-8", at);
          KAVLO_TRY(append_text(std::string(event->content), at));
          break;
        }
        case xml::EventKind::DocType:
          return fail("DTD declarations are forbidden", at);
        case xml::EventKind::Comment:
        case xml::EventKind::Declaration:
        case xml::EventKind::ProcessingInstruction:
          break;
        // Open elements are tested first: for "<a>" the root is unset as well, since it is only
        // stored when its end tag arrives.
        case xml::EventKind::Eof:
          if (!open_.empty()) return fail("unclosed XML element", bytes_.size());
          if (!root_) return fail("ODP XML has no root element", 0);
          return std::move(*root_);
      }
    }
  }

 private:
  std::unexpected<OdpError> fail(std::string message, std::uint64_t offset) const {
    return odp_fail(part_, std::move(message), offset);
  }

  OdpResult<void> start(const xml::Event& tag, std::size_t at) {
    // A second root is refused where it starts.
    if (open_.empty() && root_) return fail("ODP XML has multiple root elements", at);
    // Declarations first: they take effect on the element that carries them.
    std::vector<xml::Attribute> attributes;
    // Names are resolved only after this first pass, because a declaration may follow its use: in
    // <p:a p:b="1" xmlns:p="u"> both names need the last attribute.
    std::vector<std::pair<std::string, std::string>> declarations;
    auto cursor = tag.attributes(true);
    while (true) {
      auto next = cursor.next();
      if (!next) return fail("malformed XML attribute: " + next.error().message(), at);
      if (!*next) break;
      const xml::Attribute& attribute = **next;
      if (!qualified_name(attribute.name)) return fail("ODP XML attribute name is not a qualified name", at);
      if (attribute.name == "xmlns" || attribute.name.starts_with("xmlns:")) {
        auto uri = xml::decode_attribute_value(attribute.value, xml::ValueMode::Unescape, tag.offset_of(attribute.value));
        if (!uri) return fail("invalid XML attribute value: " + uri.error().message(), at);
        if (!base::is_valid_utf8(*uri)) return fail("namespace URI is not UTF-8", at);
        // Six is the length of "xmlns:". The default namespace is stored under "", the prefix
        // split_name() gives an unprefixed name.
        const std::string prefix = attribute.name == "xmlns" ? "" : std::string(attribute.name.substr(6));
        declarations.emplace_back(prefix, std::move(*uri));
      }
      // Declarations are kept as ordinary attributes of the element too.
      attributes.push_back(attribute);
    }
    ++elements_;
    // The depth is tested before the push, so exactly kMaxOdpXmlDepth nested elements are
    // accepted.
    if (elements_ > base::kMaxOdpXmlElements || open_.size() >= base::kMaxOdpXmlDepth)
      return fail("ODP XML exceeds its structural limits", at);
    scope_.open(std::move(declarations));
    OdpElement element;
    if (!qualified_name(tag.name)) return fail("ODP XML element name is not a qualified name", at);
    const Split name = split_name(tag.name);
    if (!name.prefix.empty() && !scope_.bound(name.prefix))
      return fail("ODP XML uses an unresolved namespace prefix", at);
    if (auto uri = scope_.lookup(name.prefix)) element.namespace_uri = std::string(*uri);
    if (!base::is_valid_utf8(name.local)) return fail("element local name is not UTF-8", at);
    element.local_name = std::string(name.local);
    for (const xml::Attribute& attribute : attributes) {
      const Split attribute_name = split_name(attribute.name);
      OdpAttribute out;
      // The default namespace does not apply to attributes: in <a xmlns="u" b="1"> the element is
      // in "u" and b has no namespace.
      if (!attribute_name.prefix.empty()) {
        if (!scope_.bound(attribute_name.prefix)) return fail("ODP XML uses an unresolved namespace prefix", at);
        if (auto uri = scope_.lookup(attribute_name.prefix)) out.namespace_uri = std::string(*uri);
      }
      if (!base::is_valid_utf8(attribute_name.local)) return fail("attribute local name is not UTF-8", at);
      out.local_name = std::string(attribute_name.local);
      // Compares expanded names, so p:x and q:x clash when both prefixes are bound to the same
      // URI.
      for (const OdpAttribute& earlier : element.attributes)
        if (earlier.local_name == out.local_name && earlier.namespace_uri == out.namespace_uri)
          return fail("duplicate expanded XML attribute", at);
      auto value = xml::decode_attribute_value(attribute.value, xml::ValueMode::Unescape, tag.offset_of(attribute.value));
      if (!value) return fail("invalid XML attribute value: " + value.error().message(), at);
      out.value = std::move(*value);
      element.attributes.push_back(std::move(out));
    }
    open_.push_back(std::move(element));
    return {};
  }

  OdpResult<void> end() {
    // Popped before it is attached, so that back() is then the parent. Children are attached as
    // they finish, which keeps document order: <a>x<b/>y</a> gives "x", b, "y".
    OdpElement done = std::move(open_.back());
    open_.pop_back();
    scope_.close();
    if (!open_.empty()) {
      open_.back().children.emplace_back(std::move(done));
      return {};
    }
    root_ = std::move(done);
    return {};
  }

  // Each call adds its own child and adjacent runs are not merged, so text split by a reference or
  // CDATA section arrives in several pieces.
  OdpResult<void> append_text(std::string text, std::size_t at) {
    if (text.empty()) return {};
    // White space around the root is dropped uncounted; inside an element it is kept.
    if (open_.empty() && only_white_space(text)) return {};
    text_bytes_ += text.size();
    if (text_bytes_ > base::kMaxOdpXmlTextBytes) return fail("ODP XML exceeds the text limit", at);
    if (open_.empty()) return fail("ODP XML has text outside its root", at);
    open_.back().children.emplace_back(std::move(text));
    return {};
  }

  const std::string& part_;
  std::string_view bytes_;
  std::vector<OdpElement> open_;
  std::optional<OdpElement> root_;
  Scope scope_;
  // Counts elements over the whole part and never goes down, unlike the size of open_.
  std::size_t elements_ = 0;
  std::uint64_t text_bytes_ = 0;
};

}  // namespace

// The pointer refers into this element and is valid only while its attributes are unchanged. An
// attribute without a namespace never matches, even for an empty ns.
const std::string* OdpElement::attribute(std::string_view ns, std::string_view local) const {
  for (const OdpAttribute& a : attributes)
    if (a.namespace_uri && *a.namespace_uri == ns && a.local_name == local) return &a.value;
  return nullptr;
}

OdpResult<OdpElement> parse_odp_xml(const std::string& part, std::string_view bytes) {
  return TreeBuilder(part, bytes).run();
}

void visit_odp_descendants(const OdpElement& root, const std::function<void(const OdpElement&)>& visit) {
  // Iterative: the depth is bounded when the tree is read, but a walk needs
  // no stack of its own to stay safe.
  std::vector<const OdpElement*> pending{&root};
  // Children are pushed in reverse so that they pop in document order, parents before their
  // children. For a root holding a (with child b) and c, the visits are a, b, c. The stack holds
  // pointers into the tree, so a visit must not change it.
  while (!pending.empty()) {
    const OdpElement* element = pending.back();
    pending.pop_back();
    if (element != &root) visit(*element);
    for (auto it = element->children.rbegin(); it != element->children.rend(); ++it)
      if (const auto* child = std::get_if<OdpElement>(&*it)) pending.push_back(child);
  }
}

}  // namespace kavlo::odf
