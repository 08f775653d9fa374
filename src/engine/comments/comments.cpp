/*
 * Edits the modern comment threads and authors of a staged deck, and builds the XML anchors that
 * tie a thread to a shape or to a range of its text. Thread edits check the slide index, ids and
 * limits through read-only access and only then take the list from edit_list, which marks it
 * changed. add_anchored_comment ends in add_modern_comment, which creates the slide's comment part
 * when needed. Threads and replies are accepted only for authors already in the author list, so a
 * new author has to be added first.
 */
#include "engine/comments/comments.h"

#include <utility>
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/limits.h"
#include "base/propagate.h"
#include "base/utf8.h"
#include "engine/document/comment_authors.h"
#include "engine/document/part_numbering.h"
#include "engine/document/resolve.h"
#include "engine/document/owner.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/slide_part.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"

namespace kavlo::engine {

namespace {

// Also used by check_comment_author, so a reply with an unknown author is refused under this name
// and not under "reply to comment".
constexpr std::string_view kMutateComments = "mutate comments";
constexpr std::string_view kReplyToComment = "reply to comment";
constexpr std::string_view kAddCommentAuthor = "add comment author";
constexpr std::string_view kResolveComment = "resolve comment";
constexpr std::string_view kRemoveComment = "remove comment";
constexpr std::string_view kMoveComment = "move comment";
constexpr std::string_view kMoveReply = "move comment reply";
constexpr std::string_view kCommentAnchor = "comment anchor";

KavloError refusal(std::string_view operation, std::string message) {
  return KavloError::InvalidPresentationMutation{std::string(operation), std::move(message)};
}

// Anchor failures are shape mutations, while `refusal` gives presentation mutations, so a caller
// can tell the two apart by the kind of error.
KavloError anchor_refusal(std::string message) {
  return KavloError::InvalidShapeMutation{std::string(kCommentAnchor), std::move(message)};
}

// The edits that take a slide run this before anything else, because edit_list, list_of and
// create_comment_part index `slides` without a check of their own.
CommentResult check_slide_index(const Presentation& doc, std::size_t slide) {
  if (slide >= doc.slides.size()) return std::unexpected(KavloError::UnknownSlideIndex{slide, doc.slides.size()});
  return {};
}

// The slide's threads for change, its list marked changed; null when it has
// no comment part.
pml::ModernCommentList* edit_list(Presentation& staged, std::size_t slide) {
  SlideEntry& entry = staged.slides[slide];
  if (!entry.comments) return nullptr;
  // The mark is set on access, whether or not a change follows, so call this only once the edit
  // can no longer be refused.
  entry.comments->changed = true;
  return &entry.comments->comments;
}

// Gives the same list as edit_list without marking it, so that callers can look before they decide
// to edit.
const pml::ModernCommentList* list_of(const Presentation& doc, std::size_t slide) {
  const SlideEntry& entry = doc.slides[slide];
  return entry.comments ? &entry.comments->comments : nullptr;
}

std::optional<std::size_t> find_thread(const pml::ModernCommentList& list, std::string_view id) {
  for (std::size_t i = 0; i < list.comments.size(); ++i)
    if (list.comments[i].id == id) return i;
  return std::nullopt;
}

// The slide text with the extension that names `rel_id` added, or the
// failure to place it.
xml::XmlResult<std::string> insert_comment_extension(std::string_view slide, std::string_view rel_id) {
  // The p and r prefixes are used but not declared in this text, so the slide has to bind both
  // around the place of insertion. Only p188 is declared here.
  std::string extension = "<p:ext uri=\"";
  extension += pml::kSlideCommentExtensionUri;
  extension += "\"><p188:commentRel xmlns:p188=\"";
  extension += pml::kModernCommentNamespace;
  extension += "\" r:id=\"";
  extension += rel_id;
  extension += "\"/></p:ext>";

  xml::Reader reader(slide);
  xml::ElementCursor cursor(reader);
  KAVLO_TRY_ASSIGN(const xml::CursorElement* root, cursor.next_element());
  // An empty root has no closing tag before which an extension list could be placed.
  if (root == nullptr || root->is_empty()) return std::unexpected(xml::PartXmlError::missing_element("closing p:sld"));
  const std::size_t depth = cursor.depth();
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* child, cursor.next_child(depth));
    if (child == nullptr) break;
    // Only direct children of the root are looked at. Nested elements can have an extLst of their
    // own, and the slide's link must not end up in one of those.
    if (!child->is(pml::kPresentationMlNamespace, "extLst")) continue;
    const xml::Event tag = child->tag;
    std::string out;
    if (tag.kind == xml::EventKind::EmptyTag) {
      // An empty list is opened up: the two characters that close the empty tag are cut and
      // replaced by a plain end of tag, the extension and a closing tag. The closing tag reuses
      // the name as written, so its prefix matches the opening one.
      std::size_t close = tag.end - 2;
      if (slide.substr(close, 2) != "/>" || tag.name.empty())
        return std::unexpected(xml::PartXmlError::invalid_value("malformed empty p:extLst"));
      out.append(slide.substr(0, close));
      out += '>';
      out += extension;
      out += "</";
      out += tag.name;
      out += '>';
      out.append(slide.substr(tag.end));
      return out;
    }
    // Skipping the content leads to the closing tag of the list. Inserting right before it puts
    // the new extension after those already there.
    KAVLO_TRY(cursor.skip());
    const xml::Event& end = cursor.closing();
    out.append(slide.substr(0, end.start));
    out += extension;
    out.append(slide.substr(end.start));
    return out;
  }
  // The slide has no list yet, so one is added as the last child of the root, which is its place
  // in the slide schema. The search is for the literal closing tag, so a root written with another
  // prefix ends in the error below.
  const std::size_t end = slide.find("</p:sld>");
  if (end == std::string_view::npos) return std::unexpected(xml::PartXmlError::missing_element("closing p:sld"));
  std::string out(slide.substr(0, end));
  out += "<p:extLst>";
  out += extension;
  out += "</p:extLst>";
  out.append(slide.substr(end));
  return out;
}

// Gives the slide its first comment part, under a name no part holds: a
// classic comment part of an older deck may hold the first name.
CommentResult create_comment_part(Presentation& staged, std::size_t slide) {
  SlideEntry& entry = staged.slides[slide];
  const std::string part_name = next_part_name_after_highest(staged.package, "/ppt/comments", "comment", "xml");

  // The link is inserted into the serialized slide, so the model is written out here and, if the
  // text changes, parsed back further down.
  auto written = pml::write_slide_part(*entry.slide);
  if (!written) return std::unexpected(malformed_part_error(entry.part_name, written.error()));
  auto existing = pml::find_slide_comment_reference(*written);
  if (!existing) return std::unexpected(malformed_part_error(entry.part_name, existing.error()));

  // The relationships are changed in a local copy. Later steps can still fail, and the staged
  // package must not be left with a relationship to a comment part that was never made.
  opc::RelationshipSet rels = opc::RelationshipSet::fresh();
  if (const opc::RelationshipSet* current = staged.package.relationship_set(entry.part_name)) rels = *current;
  const std::string rel_id = opc::add_relationship(rels, pml::rel::kComments, relative_target(entry.part_name, part_name));
  // A slide can carry the extension although it has no comment part. That is accepted only if it
  // names the id just returned; with another id, the slide's link and the new part's relationship
  // would disagree.
  if (*existing && **existing != rel_id)
    return std::unexpected(malformed_part_error(
        entry.part_name, xml::PartXmlError::invalid_value("slide modern-comment extension references " + **existing +
                                                          ", not " + rel_id)));
  if (!*existing) {
    auto linked = insert_comment_extension(*written, rel_id);
    if (!linked) return std::unexpected(malformed_part_error(entry.part_name, linked.error()));
    auto model = pml::read_slide_part(*linked);
    if (!model) return std::unexpected(malformed_part_error(entry.part_name, model.error()));
    // No step from here on returns an error, so the slide model, the relationships and the comment
    // list change together or not at all.
    entry.slide = SharedModel<pml::SlidePart>(std::move(*model));
  }
  staged.package.set_relationship_set(entry.part_name, std::move(rels));
  entry.comments = SlideComments{part_name, pml::ModernCommentList{}, true};
  return {};
}

// --- Anchors

struct MonikerStep {
  // Views one of the string literals in moniker_of or find_moniker_path, so a step owns no text.
  std::string_view name;
  std::uint32_t id;
};

// An empty result stands for a kind that an anchor cannot name; find_moniker_path then gives up on
// the target.
std::string_view moniker_of(const pml::ShapeTreeChild& child) {
  switch (child.kind()) {
    case pml::ShapeTreeChildKind::Shape: return "spMk";
    case pml::ShapeTreeChildKind::Picture: return "picMk";
    case pml::ShapeTreeChildKind::GraphicFrame: return "graphicFrameMk";
    case pml::ShapeTreeChildKind::Group: return "grpSpMk";
    case pml::ShapeTreeChildKind::Connector: return "cxnSpMk";
    default: return {};
  }
}

// Depth-first search that leaves in `path` the enclosing groups, outermost first, and then the
// target. For shape 7 inside group 4 the path is grpSpMk 4, spMk 7. Null means that the target is
// absent, of a kind without a name, or inside a group that has no id.
const pml::ShapeTreeChild* find_moniker_path(const std::vector<pml::ShapeTreeChild>& children, std::uint32_t target,
                                            std::vector<MonikerStep>& path) {
  for (const pml::ShapeTreeChild& child : children) {
    const std::optional<std::uint32_t> id = pml::shape_id(child);
    if (const auto* group = child.get<pml::GroupShape>()) {
      // A group without an id cannot be written as a step, so its children are not searched
      // either.
      if (!id) continue;
      path.push_back({"grpSpMk", *id});
      if (*id == target) return &child;
      if (const pml::ShapeTreeChild* found = find_moniker_path(group->children, target, path)) return found;
      // The group did not hold the target, so its step is taken back. Otherwise groups passed over
      // on the way would appear as parents of the target.
      path.pop_back();
      continue;
    }
    // An empty `id` compares unequal to any target, so `*id` below is read only when it is set.
    if (id != target) continue;
    const std::string_view name = moniker_of(child);
    if (name.empty()) return nullptr;
    path.push_back({name, *id});
    return &child;
  }
  return nullptr;
}

std::size_t count_shapes_with_text(const std::vector<pml::ShapeTreeChild>& children, std::u16string_view text) {
  std::size_t n = 0;
  for (const pml::ShapeTreeChild& child : children) {
    if (const auto* group = child.get<pml::GroupShape>()) {
      n += count_shapes_with_text(group->children, text);
    } else if (const auto* shape = child.get<pml::ShapeElement>()) {
      // A shape without a text body does not count, but one whose body holds no characters does,
      // and it matches an empty `text`.
      if (shape->text_body && comment_anchor_text(&shape->text_body->get()) == text) ++n;
    }
  }
  return n;
}

void append_utf16(std::u16string& out, std::string_view utf8) {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = base::decode_utf8_at(utf8, pos);
    // Code points above U+FFFF become a surrogate pair. U+1F600 less 0x10000 is 0xF600, whose
    // upper bits give 0xD83D and whose lower ten bits give 0xDE00. Text ranges count each half as
    // one unit.
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
}

}  // namespace

std::u16string comment_anchor_text(const dml::text::TextBody* body) {
  std::u16string out;
  if (body == nullptr) return out;
  for (std::size_t p = 0; p < body->paragraphs.size(); ++p) {
    // The separator stands between paragraphs only. Paragraphs "ab" and "c" give four units, with
    // "c" at offset 3.
    if (p != 0) out.push_back(u'\r');
    for (const dml::text::TextRunItem& item : body->paragraphs[p].items) {
      if (const auto* run = std::get_if<dml::text::TextRun>(&item)) append_utf16(out, run->text.text);
      else if (std::holds_alternative<dml::text::TextLineBreak>(item)) out.push_back(u'\v');
      else if (const auto* field = std::get_if<dml::text::FieldBox>(&item); field && (*field)->text)
        append_utf16(out, (*field)->text->text);
    }
  }
  return out;
}

std::uint32_t comment_context_hash(std::u16string_view text) {
  std::uint32_t h = 0;
  // Unsigned arithmetic wraps, which gives the modulo. For "AB" the values are 65 and then 65 * 33
  // + 66 = 2211; empty text hashes to 0.
  for (char16_t u : text) h = h * 33u + static_cast<std::uint32_t>(u);
  return h;
}

CommentResult check_comment_author(const Presentation& doc, std::string_view new_id, std::string_view author_id) {
  // Stays false when the deck has no author part, so comments are refused until an author has been
  // added.
  bool known = false;
  if (const auto* authors = doc.parts.get_or_null<CommentAuthorsPart>())
    for (const pml::CommentAuthor& a : authors->get().authors)
      if (a.id == author_id) known = true;
  if (!known) return std::unexpected(refusal(kMutateComments, "unknown comment author id " + std::string(author_id)));
  // The new id must be free on all slides, not just the one being edited, and threads and replies
  // share the same set of ids.
  for (const SlideEntry& slide : doc.slides) {
    if (!slide.comments) continue;
    for (const pml::ModernComment& c : slide.comments->comments.comments) {
      bool taken = c.id == new_id;
      for (const pml::ModernCommentReply& r : c.replies) taken = taken || r.id == new_id;
      if (taken) return std::unexpected(refusal(kMutateComments, "duplicate modern comment id " + std::string(new_id)));
    }
  }
  return {};
}

CommentResult add_modern_comment(Presentation& staged, std::size_t slide, pml::ModernComment comment) {
  KAVLO_TRY(check_slide_index(staged, slide));
  KAVLO_TRY(check_comment_author(staged, comment.id, comment.author_id));
  // A slide without a list passes, since it has no threads to count.
  if (const pml::ModernCommentList* list = list_of(staged, slide);
      list && list->comments.size() >= base::kMaxCommentThreads)
    return std::unexpected(refusal(kMutateComments, "a slide holds at most " +
                                                        std::to_string(base::kMaxCommentThreads) + " comment threads"));
  // Creating the part changes the slide, so it comes after the author, id and limit checks. A
  // refusal after it would leave an empty comment part behind.
  if (!staged.slides[slide].comments) KAVLO_TRY(create_comment_part(staged, slide));
  // The list exists by now, either from before or from create_comment_part, so edit_list does not
  // return null here.
  edit_list(staged, slide)->comments.push_back(std::move(comment));
  return {};
}

CommentResult add_anchored_comment(Presentation& staged, std::size_t slide, pml::ModernComment comment,
                                   std::uint32_t shape_id,
                                   std::optional<std::pair<std::uint64_t, std::uint64_t>> text_range) {
  KAVLO_TRY(check_slide_index(staged, slide));
  const SlideEntry& entry = staged.slides[slide];
  const auto& tree = entry.slide->common_data.shape_tree.children;
  // The shape is looked up by its id alone, so an id used twice on the slide would leave open
  // which shape is meant.
  if (shapes::count_shapes_with_id(tree, shape_id) != 1)
    return std::unexpected(anchor_refusal("shape id " + std::to_string(shape_id) + " is missing or ambiguous"));
  std::vector<MonikerStep> path;
  const pml::ShapeTreeChild* target = find_moniker_path(tree, shape_id, path);
  if (target == nullptr)
    return std::unexpected(anchor_refusal("shape id " + std::to_string(shape_id) + " cannot be named by an anchor"));
  std::u16string context;
  if (text_range) {
    const auto* shape = target->get<pml::ShapeElement>();
    if (shape == nullptr) return std::unexpected(anchor_refusal("text range requires an ordinary text shape"));
    context = comment_anchor_text(shape->text_body ? &shape->text_body->get() : nullptr);
    const std::uint64_t n = context.size();
    // Comparing the length with what is left after the start avoids a sum that could wrap. In a
    // text of 10 units, start 8 with length 3 is refused because 3 > 2, while start 10 with length
    // 0 passes as an empty range at the end.
    if (text_range->first > n || text_range->second > n - text_range->first)
      return std::unexpected(anchor_refusal("text range exceeds shape text"));
    // The text anchor built below holds the slide id and the length and hash of the whole shape
    // text, but no shape id. Equal text in a second shape would therefore fit the same anchor.
    if (count_shapes_with_text(tree, context) != 1)
      return std::unexpected(anchor_refusal("text context is ambiguous on the slide"));
  }
  // PresentationML slide ids start at 256, so a lower one cannot be named in an anchor.
  if (entry.slide_id < 256 || path.empty())
    return std::unexpected(anchor_refusal("comment anchor requires a slide and drawing element"));
  std::string anchor = "<ac:";
  anchor += text_range ? "txMkLst" : "deMkLst";
  anchor += " xmlns:ac=\"";
  anchor += pml::kDrawingCommandNamespace;
  anchor += "\" xmlns:pc=\"";
  anchor += pml::kPowerPointCommandNamespace;
  anchor += "\"><pc:docMk/><pc:sldMk sldId=\"" + std::to_string(entry.slide_id) + "\"/>";
  if (!text_range) {
    // Writes every step, outermost group first, so a shape inside groups is named together with
    // them.
    for (const MonikerStep& step : path) {
      if (step.id == 0) return std::unexpected(anchor_refusal("invalid comment drawing moniker"));
      anchor += "<ac:";
      anchor += step.name;
      anchor += " id=\"" + std::to_string(step.id) + "\"/>";
    }
    anchor += "</ac:deMkLst>";
  } else {
    // The range arrives as 64-bit values, but the written start and length are held to what a
    // signed 32-bit integer can store.
    constexpr std::uint64_t kI32 = 2147483647;
    if (text_range->first > kI32) return std::unexpected(anchor_refusal("comment text start exceeds i32"));
    if (text_range->second > kI32) return std::unexpected(anchor_refusal("comment text length exceeds i32"));
    anchor += "<ac:txMk cp=\"" + std::to_string(text_range->first) + "\" len=\"" +
              std::to_string(text_range->second) + "\"><ac:context len=\"" + std::to_string(context.size()) +
              "\" hash=\"" + std::to_string(comment_context_hash(context)) + "\"/></ac:txMk></ac:txMkLst>";
  }
  comment.anchor_xml = std::move(anchor);
  // The comment's id, its author and the thread limit are checked only in this call. Up to here
  // just local values and the `comment` argument have changed, so a refusal still leaves `staged`
  // alone.
  return add_modern_comment(staged, slide, std::move(comment));
}

CommentResult reply_to_comment(Presentation& staged, std::size_t slide, std::string_view comment_id,
                               pml::ModernCommentReply reply) {
  KAVLO_TRY(check_slide_index(staged, slide));
  // Runs before the thread is looked up, so an unknown author is reported ahead of an unknown
  // thread.
  KAVLO_TRY(check_comment_author(staged, reply.id, reply.author_id));
  const pml::ModernCommentList* list = list_of(staged, slide);
  const std::optional<std::size_t> thread = list ? find_thread(*list, comment_id) : std::nullopt;
  if (!thread) return std::unexpected(refusal(kReplyToComment, "unknown comment id " + std::string(comment_id)));
  if (list->comments[*thread].replies.size() >= base::kMaxCommentReplies)
    return std::unexpected(refusal(kReplyToComment, "a comment thread holds at most " +
                                                        std::to_string(base::kMaxCommentReplies) + " replies"));
  // The index found through the read-only list is valid here, because edit_list returns the same
  // list.
  edit_list(staged, slide)->comments[*thread].replies.push_back(std::move(reply));
  return {};
}

CommentResult add_comment_author(Presentation& staged, pml::CommentAuthor author) {
  auto* authors = staged.parts.get_or_null<CommentAuthorsPart>();
  if (authors) {
    // Ids are compared exactly; two authors may share their other details as long as the ids
    // differ.
    for (const pml::CommentAuthor& a : authors->get().authors)
      if (a.id == author.id) return std::unexpected(refusal(kAddCommentAuthor, "duplicate author id " + author.id));
    if (authors->get().authors.size() >= base::kMaxCommentAuthors)
      return std::unexpected(refusal(kAddCommentAuthor, "the author list holds at most " +
                                                            std::to_string(base::kMaxCommentAuthors) + " authors"));
  } else {
    // Registering adds the part that the first lookup did not find, so the lookup is repeated to
    // get hold of it.
    KAVLO_TRY(register_authors_part(staged));
    authors = staged.parts.get_or_null<CommentAuthorsPart>();
  }
  authors->mut().authors.push_back(std::move(author));
  // Comment lists are marked by edit_list, but the author part has to be marked changed explicitly
  // after the edit.
  staged.parts.set_changed<CommentAuthorsPart>();
  return {};
}

CommentResult resolve_comment(Presentation& staged, std::size_t slide, std::string_view comment_id) {
  KAVLO_TRY(check_slide_index(staged, slide));
  const pml::ModernCommentList* list = list_of(staged, slide);
  const std::optional<std::size_t> thread = list ? find_thread(*list, comment_id) : std::nullopt;
  if (!thread) return std::unexpected(refusal(kResolveComment, "unknown comment id " + std::string(comment_id)));
  // Resolving a thread again is not refused: it writes the same status and marks the list changed.
  // The replies are not touched.
  edit_list(staged, slide)->comments[*thread].status = "resolved";
  return {};
}

CommentResult remove_comment(Presentation& staged, std::size_t slide, std::string_view comment_id) {
  KAVLO_TRY(check_slide_index(staged, slide));
  const pml::ModernCommentList* list = list_of(staged, slide);
  if (list != nullptr) {
    // Threads are searched before replies, so an id held by both removes the thread.
    if (const std::optional<std::size_t> thread = find_thread(*list, comment_id)) {
      auto& threads = edit_list(staged, slide)->comments;
      threads.erase(threads.begin() + static_cast<std::ptrdiff_t>(*thread));
      return {};
    }
    for (std::size_t i = 0; i < list->comments.size(); ++i) {
      const auto& replies = list->comments[i].replies;
      // Testing through the read-only list first keeps it unmarked as long as no reply matches.
      if (std::none_of(replies.begin(), replies.end(), [&](const auto& r) { return r.id == comment_id; })) continue;
      auto& edited = edit_list(staged, slide)->comments[i].replies;
      std::erase_if(edited, [&](const pml::ModernCommentReply& r) { return r.id == comment_id; });
      return {};
    }
  }
  return std::unexpected(refusal(kRemoveComment, "unknown comment id " + std::string(comment_id)));
}

namespace {

// `to` is the position in the finished list, not a gap in the old one. Moving 0 to 2 in A B C D
// leaves B C D after the erase and gives B C A D. Both indices must be below the size, which the
// callers check.
template <class T>
void move_item(std::vector<T>& items, std::size_t from, std::size_t to) {
  T item = std::move(items[from]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
}

}  // namespace

CommentResult move_comment(Presentation& staged, std::size_t slide, std::size_t from, std::size_t to) {
  KAVLO_TRY(check_slide_index(staged, slide));
  const pml::ModernCommentList* list = list_of(staged, slide);
  if (list == nullptr) return std::unexpected(refusal(kMoveComment, "slide has no modern comments"));
  // `to` may not equal the size: the moved item is one of the items counted, so the last position
  // is size minus one.
  if (from >= list->comments.size() || to >= list->comments.size())
    return std::unexpected(refusal(kMoveComment, "invalid value: comment move index is out of range"));
  move_item(edit_list(staged, slide)->comments, from, to);
  return {};
}

CommentResult move_reply(Presentation& staged, std::size_t slide, std::string_view comment_id, std::size_t from,
                         std::size_t to) {
  KAVLO_TRY(check_slide_index(staged, slide));
  const pml::ModernCommentList* list = list_of(staged, slide);
  const std::optional<std::size_t> thread = list ? find_thread(*list, comment_id) : std::nullopt;
  if (!thread) return std::unexpected(refusal(kMoveReply, "unknown comment id " + std::string(comment_id)));
  const std::size_t n = list->comments[*thread].replies.size();
  if (from >= n || to >= n)
    return std::unexpected(refusal(kMoveReply, "invalid value: comment reply move index is out of range"));
  // Replies change their order within one thread only; this cannot carry a reply over to another
  // thread.
  move_item(edit_list(staged, slide)->comments[*thread].replies, from, to);
  return {};
}

}  // namespace kavlo::engine
