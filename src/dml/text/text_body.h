// Text bodies (p:txBody, a:txBody, c:txPr, c:rich, dgm:t, the modern
// comment body): the reader and writer that enter the text model.
#pragma once

#include <string>
#include <string_view>

#include "dml/text/error.h"
#include "dml/text/model.h"
#include "dml/text/read_support.h"

namespace kavlo::dml::text {

// Reads a body whose root must have the local name `root_local` (txBody,
// txPr, t) with the bindings in scope at the caller.
TextResult<TextBody> read_text_body(std::string_view text, std::string_view root_local, const Bindings& declarations);
// The same in an explicit context: `source_bindings` are the declarations
// the body's elements must carry when written on their own,
// `writer_bindings` every binding in force (by which children are named).
TextResult<TextBody> read_text_body(std::string_view text, std::string_view root_local, const ElementScope& context);

// Appends the body as one element named `root_name`. On error the output
// is left as it was.
TextResult<void> write_text_body_fragment(std::string& out, const TextBody& body, std::string_view root_name);
// The body as one a:txBody element.
TextResult<std::string> write_text_body(const TextBody& body);

bool body_properties_equal(const BodyProperties& a, const BodyProperties& b);

}  // namespace kavlo::dml::text
