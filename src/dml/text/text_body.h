// Text bodies (p:txBody, a:txBody, c:txPr, c:rich, dgm:t, the modern
// comment body): the reader and writer that enter the text model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dml/text/error.h"
#include "dml/text/model.h"
#include "dml/text/read_support.h"
#include "xml/reader.h"

namespace kavlo::dml::text {

// Reads a body whose root must have the local name `root_local` (txBody,
// txPr, t) with the bindings in scope at the caller.
TextResult<TextBody> read_text_body(std::string_view text, std::string_view root_local, const Bindings& declarations);
// The same in an explicit context: `source_bindings` are the declarations
// the body's elements must carry when written on their own,
// `writer_bindings` every binding in force (by which children are named).
TextResult<TextBody> read_text_body(std::string_view text, std::string_view root_local, const ElementScope& context);

// Reads the body whose start tag begins `input`, where `input` may run on
// past the body's end tag (the rest of the document it stands in), without
// looking for that end first: the reading stops at it. On success `body`
// holds what read_text_body gives for the body's own text (input up to and
// including its end tag) in `context`, and the result is that text's length.
// Nothing where this reading cannot stand for read_text_body (a scope the
// one-pass reading does not take, any error, text that is not UTF-8): `body`
// is then left partly read, and the caller reads the body's text with
// read_text_body, which gives the model or the error. The reader over
// `input` uses `options`; a caller whose own reader found the body passes
// options that refuse whatever that reader would refuse inside the body
// (see dml::table::nested_reader_options), so that a body read here is one
// its reader reads through. End names are always checked. The root keeps
// only the first `root_attribute_limit` of its attribute texts (its own
// attributes, then the declarations it needs from outside): a caller that
// writes the body back inside the same scope drops the declarations anyway.
// With `input_bytes`, the buffer `input` lies in, the body's records may
// view their sources in it (holding it alive) instead of copying them.
std::optional<std::size_t> read_leading_text_body(TextBody& body, std::string_view input, std::string_view root_local,
                                                  const ElementScope& context, const xml::ReaderOptions& options,
                                                  std::size_t root_attribute_limit = SIZE_MAX,
                                                  const std::shared_ptr<const std::string>* input_bytes = nullptr);

// Appends the body as one element named `root_name`. On error the output
// is left as it was.
TextResult<void> write_text_body_fragment(std::string& out, const TextBody& body, std::string_view root_name,
                                          WriteContext context = {});
// The body as one a:txBody element.
TextResult<std::string> write_text_body(const TextBody& body);

bool body_properties_equal(const BodyProperties& a, const BodyProperties& b);

}  // namespace kavlo::dml::text
