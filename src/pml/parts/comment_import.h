// Carrying comments into another deck: byte-range edits of XML text, the
// rewrite of a copied modern comment list (fresh ids, the destination's
// author ids, anchors naming the new slide and the copied shapes), and the
// renumbering merge of classic comment lists with their author list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pml/parts/classic_comments.h"
#include "pml/parts/comments.h"

namespace kavlo::pml {

// Replaces the bytes [start, end) of a text by `replacement`; offsets refer
// to the text before any edit.
struct TextEdit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string replacement;
};

// The text with the edits applied (sorted by start, equal starts in the
// order given); InvalidValue "overlapping classic XML edit" for edits that
// overlap or leave the text.
xml::XmlResult<std::string> apply_text_edits(std::string_view text, std::vector<TextEdit> edits);

using TextMap = std::unordered_map<std::string, std::string>;

// Rewrites a copied list in place: comment and reply ids through
// `comment_ids`, author ids (and the tokens of assignedTo) through
// `author_ids`, sldId of slide monikers to `slide_id`, shape moniker ids
// through `shape_ids`. On failure the list is partly rewritten.
xml::XmlResult<void> rewrite_imported_modern_comments(ModernCommentList& list, const TextMap& comment_ids,
                                                      const TextMap& author_ids, std::uint32_t slide_id,
                                                      const std::unordered_map<std::uint32_t, std::uint32_t>& shape_ids);

}  // namespace kavlo::pml

namespace kavlo::pml {

// The merged classic author list and each copied comment list renumbered
// (by the caller's key).
struct ClassicMerge {
  std::string authors;
  std::map<std::string, std::string> comment_lists;
};

// Brings copied classic comment lists into a deck: source authors map to
// equal destination authors or get the lowest free ids, imported comments
// continue their author's numbering, threading references follow, and the
// destination author list gains the new authors and current counters.
// Without a destination author list an empty one is used.
xml::XmlResult<ClassicMerge> merge_classic_comments(
    std::string_view source_authors, std::optional<std::string_view> destination_authors,
    const std::vector<std::string_view>& destination_comment_lists,
    const std::vector<std::pair<std::string, std::string>>& source_comment_lists);

// The element text with a declaration added to its start tag for every
// binding of `namespaces` it does not declare itself.
xml::XmlResult<std::string> declare_scope_namespaces(std::string_view element, const NamespaceBindings& namespaces);

}  // namespace kavlo::pml
