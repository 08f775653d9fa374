// Modern comments as far as loading and saving need them: the author list
// with its writer, the comment parts of slides (their ids and authors, with
// the part bytes kept), and the reference from a slide to its comment part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "pml/parts/retained.h"
#include "xml/helpers.h"

namespace kavlo::pml {

// The p:ext of a slide that holds its p188:commentRel.
inline constexpr std::string_view kSlideCommentExtensionUri = "{6950BFC3-D8DA-4A85-94F7-54DA5524770B}";

// One child of an author element, kept as written. Entries with `marker` set
// are bookkeeping of the reader and are not written back.
struct CommentAuthorChild {
  std::string bytes;
  bool marker = false;
  bool operator==(const CommentAuthorChild&) const = default;
};

struct CommentAuthor {
  std::string id;
  std::string name;
  std::optional<std::string> initials;
  std::string user_id;
  std::string provider_id;
  // Every other attribute of the start tag as written, each after one space.
  std::string source_attributes;
  std::vector<CommentAuthorChild> children;
  bool operator==(const CommentAuthor&) const = default;
};

struct CommentAuthorList {
  // Every attribute of the root start tag as written (declarations
  // included), each after one space.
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

struct ModernCommentReply {
  std::string id;
  std::string author_id;
  bool operator==(const ModernCommentReply&) const = default;
};
struct ModernComment {
  std::string id;
  std::string author_id;
  std::vector<ModernCommentReply> replies;
  bool operator==(const ModernComment&) const = default;
};
// The comments of one slide. Until comments are edited, the part is written
// back from `source`, the bytes it was read from.
struct ModernCommentList {
  std::vector<ModernComment> comments;
  base::SharedBytes source;
  bool operator==(const ModernCommentList& other) const {
    return comments == other.comments && source.view() == other.source.view();
  }
};

// The root must be p188:cmLst.
xml::XmlResult<ModernCommentList> read_modern_comments(const base::SharedBytes& bytes);
xml::XmlResult<std::string> write_modern_comment_list(const ModernCommentList& list);

// The r:id of the p188:commentRel inside the slide's p:ext whose uri is the
// comment extension's; none when there is none.
xml::XmlResult<std::optional<std::string>> find_slide_comment_reference(std::string_view slide_xml);

}  // namespace kavlo::pml
