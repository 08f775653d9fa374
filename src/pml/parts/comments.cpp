/*
 * Reads the modern comment author list and the modern comment lists into a model and writes them
 * back, and finds the relationship id by which a slide refers to its comments. What the model does
 * not cover is kept as source bytes: attributes as one text per element, other nodes as fragments
 * with a slot number. Nested elements are captured as text and read by a reader of their own,
 * which needs the parent's namespace scope. The writers use the ids recorded at load to put
 * fragments back beside their old neighbours, and choose prefixes that retained declarations do
 * not occupy.
 */
#include "pml/parts/comments.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "dml/text/edit.h"
#include "dml/text/text_body.h"
#include "pml/names.h"
#include "pml/parts/slide_part.h"
#include "pml/shape_tree/text_scope.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"
#include "base/limits.h"
#include "base/propagate.h"
#include "xml/writer.h"
#include "xml/reader.h"

namespace kavlo::pml {

namespace {

using xml::PartXmlError;
using xml::XmlResult;

// Tried in this order when the preferred prefix is bound to something else by the retained
// attributes.
constexpr std::array<std::string_view, 3> kPrefixCandidates = {"p188", "p188m", "p188model"};


// Whether the element `tag`, in `frame` (its own scope), is {ns}local.
bool element_is(const xml::NamespaceFrame& frame, const xml::Event& tag, std::string_view ns,
                std::string_view local) {
  auto uri = xml::resolve_element_namespace(frame, tag.name);
  return uri && *uri == ns && xml::local_name_of(tag.name) == local;
}

// One attribute of a tag, with its raw text and decoded value.
struct RawAttribute {
  std::string_view name;
  // The whole attribute as written, name and quotes included. It is a view into the tag's text,
  // and retained_comment_shadows computes its position from the pointer.
  std::string_view raw;
  std::string value;
};

XmlResult<std::vector<RawAttribute>> raw_attributes(const xml::Event& tag) {
  std::vector<RawAttribute> out;
  xml::AttributeCursor cursor = tag.attributes();
  while (true) {
    auto next = cursor.next();
    if (!next) return std::unexpected(PartXmlError::from_attr(std::move(next.error())));
    if (!*next) return out;
    const xml::Attribute& a = **next;
    auto value = xml::decode_attribute_value(a.value, xml::ValueMode::Normalize10, tag.offset_of(a.value));
    if (!value) return std::unexpected(PartXmlError::from_attr(std::move(value.error())));
    out.push_back(RawAttribute{a.name, a.raw, std::move(*value)});
  }
}

// Finds the root: the first element, which must be {ns}local.
XmlResult<std::pair<xml::Event, xml::NamespaceFrame>> read_root(xml::Reader& reader, std::string_view local) {
  // The caller goes on reading with the same reader but a new cursor, so the root's scope is
  // returned along with its tag; without it the children's prefixes would not resolve.
  xml::ElementCursor cursor(reader);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, cursor.next_element());
  if (root == nullptr) return std::unexpected(PartXmlError::missing_element("p188:" + std::string(local)));
  if (!element_is(root->scope, root->tag, kModernCommentNamespace, local))
    return std::unexpected(PartXmlError::unexpected_element(std::string(root->tag.name)));
  return std::pair{root->tag, root->scope};
}

// The declarations the writers produce themselves. The source's own are dropped from the retained
// attributes, and retained_comment_shadows brings back those that bind the prefix to another
// namespace and are still used.
bool is_fixed_declaration(std::string_view name) {
  return name == "xmlns:a" || name == "xmlns:p188" || name == "xmlns:p188m" || name == "xmlns:p188model";
}

// Meant for the four fixed prefixes alone: whatever is not "a" gets the modern comment namespace.
std::string_view fixed_uri(std::string_view prefix) {
  return prefix == "a" ? dml::kDrawingMlNamespace : kModernCommentNamespace;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Keeps the source text of a node that is not an element among the
// retained children: text, CDATA, comments, instructions, document types
// and references. Declarations are dropped.
bool keeps_node(const xml::Event& ev) { return ev.kind != xml::EventKind::Declaration; }

// Reads one author from its captured text, read with `inherited` in scope.
XmlResult<CommentAuthor> read_author(std::string_view text, const xml::NamespaceFrame& inherited) {
  // The text was cut out of its list, so the prefixes declared on the root come in through
  // `inherited`.
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, inherited);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* element, cursor.next_element());
  if (element == nullptr) return std::unexpected(PartXmlError::missing_element("p188:author"));
  const xml::Event tag = element->tag;
  KAVLO_TRY(check_comment_element(element->scope, tag, "author"));
  CommentAuthor author;
  std::optional<std::string> id, name, user_id, provider_id;
  auto attributes = raw_attributes(tag);
  KAVLO_TRY(attributes);
  for (RawAttribute& a : *attributes) {
    if (a.name == "id") id = std::move(a.value);
    else if (a.name == "name") name = std::move(a.value);
    else if (a.name == "initials") author.initials = std::move(a.value);
    else if (a.name == "userId") user_id = std::move(a.value);
    else if (a.name == "providerId") provider_id = std::move(a.value);
  }
  // The captured text begins with the author's tag, so the tag's end is also the offset of the
  // content.
  const std::string_view content = text.substr(tag.end);
  KAVLO_TRY_ASSIGN(std::string own, retained_comment_attributes(tag, {"id", "name", "initials", "userId", "providerId"}));
  KAVLO_TRY_ASSIGN(std::string shadows, retained_comment_shadows(tag, content));
  own += shadows;
  // Takes `own` with the shadows already added, so that a prefix declared there is not declared a
  // second time on the tag.
  own += inherited_comment_shadows(inherited, tag, content, own);
  author.source_attributes = std::move(own);
  if (tag.kind == xml::EventKind::StartTag) {
    const std::size_t depth = cursor.depth();
    // Called for the nodes between elements, so text and comments land in `children` in document
    // order with the elements.
    auto on_other = [&](const xml::Event& ev) {
      if (keeps_node(ev)) author.children.push_back({std::string(ev.raw)});
    };
    for (;;) {
      KAVLO_TRY_ASSIGN(const xml::CursorElement* child, cursor.next_child(depth, on_other));
      if (child == nullptr) {
        // No further child can mean the author's end tag or the end of the text; only the former
        // is a complete author.
        if (cursor.at_end()) return std::unexpected(PartXmlError::missing_element("closing author"));
        break;
      }
      KAVLO_TRY_ASSIGN(const std::string_view bytes, cursor.capture());
      author.children.push_back({std::string(bytes)});
    }
  }
  if (!id) return std::unexpected(PartXmlError::missing_element("author @id"));
  if (!is_braced_guid(*id))
    return std::unexpected(PartXmlError::invalid_value("comment author id is not a braced GUID: " + *id));
  if (!name) return std::unexpected(PartXmlError::missing_element("author @name"));
  if (!user_id) return std::unexpected(PartXmlError::missing_element("author @userId"));
  if (!provider_id) return std::unexpected(PartXmlError::missing_element("author @providerId"));
  author.id = std::move(*id);
  author.name = std::move(*name);
  author.user_id = std::move(*user_id);
  author.provider_id = std::move(*provider_id);
  return author;
}

}  // namespace

// Walks the raw attribute text and copies what is not dropped, quotes and escapes untouched. With
// "id" modelled, ` id="1" x:k='2'` yields ` x:k='2'`. The result can be appended directly after
// the modelled attributes.
XmlResult<std::string> retained_comment_attributes(const xml::Event& tag,
                                                   std::initializer_list<std::string_view> modelled) {
  // Every attribute must read (and be written once) before the raw scan.
  KAVLO_TRY(raw_attributes(tag));
  const std::string_view area = tag.attribute_area();
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    // Set before the white space is skipped, so that a kept attribute brings its own separator
    // along.
    std::size_t start = pos;
    while (pos < area.size() && is_xml_space(area[pos])) ++pos;
    if (pos >= area.size() || area[pos] == '/' || area[pos] == '>') {
      // White space before the end of the tag is kept as well, so the result can be non-empty
      // without holding an attribute.
      out.append(area.substr(start, pos - start));
      return out;
    }
    const std::size_t name_start = pos;
    while (pos < area.size() && !is_xml_space(area[pos]) && area[pos] != '=') ++pos;
    const std::string_view name = area.substr(name_start, pos - name_start);
    while (pos < area.size() && is_xml_space(area[pos])) ++pos;
    if (pos >= area.size() || area[pos] != '=')
      return std::unexpected(PartXmlError::invalid_value("malformed raw comment attribute"));
    ++pos;
    while (pos < area.size() && is_xml_space(area[pos])) ++pos;
    if (pos >= area.size() || (area[pos] != '"' && area[pos] != '\''))
      return std::unexpected(PartXmlError::invalid_value("malformed raw comment attribute value"));
    const char quote = area[pos];
    // Searches for the same quote that opened the value, since the other kind may occur inside it.
    const std::size_t close = area.find(quote, pos + 1);
    if (close == std::string_view::npos)
      return std::unexpected(PartXmlError::invalid_value("unterminated raw comment attribute value"));
    pos = close + 1;
    bool dropped = is_fixed_declaration(name);
    // Just unprefixed names can be modelled ones: `x:id` stays although "id" is modelled.
    if (name.find(':') == std::string_view::npos)
      for (std::string_view m : modelled)
        if (name == m) dropped = true;
    if (!dropped) out.append(area.substr(start, pos - start));
  }
}

// Keeps a fixed prefix that the source bound to a foreign namespace, provided something still uses
// it. If the tag has xmlns:p188="urn:x" and a child p188:k, the declaration is retained, and the
// writer then picks p188m for its own elements.
XmlResult<std::string> retained_comment_shadows(const xml::Event& tag, std::string_view content) {
  KAVLO_TRY_ASSIGN(std::vector<RawAttribute> attributes, raw_attributes(tag));
  const std::string_view area = tag.attribute_area();
  std::string out;
  for (const RawAttribute& a : attributes) {
    if (!is_fixed_declaration(a.name)) continue;
    // Skips the 6 characters of "xmlns:".
    const std::string_view prefix = a.name.substr(6);
    if (a.value == fixed_uri(prefix)) continue;
    bool used = comment_prefix_used_in_content(content, prefix);
    // The content scan does not see the tag itself, so an attribute such as p188:k on the same tag
    // is looked for here.
    for (const RawAttribute& other : attributes)
      if (other.name.size() > prefix.size() && other.name.starts_with(prefix) && other.name[prefix.size()] == ':')
        used = true;
    if (!used) continue;
    const std::size_t at = static_cast<std::size_t>(a.raw.data() - area.data());
    if (a.raw.data() < area.data() || at > area.size())
      return std::unexpected(PartXmlError::invalid_value("malformed fixed namespace shadow"));
    // Goes back over the white space in front, so that the copied declaration is separated from
    // whatever precedes it.
    std::size_t start = at;
    while (start > 0 && is_xml_space(area[start - 1])) --start;
    out.append(area.substr(start, at + a.raw.size() - start));
  }
  return out;
}

// Covers foreign bindings of the fixed prefixes that come from an ancestor. Declared on the
// element itself they keep their meaning whatever its new parent binds, and prefix selection can
// see the conflict in the element's own retained text.
std::string inherited_comment_shadows(const xml::NamespaceFrame& inherited, const xml::Event& tag,
                                          std::string_view content, std::string_view own) {
  std::string out;
  for (const auto& [prefix, uri] : inherited.prefix_binding_views()) {
    if (prefix != "a" && prefix != "p188" && prefix != "p188m" && prefix != "p188model") continue;
    // Nothing to do when the inherited binding is the one the writers use anyway, or when the
    // element has a declaration of its own.
    if (uri == fixed_uri(prefix) || source_declares_prefix(own, prefix)) continue;
    bool used = comment_prefix_used_in_content(content, prefix);
    auto cursor = tag.attributes(false);
    for (;;) {
      auto next = cursor.next();
      // An attribute error just ends this search. The callers have already read the same tag
      // through retained_comment_attributes, which reports such errors.
      if (!next || !*next) break;
      const std::string_view name = (*next)->name;
      if (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == ':') used = true;
    }
    if (!used) continue;
    out += " xmlns:";
    out += prefix;
    out += "=\"";
    xml::append_xml_special_escaped(out, uri);
    out += '"';
  }
  return out;
}

// Looks for an element or attribute name with the prefix that still refers to a binding outside
// the content. Prefixes inside attribute values or text do not count.
bool comment_prefix_used_in_content(std::string_view content, std::string_view prefix) {
  const std::string declaration = "xmlns:" + std::string(prefix);
  auto named_with = [&](std::string_view name) {
    return name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == ':';
  };
  xml::ReaderOptions options;
  // The content starts behind a start tag, so it normally ends with an end tag that has no partner
  // here. Name checking would reject it.
  options.check_end_names = false;
  xml::Reader reader(content, options);
  xml::ElementCursor walk(reader, {}, xml::ScopeRule::Unchecked);
  // Per open element: whether it or an ancestor inside the content
  // redeclares the prefix.
  std::vector<bool> hidden;
  for (;;) {
    auto ev = walk.next_event();
    // Content that cannot be read further counts as not using the prefix, unless a use was found
    // earlier.
    if (!ev || ev->kind == xml::EventKind::Eof) return false;
    if (ev->kind == xml::EventKind::EndTag) {
      // The unpaired end tag of the enclosing element arrives when nothing is open, hence the
      // test.
      if (!hidden.empty()) hidden.pop_back();
      continue;
    }
    if (!ev->is_element()) continue;
    bool declares = false;
    bool uses = named_with(ev->name);
    auto cursor = ev->attributes(false);
    for (;;) {
      auto next = cursor.next();
      if (!next || !*next) break;
      if ((*next)->name == declaration) declares = true;
      else if (named_with((*next)->name)) uses = true;
    }
    // A declaration also governs the element that carries it. `<p188:k xmlns:p188="urn:x"/>`
    // therefore does not count as a use of the outer binding.
    const bool under = declares || (!hidden.empty() && hidden.back());
    if (!under && uses) return true;
    // Pushed for start tags alone, to match the pop at end tags.
    if (ev->kind == xml::EventKind::StartTag) hidden.push_back(under);
  }
}

XmlResult<void> check_comment_element(const xml::NamespaceFrame& scope, const xml::Event& tag,
                                      std::string_view local) {
  if (!element_is(scope, tag, kModernCommentNamespace, local))
    return std::unexpected(PartXmlError::unexpected_element(std::string(tag.name)));
  return {};
}

XmlResult<CommentAuthorList> read_comment_authors(std::string_view bytes) {
  xml::Reader reader(bytes);
  auto root = read_root(reader, "authorLst");
  KAVLO_TRY(root);
  const auto& [root_tag, root_frame] = *root;

  CommentAuthorList list;
  KAVLO_TRY_ASSIGN(list.root_attributes, retained_comment_attributes(root_tag, {"p188", "a"}));
  KAVLO_TRY_ASSIGN(std::string shadows, retained_comment_shadows(root_tag, bytes.substr(root_tag.end)));
  list.root_attributes += shadows;
  if (root_tag.kind == xml::EventKind::EmptyTag) return list;

  // Taken right after the root's start tag was read: it is the level whose children the loop below
  // visits.
  const std::size_t depth = reader.depth();
  xml::ElementCursor cursor(reader, root_frame);
  // The slot is the number of authors read so far: 0 before the first author, 1 between the first
  // and the second.
  auto on_other = [&](const xml::Event& ev) {
    if (keeps_node(ev)) list.retained.push_back({std::string(ev.raw), list.authors.size(), {}});
  };
  while (true) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, cursor.next_child(depth, on_other));
    if (child == nullptr) {
      if (cursor.at_end()) return std::unexpected(PartXmlError::missing_element("closing authorLst"));
      return list;
    }
    // Decided before capture(), which moves the cursor on past the child.
    const bool is_author = element_is(child->scope, child->tag, kModernCommentNamespace, "author");
    KAVLO_TRY_ASSIGN(const std::string_view text, cursor.capture());
    if (!is_author) {
      list.retained.push_back({std::string(text), list.authors.size(), {}});
      continue;
    }
    // Tested before the next author is read, so a list with exactly the maximum is still accepted.
    if (list.authors.size() >= base::kMaxCommentAuthors)
      return std::unexpected(PartXmlError::invalid_value("the author list holds more than " +
                                                         std::to_string(base::kMaxCommentAuthors) + " authors"));
    KAVLO_TRY_ASSIGN(CommentAuthor author, read_author(text, root_frame));
    // Recorded in step with `authors`, so that slot s names the author read at position s even
    // after the model was changed.
    list.source_ids.push_back(author.id);
    list.authors.push_back(std::move(author));
  }
}

// A plain text search, where the next character decides whether the name ends there. Looking for
// p188 in `xmlns:p188m="u"` finds the needle but sees "m" behind it, so the search goes on.
bool source_declares_prefix(std::string_view text, std::string_view prefix) {
  const std::string needle = "xmlns:" + std::string(prefix);
  for (std::size_t pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos + 1)) {
    const std::size_t after = pos + needle.size();
    if (after >= text.size()) continue;
    const char c = text[after];
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=') return true;
  }
  return false;
}

// The preferred prefix, usually the parent's, avoids an extra declaration. If the text declares
// p188 itself, p188m is tried next; with all three candidates taken the element cannot be written.
XmlResult<std::string> select_comment_model_prefix(std::string_view text, std::string_view preferred) {
  if (!source_declares_prefix(text, preferred)) return std::string(preferred);
  for (std::string_view candidate : kPrefixCandidates)
    if (!source_declares_prefix(text, candidate)) return std::string(candidate);
  return std::unexpected(PartXmlError::invalid_value("no unshadowed modern comment model prefix is available"));
}

bool is_braced_guid(std::string_view id) {
  // 38 characters are two braces, 32 hex digits and 4 dashes. Groups of 8, 4, 4, 4 and 12 digits
  // put the dashes at 9, 14, 19 and 24; both letter cases are accepted.
  if (id.size() != 38 || id.front() != '{' || id.back() != '}') return false;
  for (std::size_t i = 1; i + 1 < id.size(); ++i) {
    const char c = id[i];
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

namespace {

void append_declaration(std::string& out, std::string_view prefix) {
  out += " xmlns:";
  out += prefix;
  out += "=\"";
  out += kModernCommentNamespace;
  out += '"';
}

// Writes the fragments whose slot maps to model position `k`.
void write_fragments_at(std::string& out, const CommentAuthorList& list, const std::vector<std::size_t>& slot_position,
                        std::size_t k) {
  for (const pml::RetainedFragment& f : list.retained) {
    // A slot past the recorded ids belongs to a fragment that stood after the last source author,
    // and it goes to the end of the list.
    const std::size_t position = f.slot < slot_position.size() ? slot_position[f.slot] : list.authors.size();
    if (position == k) out += f.bytes;
  }
}

}  // namespace

XmlResult<std::string> write_comment_authors(const CommentAuthorList& list) {
  // Chosen against the retained root attributes, because they are written on the same tag and may
  // bind p188 to something else.
  auto prefix = select_comment_model_prefix(list.root_attributes, "p188");
  KAVLO_TRY(prefix);

  std::string out;
  out += '<';
  out += *prefix;
  out += ":authorLst";
  append_declaration(out, *prefix);
  // The retained attributes may already bind "a", and a tag must not declare a prefix twice.
  if (!source_declares_prefix(list.root_attributes, "a")) {
    out += " xmlns:a=\"";
    out += dml::kDrawingMlNamespace;
    out += '"';
  }
  out += list.root_attributes;
  out += '>';

  // Where each source slot lands among the model authors: the position of
  // its source author, else of the next one that survives, else the end.
  std::unordered_map<std::string_view, std::size_t> model_position;
  // With duplicate ids the first author keeps the entry. The keys are views into the list's own
  // strings, which stay unchanged here.
  for (std::size_t i = 0; i < list.authors.size(); ++i) model_position.try_emplace(list.authors[i].id, i);
  std::vector<std::size_t> slot_position(list.source_ids.size(), list.authors.size());
  std::size_t next_surviving = list.authors.size();
  // Runs backwards so that a removed author inherits the position of the next survivor. With A, B,
  // C read and B removed, C maps to 1, B to 1 and A to 0, so a fragment that stood before B now
  // comes before C.
  for (std::size_t s = list.source_ids.size(); s-- > 0;) {
    auto it = model_position.find(list.source_ids[s]);
    if (it != model_position.end()) next_surviving = it->second;
    slot_position[s] = next_surviving;
  }

  for (std::size_t k = 0; k < list.authors.size(); ++k) {
    write_fragments_at(out, list, slot_position, k);
    const CommentAuthor& author = list.authors[k];
    // Checked again although the reader did so, because authors may have been added or changed
    // since.
    if (!is_braced_guid(author.id))
      return std::unexpected(PartXmlError::invalid_value("comment author id is not a braced GUID: " + author.id));
    // An author whose retained attributes shadow the root's prefix gets another one, which it then
    // has to declare itself.
    auto element_prefix = select_comment_model_prefix(author.source_attributes, *prefix);
    KAVLO_TRY(element_prefix);
    const std::string element = *element_prefix + ":author";
    out += '<';
    out += element;
    if (*element_prefix != *prefix) append_declaration(out, *element_prefix);
    pml::append_attribute(out, "id", author.id);
    pml::append_attribute(out, "name", author.name);
    if (author.initials) pml::append_attribute(out, "initials", *author.initials);
    pml::append_attribute(out, "userId", author.user_id);
    pml::append_attribute(out, "providerId", author.provider_id);
    // No blank is added, as retained attributes carry their leading white space.
    out += author.source_attributes;
    if (author.children.empty()) {
      out += "/>";
      continue;
    }
    out += '>';
    for (const CommentAuthorChild& child : author.children) out += child.bytes;
    out += "</";
    out += element;
    out += '>';
  }
  // Fragments that stood after the last author, or whose following authors are all gone.
  write_fragments_at(out, list, slot_position, list.authors.size());
  out += "</";
  out += *prefix;
  out += ":authorLst>";
  return out;
}

// --- Modern comment parts

namespace {

constexpr std::string_view kExtLst = "extLst";

// Keeps a node that is not an element as a fragment of `slot`.
void keep_node(std::vector<RetainedFragment>& fragments, const xml::Event& ev, std::size_t slot) {
  if (keeps_node(ev)) fragments.push_back({std::string(ev.raw), slot, {}});
}

// The four element kinds accepted as the anchor of a thread; read_comment_element requires one of
// them.
bool is_comment_anchor(const xml::CursorElement& e) {
  return e.is(kDrawingCommandNamespace, "deMkLst") || e.is(kDrawingCommandNamespace, "txMkLst") ||
         e.is(kPowerPointCommandNamespace, "sldMkLst") || e.is(kModernCommentNamespace, "unknownAnchor");
}

// The four attributes of a thread or a reply, checked under `label`.
struct CommentAttributes {
  std::string id;
  std::string author_id;
  std::string created;
  std::optional<std::string> status;
};

// `label` begins the messages about the ids, as in "comment reply @id". All attributes except
// status are required, and missing ones are reported before malformed ones. Names are compared as
// written, so a prefixed x:id is ignored here and ends up in the retained text.
XmlResult<CommentAttributes> read_comment_attributes(const xml::Event& tag, std::string_view label) {
  KAVLO_TRY_ASSIGN(std::vector<RawAttribute> attributes, raw_attributes(tag));
  std::optional<std::string> id, author_id, created, status;
  for (RawAttribute& a : attributes) {
    if (a.name == "id") id = std::move(a.value);
    else if (a.name == "authorId") author_id = std::move(a.value);
    else if (a.name == "created") created = std::move(a.value);
    else if (a.name == "status") status = std::move(a.value);
  }
  const std::string l(label);
  if (!id) return std::unexpected(PartXmlError::missing_element(l + " @id"));
  if (!author_id) return std::unexpected(PartXmlError::missing_element(l + " @authorId"));
  if (!created) return std::unexpected(PartXmlError::missing_element(l + " @created"));
  if (!is_braced_guid(*id)) return std::unexpected(PartXmlError::invalid_value(l + " id is not a braced GUID: " + *id));
  if (!is_braced_guid(*author_id))
    return std::unexpected(PartXmlError::invalid_value(l + " author id is not a braced GUID: " + *author_id));
  KAVLO_TRY(check_comment_timestamp(*created));
  KAVLO_TRY(check_comment_status(status));
  return CommentAttributes{std::move(*id), std::move(*author_id), std::move(*created), std::move(status)};
}

// The retained attribute text of a thread, reply or reply list read from
// its own captured text `text`, whose start tag is `tag`.
XmlResult<std::string> retained_of_captured(const xml::Event& tag, std::string_view text,
                                            const xml::NamespaceFrame& inherited,
                                            std::initializer_list<std::string_view> modelled) {
  // Valid because `text` begins with the tag, so that the tag's end counts from the start of
  // `text`.
  const std::string_view content = text.substr(tag.end);
  KAVLO_TRY_ASSIGN(std::string own, retained_comment_attributes(tag, modelled));
  KAVLO_TRY_ASSIGN(std::string shadows, retained_comment_shadows(tag, content));
  own += shadows;
  own += inherited_comment_shadows(inherited, tag, content, own);
  return own;
}

// A comment or reply body: its retained attributes, the model and the text
// as read. `scope` is the scope in force at the body's parent.
struct ReadBody {
  std::string attributes;
  dml::text::TextBody body;
};

XmlResult<ReadBody> read_comment_body(const xml::CursorElement& element, std::string_view text,
                                      const xml::NamespaceFrame& scope) {
  ReadBody out;
  // Here the tag's offsets count in the parent's text, while `text` is just the captured body. A
  // tag at [120,150) in the parent means that the content begins at 30.
  const std::string_view content = text.substr(element.tag.end - element.tag.start);
  KAVLO_TRY_ASSIGN(out.attributes, retained_comment_attributes(element.tag, {"p188", "a"}));
  KAVLO_TRY_ASSIGN(std::string shadows, retained_comment_shadows(element.tag, content));
  out.attributes += shadows;
  // Takes the parent's scope, since the captured text still contains the body's own tag with its
  // declarations.
  auto body = dml::text::read_text_body(text, "txBody", text_context_of(scope));
  if (!body) return std::unexpected(PartXmlError::invalid_value(dml::text::format_text_error(body.error())));
  out.body = std::move(*body);
  return out;
}

XmlResult<ModernCommentReply> read_comment_reply(std::string_view text, const xml::NamespaceFrame& inherited) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, inherited);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* element, cursor.next_element());
  if (element == nullptr) return std::unexpected(PartXmlError::missing_element("p188:reply"));
  // Copied, because the cursor goes on to the children while tag and scope are still needed.
  const xml::Event tag = element->tag;
  const xml::NamespaceFrame scope = element->scope;
  KAVLO_TRY_ASSIGN(CommentAttributes ids, read_comment_attributes(tag, "comment reply"));
  ModernCommentReply reply;
  reply.id = std::move(ids.id);
  reply.author_id = std::move(ids.author_id);
  reply.created = std::move(ids.created);
  reply.status = std::move(ids.status);
  KAVLO_TRY_ASSIGN(reply.attributes,
                   retained_of_captured(tag, text, inherited, {"id", "authorId", "status", "created"}));
  if (tag.kind == xml::EventKind::EmptyTag) return reply;
  const std::size_t depth = cursor.depth();
  // The slot for fragments: 0 before the body, 1 from the body or an extension list on.
  // write_reply uses the same two numbers.
  std::size_t state = 0;
  auto on_other = [&](const xml::Event& ev) { keep_node(reply.fragments, ev, state); };
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, cursor.next_child(depth, on_other));
    if (child == nullptr) {
      if (cursor.at_end()) return std::unexpected(PartXmlError::missing_element("closing p188:reply"));
      return reply;
    }
    // The first non-empty body is modelled. An empty one, or a second one, is kept as a fragment.
    const bool is_body = child->is(kModernCommentNamespace, "txBody") && !child->is_empty() && !reply.text_body_xml;
    const bool is_ext = child->is(kPresentationMlNamespace, kExtLst);
    const xml::CursorElement element_copy = *child;
    KAVLO_TRY_ASSIGN(const std::string_view bytes, cursor.capture());
    if (is_body) {
      KAVLO_TRY_ASSIGN(ReadBody body, read_comment_body(element_copy, bytes, scope));
      reply.text_body_attributes = std::move(body.attributes);
      reply.text_body = std::move(body.body);
      // The source bytes are kept beside the model, so that an unchanged body can be written back
      // exactly.
      reply.text_body_xml = std::string(bytes);
      state = 1;
    } else {
      // An extension list belongs after the body, so it takes slot 1 even when no body has been
      // seen.
      if (is_ext) state = 1;
      reply.fragments.push_back({std::string(bytes), state, {}});
    }
  }
}

// Adds the replies to `comment` and keeps other nodes with the number of replies read so far as
// their slot. An empty list still leaves its retained attributes behind.
XmlResult<void> read_comment_reply_list(ModernComment& comment, std::string_view text,
                                        const xml::NamespaceFrame& inherited) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, inherited);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* element, cursor.next_element());
  if (element == nullptr) return std::unexpected(PartXmlError::missing_element("p188:replyLst"));
  const xml::Event tag = element->tag;
  const xml::NamespaceFrame scope = element->scope;
  KAVLO_TRY_ASSIGN(comment.reply_list_attributes, retained_of_captured(tag, text, inherited, {"p188", "a"}));
  if (tag.kind == xml::EventKind::EmptyTag) return {};
  const std::size_t depth = cursor.depth();
  auto on_other = [&](const xml::Event& ev) {
    keep_node(comment.reply_list_fragments, ev, comment.replies.size());
  };
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, cursor.next_child(depth, on_other));
    if (child == nullptr) {
      if (cursor.at_end()) return std::unexpected(PartXmlError::missing_element("closing replyLst"));
      return {};
    }
    const bool is_reply = child->is(kModernCommentNamespace, "reply");
    KAVLO_TRY_ASSIGN(const std::string_view bytes, cursor.capture());
    if (!is_reply) {
      comment.reply_list_fragments.push_back({std::string(bytes), comment.replies.size(), {}});
      continue;
    }
    if (comment.replies.size() >= base::kMaxCommentReplies)
      return std::unexpected(PartXmlError::invalid_value("a comment thread holds more than " +
                                                         std::to_string(base::kMaxCommentReplies) + " replies"));
    // Passes the list's own scope, not the inherited one, because the list may declare prefixes
    // its replies use.
    KAVLO_TRY_ASSIGN(ModernCommentReply reply, read_comment_reply(bytes, scope));
    comment.replies.push_back(std::move(reply));
  }
}

XmlResult<ModernComment> read_comment_element(std::string_view text, const xml::NamespaceFrame& inherited) {
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader, inherited);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* element, cursor.next_element());
  if (element == nullptr) return std::unexpected(PartXmlError::missing_element("p188:cm"));
  // A thread needs an anchor child, so an empty element can be refused at once.
  if (element->is_empty()) return std::unexpected(PartXmlError::missing_element("modern comment anchor"));
  const xml::Event tag = element->tag;
  const xml::NamespaceFrame scope = element->scope;
  KAVLO_TRY(check_comment_element(scope, tag, "cm"));
  KAVLO_TRY_ASSIGN(CommentAttributes ids, read_comment_attributes(tag, "comment"));
  ModernComment comment;
  comment.id = std::move(ids.id);
  comment.author_id = std::move(ids.author_id);
  comment.created = std::move(ids.created);
  comment.status = std::move(ids.status);
  KAVLO_TRY_ASSIGN(comment.attributes,
                   retained_of_captured(tag, text, inherited, {"id", "authorId", "status", "created"}));
  const std::size_t depth = cursor.depth();
  // Both the progress through the expected child order and the slot for fragments: 0 before the
  // anchor, 1 after it, 2 after pos, 3 after the reply list, 4 after the body or an extension
  // list. It never decreases, and write_comment relies on the same numbers.
  std::size_t state = 0;
  bool anchored = false, has_replies = false;
  auto on_other = [&](const xml::Event& ev) { keep_node(comment.fragments, ev, state); };
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, cursor.next_child(depth, on_other));
    if (child == nullptr) {
      if (cursor.at_end()) return std::unexpected(PartXmlError::missing_element("closing p188:cm"));
      break;
    }
    const xml::CursorElement e = *child;
    const bool body = e.is(kModernCommentNamespace, "txBody");
    // Stricter than for a reply, where an empty body is kept as a fragment.
    if (body && e.is_empty()) return std::unexpected(PartXmlError::missing_element("comment text body properties"));
    KAVLO_TRY_ASSIGN(const std::string_view bytes, cursor.capture());
    // The anchor is accepted just at the very start. A second one becomes a fragment, and one that
    // follows pos is not recognised, which leads to the missing anchor error below.
    if (state == 0 && is_comment_anchor(e)) {
      comment.anchor_xml = std::string(bytes);
      anchored = true;
      state = 1;
    } else if (e.is(kModernCommentNamespace, "pos") && state < 2 && !comment.position_xml) {
      // Reached for the first pos before any reply list; a later or repeated one is kept as a
      // fragment.
      comment.position_xml = std::string(bytes);
      state = 2;
    } else if (e.is(kModernCommentNamespace, "replyLst") && state <= 2 && !has_replies) {
      KAVLO_TRY(read_comment_reply_list(comment, bytes, scope));
      has_replies = true;
      state = 3;
    } else if (body && state <= 3 && !comment.text_body_xml) {
      KAVLO_TRY_ASSIGN(ReadBody read, read_comment_body(e, bytes, scope));
      comment.text_body_attributes = std::move(read.attributes);
      comment.text_body = std::move(read.body);
      comment.text_body_xml = std::string(bytes);
      state = 4;
    } else if (e.is(kPresentationMlNamespace, kExtLst)) {
      // Stored at slot 4 whatever the state, so it is written behind the body. A modelled child
      // that follows it is no longer recognised and is kept as a fragment.
      comment.fragments.push_back({std::string(bytes), 4, {}});
      state = 4;
    } else {
      // Unknown, repeated or misplaced elements are no error. A pos that follows the reply list,
      // for example, is kept at slot 3.
      comment.fragments.push_back({std::string(bytes), state, {}});
    }
  }
  if (!anchored) return std::unexpected(PartXmlError::missing_element("modern comment anchor"));
  // Taken once all replies are read; the position in this vector is the slot number used by the
  // reply list's fragments.
  for (const ModernCommentReply& r : comment.replies) comment.reply_ids_at_load.push_back(r.id);
  return comment;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Both characters must already be known to be digits; other characters would give a meaningless
// number.
unsigned two_digits(std::string_view text, std::size_t at) {
  return static_cast<unsigned>(text[at] - '0') * 10 + static_cast<unsigned>(text[at + 1] - '0');
}

}  // namespace

// Checks the fixed part of 19 characters first, then the ranges, then the optional fraction and
// the required offset. "2024-02-29T10:00:00.5Z" passes; the same day in 2023 is refused.
XmlResult<void> check_comment_timestamp(std::string_view text) {
  auto refuse = [&] {
    return std::unexpected(PartXmlError::invalid_value("comment timestamp is not RFC 3339: " + std::string(text)));
  };
  // Has to come first, since the fixed positions below are read without further bounds checks.
  if (text.size() < 19) return refuse();
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return refuse();
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (!is_digit(text[i])) return refuse();
  if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':')
    return refuse();
  const unsigned year = two_digits(text, 0) * 100 + two_digits(text, 2);
  const unsigned month = two_digits(text, 5), day = two_digits(text, 8);
  const unsigned hour = two_digits(text, 11), minute = two_digits(text, 14), second = two_digits(text, 17);
  if (month < 1 || month > 12) return refuse();
  // Every fourth year, except full centuries not divisible by 400: 2000 is a leap year, 1900 is
  // not.
  const bool leap = year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const unsigned days = month == 2 && leap ? 29 : kDays[month - 1];
  // Second 60 is allowed for leap seconds.
  if (day < 1 || day > days || hour > 23 || minute > 59 || second > 60) return refuse();
  std::size_t pos = 19;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t digits = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    // A point must be followed by at least one digit.
    if (pos == digits) return refuse();
  }
  // A time without an offset, such as "2024-05-01T10:00:00", is refused.
  if (pos >= text.size()) return refuse();
  // Nothing may follow the Z.
  if (text[pos] == 'Z' || text[pos] == 'z') return pos + 1 == text.size() ? XmlResult<void>{} : refuse();
  if (text[pos] != '+' && text[pos] != '-') return refuse();
  // A numeric offset is exactly six characters, such as "+05:30". The length test comes first and
  // makes the index accesses valid.
  if (text.size() - pos != 6 || !is_digit(text[pos + 1]) || !is_digit(text[pos + 2]) || text[pos + 3] != ':' ||
      !is_digit(text[pos + 4]) || !is_digit(text[pos + 5]))
    return refuse();
  if (two_digits(text, pos + 1) > 23 || two_digits(text, pos + 4) > 59) return refuse();
  return {};
}

XmlResult<void> check_comment_status(const std::optional<std::string>& status) {
  // An absent status is valid and stays absent when written.
  if (!status || *status == "active" || *status == "resolved" || *status == "closed") return {};
  return std::unexpected(PartXmlError::invalid_value("comment status is not active, resolved, or closed: " + *status));
}

XmlResult<ModernCommentList> read_modern_comments(const base::SharedBytes& bytes) {
  const std::string_view text = bytes.view();
  xml::Reader reader(text);
  auto root = read_root(reader, "cmLst");
  KAVLO_TRY(root);
  const auto& [root_tag, root_frame] = *root;
  ModernCommentList list;
  list.source = bytes;
  KAVLO_TRY_ASSIGN(list.root_attributes, retained_comment_attributes(root_tag, {"p188", "a"}));
  KAVLO_TRY_ASSIGN(std::string shadows, retained_comment_shadows(root_tag, text.substr(root_tag.end)));
  list.root_attributes += shadows;
  // An empty root has no children to read, and its list of ids at load stays empty, which matches
  // the empty comment list.
  if (root_tag.kind == xml::EventKind::EmptyTag) return list;

  const std::size_t depth = reader.depth();
  xml::ElementCursor cursor(reader, root_frame);
  // A node's slot is the number of comments read before it.
  auto on_other = [&](const xml::Event& ev) { keep_node(list.fragments, ev, list.comments.size()); };
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, cursor.next_child(depth, on_other));
    if (child == nullptr) {
      if (cursor.at_end()) return std::unexpected(PartXmlError::missing_element("closing cmLst"));
      break;
    }
    const bool is_comment = child->is(kModernCommentNamespace, "cm");
    KAVLO_TRY_ASSIGN(const std::string_view captured, cursor.capture());
    if (!is_comment) {
      list.fragments.push_back({std::string(captured), list.comments.size(), {}});
      continue;
    }
    if (list.comments.size() >= base::kMaxCommentThreads)
      return std::unexpected(PartXmlError::invalid_value("a comment part holds more than " +
                                                         std::to_string(base::kMaxCommentThreads) + " comments"));
    // The captured text lacks the root's declarations, so the root's scope is handed on.
    KAVLO_TRY_ASSIGN(ModernComment comment, read_comment_element(captured, root_frame));
    list.comments.push_back(std::move(comment));
  }
  // Index s is the comment read at position s. write_modern_comment_list compares these ids with
  // the current ones to place the fragments.
  for (const ModernComment& c : list.comments) list.comment_ids_at_load.push_back(c.id);
  return list;
}

namespace {

// For each source position, the current index of the item read there, or
// the next surviving one's, or `count` (after the last).
template <class Item>
std::vector<std::size_t> slot_positions(const std::vector<std::string>& ids_at_load, const std::vector<Item>& items) {
  std::unordered_map<std::string_view, std::size_t> current;
  for (std::size_t i = 0; i < items.size(); ++i) current.try_emplace(items[i].id, i);
  std::vector<std::size_t> positions(ids_at_load.size(), items.size());
  std::size_t next = items.size();
  // Goes backwards to carry the next survivor's position to removed items. With A, B, C at load
  // and now C, A, the result is A to 1, B to 0 and C to 0, so what stood before B stays before C.
  for (std::size_t s = ids_at_load.size(); s-- > 0;) {
    if (auto it = current.find(ids_at_load[s]); it != current.end()) next = it->second;
    positions[s] = next;
  }
  return positions;
}

// Writes the fragments whose slot lands at item position `k`.
void write_fragments_before(std::string& out, const std::vector<RetainedFragment>& fragments,
                            const std::vector<std::size_t>& positions, std::size_t count, std::size_t k) {
  for (const RetainedFragment& f : fragments) {
    // A slot beyond the recorded ids means after the last item read, which is position `count`.
    const std::size_t at = f.slot < positions.size() ? positions[f.slot] : count;
    if (at == k) out += f.bytes;
  }
}

void append_comment_declaration(std::string& out, std::string_view prefix, std::string_view uri) {
  out += " xmlns:";
  out += prefix;
  out += "=\"";
  out += uri;
  out += '"';
}

// Repeats the checks of the reader, because a comment may have been created or changed in memory
// since and must not be written in a form the reader would refuse.
XmlResult<void> check_written_ids(std::string_view label, const std::string& id, const std::string& author_id,
                                  const std::string& created, const std::optional<std::string>& status) {
  const std::string l(label);
  if (!is_braced_guid(id)) return std::unexpected(PartXmlError::invalid_value(l + " id is not a braced GUID: " + id));
  if (!is_braced_guid(author_id))
    return std::unexpected(PartXmlError::invalid_value(l + " author id is not a braced GUID: " + author_id));
  KAVLO_TRY(check_comment_timestamp(created));
  return check_comment_status(status);
}

void append_modelled(std::string& out, const std::string& id, const std::string& author_id,
                     const std::optional<std::string>& status, const std::string& created) {
  xml::append_attribute(out, "id", id);
  xml::append_attribute(out, "authorId", author_id);
  if (status) xml::append_attribute(out, "status", *status);
  xml::append_attribute(out, "created", created);
}

// Appends the body of a thread or reply under `parent` (its element's
// prefix); `a_shadowed`: an enclosing element binds "a" elsewhere.
XmlResult<void> write_comment_text_body(std::string& out, const std::optional<dml::text::TextBody>& body,
                                        const std::string& attributes, const std::optional<std::string>& source,
                                        bool text_changed, std::string_view parent, bool a_shadowed) {
  if (!body) return {};
  // An unchanged body goes out byte for byte. Whoever alters the model must therefore set
  // text_changed, or the old text is written and the change is lost.
  if (source && !text_changed) {
    out += *source;
    return {};
  }
  // A rebuilt body uses "a" for DrawingML, which is impossible on a tag whose retained attributes
  // bind it to something else.
  if (source_declares_prefix(attributes, "a"))
    return std::unexpected(
        PartXmlError::invalid_value("comment text body cannot preserve a producer-owned a prefix"));
  // When an ancestor binds "a" to a foreign namespace and the old body did not rebind it, names
  // with that prefix inside the body belong to the foreign namespace. The rebuilt body would turn
  // them into DrawingML or lose them, so it is refused.
  if (a_shadowed && source) {
    xml::Reader reader(*source);
    auto first = read_part_element(reader);
    KAVLO_TRY(first);
    bool declares_a = false;
    auto cursor = first->attributes(false);
    for (;;) {
      auto next = cursor.next();
      if (!next || !*next) break;
      if ((*next)->name == "xmlns:a") declares_a = true;
    }
    if (!declares_a && comment_prefix_used_in_content(std::string_view(*source).substr(first->end), "a"))
      return std::unexpected(
          PartXmlError::invalid_value("cannot rewrite comment text body with producer-owned a descendants"));
  }
  KAVLO_TRY_ASSIGN(const std::string prefix, select_comment_model_prefix(attributes, parent));
  std::string scratch;
  if (auto written = dml::text::write_text_body_fragment(scratch, *body, prefix + ":txBody"); !written)
    return std::unexpected(PartXmlError::invalid_value(dml::text::format_text_error(written.error())));
  // Nothing has to be added to the start tag, so the fragment can be used as it is.
  if (prefix == parent && attributes.empty() && !a_shadowed) {
    out += scratch;
    return {};
  }
  // The additions belong in the start tag, before ">" or "/>". For `<p188m:txBody>` under a p188
  // parent, the declaration of p188m is inserted directly before the ">".
  const std::size_t close = scratch.find('>');
  if (close == std::string::npos) return std::unexpected(PartXmlError::invalid_value("malformed comment text body"));
  std::size_t head = close;
  if (head > 0 && scratch[head - 1] == '/') --head;
  out.append(scratch, 0, head);
  if (prefix != parent) append_comment_declaration(out, prefix, kModernCommentNamespace);
  out += attributes;
  // Binds "a" back to DrawingML for this body, overriding the ancestor's declaration.
  if (a_shadowed) append_comment_declaration(out, "a", kDrawingMlNamespace);
  out.append(scratch, head);
  return {};
}

XmlResult<void> write_reply(std::string& out, const ModernCommentReply& reply, std::string_view list_prefix,
                            bool a_shadowed) {
  KAVLO_TRY(check_written_ids("comment reply", reply.id, reply.author_id, reply.created, reply.status));
  KAVLO_TRY_ASSIGN(const std::string prefix, select_comment_model_prefix(reply.attributes, list_prefix));
  // Once an element binds "a" elsewhere this holds for everything below it, so the flag is passed
  // down and never cleared.
  const bool a_here = a_shadowed || source_declares_prefix(reply.attributes, "a");
  const std::string name = prefix + ":reply";
  out += '<';
  out += name;
  // The parent declares its own prefix only; a different one has to be declared here.
  if (prefix != list_prefix) append_comment_declaration(out, prefix, kModernCommentNamespace);
  append_modelled(out, reply.id, reply.author_id, reply.status, reply.created);
  out += reply.attributes;
  out += '>';
  // Slot 0 comes before the body and slot 1 after it, as read_comment_reply assigned them.
  write_retained_at_slot(out, reply.fragments, 0);
  KAVLO_TRY(write_comment_text_body(out, reply.text_body, reply.text_body_attributes, reply.text_body_xml,
                                    reply.text_changed, prefix, a_here));
  write_retained_at_slot(out, reply.fragments, 1);
  xml::append_end_tag(out, name);
  return {};
}

// Writes the children in the fixed order anchor, pos, reply list, body, with the fragments of
// slots 0 to 4 around them. Attributes are checked first; on failure `out` may already hold part
// of the thread, and the caller discards it.
XmlResult<void> write_comment(std::string& out, const ModernComment& comment, std::string_view root_prefix,
                              bool a_shadowed) {
  KAVLO_TRY(check_written_ids("comment", comment.id, comment.author_id, comment.created, comment.status));
  KAVLO_TRY_ASSIGN(const std::string prefix, select_comment_model_prefix(comment.attributes, root_prefix));
  const bool a_here = a_shadowed || source_declares_prefix(comment.attributes, "a");
  const std::string name = prefix + ":cm";
  out += '<';
  out += name;
  if (prefix != root_prefix) append_comment_declaration(out, prefix, kModernCommentNamespace);
  append_modelled(out, comment.id, comment.author_id, comment.status, comment.created);
  out += comment.attributes;
  out += '>';
  write_retained_at_slot(out, comment.fragments, 0);
  // The stock unknown anchor is a fixed text, so when the thread uses another prefix than p188 the
  // element is written out with that prefix. Other anchors go out as stored.
  if (prefix != "p188" && comment.anchor_xml == kUnknownCommentAnchor) {
    out += '<';
    out += prefix;
    out += ":unknownAnchor/>";
  } else {
    out += comment.anchor_xml;
  }
  write_retained_at_slot(out, comment.fragments, 1);
  if (comment.position_xml) out += *comment.position_xml;
  write_retained_at_slot(out, comment.fragments, 2);
  // Without replies, a list is still written when it had attributes or other content of its own; a
  // list with none of these is left out.
  if (!comment.replies.empty() || !comment.reply_list_attributes.empty() || !comment.reply_list_fragments.empty()) {
    KAVLO_TRY_ASSIGN(const std::string list_prefix, select_comment_model_prefix(comment.reply_list_attributes, prefix));
    const bool a_list = a_here || source_declares_prefix(comment.reply_list_attributes, "a");
    const std::string list_name = list_prefix + ":replyLst";
    out += '<';
    out += list_name;
    if (list_prefix != prefix) append_comment_declaration(out, list_prefix, kModernCommentNamespace);
    out += comment.reply_list_attributes;
    out += '>';
    const auto positions = slot_positions(comment.reply_ids_at_load, comment.replies);
    const std::size_t n = comment.replies.size();
    for (std::size_t k = 0; k < n; ++k) {
      write_fragments_before(out, comment.reply_list_fragments, positions, n, k);
      KAVLO_TRY(write_reply(out, comment.replies[k], list_prefix, a_list));
    }
    // Position n comes after the last reply; the loop covers just 0 to n - 1.
    write_fragments_before(out, comment.reply_list_fragments, positions, n, n);
    xml::append_end_tag(out, list_name);
  }
  write_retained_at_slot(out, comment.fragments, 3);
  KAVLO_TRY(write_comment_text_body(out, comment.text_body, comment.text_body_attributes, comment.text_body_xml,
                                    comment.text_changed, prefix, a_here));
  write_retained_at_slot(out, comment.fragments, 4);
  xml::append_end_tag(out, name);
  return {};
}

}  // namespace

XmlResult<std::string> write_modern_comment_list(const ModernCommentList& list) {
  // Threads receive this prefix as the preferred one, so they need no declaration of their own
  // unless their retained attributes shadow it.
  KAVLO_TRY_ASSIGN(const std::string prefix, select_comment_model_prefix(list.root_attributes, "p188"));
  // True when the root retained a foreign binding of "a". It is handed to the threads, whose
  // rebuilt bodies must then declare "a" themselves.
  const bool a_shadowed = source_declares_prefix(list.root_attributes, "a");
  std::string out;
  out += '<';
  out += prefix;
  out += ":cmLst";
  append_comment_declaration(out, prefix, kModernCommentNamespace);
  if (!a_shadowed) append_comment_declaration(out, "a", kDrawingMlNamespace);
  out += list.root_attributes;
  out += '>';
  const auto positions = slot_positions(list.comment_ids_at_load, list.comments);
  const std::size_t n = list.comments.size();
  for (std::size_t k = 0; k < n; ++k) {
    write_fragments_before(out, list.fragments, positions, n, k);
    KAVLO_TRY(write_comment(out, list.comments[k], prefix, a_shadowed));
  }
  write_fragments_before(out, list.fragments, positions, n, n);
  out += "</";
  out += prefix;
  out += ":cmLst>";
  return out;
}

std::string comment_plain_text(const std::optional<dml::text::TextBody>& body) {
  // No body and an empty body both give an empty string.
  if (!body) return {};
  return dml::text::join_paragraph_texts(body->paragraphs);
}

dml::text::TextBody comment_text_body(std::string_view text) {
  dml::text::TextBody body = dml::text::new_empty_text_body();
  dml::text::set_text_body_text(body, text);
  return body;
}


// Follows the path root, p:extLst, p:ext with the comment uri, p188:commentRel, and returns its
// relationship id, or nothing when the slide has no such element. The whole slide is read even
// after a match, so that a second reference is detected.
XmlResult<std::optional<std::string>> find_slide_comment_reference(std::string_view slide_xml) {
  // What each open element is, by level: the slide's own p:extLst (a child
  // of the root), the comment p:ext inside it, or anything else.
  enum class Kind : std::uint8_t { Other, ExtensionList, CommentExtension };
  xml::Reader reader(slide_xml);
  xml::ElementCursor cursor(reader);
  std::vector<Kind> path;
  std::optional<std::string> found;
  while (true) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* element, cursor.next_element());
    if (element == nullptr) break;
    const xml::CursorElement& e = *element;
    // Drops the entries of elements closed since the last step, leaving the ancestors of this one.
    // After an element at level 3, a sibling of its parent at level 2 keeps just the entries of
    // levels 0 and 1.
    path.resize(std::min(path.size(), e.level));
    Kind kind = Kind::Other;
    // Level 0 is the root, so only an extension list directly under it counts and not one inside a
    // shape.
    if (e.level == 1 && e.is(kPresentationMlNamespace, "extLst")) {
      kind = Kind::ExtensionList;
    } else if (e.level == 2 && path.size() == 2 && path[1] == Kind::ExtensionList &&
               e.is(kPresentationMlNamespace, "ext")) {
      KAVLO_TRY_ASSIGN(std::vector<RawAttribute> attributes, raw_attributes(e.tag));
      for (const RawAttribute& a : attributes)
        if (a.name == "uri" && a.value == kSlideCommentExtensionUri) kind = Kind::CommentExtension;
    } else if (e.level == 3 && path.size() == 3 && path[1] == Kind::ExtensionList &&
               path[2] == Kind::CommentExtension && e.is(kModernCommentNamespace, "commentRel")) {
      if (found) return std::unexpected(PartXmlError::invalid_value("duplicate PresentationML modern comment relationship"));
      xml::AttributeCursor attributes = e.tag.attributes();
      while (true) {
        auto next = attributes.next();
        if (!next) return std::unexpected(PartXmlError::from_attr(std::move(next.error())));
        if (!*next) break;
        const xml::Attribute& a = **next;
        // An unprefixed attribute is in no namespace and so cannot be the relationship id. The
        // prefix itself is free, as long as it resolves to the relationships namespace.
        if (xml::local_name_of(a.name) != "id" || xml::prefix_of(a.name).empty()) continue;
        auto uri = xml::resolve_prefix(e.scope, a.name);
        if (!uri || *uri != xml::kRelationshipsNamespace) continue;
        auto value = xml::decode_attribute_value(a.value, xml::ValueMode::Normalize10, e.tag.offset_of(a.value));
        if (!value) return std::unexpected(PartXmlError::from_attr(std::move(value.error())));
        found = std::move(*value);
        break;
      }
      if (!found) return std::unexpected(PartXmlError::missing_element("p188:commentRel requires r:id"));
    }
    // Pushed for all elements, also those of no interest, so that an index into `path` equals the
    // level.
    path.push_back(kind);
  }
  return found;
}

}  // namespace kavlo::pml
