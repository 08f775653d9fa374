// Modern comments: the author list, the comment parts of slides (threads
// with their replies, typed where they are edited and kept as written
// everywhere else), and the reference from a slide to its comment part.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "dml/text/model.h"
#include "pml/parts/retained.h"
#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::pml {

// The p:ext of a slide that holds its p188:commentRel.
inline constexpr std::string_view kSlideCommentExtensionUri = "{6950BFC3-D8DA-4A85-94F7-54DA5524770B}";

// One child node of an author element, kept as written.
struct CommentAuthorChild {
  std::string bytes;
  bool operator==(const CommentAuthorChild&) const = default;
};

struct CommentAuthor {
  std::string id;
  std::string name;
  std::optional<std::string> initials;
  std::string user_id;
  std::string provider_id;
  // The retained attribute text: every other attribute of the start tag
  // as written, with the white space before it, and the declarations the
  // element needs of the shadowed comment prefixes.
  std::string source_attributes;
  std::vector<CommentAuthorChild> children;
  bool operator==(const CommentAuthor&) const = default;
};

struct CommentAuthorList {
  // The retained attribute text of the root start tag.
  std::string root_attributes;
  std::vector<CommentAuthor> authors;
  // Children of the root other than authors; slot: the source authors before it.
  std::vector<pml::RetainedFragment> retained;
  // The ids of the authors as read, in source order.
  std::vector<std::string> source_ids;
  bool operator==(const CommentAuthorList&) const = default;
};

// The root must be p188:authorLst; a part that ends before any element is
// MissingElement "p188:authorLst".
xml::XmlResult<CommentAuthorList> read_comment_authors(std::string_view bytes);
// The part "{prefix}:authorLst" regenerated from the model.
xml::XmlResult<std::string> write_comment_authors(const CommentAuthorList& list);

// Whether `text` declares the prefix: "xmlns:" and the prefix followed by a
// tab, line feed, form feed, carriage return, space or "=".
bool source_declares_prefix(std::string_view text, std::string_view prefix);
// `preferred` unless `text` declares it, else the first of "p188", "p188m",
// "p188model" it does not declare.
xml::XmlResult<std::string> select_comment_model_prefix(std::string_view text, std::string_view preferred);
// Whether an author id is a braced GUID: 38 bytes, braces, hyphens at 9,
// 14, 19 and 24, hexadecimal digits elsewhere.
bool is_braced_guid(std::string_view id);

// --- The shared routines of the author and comment parts

// The tag's attribute text as written, less the unprefixed attributes named
// in `modelled` and the declarations of a, p188, p188m and p188model; each
// kept attribute keeps the white space before it, and the white space
// before the tag's end stays too.
xml::XmlResult<std::string> retained_comment_attributes(const xml::Event& tag,
                                                        std::initializer_list<std::string_view> modelled);
// The tag's declarations of a, p188, p188m or p188model that bind another
// URI than the prefix's usual one and that the tag or `content` (the text
// after the tag) uses, as written.
xml::XmlResult<std::string> retained_comment_shadows(const xml::Event& tag, std::string_view content);
// Declarations of the same four prefixes bound in `inherited` to another
// URI than their usual one, which the element uses and `own` does not
// declare: what an element read from its own captured text must carry.
std::string inherited_comment_shadows(const xml::NamespaceFrame& inherited, const xml::Event& tag,
                                          std::string_view content, std::string_view own);
// Whether an element or attribute of `content` outside a redeclaration of
// the prefix is named with it. False when the content does not parse.
bool comment_prefix_used_in_content(std::string_view content, std::string_view prefix);
// UnexpectedElement with the tag's name unless it is `local` of the p188
// namespace in `scope`.
xml::XmlResult<void> check_comment_element(const xml::NamespaceFrame& scope, const xml::Event& tag,
                                           std::string_view local);

// --- Modern comment parts

// A comment reply (p188:reply).
struct ModernCommentReply {
  std::string id;
  std::string author_id;
  std::string created;
  std::optional<std::string> status;
  std::string attributes;  // retained attribute text
  std::string text_body_attributes;
  std::optional<dml::text::TextBody> text_body;
  std::optional<std::string> text_body_xml;  // the body as read
  std::vector<RetainedFragment> fragments;   // 0 before the body, 1 after
  // Set on a reply made here: its body is written from the model.
  bool text_changed = false;
  bool operator==(const ModernCommentReply&) const = default;
};

// A comment thread (p188:cm).
struct ModernComment {
  std::string id;
  std::string author_id;
  std::string created;
  std::optional<std::string> status;
  std::string attributes;  // retained attribute text
  std::string anchor_xml;  // the anchor element as written
  std::optional<std::string> position_xml;
  std::vector<ModernCommentReply> replies;
  std::vector<std::string> reply_ids_at_load;
  std::string reply_list_attributes;
  std::vector<RetainedFragment> reply_list_fragments;  // slot: replies read before it
  std::string text_body_attributes;
  std::optional<dml::text::TextBody> text_body;
  std::optional<std::string> text_body_xml;
  // 0 before the anchor is met, 1 after it, 2 after the position, 3 after
  // the replies, 4 after the body.
  std::vector<RetainedFragment> fragments;
  bool text_changed = false;
  bool operator==(const ModernComment&) const = default;
};

// The anchor of a thread that names no shape.
inline constexpr std::string_view kUnknownCommentAnchor = "<p188:unknownAnchor/>";

// The threads of one comment part.
struct ModernCommentList {
  std::vector<ModernComment> comments;
  std::string root_attributes;
  std::vector<RetainedFragment> fragments;  // slot: threads read before it
  std::vector<std::string> comment_ids_at_load;
  // The bytes the list was read from (empty for a new list).
  base::SharedBytes source;
  bool operator==(const ModernCommentList& other) const {
    return comments == other.comments && root_attributes == other.root_attributes &&
           fragments == other.fragments && comment_ids_at_load == other.comment_ids_at_load;
  }
};

// The root must be p188:cmLst. Threads beyond kMaxCommentThreads, or
// replies of one thread beyond kMaxCommentReplies, are refused.
xml::XmlResult<ModernCommentList> read_modern_comments(const base::SharedBytes& bytes);
// The part text, regenerated from the model: retained content where it was
// read, unedited text bodies as read. Refuses ids, timestamps and statuses
// the reader would refuse.
xml::XmlResult<std::string> write_modern_comment_list(const ModernCommentList& list);

// InvalidValue "comment timestamp is not RFC 3339: {text}" unless the text
// is an RFC 3339 date-time with a zone.
xml::XmlResult<void> check_comment_timestamp(std::string_view text);
// InvalidValue "comment status is not active, resolved, or closed: {text}".
xml::XmlResult<void> check_comment_status(const std::optional<std::string>& status);

// The plain text of a comment or reply body: runs, line breaks and
// paragraph ends as line feeds; empty without a body.
std::string comment_plain_text(const std::optional<dml::text::TextBody>& body);
// A body of the text, one paragraph per line.
dml::text::TextBody comment_text_body(std::string_view text);

// The r:id of the p188:commentRel inside the slide's p:ext whose uri is the
// comment extension's; none when there is none.
xml::XmlResult<std::optional<std::string>> find_slide_comment_reference(std::string_view slide_xml);

}  // namespace kavlo::pml
