// Paragraph items: a:r, a:br and a:fld, and their a:t: readers and writers.
#pragma once

#include <string>
#include <span>
#include <string_view>

#include "dml/text/error.h"
#include "dml/text/model.h"
#include "dml/text/read_support.h"
#include "xml/reader.h"

namespace kavlo::dml::text {

// Reads the captured item whose local name is r, br or fld.
TextResult<TextRunItem> read_run_item(std::string_view text, std::string_view local, const ElementScope& paragraph);
TextResult<TextRun> read_text_run(std::string_view text, const ElementScope& parent);
TextResult<TextField> read_text_field(std::string_view text, const ElementScope& parent);
// An a:t with content whose start tag `reader` has just returned, in the
// scope of its run or field.
TextResult<TextContent> read_text_content(xml::Reader& reader, const xml::Event& start_tag, const ElementScope& owner);
TextResult<TextContent> read_empty_text_content(const xml::Event& tag, const ElementScope& owner);
// Keeps `source`, the a:t element `text` was read from (its text, space
// flag, name and attributes already set), or marks it bare instead when
// writing the model afresh gives those very bytes.
void keep_text_source(TextContent& text, std::string_view source);
// Whether a kept a:t source decodes to `text`: whether the text is still
// the one read.
bool source_holds_text(std::string_view source, std::string_view text);

// Whether a field id is a braced GUID.
bool is_braced_guid(std::string_view id);

TextResult<void> write_text_run(std::string& out, const TextRun& run, WriteContext context = {});
TextResult<void> write_line_break(std::string& out, const TextLineBreak& line_break, WriteContext context = {});
TextResult<void> write_text_field(std::string& out, const TextField& field, WriteContext context = {});
TextResult<void> write_text_content(std::string& out, const TextContent& text, WriteContext context = {});
TextResult<void> write_run_item(std::string& out, const TextRunItem& item, WriteContext context = {});

// The head of a:p, a:r, a:br and a:fld: the chosen name, the attribute
// text and the bindings the element declares itself.
struct ElementHead {
  std::string name;
  std::string attributes;
  Bindings own;
};
TextResult<ElementHead> element_head(std::string_view default_name, std::string_view source_name,
                                     std::span<const std::string> attribute_texts);

}  // namespace kavlo::dml::text
