// The legacy (VML) drawing of a slide, layout or master, as far as drawing
// needs it: the preview picture each VML shape shows and where it stands, by
// shape id. Older decks keep the previews of their OLE objects and ActiveX
// controls there (p:oleObj and p:control spid name the shape).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavlo::pml {

// Shape id (v:shape id) -> relationship id of its picture (the o:relid of
// its v:imagedata, in the drawing part's own relationships). The walk is
// lenient and ends at the first fault of the markup, keeping what it found
// before; shapes without a picture are left out.
std::map<std::string, std::string, std::less<>> read_legacy_drawing_pictures(std::string_view vml);

// Where a VML shape stands, in points from the top left of the page: the
// left (or margin-left), top (or margin-top), width and height of its style,
// in pt, in, cm, mm, px (3/4 pt) or plain numbers (px).
struct LegacyShapeBox {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const LegacyShapeBox&) const = default;
};

// Shape id -> its box, for the shapes whose style gives a finite width and
// height above zero; as lenient as the picture walk.
std::map<std::string, LegacyShapeBox, std::less<>> read_legacy_drawing_boxes(std::string_view vml);

// One ActiveX control of a slide's p:controls: the VML shape that shows its
// preview (spid), and the picture of its p:pic (PowerPoint 2010 writes one
// in the mc:Fallback of the control's mc:AlternateContent) with the frame
// of that picture in EMU. A control and its alternate are one entry.
struct SlideControl {
  std::optional<std::string> shape_id;
  std::optional<std::string> picture;  // r:embed of the p:pic's a:blip
  std::optional<std::array<std::int64_t, 4>> frame;  // a:off x, y and a:ext cx, cy of the p:pic
  bool operator==(const SlideControl&) const = default;
};

// The controls of a p:controls element's text, read with the namespace
// bindings in force at it; lenient, keeping what it found before a fault.
std::vector<SlideControl> read_slide_controls(std::string_view controls,
                                              const std::vector<std::pair<std::string, std::string>>& namespaces);

}  // namespace kavlo::pml
