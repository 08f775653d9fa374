// The XML of whole slide, layout and master parts as the element views show
// and replace it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/resolve.h"
#include "engine/elements/root_namespaces.h"

namespace kavlo::engine {

// The owner's part written from its model as a fragment that stands alone:
// the root start tag comes first (no declaration) and declares xmlns:a,
// xmlns:p and xmlns:r where it did not. An owner out of range fails as
// `owner_record` does; a writer error is `InvalidShapeMutation` "read XML".
std::expected<std::string, KavloError> read_part_xml(const Presentation& document, PartOwner owner);

// Replaces the owner's whole part by `xml`, read with the reader of its
// kind; the part keeps its name and package entries. The root must be
// p:sld, p:sldLayout or p:sldMaster by the owner's kind. Text equal to the
// current XML changes nothing. Refusals are `InvalidShapeMutation` "replace
// XML"; on failure `document` is unchanged. Returns whether it changed the
// model.
std::expected<bool, KavloError> replace_part_xml(Presentation& document, PartOwner owner, std::string_view xml);

}  // namespace kavlo::engine
