// Importing a slide master of another deck, with its theme, every layout of
// its layout list and the images these use, as fresh parts of a staged
// document. The copy is closed: every relationship of the copied parts must
// stay inside them or point to an image or an external hyperlink, and this
// is proved before anything is written. Bodies are copied byte for byte;
// only relationship targets and the master's layout ids change.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "opc/package.h"

namespace kavlo::engine {

// Copies master `master` of `source` into `stage`; returns the indexes in
// `stage.layouts` of the imported layouts, in the order of the master's
// layout list. On failure `stage` may be half changed and must be dropped.
// Refusals are `InvalidShapeMutation` "import master".
std::expected<std::vector<std::size_t>, KavloError> import_master(Presentation& stage, const Presentation& source,
                                                                  std::size_t master);

// Stores image part `image` of `source` in `stage` under its file name (a
// part with the same bytes is reused) and returns the stored part's name;
// `MalformedPart` on the image when the stored part's content type is not
// the one the image has in `source`.
std::expected<std::string, KavloError> transfer_image(Presentation& stage, const opc::Package& source,
                                                      const std::string& image);

}  // namespace kavlo::engine
