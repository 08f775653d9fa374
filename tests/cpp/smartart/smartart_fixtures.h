// What the SmartArt tests share: the namespaces of the parts they write,
// the fixture files of tests/fixtures/smartart, and a text with one
// passage changed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace smartart_fixtures {

inline const std::string kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const std::string kDgm = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
inline const std::string kDsp = "http://schemas.microsoft.com/office/drawing/2008/diagram";

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(KAVLO_TEST_FIXTURES) / "smartart" / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` with the first `from` replaced by `to`; a `from` that is not there
// fails the test.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace smartart_fixtures
