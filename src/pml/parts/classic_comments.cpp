/*
 * Scans classic comment and author lists into elements with decoded attributes and byte ranges,
 * then builds typed comments and authors from them. read_classic_comment_list does the structural
 * work with a stack of open elements and is shared by the public readers. read_classic_comments
 * runs it twice over the same text, once for the comments and once for the parent references, and
 * matches the two results by offset. Offsets are therefore only meaningful together with the text
 * that was scanned.
 */
#include "pml/parts/classic_comments.h"

#include "base/ascii.h"
#include "base/propagate.h"
#include "pml/names.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::pml {

namespace {

using xml::PartXmlError;
using xml::XmlResult;

// Has to stay in lower case, because is_threading_extension_uri lowers only the text it is given.
constexpr std::string_view kThreadingUri = "{c676402c-5697-4e1c-873f-d02d1690ac5c}";

PartXmlError classic_error(std::string text) { return PartXmlError::invalid_value(std::move(text)); }

// One open element of the scan.
struct Open {
  xml::NamespaceFrame frame;
  std::string_view local;
  std::optional<std::string_view> uri;
  bool threading_ext = false;  // a p:ext whose uri is the threading one
  // An index into the scan's element list and not a pointer, because that list may reallocate
  // while the element is still open.
  std::optional<std::size_t> pending;  // the selected element it is
};

// Compares the resolved namespace and not the prefix. An element whose name resolves to no
// namespace matches nothing.
bool is_in(const Open& open, std::string_view uri, std::string_view local) {
  return open.uri && *open.uri == uri && open.local == local;
}

// Records the tag as it stands, so `end` is at first the end of the start tag. For an element with
// content, the scan moves it to the end of the closing tag later.
XmlResult<ClassicElement> record_element(const xml::Event& tag, const xml::NamespaceFrame& frame) {
  ClassicElement out;
  out.start = tag.start;
  out.end = tag.end;
  out.namespaces = capture_namespace_scope(frame);
  xml::AttributeCursor cursor = tag.attributes();
  for (;;) {
    auto next = cursor.next();
    if (!next) return std::unexpected(PartXmlError::from_attr(std::move(next.error())));
    if (!*next) return out;
    const xml::Attribute& a = **next;
    auto value = xml::decode_attribute_value(a.value, xml::ValueMode::Normalize10, tag.offset_of(a.value));
    if (!value) return std::unexpected(PartXmlError::from_attr(std::move(value.error())));
    const std::size_t start = tag.offset_of(a.value);
    // The text is decoded, but the range covers the raw value in the source, so their lengths can
    // differ. A raw value of A&amp;B spans 7 bytes while its text A&B has 3.
    out.attributes.emplace(std::string(a.name), ClassicElement::Value{std::move(*value), start, start + a.value.size()});
  }
}

}  // namespace

bool is_threading_extension_uri(std::string_view uri) {
  // The length check comes first, so that the loop can index the constant with the same position.
  if (uri.size() != kThreadingUri.size()) return false;
  for (std::size_t i = 0; i < uri.size(); ++i)
    if (base::ascii_lower(uri.substr(i, 1))[0] != kThreadingUri[i]) return false;
  return true;
}

// Walks the text once, checks the root and selects the target elements. DirectChildren takes those
// immediately under the root, and ThreadingReferences only those on one exact path of ancestors.
// Selected elements are listed in the order of their start tags, which read_classic_comments
// depends on.
XmlResult<ClassicListScan> read_classic_comment_list(std::string_view text, std::string_view root_local,
                                                     std::string_view target_namespace, std::string_view target_local,
                                                     ClassicSelection mode) {
  xml::Reader reader(text);
  // The cursor opens no scope: the root is checked before its scope is
  // opened, and every scope opens from the one kept on the stack.
  xml::ElementCursor walk(reader, {}, xml::ScopeRule::Unchecked);
  std::vector<Open> stack;
  ClassicListScan scan;
  bool root_seen = false, root_closed = false;
  for (;;) {
    auto ev = walk.next_event();
    if (!ev) return std::unexpected(xml::plain_reader_error(walk, std::move(ev.error())));
    if (ev->kind == xml::EventKind::Eof) break;
    if (ev->kind == xml::EventKind::EndTag) {
      if (stack.empty()) return std::unexpected(classic_error("incomplete classic comment list"));
      // The closing tag belongs to a selected element, so its full range is now known. In
      // DirectChildren mode the insertion point moves behind it, and so ends up after the last
      // selected child.
      if (stack.back().pending) {
        scan.elements[*stack.back().pending].end = ev->end;
        if (mode == ClassicSelection::DirectChildren) scan.insertion_offset = ev->end;
      }
      stack.pop_back();
      if (stack.empty()) root_closed = true;
      continue;
    }
    if (!ev->is_element()) continue;
    if (stack.empty()) {
      // Refuses a second root element, and also a root written as an empty tag, which has no
      // inside to insert into.
      if (root_seen || ev->kind != xml::EventKind::StartTag)
        return std::unexpected(classic_error("invalid classic comment list root"));
      KAVLO_TRY_ASSIGN(xml::NamespaceFrame frame, xml::open_scope({}, *ev, xml::ScopeRule::Strict));
      const auto uri = xml::resolve_element_namespace(frame, ev->name);
      if (xml::local_name_of(ev->name) != root_local || !uri || *uri != kPresentationMlNamespace)
        return std::unexpected(classic_error("invalid classic comment list root"));
      root_seen = true;
      // Starting value for a list without selected children: directly behind the root's start tag.
      // ThreadingReferences mode leaves it there.
      scan.insertion_offset = ev->end;
      stack.push_back(Open{std::move(frame), xml::local_name_of(ev->name), uri, false, std::nullopt});
      continue;
    }
    KAVLO_TRY_ASSIGN(xml::NamespaceFrame frame, xml::open_scope(stack.back().frame, *ev, xml::ScopeRule::Strict));
    Open open{std::move(frame), xml::local_name_of(ev->name), std::nullopt, false, std::nullopt};
    if (auto uri = xml::resolve_element_namespace(open.frame, ev->name)) open.uri = *uri;
    if (is_in(open, kPresentationMlNamespace, "ext")) {
      auto cursor = ev->attributes(false);
      for (;;) {
        auto next = cursor.next();
        // An attribute error just ends the search for the uri here, so the extension keeps what
        // was found so far.
        if (!next || !*next) break;
        if ((*next)->name == "uri") {
          auto value = xml::decode_attribute_value((*next)->value, xml::ValueMode::Normalize10, 0);
          open.threading_ext = value && is_threading_extension_uri(*value);
        }
      }
    }
    bool selected = is_in(open, target_namespace, target_local);
    // At this point the stack holds the ancestors only, as the element itself is pushed further
    // down. A size of 1 therefore means that its parent is the root.
    if (selected && mode == ClassicSelection::DirectChildren) selected = stack.size() == 1;
    if (selected && mode == ClassicSelection::ThreadingReferences)
      selected = stack.size() == 5 && is_in(stack[0], kPresentationMlNamespace, "cmLst") &&
                 is_in(stack[1], kPresentationMlNamespace, "cm") && is_in(stack[2], kPresentationMlNamespace, "extLst") &&
                 is_in(stack[3], kPresentationMlNamespace, "ext") && stack[3].threading_ext &&
                 is_in(stack[4], kP15Namespace, "threadingInfo");
    if (selected) {
      KAVLO_TRY_ASSIGN(ClassicElement element, record_element(*ev, open.frame));
      scan.elements.push_back(std::move(element));
      // An empty tag gets no end tag event, so its recorded end is already final and the insertion
      // point can move at once.
      if (ev->kind == xml::EventKind::StartTag) open.pending = scan.elements.size() - 1;
      else if (mode == ClassicSelection::DirectChildren) scan.insertion_offset = ev->end;
    }
    if (ev->kind == xml::EventKind::StartTag) stack.push_back(std::move(open));
  }
  // Catches text without a root and text that ends while elements are still open.
  if (!root_seen || !root_closed || !stack.empty()) return std::unexpected(classic_error("incomplete classic comment list"));
  return scan;
}

// Accepts decimal digits with one optional leading plus, so +7 gives 7, while an empty value, a
// lone plus, a minus sign or a blank is refused.
XmlResult<std::uint32_t> read_classic_uint(const ClassicElement& element, std::string_view name) {
  auto it = element.attributes.find(name);
  if (it == element.attributes.end()) return std::unexpected(classic_error("classic " + std::string(name) + " missing"));
  std::string_view text = it->second.text;
  auto refuse = [&] { return std::unexpected(classic_error("classic " + std::string(name) + " is not an unsigned integer")); };
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return refuse();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return refuse();
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the 64-bit value far from overflow, however long the text is.
    // 4294967295 passes and 4294967296 is refused.
    if (value > 0xFFFFFFFFu) return refuse();
  }
  return static_cast<std::uint32_t>(value);
}

XmlResult<ClassicListScan> read_classic_parent_references(std::string_view text) {
  return read_classic_comment_list(text, "cmLst", kP15Namespace, "parentCm", ClassicSelection::ThreadingReferences);
}

// Neither attribute present means no parent, which is not an error. One without the other is
// refused, because only the pair identifies a comment. The result holds the author first, then the
// index.
XmlResult<std::optional<std::pair<std::uint32_t, std::uint32_t>>> read_classic_parent_identity(
    const ClassicElement& element) {
  const bool author = element.attributes.contains("authorId");
  const bool index = element.attributes.contains("idx");
  if (!author && !index) return std::nullopt;
  if (author != index) return std::unexpected(classic_error("incomplete classic parent identity"));
  KAVLO_TRY_ASSIGN(const std::uint32_t a, read_classic_uint(element, "authorId"));
  KAVLO_TRY_ASSIGN(const std::uint32_t i, read_classic_uint(element, "idx"));
  return std::pair{a, i};
}

XmlResult<std::vector<ClassicComment>> read_classic_comments(std::string_view text) {
  KAVLO_TRY_ASSIGN(ClassicListScan scan, read_classic_comment_list(text, "cmLst", kPresentationMlNamespace, "cm",
                                                                   ClassicSelection::DirectChildren));
  KAVLO_TRY_ASSIGN(ClassicListScan parents, read_classic_parent_references(text));
  std::vector<ClassicComment> out;
  // Moves forward only, across all comments. This works because both lists are in document order,
  // so each parent reference is visited once.
  std::size_t next_parent = 0;
  for (const ClassicElement& element : scan.elements) {
    ClassicComment comment;
    // Both numbers are required, and one comment without them fails the whole list. The dt
    // attribute is optional.
    KAVLO_TRY_ASSIGN(comment.author_id, read_classic_uint(element, "authorId"));
    KAVLO_TRY_ASSIGN(comment.index, read_classic_uint(element, "idx"));
    if (auto dt = element.attributes.find("dt"); dt != element.attributes.end()) comment.created = dt->second.text;
    // The text: the character data of the p:text child.
    const std::string_view source = text.substr(element.start, element.end - element.start);
    xml::Reader reader(source);
    xml::ElementCursor walk(reader, {}, xml::ScopeRule::Unchecked);
    // The source slice starts at the comment element itself, so that element is depth 1 and its
    // direct children are depth 2. The text child is recognised by its local name, under any
    // prefix.
    std::size_t depth = 0;
    bool in_text = false;
    for (;;) {
      auto ev = walk.next_event();
      // A reader error ends the loop like the end of input, and the comment keeps the text
      // gathered so far.
      if (!ev || ev->kind == xml::EventKind::Eof) break;
      if (ev->kind == xml::EventKind::StartTag) {
        ++depth;
        in_text = depth == 2 && xml::local_name_of(ev->name) == "text";
      } else if (ev->kind == xml::EventKind::EndTag) {
        --depth;
        in_text = false;
      } else if (in_text && (ev->kind == xml::EventKind::Text || ev->kind == xml::EventKind::CData)) {
        // Character data is taken as written, because references arrive as events of their own and
        // are resolved in the branch below. One that can't be resolved adds nothing.
        comment.text += ev->kind == xml::EventKind::CData ? std::string(ev->content) : std::string(ev->raw);
      } else if (in_text && ev->is_reference()) {
        auto resolved = xml::decode_attribute_value(ev->raw, xml::ValueMode::Unescape, 0);
        if (resolved) comment.text += *resolved;
      }
    }
    // Takes the references that start before this comment ends. With comments at 100 to 300 and
    // 300 to 500 and references at 200 and 400, the first comment gets 200 and stops at 400, which
    // the second then takes. If one comment holds several, the last one counts.
    while (next_parent < parents.elements.size() && parents.elements[next_parent].start < element.end) {
      if (parents.elements[next_parent].start > element.start) {
        KAVLO_TRY_ASSIGN(comment.parent, read_classic_parent_identity(parents.elements[next_parent]));
      }
      ++next_parent;
    }
    out.push_back(std::move(comment));
  }
  return out;
}

// Only the id is required, and a missing or malformed one fails the whole list. A missing name or
// missing initials leave the field at its default.
XmlResult<std::vector<ClassicCommentAuthor>> read_classic_comment_authors(std::string_view text) {
  KAVLO_TRY_ASSIGN(ClassicListScan scan, read_classic_comment_list(text, "cmAuthorLst", kPresentationMlNamespace,
                                                                   "cmAuthor", ClassicSelection::DirectChildren));
  std::vector<ClassicCommentAuthor> out;
  out.reserve(scan.elements.size());
  for (const ClassicElement& element : scan.elements) {
    ClassicCommentAuthor author;
    KAVLO_TRY_ASSIGN(author.id, read_classic_uint(element, "id"));
    if (auto name = element.attributes.find("name"); name != element.attributes.end()) author.name = name->second.text;
    if (auto initials = element.attributes.find("initials"); initials != element.attributes.end())
      author.initials = initials->second.text;
    out.push_back(std::move(author));
  }
  return out;
}

}  // namespace kavlo::pml
