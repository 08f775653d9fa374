// a:p: reader and writer.
#pragma once

#include <string>
#include <string_view>

#include "dml/text/error.h"
#include "dml/text/model.h"
#include "dml/text/read_support.h"

namespace kavlo::dml::text {

TextResult<TextParagraph> read_paragraph(std::string_view text, const ElementScope& parent);

// Appends the paragraph as a:p (under its source prefix where still bound).
TextResult<void> write_paragraph(std::string& out, const TextParagraph& paragraph, WriteContext context = {});

// One paragraph or one run on its own, without added declarations.
TextResult<std::string> paragraph_to_xml(const TextParagraph& paragraph);
TextResult<std::string> text_run_to_xml(const TextRun& run);

}  // namespace kavlo::dml::text
