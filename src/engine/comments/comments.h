// Edits of modern comments and their authors on a staged copy of the
// document: adding threads, replies and authors (creating the comment part
// of a slide and the author part when there is none yet), resolving,
// removing and moving threads and replies. Each edit changes the staged
// copy only; the caller publishes it. A refusal leaves the copy as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/document/error.h"
#include "engine/document/presentation.h"
#include "pml/parts/comments.h"

namespace kavlo::engine {

using CommentResult = std::expected<void, KavloError>;

// "mutate comments" refusals: an author id the author list lacks, or a new
// id that a thread or reply of the deck already has. The author is looked
// at first.
CommentResult check_comment_author(const Presentation& doc, std::string_view new_id, std::string_view author_id);

// Appends the thread to the slide's comments, giving the slide its comment
// part (with its relationship and the slide's link to it) when it has none.
CommentResult add_modern_comment(Presentation& staged, std::size_t slide, pml::ModernComment comment);

// The anchor of a thread on the shape `shape_id` of the slide, on a range
// of its text (start and length in UTF-16 code units) when one is given;
// then add_modern_comment.
CommentResult add_anchored_comment(Presentation& staged, std::size_t slide, pml::ModernComment comment,
                                   std::uint32_t shape_id,
                                   std::optional<std::pair<std::uint64_t, std::uint64_t>> text_range);

// Appends the reply to the thread `comment_id` of the slide.
CommentResult reply_to_comment(Presentation& staged, std::size_t slide, std::string_view comment_id,
                               pml::ModernCommentReply reply);

// Appends the author to the author list, registering the author part when
// the deck has none.
CommentResult add_comment_author(Presentation& staged, pml::CommentAuthor author);

// Sets the thread's status to "resolved".
CommentResult resolve_comment(Presentation& staged, std::size_t slide, std::string_view comment_id);
// Removes the thread with its replies or, when no thread has the id, the
// replies of the first thread that has replies with it.
CommentResult remove_comment(Presentation& staged, std::size_t slide, std::string_view comment_id);
// Moves the thread at `from` to `to`.
CommentResult move_comment(Presentation& staged, std::size_t slide, std::size_t from, std::size_t to);
// Moves the reply at `from` of the thread to `to`.
CommentResult move_reply(Presentation& staged, std::size_t slide, std::string_view comment_id, std::size_t from,
                         std::size_t to);

// The UTF-16 text a text-range anchor counts in: runs, U+000B for a line
// break, field texts; paragraphs joined by U+000D.
std::u16string comment_anchor_text(const dml::text::TextBody* body);
// h = h * 33 + u over the code units, modulo 2^32.
std::uint32_t comment_context_hash(std::u16string_view text);

}  // namespace kavlo::engine
