// The export's error: its own refusals with their display text, and the
// engine's errors passed through as they came.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "export/export_error.h"

namespace export_error_test {
namespace {

using namespace kavlo;
using semantic::ExportError;

TEST(ExportError, OwnRefusalsAndEngineErrorsKeepTheirTexts) {
  const std::pair<ExportError, std::string> rows[] = {
      {semantic::html_export_error("slide 2/shape 4", "bad list"),
       "semantic HTML/Markdown conversion error at slide 2/shape 4: bad list"},
      {semantic::html_export_error("save", ""), "semantic HTML/Markdown conversion error at save: "},
      // Control characters from the document are shown escaped.
      {semantic::html_export_error("slide 1", "a\nb"), "semantic HTML/Markdown conversion error at slide 1: a\\nb"},
      {ExportError(engine::KavloError::MissingPart{"/ppt/slides/slide9.xml"}),
       "package part is missing: /ppt/slides/slide9.xml"},
  };
  for (const auto& [error, text] : rows) {
    EXPECT_EQ(error.message(), text);
    EXPECT_NE(error.html() == nullptr, error.core() == nullptr);
  }
}

}  // namespace
}  // namespace export_error_test
