#include "pml/parts/comments.h"

#include <array>
#include <unordered_map>

#include "pml/parts/slide_part.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"
#include "base/propagate.h"
#include "xml/reader.h"

namespace kavlo::pml {

namespace {

using xml::PartXmlError;
using xml::XmlResult;

constexpr std::array<std::string_view, 3> kPrefixCandidates = {"p188", "p188m", "p188model"};

bool is_blank(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

// Whether the element `tag`, in `frame` (its own scope), is {ns}local.
bool element_is(const xml::NamespaceFrame& frame, const xml::Event& tag, std::string_view ns,
                std::string_view local) {
  auto uri = xml::resolve_element_namespace(frame, tag.name);
  return uri && *uri == ns && xml::local_name_of(tag.name) == local;
}

// One attribute of a tag, with its raw text and decoded value.
struct RawAttribute {
  std::string_view name;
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
  xml::ElementCursor cursor(reader);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, cursor.next_element());
  if (root == nullptr) return std::unexpected(PartXmlError::missing_element("p188:" + std::string(local)));
  if (!element_is(root->scope, root->tag, kModernCommentNamespace, local))
    return std::unexpected(PartXmlError::unexpected_element(std::string(root->tag.name)));
  return std::pair{root->tag, root->scope};
}

// Reads the author element the cursor has just entered. Its children are
// kept as written, their attributes and scopes not looked at.
XmlResult<CommentAuthor> read_author(xml::ElementCursor& cursor) {
  const xml::Event tag = cursor.current().tag;
  CommentAuthor author;
  auto attributes = raw_attributes(tag);
  KAVLO_TRY(attributes);
  for (RawAttribute& a : *attributes) {
    if (a.name == "id") author.id = std::move(a.value);
    else if (a.name == "name") author.name = std::move(a.value);
    else if (a.name == "initials") author.initials = std::move(a.value);
    else if (a.name == "userId") author.user_id = std::move(a.value);
    else if (a.name == "providerId") author.provider_id = std::move(a.value);
    else {
      author.source_attributes += ' ';
      author.source_attributes += a.raw;
    }
  }
  if (tag.kind == xml::EventKind::EmptyTag) return author;
  const std::size_t depth = cursor.depth();
  xml::ElementCursor children(cursor.reader(), cursor.current().scope, xml::ScopeRule::Unchecked);
  // Text, comments and instructions between the children are noted but
  // not written back.
  auto on_other = [&](const xml::Event& ev) { author.children.push_back({std::string(ev.raw), true}); };
  while (true) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, children.next_child(depth, on_other));
    if (child == nullptr) {
      if (children.at_end()) return std::unexpected(PartXmlError::missing_element("closing p188:author"));
      return author;
    }
    KAVLO_TRY_ASSIGN(const std::string_view text, children.capture());
    author.children.push_back({std::string(text), false});
  }
}

}  // namespace

XmlResult<CommentAuthorList> read_comment_authors(std::string_view bytes) {
  xml::Reader reader(bytes);
  auto root = read_root(reader, "authorLst");
  KAVLO_TRY(root);
  const auto& [root_tag, root_frame] = *root;

  CommentAuthorList list;
  auto attributes = raw_attributes(root_tag);
  KAVLO_TRY(attributes);
  for (const RawAttribute& a : *attributes) {
    list.root_attributes += ' ';
    list.root_attributes += a.raw;
  }
  if (root_tag.kind == xml::EventKind::EmptyTag) return list;

  const std::size_t depth = reader.depth();
  xml::ElementCursor cursor(reader, root_frame);
  auto on_other = [&](const xml::Event& ev) {
    if (ev.kind != xml::EventKind::Text || !is_blank(ev.raw))
      list.retained.push_back({std::string(ev.raw), list.authors.size(), {}});
  };
  while (true) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, cursor.next_child(depth, on_other));
    if (child == nullptr) {
      if (cursor.at_end()) return std::unexpected(PartXmlError::missing_element("closing p188:authorLst"));
      return list;
    }
    const xml::CursorElement& e = *child;
    if (element_is(e.scope, e.tag, kModernCommentNamespace, "author")) {
      KAVLO_TRY_ASSIGN(CommentAuthor author, read_author(cursor));
      list.source_ids.push_back(author.id);
      list.authors.push_back(std::move(author));
      continue;
    }
    KAVLO_TRY_ASSIGN(const std::string_view text, cursor.capture());
    list.retained.push_back({std::string(text), list.authors.size(), {}});
  }
}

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

XmlResult<std::string> select_comment_model_prefix(std::string_view text, std::string_view preferred) {
  if (!source_declares_prefix(text, preferred)) return std::string(preferred);
  for (std::string_view candidate : kPrefixCandidates)
    if (!source_declares_prefix(text, candidate)) return std::string(candidate);
  return std::unexpected(PartXmlError::invalid_value("no unshadowed modern comment model prefix is available"));
}

bool is_braced_guid(std::string_view id) {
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
    const std::size_t position = f.slot < slot_position.size() ? slot_position[f.slot] : list.authors.size();
    if (position == k) out += f.bytes;
  }
}

}  // namespace

XmlResult<std::string> write_comment_authors(const CommentAuthorList& list) {
  auto prefix = select_comment_model_prefix(list.root_attributes, "p188");
  KAVLO_TRY(prefix);

  std::string out;
  out += '<';
  out += *prefix;
  out += ":authorLst";
  append_declaration(out, *prefix);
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
  for (std::size_t i = 0; i < list.authors.size(); ++i) model_position.try_emplace(list.authors[i].id, i);
  std::vector<std::size_t> slot_position(list.source_ids.size(), list.authors.size());
  std::size_t next_surviving = list.authors.size();
  for (std::size_t s = list.source_ids.size(); s-- > 0;) {
    auto it = model_position.find(list.source_ids[s]);
    if (it != model_position.end()) next_surviving = it->second;
    slot_position[s] = next_surviving;
  }

  for (std::size_t k = 0; k < list.authors.size(); ++k) {
    write_fragments_at(out, list, slot_position, k);
    const CommentAuthor& author = list.authors[k];
    if (!is_braced_guid(author.id))
      return std::unexpected(PartXmlError::invalid_value("comment author id is not a braced GUID: " + author.id));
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
    out += author.source_attributes;
    if (author.children.empty()) {
      out += "/>";
      continue;
    }
    out += '>';
    for (const CommentAuthorChild& child : author.children)
      if (!child.marker) out += child.bytes;
    out += "</";
    out += element;
    out += '>';
  }
  write_fragments_at(out, list, slot_position, list.authors.size());
  out += "</";
  out += *prefix;
  out += ":authorLst>";
  return out;
}

XmlResult<ModernCommentList> read_modern_comments(const base::SharedBytes& bytes) {
  xml::Reader reader(bytes.view());
  auto root = read_root(reader, "cmLst");
  KAVLO_TRY(root);
  ModernCommentList list;
  list.source = bytes;
  if (root->first.kind == xml::EventKind::EmptyTag) return list;

  // The cursor starts inside the root, with its scope.
  xml::ElementCursor cursor(reader, root->second);
  std::size_t comment_depth = 0;  // open elements inside the comment being read; 0 outside
  auto read_ids = [](const xml::Event& tag) -> XmlResult<std::pair<std::string, std::string>> {
    auto attributes = raw_attributes(tag);
    KAVLO_TRY(attributes);
    std::pair<std::string, std::string> ids;
    for (RawAttribute& a : *attributes) {
      if (a.name == "id") ids.first = std::move(a.value);
      else if (a.name == "authorId") ids.second = std::move(a.value);
    }
    return ids;
  };
  auto on_other = [&](const xml::Event& ev) {
    if (ev.kind == xml::EventKind::EndTag && comment_depth != 0 && cursor.depth() < comment_depth) comment_depth = 0;
  };
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* element, cursor.next_element(on_other));
    if (element == nullptr) {
      if (cursor.at_end()) return std::unexpected(PartXmlError::missing_element("closing p188:cmLst"));
      break;
    }
    const xml::CursorElement& e = *element;
    if (e.level == 1 && element_is(e.scope, e.tag, kModernCommentNamespace, "cm")) {
      auto ids = read_ids(e.tag);
      KAVLO_TRY(ids);
      list.comments.push_back({std::move(ids->first), std::move(ids->second), {}});
      if (!e.is_empty()) comment_depth = e.level + 1;
    } else if (comment_depth != 0 && element_is(e.scope, e.tag, kModernCommentNamespace, "reply")) {
      auto ids = read_ids(e.tag);
      KAVLO_TRY(ids);
      list.comments.back().replies.push_back({std::move(ids->first), std::move(ids->second)});
    }
  }
  return list;
}

XmlResult<std::string> write_modern_comment_list(const ModernCommentList& list) {
  return std::string(list.source.view());
}

XmlResult<std::optional<std::string>> find_slide_comment_reference(std::string_view slide_xml) {
  xml::Reader reader(slide_xml);
  xml::ElementCursor cursor(reader);
  std::size_t extension_depth = 0;  // open elements (plus one) inside the comment extension; 0 outside
  auto on_other = [&](const xml::Event& ev) {
    if (ev.kind == xml::EventKind::EndTag && extension_depth != 0 && cursor.depth() + 1 < extension_depth)
      extension_depth = 0;
  };
  while (true) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* element, cursor.next_element(on_other));
    if (element == nullptr) return std::nullopt;
    const xml::CursorElement& e = *element;
    if (extension_depth != 0 && element_is(e.scope, e.tag, kModernCommentNamespace, "commentRel")) {
      xml::AttributeCursor attributes = e.tag.attributes();
      while (true) {
        auto next = attributes.next();
        if (!next) return std::unexpected(PartXmlError::from_attr(std::move(next.error())));
        if (!*next) break;
        const xml::Attribute& a = **next;
        if (xml::local_name_of(a.name) != "id" || xml::prefix_of(a.name).empty()) continue;
        auto uri = xml::resolve_prefix(e.scope, a.name);
        if (!uri || *uri != xml::kRelationshipsNamespace) continue;
        auto value = xml::decode_attribute_value(a.value, xml::ValueMode::Normalize10, e.tag.offset_of(a.value));
        if (!value) return std::unexpected(PartXmlError::from_attr(std::move(value.error())));
        return std::optional<std::string>(std::move(*value));
      }
    }
    if (extension_depth == 0 && element_is(e.scope, e.tag, pml::kPresentationMlNamespace, "ext")) {
      auto attributes = raw_attributes(e.tag);
      KAVLO_TRY(attributes);
      for (const RawAttribute& a : *attributes)
        if (a.name == "uri" && a.value == kSlideCommentExtensionUri && !e.is_empty()) extension_depth = e.level + 2;
    }
  }
}

}  // namespace kavlo::pml
