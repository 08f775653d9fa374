// Small synthetic fonts for the tests: just the tables the font database
// reads (head, hhea, maxp, OS/2, name, optionally fvar), laid out as a
// single face or as a collection.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "text/fonts/font_database.h"

namespace kavlo::text::testing {

struct TestAxis {
  char tag[5] = "wght";
  float min = 400, def = 400, max = 700;
};

struct TestFace {
  std::string family{};            // name id 1
  std::string typographic_family{};  // name id 16 when not empty
  std::uint16_t weight = 400;
  std::uint16_t width = 5;
  std::uint16_t fs_selection = 0x0040;  // REGULAR
  std::uint16_t os2_version = 4;
  bool os2 = true;
  std::uint16_t units_per_em = 1000;
  std::int16_t ascender = 800, descender = -200, line_gap = 90;
  std::int16_t typo_ascender = 750, typo_descender = -250, typo_line_gap = 100;
  std::uint16_t win_ascent = 900, win_descent = 300;
  std::vector<TestAxis> axes{};
  // Tables to leave out, by tag.
  std::vector<std::string> omit{};
  // Raw tables to add or replace, by tag.
  std::map<std::string, std::string> extra{};
};

// The tables of a face, by tag.
std::map<std::string, std::string> face_tables(const TestFace& face);

// One face as a TrueType file.
std::string build_font(const TestFace& face);
// A "ttcf" collection of the faces.
std::string build_collection(const std::vector<TestFace>& faces);
// A sfnt file of the given tables, with `magic` as its version.
std::string build_sfnt(const std::map<std::string, std::string>& tables, std::uint32_t magic = 0x00010000);

// A database of the built-in faces and `fonts`; a failure fails the test.
FontDatabase database(std::vector<CallerFont> fonts = {});

void put16(std::string& out, std::uint32_t v);
void put32(std::string& out, std::uint32_t v);

}  // namespace kavlo::text::testing
