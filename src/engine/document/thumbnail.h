// The deck's thumbnail (the picture of its first slide that file browsers
// and document managers show, the package's thumbnail part) kept true to
// the deck: a save that writes a deck whose first slide, or what the first
// slide inherits, changed since loading draws the first slide anew into the
// part, at the part's pixel size and in its format. The drawing itself
// belongs to the renderer: the save is handed a painter by its caller.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "opc/package.h"

namespace kavlo::engine {

// What a painter draws: the first slide, `width` by `height` pixels at
// most (the slide's own shape kept), as a JPEG or a PNG.
struct ThumbnailRequest {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool jpeg = true;
};

// Draws the first slide of `document`, written as `written`; the image
// bytes, or an error (the thumbnail is then left as it was).
using ThumbnailPainter = std::function<std::expected<std::string, KavloError>(
    const Presentation& document, const opc::Package& written, const ThumbnailRequest& request)>;

// What the first slide is drawn from: the slide part, its layout, master
// and theme, each with the parts it relates to (pictures, charts, ...), by
// part name with their bytes, and the slide size.
struct ThumbnailBasis {
  std::vector<std::pair<std::string, base::SharedBytes>> parts;
  std::int64_t slide_width = 0, slide_height = 0;
};

// The basis of `document`'s first slide in `package` (the package as loaded,
// or as a save writes it). No bytes are read: the payloads are held.
ThumbnailBasis collect_thumbnail_basis(const Presentation& document, const opc::Package& package);

// Whether two bases draw the same first slide: the same parts with the same
// bytes, and the same slide size.
bool same_thumbnail_basis(const ThumbnailBasis& a, const ThumbnailBasis& b);

// The basis the document's first slide had when it was loaded: kept from an
// earlier publication, else taken from the document's package, which is the
// package as loaded until a publication replaces it.
std::shared_ptr<const ThumbnailBasis> loaded_thumbnail_basis(const Presentation& document);

// Draws the first slide into the thumbnail part of `written` (the
// materialised `document`) when the deck has one in JPEG or PNG, the
// signatures the save keeps do not cover it (`invalidated` false on a
// signed package leaves it as signed), and the first slide's basis differs
// from the one it was loaded with. A painter failure, an unreadable
// thumbnail or one too large to draw leaves the part as it is: the
// thumbnail is a courtesy to other programs, never a reason to refuse a
// save.
void refresh_thumbnail(const Presentation& document, opc::Package& written, bool invalidated,
                       const ThumbnailPainter& painter);

}  // namespace kavlo::engine
