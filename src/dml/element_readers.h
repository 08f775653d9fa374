// Property readers over a pull reader that has just returned the element's
// start tag, for callers reading a larger document in one pass: they read
// the element through its end tag and leave the reader just after it, so
// the element is tokenized once instead of captured and read again. Results
// equal those of the text readers on the element's exact text; an error may
// carry other byte offsets, so a caller that needs the text readers' exact
// refusals reads the element again from its text on failure.
#pragma once

#include "dml/bindings.h"
#include "dml/shape_properties.h"
#include "dml/style_ref.h"
#include <memory>
#include <string>

#include "xml/reader.h"

namespace kavlo::dml {

// As read_shape_properties on the element's text, in the bindings
// `inherited` (none when null): the model keeps that text (from `root` to
// where the reader stops) as its source, as a view holding `buffer` when the
// reader's input lies within it, else as a copy. The caller shares its
// bindings: when they are not empty and the element declares no namespace,
// the model keeps `inherited` itself rather than a copy.
ShapePropertiesResult<ShapeProperties> read_shape_properties_at(
    xml::Reader& reader, const xml::Event& root, const SharedBindings& inherited = {},
    const std::shared_ptr<const std::string>& buffer = {});

// As read_style_reference on the element's text.
StyleReferenceResult<StyleReference> read_style_reference_at(xml::Reader& reader, const xml::Event& root);

}  // namespace kavlo::dml
