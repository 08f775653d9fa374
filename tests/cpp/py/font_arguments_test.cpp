// The font arguments of render and fit calls: forms refused, the order of
// the caller font list, and the errors of directories and files.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "py/binding/font_arguments.h"
#include "python_fixture.h"

namespace kavlo::py {
namespace {

namespace fs = std::filesystem;

// The smallest font the validator accepts: head, hhea and maxp of their
// least lengths and a name table declaring `family`.
std::string tiny_font(const std::string& family) {
  // Writes the high byte first, as font files require, and keeps only the low 16 bits of the
  // value.
  const auto be16 = [](std::string& s, unsigned v) {
    s += char(v >> 8 & 0xFF);
    s += char(v & 0xFF);
  };
  std::string name;
  // The strings start at byte 18: a 6-byte header plus one 12-byte record.
  be16(name, 0); be16(name, 1); be16(name, 18);
  // The record's length is in bytes, and each character takes two, hence twice the size of
  // `family`.
  be16(name, 3); be16(name, 1); be16(name, 0x409); be16(name, 1); be16(name, unsigned(2 * family.size())); be16(name, 0);
  // Each char becomes one UTF-16 unit, so T is stored as 00 54. This holds for ASCII names only.
  for (const char c : family) be16(name, std::uint8_t(c));
  std::string head(54, '\0');
  head[18] = 0x03;  // 1000 units per em
  head[19] = char(0xE8);
  // The map sorts by tag, which gives the ascending order a font's table directory needs.
  const std::map<std::string, std::string> tables = {
      {"head", head}, {"hhea", std::string(36, '\0')}, {"maxp", std::string(6, '\0')}, {"name", name}};
  std::string out;
  be16(out, 1); be16(out, 0); be16(out, unsigned(tables.size())); be16(out, 0); be16(out, 0); be16(out, 0);
  // With four tables the data starts at 12 + 16 * 4 = 76. The 54 bytes of head are padded to 56,
  // so hhea starts at 132, maxp at 168 and name at 176.
  std::size_t offset = 12 + 16 * tables.size();
  std::string body;
  for (const auto& [tag, bytes] : tables) {
    out += tag;
    be16(out, 0); be16(out, 0);
    be16(out, unsigned(offset >> 16)); be16(out, unsigned(offset & 0xFFFF));
    be16(out, unsigned(bytes.size() >> 16)); be16(out, unsigned(bytes.size() & 0xFFFF));
    // The outer remainder stops a table that is already aligned from gaining four bytes: 54 needs
    // 2, 36 needs 0. The directory keeps the unpadded length.
    std::string padded = bytes + std::string((4 - bytes.size() % 4) % 4, '\0');
    body += padded;
    offset += padded.size();
  }
  return out + body;
}

// Gives each test its own temporary directory, bound as `root`, and a small valid font bound as
// `font`. `dir` fills subdirectories, and `outcome` parses the three arguments and reduces the
// result to one comparable string.
class FontArguments : public testing::PyTest {
 protected:
  void SetUp() override {
    PyTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "kavlo-fontargs-XXXXXX").string();
    // `mkdtemp` writes the final name into the buffer, so `root_` is set only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    bind("root", to_python(root_.string()));
    // The bytes object copies the data, so the temporary strings may go; `steal` takes over the
    // new reference.
    bind("font", PyRef::steal(PyBytes_FromStringAndSize(tiny_font("T").data(), Py_ssize_t(tiny_font("T").size()))));
  }
  void TearDown() override {
    // The error code overload keeps a failed removal from throwing during clean-up.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    PyTest::TearDown();
  }
  std::string dir(const std::string& name, std::initializer_list<std::pair<const char*, std::string>> files) {
    fs::create_directories(root_ / name);
    // Each temporary stream is closed at the end of its statement, so the files are complete when
    // `dir` returns.
    for (const auto& [file, bytes] : files) std::ofstream(root_ / name / file, std::ios::binary) << bytes;
    return (root_ / name).string();
  }
  // "name,name,..." of the list, "absent", or the exception raised.
  std::string outcome(const char* fonts, const char* font_dir, const char* font_dirs) {
    // A null expression gives an empty reference, which lets a case tell an argument left out from
    // an explicit None.
    const auto value = [&](const char* expression) { return expression ? eval(expression) : PyRef(); };
    const PyRef a = value(fonts), b = value(font_dir), c = value(font_dirs);
    auto result = parse_font_arguments(a.get(), b.get(), c.get());
    if (!result) {
      raise_failure(std::move(result).error());
      return testing::describe_error();
    }
    // There are two layers: the result may hold an error, and its value may hold no font list at
    // all.
    if (!*result) return "absent";
    std::string names;
    for (const text::CallerFont& f : **result) names += (names.empty() ? "" : ",") + f.name;
    return names;
  }

  fs::path root_;
};

TEST_F(FontArguments, OrderAndAbsence) {
  // Only a and b should be picked up. They are listed sorted although b is written first, the
  // extension matches in any case and is cut from the name, and a file called just .ttf does not
  // count.
  dir("one", {{"b.TTF", tiny_font("B")}, {"a.otf", tiny_font("A")}, {"notes.txt", "x"}, {".ttf", "x"},
              {"c.woff", "x"}});
  dir("two", {{"z.ttc", tiny_font("Z")}});
  dir("empty", {});
  struct Case {
    const char *fonts, *font_dir, *font_dirs, *expected;
  };
  // Directories come first, in the order given and sorted within each, and fonts passed directly
  // come last: z, then a and b, then given. Sources that yield no font count as absent.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "absent"},
      {"None", "None", "None", "absent"},
      {"[]", nullptr, nullptr, "absent"},
      {nullptr, "root + '/empty'", nullptr, "absent"},
      {nullptr, "root + '/one'", nullptr, "a,b"},
      {"[('given', font)]", nullptr, "[root + '/two', __import__('pathlib').Path(root) / 'one']", "z,a,b,given"},
      {"(('x', font), ('', font))", "None", "[]", "x,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(outcome(c.fonts, c.font_dir, c.font_dirs), c.expected);
  }
}

TEST_F(FontArguments, Refusals) {
  const std::string bad = dir("bad", {{"broken.ttf", "not a font"}});
  std::ofstream(root_ / "file.txt") << "x";
  struct Case {
    const char *fonts, *font_dir, *font_dirs;
    std::string expected;
  };
  const std::string fonts_error = "TypeError: fonts must be a sequence of (str, bytes) tuples";
  // The row with [1] breaks two rules and shows that `fonts` is checked before the clash of the
  // directory arguments. An empty `font_dirs` list still clashes with `font_dir`. The last row is
  // one byte over 64 MiB and is refused for its size, before its content matters.
  const Case cases[] = {
      {"'text'", nullptr, nullptr, fonts_error},
      {"iter([('a', font)])", nullptr, nullptr, fonts_error},
      {"[['a', font]]", nullptr, nullptr, fonts_error},
      {"[('a', bytearray(font))]", nullptr, nullptr, fonts_error},
      {"[('a', font, 1)]", nullptr, nullptr, fonts_error},
      {"[(1, font)]", nullptr, nullptr, fonts_error},
      {nullptr, "3", nullptr, "TypeError: argument 'font_dir' must be str or os.PathLike, not int"},
      {nullptr, "root", "[]", "ValueError: font_dir and font_dirs cannot be supplied together"},
      {"[1]", "root", "[]", fonts_error},
      {nullptr, nullptr, "root", "TypeError: font_dirs must be a sequence of paths, not a scalar string or bytes"},
      {nullptr, nullptr, "root.encode()", "TypeError: font_dirs must be a sequence of paths, not a scalar string or bytes"},
      {nullptr, nullptr, "[root, 3]", "TypeError: font_dirs must be a sequence of paths"},
      {nullptr, nullptr, "{root}", "TypeError: font_dirs must be a sequence of paths"},
      {nullptr, "root + '/missing'", nullptr,
       "FileNotFoundError: font directory " + root_.string() + "/missing: No such file or directory"},
      {nullptr, "root + '/file.txt'", nullptr,
       "NotADirectoryError: font directory " + root_.string() + "/file.txt is not a directory"},
      {nullptr, "root + '/bad'", nullptr,
       "KavloError: font parsing error: font file " + bad + "/broken.ttf: unknown magic"},
      {"[('huge', b'\\0' * (64 * 1024 * 1024 + 1))]", nullptr, nullptr,
       "KavloError: font parsing error: font huge: exceeds the 64 MiB font size limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(outcome(c.fonts, c.font_dir, c.font_dirs), c.expected);
  }
}

}  // namespace
}  // namespace kavlo::py
