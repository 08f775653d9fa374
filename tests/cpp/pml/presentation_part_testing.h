// Texts and helpers shared by the presentation part tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pml/parts/presentation_part.h"
#include "xml/fragment.h"
#include "xml/helpers.h"

namespace kavlo::pml::presentation_part_testing {

inline const std::string kPml = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline const std::string kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const std::string kDml = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline const std::string kRootNs = " xmlns:p=\"" + kPml + "\" xmlns:a=\"" + kDml + "\" xmlns:r=\"" + kRels + "\"";
inline const std::string kNotes = R"(<p:notesSz cx="6858000" cy="9144000"/>)";

// A p:presentation root declaring p, a and r, with extra attributes and `body`.
inline std::string prs(const std::string& body, const std::string& attrs = "") {
  return "<p:presentation" + kRootNs + attrs + ">" + body + "</p:presentation>";
}

inline std::string error_text(const XmlModelError& e) { return e.message(); }

inline PresentationPart read_ok(const std::string& bytes) {
  auto part = read_presentation_part(bytes);
  EXPECT_TRUE(part.has_value()) << (part ? "" : error_text(part.error())) << "\n" << bytes;
  return part ? std::move(*part) : PresentationPart{};
}

// The written part, which must be a well-formed fragment.
inline std::string write_ok(const PresentationPart& part) {
  auto bytes = write_presentation_part(part);
  EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : error_text(bytes.error()));
  if (!bytes) return {};
  auto problem = xml::check_xml_fragment(*bytes);
  EXPECT_FALSE(problem.has_value()) << xml::debug_string(*problem) << "\n" << *bytes;
  return *bytes;
}

}  // namespace kavlo::pml::presentation_part_testing
