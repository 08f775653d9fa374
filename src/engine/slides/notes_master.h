// The notes master of a presentation: adding one (with its theme) from the
// embedded default template when a deck has none, and making sure the
// presentation part reaches it through exactly one relationship listed in
// p:notesMasterIdLst. Both work on a staged copy; on error the caller drops it.
#pragma once

#include <expected>
#include <string_view>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "opc/relationships.h"

namespace kavlo::engine {

// Copies the template's notes master and its theme into new parts
// (/ppt/notesMasters/notesMasterN.xml, /ppt/theme/themeN.xml), relates the
// presentation part to it and lists it in p:notesMasterIdLst.
std::expected<void, KavloError> add_notes_master(Presentation& staged);

// Checks the one notesMaster relationship of the presentation part against
// the notes master owner and adds p:notesMasterIdLst when it is missing,
// refusing when that would change which master existing notes slides
// inherit from.
std::expected<void, KavloError> ensure_notes_master_relationship(Presentation& staged);

// Whether the notes slide `notes_part` reaches `master_part` through its only
// notesMaster relationship (internal, part names compared byte for byte).
bool notes_slide_inherits_master(std::string_view notes_part, std::string_view master_part,
                                 const opc::RelationshipSet* notes_relationships);

}  // namespace kavlo::engine
