// The narrow rewrites of master import: each changes the serialised text of
// one part in place (attribute values, one inserted element) and reads the
// result back, so nothing else can move. The caller chooses every new value.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "engine/document/error.h"
#include "opc/relationships.h"
#include "pml/parts/presentation_part.h"

namespace kavlo::engine {

// The relationship part `text` with the Target of each relationship whose
// Id is a key of `retarget` replaced by the mapped Target. Every key must
// name exactly one relationship; the set read back must differ from the
// text's set in those Targets only.
std::expected<opc::RelationshipSet, KavloError> rewrite_imported_relationships(
    std::string_view text, const std::map<std::string, std::string>& retarget);

// The master part `text` with the id of each p:sldLayoutId replaced by the
// layout id its r:id maps to; the list must name every key once.
std::expected<std::string, KavloError> rewrite_imported_master_xml(
    std::string_view text, const std::map<std::string, std::uint32_t>& layout_ids);

// The presentation part with the imported master listed: its text and the
// model that text reads as.
struct ListedMaster {
  std::string text;
  pml::PresentationPart model;
};

// presentation.xml `text` with a p:sldMasterId of `master_id` and
// `relationship_id` appended to p:sldMasterIdLst (the list made when there
// is none). The inserted elements declare the prefixes they use. The text is
// read back to prove it, and the model read is handed on, so that the part
// is not read again.
std::expected<ListedMaster, KavloError> add_imported_master_ids(std::string_view text, std::uint32_t master_id,
                                                                std::string_view relationship_id);

}  // namespace kavlo::engine
