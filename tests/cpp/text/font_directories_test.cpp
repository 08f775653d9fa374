// Font directories: which entries become caller fonts, in which order and
// under which names, and the exact message of every refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "font_builder.h"
#include "text/fonts/font_directories.h"

namespace kavlo::text {
namespace {

namespace fs = std::filesystem;
using testing::build_font;

// Gives each test its own temporary directory, under which dir and write create the input.
class FontDirectories : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kavlo-fontdir-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so pattern holds the real path only after
    // this call. Being fatal, the ASSERT keeps the test body from running without a root.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // Owner rights are restored first, since entries cannot be removed from a directory that is
    // not writable. Errors are ignored so that cleaning up does not fail a test.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }
  std::string dir(const std::string& name) {
    const fs::path p = root_ / name;
    fs::create_directories(p);
    return p.string();
  }
  static void write(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a test loads it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string font(const std::string& family) { return build_font({.family = family}); }

  static std::vector<std::string> names(const std::vector<CallerFont>& fonts) {
    std::vector<std::string> out;
    for (const CallerFont& f : fonts) out.push_back(f.name);
    return out;
  }
  // A failure is either an OS error or a layout error; the "os: " prefix lets the expected texts
  // also pin down which of the two it was.
  static std::string failure_text(const FontDirectoryFailure& failure) {
    if (const auto* os = std::get_if<FontDirectoryOsError>(&failure)) return "os: " + os->message;
    return format_layout_error(std::get<LayoutError>(failure));
  }

  fs::path root_;
};

TEST_F(FontDirectories, OnlyFontExtensionsInByteOrder) {
  const std::string d = dir("fonts");
  write(d + "/b.TTF", font("B"));
  write(d + "/a.otf", font("A"));
  write(d + "/notes.txt", "not a font");
  // A name that is nothing but ".ttf" has no extension in the sense used here and is skipped,
  // while "b.TTF" counts because case does not matter.
  write(d + "/.ttf", "dot only");
  write(d + "/c.woff", "woff");
  write(d + "/sample.ttf.bak", "backup");
  const std::vector<std::string> dirs = {d};
  const auto fonts = load_font_directories(dirs);
  ASSERT_TRUE(fonts.has_value()) << failure_text(fonts.error());
  // The files were written b first, so this order comes from sorting. Skipped files are never
  // parsed: the plain text ones would otherwise fail the load.
  EXPECT_EQ(names(*fonts), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((*fonts)[0].data.view(), font("A"));
}

TEST_F(FontDirectories, NamesAndOrderAcrossDirectories) {
  const std::string one = dir("one"), two = dir("two");
  write(one + "/a.ttf", font("A1"));
  write(one + "/Serif.TTF", font("S"));
  write(one + "/x.y.ttc", font("XY"));
  write(two + "/a.ttf", font("A2"));
  // Directories keep the order they are given in, here two before one; sorting applies within each
  // directory.
  const std::vector<std::string> dirs = {two, one};
  const auto fonts = load_font_directories(dirs);
  ASSERT_TRUE(fonts.has_value()) << failure_text(fonts.error());
  // Upper-case letters sort before lower-case ones by their bytes.
  EXPECT_EQ(names(*fonts), (std::vector<std::string>{"a", "Serif", "a", "x.y"}));
  // Fonts with equal names are both kept, so the data is compared to see that index 0 comes from
  // two and index 2 from one.
  EXPECT_EQ((*fonts)[0].data.view(), font("A2"));
  EXPECT_EQ((*fonts)[2].data.view(), font("A1"));
}

TEST_F(FontDirectories, EmptyAndNothingButOtherFiles) {
  const std::string empty = dir("empty"), other = dir("other");
  write(other + "/readme.md", "x");
  const std::vector<std::string> dirs = {empty, other};
  const auto fonts = load_font_directories(dirs);
  ASSERT_TRUE(fonts.has_value());
  EXPECT_TRUE(fonts->empty());
}

TEST_F(FontDirectories, OnlyRegularFilesAreRead) {
  const std::string d = dir("special");
  write(d + "/real.ttf", font("R"));
  fs::create_directory(d + "/more.ttf");
  // Opening a pipe for reading would wait for a writer, and /dev/zero has no end, so the kind of
  // file must be checked before any reading starts.
  ASSERT_EQ(::mkfifo((d + "/pipe.ttf").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", d + "/zero.ttf");
  fs::create_symlink(d + "/real.ttf", d + "/link.ttf");
  fs::create_symlink(d + "/missing", d + "/dangling.ttf");
  const std::vector<std::string> dirs = {d};
  const auto fonts = load_font_directories(dirs);
  ASSERT_TRUE(fonts.has_value()) << failure_text(fonts.error());
  // A link to a regular file is followed and named after the link. The directory, the pipe, the
  // device and the dangling link are passed over without an error.
  EXPECT_EQ(names(*fonts), (std::vector<std::string>{"link", "real"}));
}

TEST_F(FontDirectories, Refusals) {
  const std::string d = dir("bad");
  write(d + "/broken.otf", "plain text that is no font");
  const std::string truncated = dir("truncated");
  // 30 bytes hold the 12-byte header, one 16-byte directory entry and 2 bytes of the next, so the
  // magic is recognised but the directory is incomplete.
  write(truncated + "/cut.ttf", font("C").substr(0, 30));
  const std::string file = (root_ / "file.txt").string();
  write(file, "x");
  const std::string missing = (root_ / "missing").string();
  const std::string bad_stem = dir("stem");
  write(bad_stem + "/\xff\xfe.ttf", font("N"));
  struct Case {
    const char* label;
    std::vector<std::string> dirs;
    std::string text;
  };
  // In "missing after a bad one" the broken font comes first, yet the missing directory is
  // reported, so all directories are checked before any font is. In the last case each invalid
  // byte of the name is shown as one U+FFFD.
  const std::vector<Case> cases = {
      {"not a font", {d}, "font parsing error: font file " + d + "/broken.otf: unknown magic"},
      {"cut short", {truncated}, "font parsing error: font file " + truncated + "/cut.ttf: malformed font"},
      {"a regular file", {file}, "os: font directory " + file + " is not a directory"},
      {"missing", {missing}, "os: font directory " + missing + ": No such file or directory"},
      {"missing after a bad one", {d, missing}, "os: font directory " + missing + ": No such file or directory"},
      {"stem not UTF-8", {bad_stem},
       "font parsing error: font filename " + bad_stem + "/\xef\xbf\xbd\xef\xbf\xbd.ttf is not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto fonts = load_font_directories(c.dirs);
    ASSERT_FALSE(fonts.has_value());
    EXPECT_EQ(failure_text(fonts.error()), c.text);
  }
  const std::vector<std::string> dirs = {file};
  // The error number is checked separately from the text, since callers can read it on its own.
  EXPECT_EQ(std::get<FontDirectoryOsError>(load_font_directories(dirs).error()).error_number, ENOTDIR);
  const std::vector<std::string> gone = {missing};
  EXPECT_EQ(std::get<FontDirectoryOsError>(load_font_directories(gone).error()).error_number, ENOENT);
}

TEST_F(FontDirectories, SeparatorAddedOnlyWhenMissing) {
  const std::string d = dir("slash");
  write(d + "/broken.ttf", "junk");
  // With the slash already there, the message must show a single one between directory and file
  // name.
  const std::vector<std::string> dirs = {d + "/"};
  const auto fonts = load_font_directories(dirs);
  ASSERT_FALSE(fonts.has_value());
  EXPECT_EQ(failure_text(fonts.error()), "font parsing error: font file " + d + "/broken.ttf: unknown magic");
}

TEST_F(FontDirectories, FileOverTheSizeBound) {
  const std::string d = dir("big");
  const std::string path = d + "/huge.ttf";
  {
    // The inner block closes the stream, so the font is written out before resize_file extends the
    // file.
    std::ofstream out(path, std::ios::binary);
    out << font("H");
  }
  // A sparse file one byte past 64 MiB.
  fs::resize_file(path, (std::uintmax_t{64} << 20) + 1);
  const std::vector<std::string> dirs = {d};
  const auto fonts = load_font_directories(dirs);
  ASSERT_FALSE(fonts.has_value());
  EXPECT_EQ(failure_text(fonts.error()),
            "font parsing error: font file " + path + ": exceeds the 64 MiB font size limit");
}

TEST_F(FontDirectories, UnreadableFile) {
  // File permissions do not stop root from reading, so the expected error could not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string d = dir("locked");
  write(d + "/locked.ttf", font("L"));
  fs::permissions(d + "/locked.ttf", fs::perms::none);
  const std::vector<std::string> dirs = {d};
  const auto fonts = load_font_directories(dirs);
  ASSERT_FALSE(fonts.has_value());
  // A font file that cannot be opened is a layout error naming the file, not an OS error as for a
  // directory.
  EXPECT_EQ(failure_text(fonts.error()), "font parsing error: font file " + d + "/locked.ttf: Permission denied");
}

}  // namespace
}  // namespace kavlo::text
