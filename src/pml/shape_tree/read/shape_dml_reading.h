// The DrawingML property elements of the shape tree read into their typed
// models: p:spPr of shapes, pictures and connectors, the p:style references,
// the transform of a frame or group, a group's effect list and a picture's
// p:blipFill. Each model keeps the exact text it was read from, so an
// untouched one writes back byte for byte; a model its reader refuses fails
// the shape with InvalidValue carrying the model error's display text.
#pragma once

#include <optional>

#include "dml/effect.h"
#include "dml/fill.h"
#include "dml/preserved.h"
#include "dml/shape_properties.h"
#include "dml/style_ref.h"
#include "dml/transform.h"
#include "pml/shape_tree/read/shape_reading.h"

namespace kavlo::pml::shape_detail {

// The p:spPr whose tag the reader has just returned; `parent` holds the
// bindings in scope at its parent, which the model keeps when the tag
// declares nothing.
XmlResult<dml::ShapeProperties> read_shape_properties_child(xml::Reader& reader, const xml::Event& tag,
                                                            const SharedBindings& parent, const Source& source);

// The element whose tag the reader has just returned, read in place with
// its typed reader and kept with its exact text; the reader then stands
// after it. Nothing, and the reader unmoved, when the reader refuses it:
// the caller captures it and reads the text, for the refusal's own message.
// The text is kept as a view of the source's buffer when it lies within it.
std::optional<dml::Preserved<dml::StyleReference>> read_style_reference_in_place(xml::Reader& reader,
                                                                                const xml::Event& tag,
                                                                                const Source& source);
std::optional<dml::Preserved<dml::Transform2D>> read_transform_in_place(xml::Reader& reader, const xml::Event& tag,
                                                                        const Source& source);
std::optional<dml::Preserved<dml::EffectList>> read_effect_list_in_place(xml::Reader& reader, const xml::Event& tag,
                                                                         const Source& source);

// One captured element read by its typed reader.
XmlResult<dml::Preserved<dml::StyleReference>> read_style_reference_text(const SharedText& text);
XmlResult<dml::Preserved<dml::Transform2D>> read_transform_text(const SharedText& text);
XmlResult<dml::Preserved<dml::EffectList>> read_effect_list_text(const SharedText& text);
XmlResult<dml::Preserved<dml::PictureFill>> read_blip_fill_text(const SharedText& text);

}  // namespace kavlo::pml::shape_detail
