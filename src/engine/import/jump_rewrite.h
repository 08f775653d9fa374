// Relationships of an imported slide or notes slide that cannot be carried:
// a jump whose target slide the import's jump map does not name, and the
// relationships the classification dropped, are removed with a diagnostic;
// every hyperlink that used one becomes a hyperlink with no action, and any
// other reference to one is emptied. The part's bytes are patched at
// located ranges; nothing else in them changes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/document/error.h"
#include "engine/import/slide_copy.h"
#include "opc/relationships.h"

namespace kavlo::engine {

struct RewrittenSlideXml {
  std::string text;
  opc::RelationshipSet relationships;
};

// `part` is the source part the bytes come from; `owner` the source slide
// of a notes slide (its link to that slide is never dropped), none for a
// slide.
std::expected<RewrittenSlideXml, KavloError> rewrite_imported_slide_xml(const SlideImportContext& context,
                                                                        std::string_view part,
                                                                        const std::optional<std::string>& owner,
                                                                        std::string text,
                                                                        opc::RelationshipSet relationships);

}  // namespace kavlo::engine
