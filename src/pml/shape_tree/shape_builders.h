// Constructors of new shape-tree children from fixed templates: auto shapes
// and text boxes, placeholders of new slides, connectors and pictures. Each
// writes its template and reads it with the child reader, so the new child
// is exactly what reading that XML from a part gives; the non-visual texts
// are written back verbatim later.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dml/transform.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::pml {

// The default styles the shape-adding operations attach to a new auto shape
// and a new connector (build_new_shape itself attaches none).
inline constexpr std::string_view kAutoShapeStyle =
    R"(<p:style><a:lnRef idx="1"><a:schemeClr val="accent1"/></a:lnRef><a:fillRef idx="3"><a:schemeClr val="accent1"/></a:fillRef><a:effectRef idx="2"><a:schemeClr val="accent1"/></a:effectRef><a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef></p:style>)";
inline constexpr std::string_view kConnectorStyle =
    R"(<p:style><a:lnRef idx="2"><a:schemeClr val="accent1"/></a:lnRef><a:fillRef idx="0"><a:schemeClr val="accent1"/></a:fillRef><a:effectRef idx="1"><a:schemeClr val="accent1"/></a:effectRef><a:fontRef idx="minor"><a:schemeClr val="tx1"/></a:fontRef></p:style>)";

// A p:sp: p:cNvPr with the id and name, p:cNvSpPr (txBox="1" for a text
// box), the transform, the preset geometry, a:noFill for a text box, and an
// empty text body (a:bodyPr, a:lstStyle, one empty a:p). InvalidValue
// "unknown DrawingML preset geometry: {name}" for a name not in the preset
// table; a name XML cannot carry fails with the "shape name" check.
XmlResult<ShapeTreeChild> build_new_shape(std::uint32_t id, std::string_view name, std::string_view preset,
                                          const dml::Transform2D& transform, bool text_box);

// Renames a shape: the name attribute of its p:cNvPr text is replaced (or
// appended after the others), every other byte of the text kept. The "shape
// name" character check, or MissingElement "non-visual drawing properties"
// for a text without an element; the shape changes only on success.
XmlResult<void> set_shape_name(ShapeNonVisual& non_visual, std::string_view name);

// A placeholder of a new slide: "<p:cNvPr id="{id}" name="Placeholder {id}"/>",
// the p:ph record, empty shape properties and an empty text body.
XmlResult<ShapeTreeChild> build_placeholder_shape(std::uint32_t id, const Placeholder& placeholder);

// A p:cxnSp with the id, name, transform and preset geometry; no style.
XmlResult<ShapeTreeChild> build_connector_xml(std::uint32_t id, std::string_view name, std::string_view preset,
                                              const dml::Transform2D& transform);

// A p:pic: p:cNvPr, a:picLocks noChangeAspect="1", a:blip r:embed with the
// relationship id, a stretched fill rectangle, the transform and the preset
// rect.
XmlResult<ShapeTreeChild> build_picture_shape(std::uint32_t id, std::string_view name,
                                              std::string_view relationship_id, const dml::Transform2D& transform);

// The text of a new p:graphicFrame: p:cNvPr with the id and name, the
// frame's offset and extent in EMU, and a:graphicData of `uri` holding
// `graphic_data` as written. Its root declares p, a and r.
std::string new_graphic_frame_xml(std::uint32_t id, std::string_view name, std::int64_t left, std::int64_t top,
                                  std::int64_t width, std::int64_t height, std::string_view uri,
                                  std::string_view graphic_data);

}  // namespace kavlo::pml
