// The one routine that turns a slide of some package into a new slide of a
// staged document: its own slide part, slide id, presentation relationship
// and slide-list entry, a copy of its notes slide, and every other part it
// depends on through the core's part-closure service. Slide import calls it
// once per imported slide; duplicating a slide is the same copy of a slide
// of the deck into the deck, right after itself.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/part_closure.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/import/classify.h"
#include "pml/parts/comments.h"

namespace kavlo::engine {

// What only an import hands the copy.
struct SlideImportContext {
  // The slide part name reserved for this copy.
  std::string slide_part;
  // Source slide part to destination slide part: the slides imported in
  // the same call and the caller's slide map.
  const PartNameMap* jump_map = nullptr;
  std::vector<std::string>* diagnostics = nullptr;
  PartNameMap* global_part_map = nullptr;
  PartNameMap* copied_part_map = nullptr;
  std::size_t source_slide_index = 0;
  // The relationships of the source parts that the import leaves behind.
  const RelationshipDrops* drops = nullptr;
  // The source deck's modern comment authors, null when it has none.
  const pml::CommentAuthorList* source_authors = nullptr;
};

// Copies `source_slide` (whose parts `source_package` holds) into
// `destination` at `position` (at most the slide count); returns the new
// slide's index. `layout_part` points the copy at a destination layout;
// none keeps the source's layout relationship. `operation` labels the
// mutation errors ("import slide", "duplicate slide"). Changes
// `destination` freely: the caller publishes or drops it.
std::expected<std::size_t, KavloError> copy_slide_parts(Presentation& destination,
                                                        const opc::Package& source_package,
                                                        const SlideEntry& source_slide, std::size_t position,
                                                        std::string_view operation,
                                                        const std::optional<std::string>& layout_part,
                                                        const SlideImportContext* context);

// Copies slide `index` with its notes to `index + 1` on a staged copy and
// publishes it into `document`; returns the new slide's index. An index not
// below the slide count is `UnknownSlideIndex`; a slide with modern
// comments is refused (their ids would repeat in the deck). On any failure `document` is unchanged.
std::expected<std::size_t, KavloError> duplicate_slide(Presentation& document, std::size_t index,
                                                       const PublishOptions& options = {});

}  // namespace kavlo::engine
