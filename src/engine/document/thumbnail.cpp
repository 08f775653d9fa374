/*
 * Replaces the image in a package's existing thumbnail part when the first slide no longer matches
 * its loaded state. The inputs are gathered by following relationships from the slide to its
 * layout, master and theme, once over the loaded package and once over the one being written. The
 * two lists are then compared entry by entry, and the painter runs only when they differ. Whatever
 * stops the process along the way leaves the written package untouched, and no failure is reported
 * to the caller.
 */
#include "engine/document/thumbnail.h"

#include "base/limits.h"
#include "engine/document/presentation.h"
#include "media/image_dimensions.h"
#include "media/image_format.h"
#include "media/names.h"
#include "opc/names.h"
#include "opc/relationships.h"
#include "pml/names.h"

namespace kavlo::engine {

namespace {

using media::kThumbnailRelationshipType;

// The part the first relationship of `type` from `source` reaches.
std::optional<std::string> related_part(const opc::Package& package, std::string_view source, std::string_view type) {
  const opc::RelationshipSet* set = package.relationship_set(source);
  if (set == nullptr) return std::nullopt;
  const opc::Relationship* found = opc::find_relationship_by_type(set->relationships, type);
  // An external target names something outside the package, so there is no part to follow and the
  // chain ends here.
  if (found == nullptr || opc::is_external_target_mode(*found)) return std::nullopt;
  return opc::resolve_relationship_target(source, found->target);
}

// Adds `part` and every part its relationships reach to the basis.
void add_with_targets(const opc::Package& package, const std::string& part, ThumbnailBasis& basis) {
  // A name without a part still gets an entry, with empty bytes, so a dangling relationship keeps
  // its place in the comparison.
  const auto add = [&](const std::string& name) {
    const base::SharedBytes* bytes = package.part_bytes(name);
    basis.parts.emplace_back(name, bytes ? *bytes : base::SharedBytes());
  };
  add(part);
  const opc::RelationshipSet* set = package.relationship_set(part);
  if (set == nullptr) return;
  // Goes one level deep: the targets' own relationships are not followed here. The layout is
  // therefore listed twice, first as a target of the slide and again when it is added itself; both
  // bases repeat it alike, so the comparison still holds.
  for (const opc::Relationship& r : set->relationships) {
    if (opc::is_external_target_mode(r)) {
      // No bytes stand behind an external link, so its id and target form the entry's name and a
      // changed link shows up as a changed name.
      basis.parts.emplace_back(r.id + " " + r.target, base::SharedBytes());
      continue;
    }
    add(opc::resolve_relationship_target(part, r.target));
  }
}

// Two handles on one buffer are equal without looking at the content. If either view cannot be had
// the answer is false, which counts as a change.
bool same_bytes(const base::SharedBytes& a, const base::SharedBytes& b) {
  if (a.same_buffer(b)) return true;
  auto x = a.checked_view();
  auto y = b.checked_view();
  return x && y && *x == *y;
}

}  // namespace

// A link missing from the chain ends the walk early and returns what was gathered so far, so a
// basis may hold the slide without a layout, master or theme.
ThumbnailBasis collect_thumbnail_basis(const Presentation& document, const opc::Package& package) {
  ThumbnailBasis basis;
  if (const auto& size = document.presentation.get().slide_size) {
    basis.slide_width = size->cx;
    basis.slide_height = size->cy;
  }
  if (document.slides.size() == 0) return basis;
  const std::string slide = document.slides[0].part_name;
  add_with_targets(package, slide, basis);
  const std::optional<std::string> layout = related_part(package, slide, pml::rel::kSlideLayout);
  if (!layout) return basis;
  add_with_targets(package, *layout, basis);
  const std::optional<std::string> master = related_part(package, *layout, pml::rel::kSlideMaster);
  if (!master) return basis;
  add_with_targets(package, *master, basis);
  if (const std::optional<std::string> theme = related_part(package, *master, pml::rel::kTheme))
    add_with_targets(package, *theme, basis);
  return basis;
}

// Entries are matched by position, so the same parts listed in another order count as different.
bool same_thumbnail_basis(const ThumbnailBasis& a, const ThumbnailBasis& b) {
  if (a.slide_width != b.slide_width || a.slide_height != b.slide_height || a.parts.size() != b.parts.size())
    return false;
  for (std::size_t i = 0; i < a.parts.size(); ++i)
    if (a.parts[i].first != b.parts[i].first || !same_bytes(a.parts[i].second, b.parts[i].second)) return false;
  return true;
}

// Without a kept basis a new one is computed on each call; it is not stored in the document.
std::shared_ptr<const ThumbnailBasis> loaded_thumbnail_basis(const Presentation& document) {
  if (document.thumbnail_basis) return document.thumbnail_basis;
  return std::make_shared<const ThumbnailBasis>(collect_thumbnail_basis(document, document.package));
}

void refresh_thumbnail(const Presentation& document, opc::Package& written, bool invalidated,
                       const ThumbnailPainter& painter) {
  if (!painter || document.slides.size() == 0) return;
  if (!invalidated && opc::find_relationship_by_type(written.package_relationships.relationships,
                                                     opc::kSignatureOriginRelationshipType) != nullptr)
    return;
  const opc::Relationship* relationship =
      opc::find_relationship_by_type(written.package_relationships.relationships, kThumbnailRelationshipType);
  if (relationship == nullptr || opc::is_external_target_mode(*relationship)) return;
  const std::string part = opc::resolve_relationship_target("/", relationship->target);
  const base::SharedBytes* stored = written.part_bytes(part);
  if (stored == nullptr) return;
  auto bytes = stored->checked_view();
  if (!bytes) return;
  // The format comes from the bytes, not from the part's name. An unrecognised format is an empty
  // optional, which differs from both values below and so returns.
  const std::optional<media::ImageFormat> format = media::sniff_image_format(*bytes);
  if (format != media::ImageFormat::Jpeg && format != media::ImageFormat::Png) return;
  // The size check counts four bytes a pixel in 64 bits: 256 by 192 needs 196608 bytes.
  const std::optional<media::ImageInfo> info = media::read_image_dimensions(*bytes);
  // A thumbnail is drawn as one page of a raster render is, within its
  // pixel limit; a larger one is kept as it is.
  if (!info || std::uint64_t{info->width} * info->height * 4 > base::kMaxRasterDecodedBytes) return;

  const std::shared_ptr<const ThumbnailBasis> loaded = loaded_thumbnail_basis(document);
  if (same_thumbnail_basis(*loaded, collect_thumbnail_basis(document, written))) return;
  auto image = painter(document, written, ThumbnailRequest{info->width, info->height, *format == media::ImageFormat::Jpeg});
  if (!image || image->empty()) return;
  // Same part name as before, so the package's thumbnail relationship still leads to the new
  // image.
  written.set_part_bytes(part, std::move(*image));
}

}  // namespace kavlo::engine
