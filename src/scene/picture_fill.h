// Picture fills: the blip fill of a picture shape, of a shape's fill or of a
// background, checked against the relationships of the part that owns it and
// turned into what the renderer draws. Only embedded images are used; a
// linked (external) image is never fetched and is reported instead.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "dml/fill.h"
#include "media/picture_recolor.h"
#include "pml/parts/legacy_drawing.h"
#include "scene/placement.h"

namespace kavlo::opc {
struct Package;
}

namespace kavlo::scene {

struct PictureFailureTable;

// The part a relationship targets: its name, content type and bytes (shared
// with the document, not copied).
struct ImagePart {
  std::string part_name;
  std::string content_type;
  base::SharedBytes bytes;
};

// For the slide, the layout and the master of a page: relationship id to
// the internal part it targets.
struct PartContentTypes {
  std::map<std::string, ImagePart, std::less<>> slide;
  std::map<std::string, ImagePart, std::less<>> layout;
  std::map<std::string, ImagePart, std::less<>> master;
  // The relationships of the master's theme, whose background fill styles
  // may hold pictures.
  std::map<std::string, ImagePart, std::less<>> theme;
  // The preview pictures of the legacy drawing of each part, by VML shape id.
  std::map<std::string, ImagePart, std::less<>> slide_legacy;
  std::map<std::string, ImagePart, std::less<>> layout_legacy;
  std::map<std::string, ImagePart, std::less<>> master_legacy;
  // Where the slide's legacy drawing shapes that show a picture stand.
  std::map<std::string, pml::LegacyShapeBox, std::less<>> slide_legacy_boxes;
};

// The internal relationships of the three parts (any empty name is skipped)
// and of the master's theme whose target part exists in the package, and
// the pictures of each part's legacy drawing.
PartContentTypes build_part_content_types(const opc::Package& package, std::string_view slide_part,
                                          std::string_view layout_part, std::string_view master_part);

// The internal relationships of one part whose target part exists, by id.
std::map<std::string, ImagePart, std::less<>> part_relationship_targets(const opc::Package& package,
                                                                        std::string_view part);

// The target of `id` in the owner's map; none for the background or an id
// the owner does not relate.
const ImagePart* find_owner_relationship(const PartContentTypes& parts, SourceTree owner, std::string_view id);

struct PictureCrop {
  double left = 0, top = 0, right = 0, bottom = 0;  // fractions of the image
  bool operator==(const PictureCrop&) const = default;
};

// a:fillRect of a:stretch, each side optional, in 1000ths of a percent of the box.
struct StretchRect {
  std::optional<std::int32_t> l, t, r, b;
  bool operator==(const StretchRect&) const = default;
};

struct PictureStretch {
  std::optional<StretchRect> fill_rect;
  bool operator==(const PictureStretch&) const = default;
};

struct PictureTile {
  double offset_x = 0, offset_y = 0;  // points
  double scale_x = 1, scale_y = 1;
  std::uint8_t flip = 0;       // 0 none, 1 x, 2 y, 3 xy
  std::uint8_t alignment = 0;  // tl 0, t 1, tr 2, l 3, ctr 4, r 5, bl 6, b 7, br 8
  bool operator==(const PictureTile&) const = default;
};

struct PictureFill {
  std::optional<PictureCrop> crop;
  std::variant<PictureStretch, PictureTile> mode;
  std::optional<double> dpi;  // present only when given and not 0
  ImagePart image;
  double alpha = 1;
  bool rotate_with_shape = true;
  // The blip's colour effects, their colours resolved.
  media::PictureRecolor recolor;
};

// What stands in place of a picture that cannot be drawn: a fixed label and
// the message for the scene's diagnostics.
struct PictureDiagnostic {
  std::string_view label;
  std::string message;
  bool operator==(const PictureDiagnostic&) const = default;
};

using PictureOutcome = std::variant<PictureFill, PictureDiagnostic>;

// `context` is the caller's word: "picture" (picture shapes), "shape"
// (picture fills of shapes) or "background". `parts` is null while the
// page's relationships are not resolved yet; `failures` may be null.
PictureOutcome resolve_picture_fill(const dml::PictureFill& fill, SourceTree owner, const PartContentTypes* parts,
                                    const PictureFailureTable* failures, std::string_view context);

// A picture fill of another part (a chart's), its blip related through
// `relationships` (that part's, from part_relationship_targets); `word`
// names the part in messages.
PictureOutcome resolve_part_picture_fill(const dml::PictureFill& fill,
                                         const std::map<std::string, ImagePart, std::less<>>& relationships,
                                         std::string_view word, std::string_view context);

// A picture fill taken from the theme (a background fill style that a
// background reference names): its blip relates through the theme part.
PictureOutcome resolve_theme_picture_fill(const dml::PictureFill& fill, const PartContentTypes* parts,
                                          std::string_view context);

// The picture of an alternate-content element: its modelled picture blip
// fill (null when it has none) resolved as a picture; a diagnostic's
// message goes to `diagnostics` and its label comes back.
std::variant<PictureFill, std::string_view> resolve_alternate_picture(const dml::PictureFill* modelled_fill,
                                                                      SourceTree owner, const PartContentTypes* parts,
                                                                      const PictureFailureTable* failures,
                                                                      std::vector<std::string>& diagnostics);

void push_scene_diagnostic(std::vector<std::string>& diagnostics, std::string message);

struct SceneContext;

// The colour effects of the blip of `fill` (a:grayscl, a:biLevel, a:lum,
// a:duotone and a:clrChange, in their order), their colours resolved through
// the context; a phClr takes `reference` (may be null). An effect that
// cannot be read, or whose colour does not resolve, is left out, and its
// message goes to `diagnostics` once.
media::PictureRecolor resolve_picture_recolor(const SceneContext& context, const dml::PictureFill& fill,
                                              const dml::ColorChoice* reference,
                                              std::vector<std::string>& diagnostics);

}  // namespace kavlo::scene
