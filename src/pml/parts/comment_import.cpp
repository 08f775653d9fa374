/*
 * Carries comments into another deck, mostly by replacing attribute values at their byte offsets.
 * Scans and cursors yield offsets, these become TextEdit records, and apply_text_edits checks and
 * applies them together, so the offsets refer to the text before the first change. Modern comments
 * are renamed field by field in the model, with the assignedTo attribute and the anchor edited as
 * text. The classic merge first hands out author ids and comment indices over all source lists and
 * then rewrites the lists, because a reply can name a parent held in another list.
 */
#include "pml/parts/comment_import.h"

#include <algorithm>

#include "base/number_text.h"
#include "base/propagate.h"
#include "pml/names.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"
#include "xml/reader.h"
#include "xml/text_splices.h"

namespace kavlo::pml {

namespace {

using xml::PartXmlError;
using xml::XmlResult;

// An id without an entry maps to itself, so callers need to list just the ids that change. The
// result refers either to `text` or to the map's value, so both must outlive its use.
const std::string& mapped(const TextMap& map, const std::string& text) {
  auto it = map.find(text);
  return it == map.end() ? text : it->second;
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The retained attribute text of a thread with its assignedTo tokens mapped.
XmlResult<std::string> rewrite_assigned(const std::string& attributes, const TextMap& author_ids) {
  // The attribute text is not XML by itself, so it is wrapped as a single empty tag to make it
  // readable. The substr at the end relies on exactly 7 bytes in front and 2 behind. Scope
  // checking is off because the prefixes may be declared on an ancestor that is not in the
  // wrapper.
  const std::string wrapper = "<record" + attributes + "/>";
  xml::Reader reader(wrapper);
  xml::ElementCursor walk(reader, {}, xml::ScopeRule::Unchecked);
  auto ev = walk.next_event();
  if (!ev) return std::unexpected(xml::plain_reader_error(walk, std::move(ev.error())));
  // Attribute text that closes the tag early turns the wrapper into a start tag, which is refused
  // here.
  if (ev->kind != xml::EventKind::EmptyTag) return std::unexpected(PartXmlError::invalid_value("invalid comment attributes"));
  std::vector<TextEdit> edits;
  auto cursor = ev->attributes();
  for (;;) {
    auto next = cursor.next();
    if (!next) return std::unexpected(PartXmlError::from_attr(std::move(next.error())));
    if (!*next) break;
    const xml::Attribute& a = **next;
    if (a.name != "assignedTo") continue;
    auto value = xml::decode_attribute_value(a.value, xml::ValueMode::Unescape, ev->offset_of(a.value));
    if (!value) return std::unexpected(PartXmlError::from_xml(std::move(value.error())));
    std::string joined;
    std::size_t pos = 0;
    // The value is a list of ids separated by white space. Tokens are mapped one by one and joined
    // by single blanks, so "A  B" with A to X and B to Y becomes "X Y".
    while (pos < value->size()) {
      while (pos < value->size() && is_white((*value)[pos])) ++pos;
      const std::size_t start = pos;
      while (pos < value->size() && !is_white((*value)[pos])) ++pos;
      // White space at the end of the value leaves an empty token, which ends the list.
      if (pos == start) break;
      const std::string token = value->substr(start, pos - start);
      auto it = author_ids.find(token);
      // Unlike mapped(), which keeps an unknown id, an assigned author without an entry fails the
      // whole rewrite.
      if (it == author_ids.end())
        return std::unexpected(PartXmlError::invalid_value("assigned comment author " + token + " was not mapped"));
      if (!joined.empty()) joined += ' ';
      joined += it->second;
    }
    // An unchanged value gets no edit and so keeps its original spelling and escapes.
    if (joined == *value) continue;
    std::string escaped;
    xml::append_xml_special_escaped(escaped, joined);
    const std::size_t start = ev->offset_of(a.value);
    if (start + a.value.size() > wrapper.size())
      return std::unexpected(PartXmlError::invalid_value("assigned author attribute outside input"));
    edits.push_back({start, start + a.value.size(), std::move(escaped)});
  }
  KAVLO_TRY_ASSIGN(std::string edited, apply_text_edits(wrapper, std::move(edits)));
  // Cuts the wrapper off again: 7 bytes of "<record" and 2 of "/>". For ` a="1"` the wrapper has
  // 15 bytes, and 15 - 9 = 6 bytes are taken from offset 7.
  return edited.substr(7, edited.size() - 9);
}

// Elements are matched by namespace and local name, so the prefixes used in the anchor do not
// matter. Just the matching attribute values are edited; the remaining bytes of the anchor stay as
// they are.
XmlResult<std::string> rewrite_anchor(const std::string& anchor, std::uint32_t slide_id,
                                      const std::unordered_map<std::uint32_t, std::uint32_t>& shape_ids) {
  xml::Reader reader(anchor);
  xml::ElementCursor walk(reader);
  std::vector<TextEdit> edits;
  for (;;) {
    auto element = walk.next_element();
    if (!element) return std::unexpected(xml::plain_reader_error(walk, std::move(element.error())));
    if (*element == nullptr) break;
    const xml::Event* ev = &(*element)->tag;
    const auto uri = (*element)->namespace_uri;
    const std::string_view local = (*element)->local;
    const bool slide = uri && *uri == kPowerPointCommandNamespace && local == "sldMk";
    const bool shape = uri && *uri == kDrawingCommandNamespace &&
                       (local == "spMk" || local == "picMk" || local == "grpSpMk" || local == "cxnSpMk" ||
                        local == "graphicFrameMk");
    if (slide || shape) {
      auto cursor = ev->attributes();
      for (;;) {
        auto next = cursor.next();
        if (!next) return std::unexpected(PartXmlError::from_attr(std::move(next.error())));
        if (!*next) break;
        const xml::Attribute& a = **next;
        const std::size_t start = ev->offset_of(a.value);
        if (start + a.value.size() > anchor.size())
          return std::unexpected(PartXmlError::invalid_value("anchor attribute outside input"));
        // A slide moniker gets the new slide id whatever id it held, since the anchor now belongs
        // to the copied slide.
        if (slide && a.name == "sldId") {
          edits.push_back({start, start + a.value.size(), std::to_string(slide_id)});
        } else if (shape && a.name == "id") {
          auto value = xml::decode_attribute_value(a.value, xml::ValueMode::Unescape, start);
          // A shape id that cannot be decoded or parsed, or that has no entry in `shape_ids`,
          // stays as written and is not an error.
          if (!value) continue;
          const auto id = base::parse_unsigned_decimal(*value, 32);
          if (!id) continue;
          if (auto it = shape_ids.find(static_cast<std::uint32_t>(*id)); it != shape_ids.end())
            edits.push_back({start, start + a.value.size(), std::to_string(it->second)});
        }
      }
    }
  }
  return apply_text_edits(anchor, std::move(edits));
}

}  // namespace

XmlResult<std::string> apply_text_edits(std::string_view text, std::vector<TextEdit> edits) {
  // The sort must be stable: insertions at one offset come out in the order given. An insertion
  // [5,5) listed before a replacement [5,8) is accepted, but listed after it the insertion starts
  // before the previous end 8 and is refused.
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.start < b.start; });
  std::size_t previous_end = 0;
  for (const TextEdit& e : edits) {
    // Touching edits are allowed: [5,8) followed by [8,9) passes, while [5,8) followed by [7,9)
    // fails.
    if (e.start < previous_end || e.end < e.start || e.end > text.size())
      return std::unexpected(PartXmlError::invalid_value("overlapping classic XML edit"));
    previous_end = e.end;
  }
  return xml::apply_sorted_text_edits(text, edits, &TextEdit::replacement);
}

XmlResult<void> rewrite_imported_modern_comments(ModernCommentList& list, const TextMap& comment_ids,
                                                 const TextMap& author_ids, std::uint32_t slide_id,
                                                 const std::unordered_map<std::uint32_t, std::uint32_t>& shape_ids) {
  // The ids at load have to be renamed together with the comments. The writer looks them up among
  // the current ids to place retained fragments, and with stale ids those fragments would all move
  // to the end of the list.
  for (std::string& id : list.comment_ids_at_load) id = mapped(comment_ids, id);
  for (ModernComment& c : list.comments) {
    c.id = mapped(comment_ids, c.id);
    c.author_id = mapped(author_ids, c.author_id);
    // This can fail after ids of this comment and whole earlier comments were already changed, so
    // a caller must drop the list on failure.
    KAVLO_TRY_ASSIGN(c.attributes, rewrite_assigned(c.attributes, author_ids));
    // Reply ids at load follow the replies for the same reason as the list's own ids at load.
    for (std::string& id : c.reply_ids_at_load) id = mapped(comment_ids, id);
    for (ModernCommentReply& r : c.replies) {
      r.id = mapped(comment_ids, r.id);
      r.author_id = mapped(author_ids, r.author_id);
    }
    KAVLO_TRY_ASSIGN(c.anchor_xml, rewrite_anchor(c.anchor_xml, slide_id, shape_ids));
  }
  return {};
}

}  // namespace kavlo::pml

namespace kavlo::pml {

namespace {

using xml::PartXmlError;
using xml::XmlResult;

PartXmlError merge_error(std::string text) { return PartXmlError::invalid_value(std::move(text)); }

XmlResult<ClassicListScan> scan_authors(std::string_view text) {
  return read_classic_comment_list(text, "cmAuthorLst", kPresentationMlNamespace, "cmAuthor",
                                   ClassicSelection::DirectChildren);
}

XmlResult<ClassicListScan> scan_comments(std::string_view text) {
  return read_classic_comment_list(text, "cmLst", kPresentationMlNamespace, "cm", ClassicSelection::DirectChildren);
}

// `base` is the offset at which the edited piece begins in the scanned text. With an author
// element at 200 and its value at [210,211), a base of 200 gives the edit [10,11) for the element
// cut out on its own.
XmlResult<void> set_classic_uint_attribute(const ClassicElement& element, std::string_view name, std::uint32_t value,
                                           std::vector<TextEdit>& edits, std::size_t base = 0) {
  auto it = element.attributes.find(name);
  if (it == element.attributes.end()) return std::unexpected(merge_error("classic " + std::string(name) + " missing"));
  edits.push_back({it->second.start - base, it->second.end - base, std::to_string(value)});
  return {};
}

// What makes two classic authors the same author.
struct AuthorIdentity {
  // Filled from a map sorted by name, so the order in which the attributes were written does not
  // affect equality.
  std::vector<std::pair<std::string, std::string>> attributes;
  // Part of the comparison because the same prefixed name can mean something else under other
  // bindings.
  NamespaceBindings namespaces;
  // The bytes after the start tag, including the end tag. An author written as an empty tag
  // therefore differs from one written with a start and an end tag.
  std::string content;
  bool operator==(const AuthorIdentity&) const = default;
};

// Leaves out id and lastIdx, which the merge assigns itself, and xmlns attributes, which the
// bindings in scope already cover. `text` must be the very text the element was scanned from,
// since the element holds offsets into it.
XmlResult<AuthorIdentity> classic_author_identity(const ClassicElement& element, std::string_view text) {
  AuthorIdentity identity;
  for (const auto& [name, value] : element.attributes)
    if (name != "id" && name != "lastIdx" && !name.starts_with("xmlns")) identity.attributes.emplace_back(name, value.text);
  identity.namespaces = element.namespaces;
  const std::string_view source = text.substr(element.start, element.end - element.start);
  // The element is read alone, cut off from the root that may declare its prefixes, hence the
  // unchecked scope.
  xml::Reader reader(source);
  xml::ElementCursor walk(reader, {}, xml::ScopeRule::Unchecked);
  auto first = walk.next_event();
  if (!first) return std::unexpected(xml::plain_reader_error(walk, std::move(first.error())));
  identity.content = std::string(source.substr(first->end));
  return identity;
}

}  // namespace

XmlResult<std::string> declare_scope_namespaces(std::string_view element, const NamespaceBindings& namespaces) {
  xml::Reader reader(element);
  xml::ElementCursor walk(reader, {}, xml::ScopeRule::Unchecked);
  xml::Event tag;
  // Skips anything before the first element, such as a comment; reaching an end tag or the end of
  // the text first is an error.
  for (;;) {
    auto ev = walk.next_event();
    if (!ev) return std::unexpected(xml::plain_reader_error(walk, std::move(ev.error())));
    if (ev->is_element()) {
      tag = *ev;
      break;
    }
    if (ev->kind == xml::EventKind::Eof || ev->kind == xml::EventKind::EndTag)
      return std::unexpected(merge_error("classic element root missing"));
  }
  std::vector<std::string> names;
  auto cursor = tag.attributes();
  for (;;) {
    auto next = cursor.next();
    if (!next) return std::unexpected(PartXmlError::from_attr(std::move(next.error())));
    if (!*next) break;
    names.emplace_back((*next)->name);
  }
  std::string added;
  // A declaration the element already carries wins, and writing the name a second time would make
  // the tag malformed. The empty prefix stands for the default namespace and is written as plain
  // xmlns.
  for (const auto& [prefix, uri] : namespaces) {
    const std::string name = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    added += ' ';
    added += name;
    added += "=\"";
    xml::append_xml_special_escaped(added, uri);
    added += '"';
  }
  // The insertion point lies before the closing "/>" or ">". In `<p:cmAuthor id="0"/>` the tag
  // ends at 20, so the declarations go in at 18.
  const std::size_t at = tag.kind == xml::EventKind::EmptyTag ? tag.end - 2 : tag.end - 1;
  std::string out(element.substr(0, at));
  out += added;
  out.append(element.substr(at));
  return out;
}

// Works in passes: collect the counters of the destination authors, map the source authors, number
// the source comments, rewrite their lists, and write the author list last, when the counters are
// final. An error in a pass returns without a partial result.
XmlResult<ClassicMerge> merge_classic_comments(
    std::string_view source_authors, std::optional<std::string_view> destination_authors,
    const std::vector<std::string_view>& destination_comment_lists,
    const std::vector<std::pair<std::string, std::string>>& source_comment_lists) {
  // Written with separate start and end tags so that new authors can be inserted between them. The
  // string is a local of its own because `destination` may view it until the end.
  const std::string default_authors =
      "<p:cmAuthorLst xmlns:p=\"" + std::string(kPresentationMlNamespace) + "\"></p:cmAuthorLst>";
  const std::string_view destination = destination_authors ? *destination_authors : std::string_view(default_authors);
  KAVLO_TRY_ASSIGN(const ClassicListScan source_scan, scan_authors(source_authors));
  KAVLO_TRY_ASSIGN(const ClassicListScan destination_scan, scan_authors(destination));

  // Holds the highest index known for each author, and its keys are also the author ids in use.
  std::unordered_map<std::uint32_t, std::uint32_t> counters;  // destination author id -> counter
  std::vector<std::uint32_t> destination_ids;
  for (const ClassicElement& author : destination_scan.elements) {
    KAVLO_TRY_ASSIGN(const std::uint32_t id, read_classic_uint(author, "id"));
    if (counters.contains(id)) return std::unexpected(merge_error("duplicate classic author id"));
    KAVLO_TRY_ASSIGN(const std::uint32_t last, read_classic_uint(author, "lastIdx"));
    counters[id] = last;
    destination_ids.push_back(id);
  }
  for (std::string_view list : destination_comment_lists) {
    KAVLO_TRY_ASSIGN(const ClassicListScan scan, scan_comments(list));
    for (const ClassicElement& comment : scan.elements) {
      KAVLO_TRY_ASSIGN(const std::uint32_t author, read_classic_uint(comment, "authorId"));
      KAVLO_TRY_ASSIGN(const std::uint32_t idx, read_classic_uint(comment, "idx"));
      auto it = counters.find(author);
      if (it == counters.end()) return std::unexpected(merge_error("classic comment has no author"));
      // The stored lastIdx can lag behind the indices really used. With lastIdx 3 and a comment of
      // idx 7 the counter becomes 7, and the first imported comment gets 8.
      it->second = std::max(it->second, idx);
    }
  }

  std::unordered_map<std::uint32_t, std::uint32_t> author_map;
  std::vector<std::pair<const ClassicElement*, std::uint32_t>> new_authors;
  std::vector<AuthorIdentity> destination_identities;
  for (const ClassicElement& author : destination_scan.elements) {
    KAVLO_TRY_ASSIGN(AuthorIdentity identity, classic_author_identity(author, destination));
    destination_identities.push_back(std::move(identity));
  }
  // Stays outside the loop because ids in use are never released, so the search need not restart.
  // With destination ids 0, 1 and 3, two new authors get 2 and 4.
  std::uint32_t lowest_free = 0;
  bool ids_left = true;
  for (const ClassicElement& author : source_scan.elements) {
    KAVLO_TRY_ASSIGN(const std::uint32_t id, read_classic_uint(author, "id"));
    if (author_map.contains(id)) return std::unexpected(merge_error("duplicate source classic author id"));
    KAVLO_TRY_ASSIGN(const AuthorIdentity identity, classic_author_identity(author, source_authors));
    std::optional<std::uint32_t> same;
    // `destination_identities` and `destination_ids` run in parallel, and the first equal author
    // wins. Several source authors may map to the same destination author; the shared counter
    // keeps their comments apart.
    for (std::size_t k = 0; k < destination_identities.size() && !same; ++k)
      if (destination_identities[k] == identity) same = destination_ids[k];
    if (!same) {
      while (ids_left && counters.contains(lowest_free)) {
        // The last possible id is tested before the increment, which would otherwise wrap to 0 and
        // loop forever.
        if (lowest_free == 0xFFFFFFFFu) ids_left = false;
        else ++lowest_free;
      }
      if (!ids_left) return std::unexpected(merge_error("classic author ids exhausted"));
      same = lowest_free;
      counters[lowest_free] = 0;
      new_authors.emplace_back(&author, lowest_free);
    }
    author_map[id] = *same;
  }

  // From the source (authorId, idx) to the destination pair. It spans all source lists, so a pair
  // occurring twice is refused: a parent reference to it would be ambiguous.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, std::uint32_t>> assignments;
  std::vector<ClassicListScan> source_scans;
  for (const auto& [key, text] : source_comment_lists) {
    KAVLO_TRY_ASSIGN(ClassicListScan scan, scan_comments(text));
    for (const ClassicElement& comment : scan.elements) {
      KAVLO_TRY_ASSIGN(const std::uint32_t a, read_classic_uint(comment, "authorId"));
      KAVLO_TRY_ASSIGN(const std::uint32_t i, read_classic_uint(comment, "idx"));
      auto mapped = author_map.find(a);
      if (mapped == author_map.end()) return std::unexpected(merge_error("source classic comment has no author"));
      if (assignments.contains({a, i})) return std::unexpected(merge_error("duplicate source classic comment identity"));
      std::uint32_t& counter = counters[mapped->second];
      // Checked before the increment, because wrapping to 0 would hand out indices already in use.
      if (counter == 0xFFFFFFFFu) return std::unexpected(merge_error("classic comment indices exhausted"));
      ++counter;
      assignments[{a, i}] = {mapped->second, counter};
    }
    source_scans.push_back(std::move(scan));
  }

  ClassicMerge out;
  for (std::size_t n = 0; n < source_comment_lists.size(); ++n) {
    const auto& [key, text] = source_comment_lists[n];
    std::vector<TextEdit> edits;
    for (const ClassicElement& comment : source_scans[n].elements) {
      KAVLO_TRY_ASSIGN(const std::uint32_t a, read_classic_uint(comment, "authorId"));
      KAVLO_TRY_ASSIGN(const std::uint32_t i, read_classic_uint(comment, "idx"));
      const auto [d, index] = assignments.at({a, i});
      KAVLO_TRY(set_classic_uint_attribute(comment, "authorId", d, edits));
      KAVLO_TRY(set_classic_uint_attribute(comment, "idx", index, edits));
    }
    // These offsets refer to the same unedited text as the comment edits above, so both sets go
    // into one call of apply_text_edits.
    KAVLO_TRY_ASSIGN(const ClassicListScan parents, read_classic_parent_references(text));
    for (const ClassicElement& parent : parents.elements) {
      KAVLO_TRY_ASSIGN(const auto identity, read_classic_parent_identity(parent));
      if (!identity) continue;
      // A reply whose parent was not copied cannot be renumbered, so the merge fails instead of
      // leaving a reference to some unrelated comment.
      auto it = assignments.find(*identity);
      if (it == assignments.end())
        return std::unexpected(merge_error("classic parent comment " + std::to_string(identity->first) + "," +
                                           std::to_string(identity->second) +
                                           " is outside the selected comment graph"));
      KAVLO_TRY(set_classic_uint_attribute(parent, "authorId", it->second.first, edits));
      KAVLO_TRY(set_classic_uint_attribute(parent, "idx", it->second.second, edits));
    }
    KAVLO_TRY_ASSIGN(std::string rewritten, apply_text_edits(text, std::move(edits)));
    out.comment_lists[key] = std::move(rewritten);
  }

  std::vector<TextEdit> edits;
  // Runs for all destination authors, including those that gained no comment, since their counter
  // may have been raised by existing comments.
  for (std::size_t k = 0; k < destination_scan.elements.size(); ++k)
    KAVLO_TRY(set_classic_uint_attribute(destination_scan.elements[k], "lastIdx", counters[destination_ids[k]], edits));
  std::string copies;
  for (const auto& [element, id] : new_authors) {
    std::vector<TextEdit> own;
    KAVLO_TRY(set_classic_uint_attribute(*element, "id", id, own, element->start));
    KAVLO_TRY(set_classic_uint_attribute(*element, "lastIdx", counters[id], own, element->start));
    KAVLO_TRY_ASSIGN(const std::string copy,
                     apply_text_edits(source_authors.substr(element->start, element->end - element->start),
                                      std::move(own)));
    // The copy leaves the root that declared its prefixes, so the bindings it had there are
    // written onto the element itself.
    KAVLO_TRY_ASSIGN(const std::string declared, declare_scope_namespaces(copy, element->namespaces));
    copies += declared;
  }
  // An insertion after the last existing author, or after the root's start tag when there is none.
  // Without new authors the inserted text is empty.
  edits.push_back({destination_scan.insertion_offset, destination_scan.insertion_offset, std::move(copies)});
  KAVLO_TRY_ASSIGN(out.authors, apply_text_edits(destination, std::move(edits)));
  return out;
}

}  // namespace kavlo::pml
