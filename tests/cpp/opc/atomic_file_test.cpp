/*
 * Exercises whole-file replacement, mostly by comparing a snapshot of a temporary directory with
 * the tree expected after the save: the new bytes under the right mode, or no change at all. A
 * probe shared by the whole process makes a chosen step fail and records the staging path; it has
 * to be installed before the save and outlive it. Errors are compared as rendered strings, so
 * kind, number and text are checked together. Tests that need another user, a killed writer or a
 * concurrent one fork a child and learn its result through a pipe or its exit status.
 */
#include "opc/atomic_file.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace atomic_file_test {

using namespace kavlo::opc;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

using Kind = FileError::Kind;
using Step = AtomicFileProbe::Step;
using Fault = AtomicFileProbe::Fault;

// The prefix ends up inside the staging name, and the next two texts come back as error messages,
// which lets the tests see that the caller's wording is used.
constexpr std::string_view kPrefix = "kavlo";
constexpr std::string_view kInvalidName = "invalid PowerPoint package file name";
constexpr std::string_view kExhausted = "could not allocate PowerPoint package save staging file";

std::expected<void, FileError> save(std::string_view path, std::string_view bytes) {
  return replace_file_atomically(path, bytes, kPrefix, kInvalidName, kExhausted);
}

// The staging name this process uses for `name`, written out by hand.
std::string staging_for(std::string_view name, unsigned n) {
  // With process id 4211 and n = 0, "deck.pptx" gives ".deck.pptx.kavlo-4211-0.tmp". The id is
  // that of the calling process, so a forked child's staging file has another name. Nothing is cut
  // here, so this fits short names only.
  return "." + std::string(name) + ".kavlo-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp";
}

// An absent or unopenable file gives nullopt and an empty file gives an empty string, so callers
// can tell the two apart. Links are followed.
std::optional<std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal may interrupt a read before any data arrives; that is not the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Writes a file with exactly `mode`, whatever the creation mask.
void write_file(const std::string& path, std::string_view bytes, mode_t mode = 0644) {
  // The mode given to open applies only when the file is created and is reduced by the umask. The
  // fchmod below therefore sets the exact mode, both for new files and for ones that a previous
  // row left behind.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A failed ASSERT_ leaves only this helper; the calling test is marked failed but carries on.
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(::fchmod(fd, mode), 0);
  ::close(fd);
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  // Masking with 07777 drops the file type and keeps the permission, set-id and sticky bits. A
  // file that cannot be examined gives 0, which none of the expected modes equals.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string octal(mode_t m) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0%o", static_cast<unsigned>(m));
  return buf;
}

// Everything under a directory, links not followed: relative path to
// "file 0644 <content>", "link <text>", "dir" or "other".
using Tree = std::map<std::string, std::string>;

// The result is a sorted map, so two snapshots compare equal whatever order the directory lists
// its entries in. The error_code forms keep the walk from throwing, and a missing root gives an
// empty tree.
Tree snapshot(const std::string& root) {
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string path = it->path().string();
    std::string rel = it->path().lexically_relative(root).string();
    struct stat st {};
    // lstat describes a link itself; stat would report its target, and a link replaced by a
    // regular file would go unnoticed.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      tree[rel] = "link " + fs::read_symlink(it->path(), ec).string();
    } else if (S_ISDIR(st.st_mode)) {
      tree[rel] = "dir";
    } else if (S_ISREG(st.st_mode)) {
      // Mode and content share one string, so a change in either makes the trees differ. A file
      // that cannot be opened shows "?" as its content.
      tree[rel] = "file " + octal(st.st_mode & 07777) + " " + read_file(path).value_or("?");
    } else {
      tree[rel] = "other";
    }
  }
  return tree;
}

std::string file_entry(std::string_view content, mode_t mode) {
  // Must produce the same layout as the regular-file branch of snapshot(), or no expected tree
  // would ever match.
  return "file " + octal(mode) + " " + std::string(content);
}

// A compact rendering of an error for comparisons.
std::string describe(const std::expected<void, FileError>& r) {
  if (r) return "ok";
  // Kind, number and text go into one string, so a single comparison covers all three and a
  // mismatch prints them together.
  const FileError& e = r.error();
  return "kind " + std::to_string(static_cast<int>(e.kind)) + ", errno " + std::to_string(e.os_errno) + ": " +
         e.message();
}

std::string describe_error(Kind kind, int err, std::string_view text) {
  // Kept in the same layout as describe(), for errors whose kind and text the test spells out. An
  // errno of 0 stands for an error that did not come from a system call.
  return "kind " + std::to_string(static_cast<int>(kind)) + ", errno " + std::to_string(err) + ": " +
         std::string(text);
}

// The expected value is built by the same conversion as the real error, so these tests check which
// errno arrives and leave its wording to the error text test.
std::string describe_os(int err) { return describe(std::unexpected(FileError::from_errno(err))); }

// Installs its own member as the process-wide probe for the length of a scope. Copying is disabled
// because the installed pointer refers to this one object, and destroying a copy would uninstall
// it. Scopes must not be nested: the destructor sets null and does not bring back an earlier
// probe.
class ScopedProbe {
 public:
  explicit ScopedProbe(std::optional<Fault> fault = std::nullopt) {
    // The fault is in place before the probe is installed, so no save can see the probe without
    // it.
    probe_.fault = fault;
    set_atomic_file_probe_for_testing(&probe_);
  }
  ~ScopedProbe() { set_atomic_file_probe_for_testing(nullptr); }
  ScopedProbe(const ScopedProbe&) = delete;
  ScopedProbe& operator=(const ScopedProbe&) = delete;
  // Access is read-only for tests. The save updates the probe, and tests then look at staging_path
  // and at the fault's remaining count.
  const AtomicFileProbe& operator*() const { return probe_; }
  const AtomicFileProbe* operator->() const { return &probe_; }

 private:
  AtomicFileProbe probe_;
};

class ScopedUmask {
 public:
  // The mask belongs to the whole process, so it is put back at the end of the scope to keep it
  // from affecting other tests.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

class ScopedCwd {
 public:
  // old_ is initialised before the body changes directory, so it holds the previous one.
  explicit ScopedCwd(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() {
    // The error_code form is used because an exception leaving a destructor would end the test
    // program.
    std::error_code ec;
    fs::current_path(old_, ec);
  }

 private:
  fs::path old_;
};

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "kavlo-atomic-XXXXXX";
    // mkdtemp replaces the X characters in tmpl itself, so afterwards the string is the path of a
    // fresh directory that only its owner can enter. A failure here keeps the test body from
    // running.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr) << std::strerror(errno);
    dir_ = tmpl;
  }
  void TearDown() override {
    set_atomic_file_probe_for_testing(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Joins text only and normalises nothing, so a test can pass embedded NUL bytes or odd spellings
  // through unchanged.
  std::string at(std::string_view rel) const { return dir_ + "/" + std::string(rel); }
  void make_dirs(std::string_view rel) const { fs::create_directories(at(rel)); }
  // The text is stored in the link exactly as given and is not placed under dir_; a caller wanting
  // an absolute link passes at(...) itself.
  void make_link(std::string_view rel, const std::string& text) const {
    ASSERT_EQ(::symlink(text.c_str(), at(rel).c_str()), 0) << rel << ": " << std::strerror(errno);
  }

  std::string dir_;
};

// ---------------------------------------------------------------------------
// Staging names

TEST(AtomicFileStagingName, NamesAndCuts) {
  const std::string s0 = ".kavlo-4211-0.tmp";         // 17 bytes: room for 237
  // A staging name may take 255 bytes. One goes to the leading dot and the suffix takes 17, which
  // leaves 254 - 17 = 237 for the file name.
  const std::size_t room = 254 - s0.size();
  const std::string euro = "\xE2\x82\xAC";            // 3 bytes
  const std::string fffd = "\xEF\xBF\xBD";
  struct Row {
    std::string what, name, prefix;
    unsigned n;
    std::string expected;
  };
  // The cut never splits a character. With 236 letters before it, the 3-byte character would end
  // at 239 and is dropped whole; with 234 it ends exactly at 237 and stays. In the last row the
  // suffix alone is 1 + 250 + 11 = 262 bytes, more than 254, so nothing of the name is kept and
  // the leading dot meets the suffix's own dot.
  const std::vector<Row> rows = {
      {"plain", "deck.pptx", "kavlo", 0, ".deck.pptx.kavlo-4211-0.tmp"},
      {"other prefix and n", "deck.odp", "kavlo-odp", 127, ".deck.odp.kavlo-odp-4211-127.tmp"},
      {"exactly the room", std::string(room, 'a'), "kavlo", 0, "." + std::string(room, 'a') + s0},
      {"one byte over", std::string(room + 1, 'a'), "kavlo", 0, "." + std::string(room, 'a') + s0},
      {"300 bytes", std::string(300, 'b'), "kavlo", 0, "." + std::string(room, 'b') + s0},
      // 236 ASCII bytes, then a 3-byte character over the cut at 237.
      {"character over the cut", std::string(room - 1, 'a') + euro + "zz", "kavlo", 0,
       "." + std::string(room - 1, 'a') + s0},
      {"character ending at the cut", std::string(room - 3, 'a') + euro + "zz", "kavlo", 0,
       "." + std::string(room - 3, 'a') + euro + s0},
      {"short invalid UTF-8 kept as is", "d\xFF\xFE.pptx", "kavlo", 0, ".d\xFF\xFE.pptx" + s0},
      // Each bad byte becomes three bytes of U+FFFD: 79 of them fill 237.
      {"long invalid UTF-8 replaced, then cut", std::string(300, '\xFF'), "kavlo", 0, [&] {
         std::string r = ".";
         for (int i = 0; i < 79; ++i) r += fffd;
         return r + s0;
       }()},
      {"no room at all", "deck.pptx", std::string(250, 'p'), 0, ".." + std::string(250, 'p') + "-4211-0.tmp"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The process id is an argument here, which is why the expected names can be fixed strings.
    EXPECT_EQ(staging_file_name(row.name, row.prefix, 4211, row.n), row.expected);
  }
}

// ---------------------------------------------------------------------------
// Error texts

TEST(AtomicFileError, SystemErrorsCarryTheirNumber) {
  // Errors from the system end in their number; the custom one at the end of this test shows its
  // text alone.
  EXPECT_EQ(FileError::from_errno(EACCES).message(), "Permission denied (os error 13)");
  EXPECT_EQ(FileError::from_errno(ENOENT).message(), "No such file or directory (os error 2)");
  EXPECT_EQ(FileError::from_errno(EACCES).kind, Kind::PermissionDenied);
  EXPECT_EQ(FileError::custom(Kind::InvalidInput, "bad name").message(), "bad name");
}

// ---------------------------------------------------------------------------
// Ordinary replacement

TEST_F(AtomicFileTest, ReplacesContentAndLeavesNothingBeside) {
  struct Row {
    std::string what;
    // With nullopt, the row starts without a target file.
    std::optional<std::string> old;
    std::string bytes;
  };
  // Going from 100000 bytes to one would expose a leftover tail of the old content. The s suffix
  // on the NUL row keeps all five bytes; a plain literal converted to a string would stop after
  // the "a".
  const std::vector<Row> rows = {
      {"new file", std::nullopt, "PK\x03\x04 new"},
      {"existing file", "old content", "new content"},
      {"shorter than before", std::string(100000, 'o'), "n"},
      {"zero bytes over content", "old content", ""},
      {"zero bytes, new file", std::nullopt, ""},
      {"bytes with NULs", "old", "a\0b\0c"s},
      {"large", "old", std::string(5 << 20, 'x')},
  };
  // Under this mask a new file gets 0666 less 022, which is 0644, the mode the existing files are
  // given as well. One expected tree therefore serves every row.
  ScopedUmask mask(022);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string target = at("deck.pptx");
    ::unlink(target.c_str());
    if (row.old) write_file(target, *row.old, 0644);
    ASSERT_EQ(describe(save(target, row.bytes)), "ok");
    // Comparing the whole directory means that a forgotten staging file fails the row just as
    // wrong content does.
    EXPECT_EQ(snapshot(dir_), (Tree{{"deck.pptx", file_entry(row.bytes, 0644)}}));
  }
}

TEST_F(AtomicFileTest, ExistingFileKeepsItsPermissions) {
  // Mask 077 would turn 0640 into 0600 if the copied mode went through it. The setup is not
  // affected, as write_file sets its mode with fchmod.
  ScopedUmask mask(077);  // must not leak into the copied mode
  for (mode_t mode : {0600, 0640, 0604, 0751, 0666}) {
    SCOPED_TRACE(octal(mode));
    const std::string target = at("deck.pptx");
    write_file(target, "old", mode);
    ASSERT_EQ(describe(save(target, "new")), "ok");
    EXPECT_EQ(snapshot(dir_), (Tree{{"deck.pptx", file_entry("new", mode)}}));
  }
}

TEST_F(AtomicFileTest, NewFileGetsTheDefaultModeLessTheMask) {
  // Each expected mode is 0666 with the mask's bits cleared; for 027 that gives 0640.
  const std::vector<std::pair<mode_t, mode_t>> rows = {{022, 0644}, {077, 0600}, {0, 0666}, {027, 0640}};
  for (auto [mask, expected] : rows) {
    SCOPED_TRACE("umask " + octal(mask));
    ScopedUmask scoped(mask);
    const std::string target = at("new.pptx");
    ::unlink(target.c_str());
    ASSERT_EQ(describe(save(target, "x")), "ok");
    EXPECT_EQ(mode_of(target), expected);
  }
}

// A bare file name lives in the working directory, not at the root.
TEST_F(AtomicFileTest, RelativePathsUseTheWorkingDirectory) {
  ScopedUmask mask(022);
  make_dirs("sub");
  ScopedCwd cwd(dir_);
  const std::string staging = staging_for("deck.pptx", 0);
  // The staging file sits in the target's directory and keeps the path relative. A leading "./"
  // survives, while the doubled slash becomes one. The number is 0 in every row because each save
  // has renamed its staging file away before the next one starts.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"deck.pptx", staging},
      {"./deck.pptx", "./" + staging},
      {"sub/deck.pptx", "sub/" + staging},
      {"sub//deck.pptx", "sub/" + staging},
  };
  for (const auto& [path, expected_staging] : rows) {
    SCOPED_TRACE(path);
    ScopedProbe probe;
    // The path doubles as the content, so the final tree shows which spelling wrote last:
    // "./deck.pptx" over "deck.pptx", and "sub//deck.pptx" over "sub/deck.pptx".
    ASSERT_EQ(describe(save(path, path)), "ok");
    EXPECT_EQ(probe->staging_path, expected_staging);
  }
  EXPECT_EQ(snapshot(dir_), (Tree{{"deck.pptx", file_entry("./deck.pptx", 0644)},
                                  {"sub", "dir"},
                                  {"sub/deck.pptx", file_entry("sub//deck.pptx", 0644)}}));
}

// ---------------------------------------------------------------------------
// Symbolic links

TEST_F(AtomicFileTest, LinksAreFollowedAndStayLinks) {
  ScopedUmask mask(022);
  struct Row {
    std::string what;
    std::vector<std::string> dirs;
    std::vector<std::pair<std::string, std::string>> links;  // name, text ("@" starts an absolute text)
    std::optional<std::string> existing;                    // the file the links lead to, if present
    std::string save_through;
    std::string replaced;
  };
  // In the third row alias/l is really real/deep/l, and its text "../deck.pptx" leads from
  // real/deep up to real, so real/deck.pptx must change. Shortening "alias/.." as text would
  // instead name a deck.pptx at the top and create it there.
  const std::vector<Row> rows = {
      {"absolute link", {"data"}, {{"link", "@data/deck.pptx"}}, "data/deck.pptx", "link", "data/deck.pptx"},
      {"relative link resolved beside the link",
       {"data", "links"},
       {{"links/l", "../data/deck.pptx"}},
       "data/deck.pptx",
       "links/l",
       "data/deck.pptx"},
      // alias/.. is real, not the top: ".." must be left to the system.
      {"parent step through a linked directory",
       {"real/deep"},
       {{"alias", "real/deep"}, {"real/deep/l", "../deck.pptx"}},
       "real/deck.pptx",
       "alias/l",
       "real/deck.pptx"},
      {"chain of two", {"data"}, {{"a", "b"}, {"b", "data/deck.pptx"}}, "data/deck.pptx", "a", "data/deck.pptx"},
      {"dangling link creates what it names", {}, {{"link", "new.pptx"}}, std::nullopt, "link", "new.pptx"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    for (const auto& d : row.dirs) make_dirs(d);
    // "@data/deck.pptx" becomes an absolute path under dir_; any other text is used as a relative
    // link.
    for (const auto& [name, text] : row.links) make_link(name, text.starts_with('@') ? at(text.substr(1)) : text);
    if (row.existing) write_file(at(*row.existing), "old", 0640);
    Tree expected = snapshot(dir_);
    // Everything else in the snapshot stays expected as it was, so a link turned into a file fails
    // the row. An existing target passes on its 0640; the one created through the dangling link
    // gets 0666 less the mask, 0644.
    expected[row.replaced] = file_entry("new", row.existing ? 0640 : 0644);

    ASSERT_EQ(describe(save(at(row.save_through), "new")), "ok");
    EXPECT_EQ(snapshot(dir_), expected);
  }
}

TEST_F(AtomicFileTest, LinkChainsStopAtForty) {
  const std::string too_many =
      describe_error(Kind::InvalidInput, 0, "too many levels of symbolic links");
  struct Row {
    std::string what;
    std::vector<std::pair<std::string, std::string>> links;
    std::string expected;
  };
  // chain(3) makes l0 -> l1 -> l2 -> deck.pptx, so the length is the number of links followed when
  // starting from l0.
  auto chain = [](int length) {
    std::vector<std::pair<std::string, std::string>> links;
    for (int i = 0; i < length; ++i) {
      links.emplace_back("l" + std::to_string(i), i + 1 == length ? "deck.pptx" : "l" + std::to_string(i + 1));
    }
    return links;
  };
  // Forty links are still followed and the forty-first is refused. Loops have no end to reach, so
  // they must give the same error as a chain that is too long.
  const std::vector<Row> rows = {
      {"chain of 39", chain(39), "ok"},
      {"chain of 40", chain(40), "ok"},
      {"chain of 41", chain(41), too_many},
      {"loop of two", {{"l0", "other"}, {"other", "l0"}}, too_many},
      {"link to itself", {{"l0", "l0"}}, too_many},
  };
  // Relative link targets resolve beside the link, never against the working
  // directory: run from an empty directory of our own and check it stays so.
  const std::string elsewhere = dir_ + "/cwd";
  fs::create_directory(elsewhere);
  const std::string links = dir_ + "/links";
  fs::create_directory(links);
  const std::string old_dir = dir_;
  // The helpers work relative to dir_, so it points at the links directory for now. The per-row
  // remove_all then leaves the working directory beside it alone.
  dir_ = links;
  ScopedCwd cwd(elsewhere);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    for (const auto& [name, text] : row.links) make_link(name, text);
    write_file(at("deck.pptx"), "old", 0600);
    Tree expected = snapshot(dir_);
    // For a refused chain the expected tree is the one from before the save, with deck.pptx still
    // holding "old".
    if (row.expected == "ok") expected["deck.pptx"] = file_entry("new", 0600);

    EXPECT_EQ(describe(save(at("l0"), "new")), row.expected);
    EXPECT_EQ(snapshot(dir_), expected);
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "a link was followed from the working directory";
  }
  // TearDown removes dir_, so it must name the outer directory again or "cwd" would be left
  // behind.
  dir_ = old_dir;
}

// ---------------------------------------------------------------------------
// Paths that are refused before anything is written

TEST_F(AtomicFileTest, PathsWithoutAFileNameAreRefused) {
  // Differs from kInvalidName on purpose of the check: the text in the error has to be the one
  // passed in this call.
  const std::string message = "invalid ODP file name";
  // Each path is empty, only slashes, or ends in "." or "..", so there is no file name to save
  // under. "/missing/.." gives this same error although that directory does not exist, not one
  // about a missing path.
  for (const std::string& path : {""s, "/"s, "//"s, "."s, "./."s, ".."s, "../"s, dir_ + "/..", dir_ + "/missing/..",
                                   dir_ + "/../."}) {
    SCOPED_TRACE("path \"" + path + "\"");
    auto r = replace_file_atomically(path, "x", "kavlo-odp", message,
                                     "could not allocate ODP save staging file");
    EXPECT_EQ(describe(r), describe_error(Kind::InvalidInput, 0, message));
  }
  EXPECT_EQ(snapshot(dir_), Tree{});
}

TEST_F(AtomicFileTest, NulInThePathIsRefused) {
  make_dirs("a");
  // The s suffix and at() keep the NUL inside the path. A system call would stop reading there:
  // "de\0ck.pptx" would be saved as "de", and "deck.pptx\0" would pass for an ordinary name.
  for (const std::string& path : {at("de\0ck.pptx"s), at("a\0b/deck.pptx"s), at("deck.pptx\0"s)}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(describe(save(path, "x")),
              describe_error(Kind::InvalidInput, 0, "file name contained an unexpected NUL byte"));
  }
  EXPECT_EQ(snapshot(dir_), (Tree{{"a", "dir"}}));
}

// Root ignores permission bits, so under root the saves run in a child that
// gave up its privileges.
struct Outcome {
  // Holds plain values only, because a child process sends the struct through a pipe as raw bytes.
  // The error text is not carried over.
  bool ok = false;
  Kind kind = Kind::Other;
  int err = 0;
};

constexpr uid_t kNobody = 65534;

// Gives nullopt when the child could not be started, could not drop its privileges or did not
// report back; a save that merely failed is an Outcome with ok false.
std::optional<Outcome> save_unprivileged(const std::string& path, std::string_view bytes) {
  auto run = [&] {
    auto r = save(path, bytes);
    return r ? Outcome{true, Kind::Other, 0} : Outcome{false, r.error().kind, r.error().os_errno};
  };
  if (::geteuid() != 0) return run();
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // The user id has to change last, since a process that is no longer root may not change its
    // groups. The child leaves with _exit so that it does not run the test program's exit handlers
    // a second time.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
    Outcome o = run();
    ssize_t n = ::write(fds[1], &o, sizeof o);
    ::_exit(n == static_cast<ssize_t>(sizeof o) ? 0 : 1);
  }
  ::close(fds[1]);
  Outcome o;
  // The parent has closed its own write end by now, so a child that dies without reporting makes
  // this read return 0 instead of blocking. The size check below turns that into nullopt.
  ssize_t n = child > 0 ? ::read(fds[0], &o, sizeof o) : -1;
  ::close(fds[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  if (n != static_cast<ssize_t>(sizeof o)) return std::nullopt;
  return o;
}

TEST_F(AtomicFileTest, UnwritableTargetsFailBeforeAnyStagingFile) {
  struct Row {
    std::string what;
    std::string target;
    mode_t file_mode, dir_mode;
  };
  // The first row's directory is writable: only the up-front check stops a
  // staging file there. The second fails at the staging file's creation.
  const std::vector<Row> rows = {
      {"read-only file", "open/deck.pptx", 0444, 0777},
      {"writable file in a read-only directory", "closed/deck.pptx", 0666, 0555},
  };
  // mkdtemp leaves the directory open to its owner alone. Without this change the unprivileged
  // child could not even reach the target, and would get EACCES for the wrong reason.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string sub = at(row.target.substr(0, row.target.find('/')));
    fs::create_directory(sub);
    write_file(at(row.target), "old", row.file_mode);
    // Comes after the target is written, because a directory with mode 0555 would not let an
    // ordinary user create the file in it.
    ASSERT_EQ(::chmod(sub.c_str(), row.dir_mode), 0);
    Tree before = snapshot(dir_);

    std::optional<Outcome> got = save_unprivileged(at(row.target), "new");
    ::chmod(sub.c_str(), 0755);
    // The directory is writable again by this point, so skipping here does not get in the way of
    // the cleanup.
    if (!got) GTEST_SKIP() << "could not run as an unprivileged user";
    EXPECT_FALSE(got->ok);
    EXPECT_EQ(got->kind, Kind::PermissionDenied);
    EXPECT_EQ(got->err, EACCES);
    // Snapshots do not record directory modes, so the chmod back to 0755 makes no difference to
    // this comparison.
    EXPECT_EQ(snapshot(dir_), before);
  }
}

// ---------------------------------------------------------------------------
// Special files are written in place

TEST_F(AtomicFileTest, NamedPipeReceivesTheBytesInPlace) {
  const std::string fifo = at("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // More than a pipe's buffer, so the writer has to wait for the reader.
  std::string bytes(300000, '\0');
  // A repeating alphabet makes lost or reordered blocks show up, which a single repeated byte
  // would hide.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);

  // Holding both ends keeps every open from blocking; the reader sees the end
  // of the stream once the save and this holder have closed theirs.
  int holder = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  std::optional<std::string> received;
  std::thread reader([&] { received = read_file(fifo); });
  auto r = save(fifo, bytes);
  ::close(holder);
  // The thread writes to received, so the checks may read it only after the join.
  reader.join();

  EXPECT_EQ(describe(r), "ok");
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->size(), bytes.size());
  EXPECT_TRUE(*received == bytes);
  // "other" shows that the pipe is still a pipe; a rename over it would have left a regular file
  // here.
  EXPECT_EQ(snapshot(dir_), (Tree{{"pipe", "other"}}));
}

TEST_F(AtomicFileTest, NamedPipeWithoutReaderFailsAtOnce) {
  const std::string fifo = at("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Waiting for a reader would block forever: the open fails instead.
  auto r = save(fifo, "bytes");
  ASSERT_FALSE(r);
  // ENXIO is what a non-blocking open for writing returns when no process has the pipe open for
  // reading.
  EXPECT_EQ(r.error().os_errno, ENXIO);
  EXPECT_EQ(snapshot(dir_), (Tree{{"pipe", "other"}}));
}

TEST_F(AtomicFileTest, SocketReportsTheOpenErrorAndIsKept) {
  const std::string path = at("sock");
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a short fixed array. Requiring the size to be strictly smaller leaves room for the
  // final NUL that the copy below includes.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);

  // A socket's file cannot be opened with open, which answers ENXIO, and the save must pass that
  // on while leaving the socket in place.
  EXPECT_EQ(describe(save(path, "x")), describe_os(ENXIO));
  EXPECT_EQ(snapshot(dir_), (Tree{{"sock", "other"}}));
  ::close(s);
}

// ---------------------------------------------------------------------------
// Choosing the staging name

TEST_F(AtomicFileTest, TakenStagingNamesAreSkippedAndLeftAlone) {
  struct Row {
    unsigned taken;  // names n = 0 .. taken-1 exist beforehand
    std::string expected;
  };
  // Numbers 0 to 127 are tried. With 127 names taken the last one is still free; with 128 taken
  // the save gives up with the caller's text and no errno.
  const std::vector<Row> rows = {
      {1, "ok"},
      {5, "ok"},
      {127, "ok"},
      {128, describe_error(Kind::AlreadyExists, 0, kExhausted)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("taken " + std::to_string(row.taken));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    write_file(at("deck.pptx"), "old", 0600);
    for (unsigned n = 0; n < row.taken; ++n) write_file(at(staging_for("deck.pptx", n)), "someone else's", 0644);
    Tree expected = snapshot(dir_);
    if (row.expected == "ok") expected["deck.pptx"] = file_entry("new", 0600);

    ScopedProbe probe;
    EXPECT_EQ(describe(save(at("deck.pptx"), "new")), row.expected);
    // The tree includes the files made beforehand, so their content and mode must be untouched
    // whether the save succeeds or not.
    EXPECT_EQ(snapshot(dir_), expected);
    if (row.expected == "ok") {
      // Numbers 0 to taken - 1 are in use, so the first free number equals the count.
      EXPECT_EQ(probe->staging_path, at(staging_for("deck.pptx", row.taken)));
    }
  }
}

// No file system here takes a 300-byte name, so the rename fails; the staging
// file made on the way shows the cut, and is gone afterwards.
TEST_F(AtomicFileTest, LongFileNamesGiveStagingNamesOf255BytesAtMost) {
  const std::string suffix = ".kavlo-" + std::to_string(getpid()) + "-0.tmp";
  // The suffix length varies with the digits of the process id, so the room is computed here
  // instead of being fixed at 237.
  const std::size_t room = 254 - suffix.size();
  struct Row {
    std::string what;
    std::string unit;  // repeated to 300 bytes
  };
  const std::vector<Row> rows = {
      {"ASCII", "a"},
      {"2-byte characters", "\xC3\xA9"},
      {"3-byte characters", "\xE2\x82\xAC"},
      {"4-byte characters", "\xF0\x9F\x98\x80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string name;
    while (name.size() < 300) name += row.unit;
    // Rounds down to whole characters. With 237 bytes of room, 4-byte characters keep 236, 2-byte
    // ones also 236, and 3-byte ones fill all 237.
    const std::size_t kept = room - room % row.unit.size();

    ScopedProbe probe;
    EXPECT_EQ(describe(save(at(name), "new")), describe_os(ENAMETOOLONG));
    EXPECT_EQ(probe->staging_path, at("." + name.substr(0, kept) + suffix));
    EXPECT_EQ(snapshot(dir_), Tree{});
  }
  // Confirms the sum behind the cut: a name that uses all its room gives a staging name of exactly
  // 255 bytes.
  EXPECT_EQ(("." + std::string(room, 'a') + suffix).size(), 255u);
}

// ---------------------------------------------------------------------------
// Failures after the staging file exists: the old file stays, the staging
// file goes.

TEST_F(AtomicFileTest, FailedStepsLeaveTheOldFileAndNoStagingFile) {
  const std::string write_zero = describe_error(Kind::WriteZero, 0, "failed to write whole buffer");
  struct Row {
    std::string what;
    Fault fault;
    std::string expected;
  };
  // A fault lists the step, the errno, how often it strikes and how many bytes are written before
  // it does. A write fault with errno 0 stands for a call that wrote nothing, which must end the
  // save instead of looping. EXDEV is passed on as it is, with the old file kept and no copy made
  // in place of the rename.
  const std::vector<Row> rows = {
      {"mode change fails", {Step::SetMode, EPERM}, describe_os(EPERM)},
      {"first write fails", {Step::Write, EIO}, describe_os(EIO)},
      {"write fails part way", {Step::Write, ENOSPC, 1, 5}, describe_os(ENOSPC)},
      {"write fails after most bytes", {Step::Write, EDQUOT, 1, 99999}, describe_os(EDQUOT)},
      {"write reports no progress", {Step::Write, 0, 1, 7}, write_zero},
      {"flush fails", {Step::Flush, EIO}, describe_os(EIO)},
      {"rename fails", {Step::Rename, EXDEV}, describe_os(EXDEV)},
      {"staging file cannot be made", {Step::CreateStaging, EMFILE}, describe_os(EMFILE)},
  };
  const std::string old(50000, 'o');
  const std::string bytes(100000, 'n');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    write_file(at("deck.pptx"), old, 0640);
    const Tree before = snapshot(dir_);

    ScopedProbe probe(row.fault);
    EXPECT_EQ(describe(save(at("deck.pptx"), bytes)), row.expected);
    EXPECT_EQ(snapshot(dir_), before);
    // When creating the staging file is itself the failing step, there is no staging file to look
    // for. In the other rows the recorded path proves that the clean directory is the result of a
    // removal.
    if (row.fault.step != Step::CreateStaging) {
      EXPECT_EQ(probe->staging_path, at(staging_for("deck.pptx", 0)));  // it did exist
    }
  }
}

TEST_F(AtomicFileTest, DirectoryTargetFailsAtTheRename) {
  make_dirs("deck.pptx");
  write_file(at("deck.pptx/inside"), "kept", 0644);
  const Tree before = snapshot(dir_);

  ScopedProbe probe;
  // A file cannot be renamed over a directory, so the error comes from the last step. The recorded
  // staging path and the unchanged tree show that the file was made and then taken away again.
  EXPECT_EQ(describe(save(at("deck.pptx"), "new")), describe_os(EISDIR));
  EXPECT_EQ(probe->staging_path, at(staging_for("deck.pptx", 0)));
  EXPECT_EQ(snapshot(dir_), before);
}

TEST_F(AtomicFileTest, InterruptedCallsAreRetried) {
  // Each step is interrupted three times before it may succeed. The row with 1000 strikes in the
  // middle of the data, so the retry has to go on from byte 1000; starting over would leave the
  // file too long.
  const std::vector<Fault> faults = {
      {Step::CreateStaging, EINTR, 3},
      {Step::SetMode, EINTR, 3},
      {Step::Write, EINTR, 3},
      {Step::Write, EINTR, 3, 1000},
      {Step::Flush, EINTR, 3},
  };
  const std::string bytes(100000, 'n');
  for (const Fault& fault : faults) {
    SCOPED_TRACE("step " + std::to_string(static_cast<int>(fault.step)) + " after " +
                 std::to_string(fault.after_bytes));
    write_file(at("deck.pptx"), "old", 0600);
    ScopedProbe probe(fault);
    EXPECT_EQ(describe(save(at("deck.pptx"), bytes)), "ok");
    // The count goes down with every interruption; a value above 0 would mean that the step was
    // never really tested.
    EXPECT_EQ(probe->fault->times, 0u);  // the interruptions did happen
    EXPECT_EQ(snapshot(dir_), (Tree{{"deck.pptx", file_entry(bytes, 0600)}}));
  }
}

// ---------------------------------------------------------------------------
// Other processes see the old file or the new one, never a mix

TEST_F(AtomicFileTest, ReadersNeverSeeAPartialFile) {
  const std::string target = at("deck.pptx");
  // The two contents differ in both letter and length, so a truncated or mixed file equals neither
  // of them.
  const std::string a(300000, 'a'), b(700000, 'b');
  write_file(target, a, 0644);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The target starts as a, so the first save writes b and every one of the 40 saves changes the
    // content.
    for (int i = 0; i < 40; ++i) {
      if (!save(target, i % 2 == 0 ? b : a)) ::_exit(1);
    }
    ::_exit(0);
  }
  int reads = 0, torn = 0, status = 0;
  // With WNOHANG the call returns 0 while the child is still running, so the parent keeps reading
  // for as long as saves are going on.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    std::optional<std::string> seen = read_file(target);
    ++reads;
    // A file that cannot be opened counts as torn too, because the name must not disappear between
    // two saves.
    if (!seen || (*seen != a && *seen != b)) ++torn;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

// A writer killed at any moment leaves the old file or the new one in full;
// the only trace is its dotted staging file, which later saves step around.
TEST_F(AtomicFileTest, KilledWriterLeavesAWholeFile) {
  const std::string target = at("deck.pptx");
  const std::string old = "old content";
  // 64 MiB keeps the writer busy long enough to be caught part way through.
  const std::string bytes(64 << 20, 'n');
  write_file(target, old, 0644);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(save(target, bytes) ? 0 : 1);
  // Spelled out here because staging_for() would insert the parent's process id, not the child's.
  const std::string child_staging =
      ".deck.pptx.kavlo-" + std::to_string(child) + "-0.tmp";
  // Strike as soon as the writer has touched anything.
  auto touched = [&] {
    // True once the staging file exists, the target is missing or its size has changed, so a
    // writer that works in place would be caught as well.
    struct stat st {};
    return ::access(at(child_staging).c_str(), F_OK) == 0 || ::stat(target.c_str(), &st) != 0 ||
           static_cast<std::size_t>(st.st_size) != old.size();
  };
  int status = 0;
  bool exited = false;
  // Bounds the wait in case the writer never touches anything; it is then killed all the same and
  // the checks below still apply.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!touched() && std::chrono::steady_clock::now() < deadline) {
    // A successful waitpid has already collected the child, so the code below must neither kill
    // nor wait for it again.
    if ((exited = ::waitpid(child, &status, WNOHANG) == child)) break;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  if (exited) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer finished but failed";
  } else {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }

  std::optional<std::string> after = read_file(target);
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(*after == old || *after == bytes) << "target holds " << after->size() << " bytes";

  // This save runs under the parent's process id, so its staging name differs from the one the
  // killed child may have left.
  ASSERT_EQ(describe(save(target, "next")), "ok");
  Tree tree = snapshot(dir_);
  EXPECT_EQ(tree["deck.pptx"], file_entry("next", 0644));
  tree.erase("deck.pptx");
  // Does nothing if the child was killed before making its staging file or after renaming it, so
  // both outcomes pass.
  tree.erase(child_staging);
  EXPECT_EQ(tree, Tree{});
}


// A process that exits while one of its threads is writing a staging file
// (a daemon thread inside a save at interpreter exit) leaves no staging file:
// the exit removes it. The child holds its save in the middle of the write,
// then exits from its main thread.
TEST_F(AtomicFileTest, ExitDuringAWriteRemovesTheStagingFile) {
  const std::string target = at("deck.pptx");
  write_file(target, "old content", 0644);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Static so that the lambda below can use it without a capture.
    static int signal_fd = -1;
    signal_fd = ready[1];
    static AtomicFileProbe probe;
    // The first call arrives with 0 bytes done and returns. The next comes after the first 1000
    // bytes, sends one byte to the main thread and then never returns, which holds the save half
    // finished.
    probe.before_write = [](std::size_t done) {
      if (done == 0) return;
      char c = 'w';
      if (::write(signal_fd, &c, 1) != 1) ::_exit(3);
      for (;;) ::pause();  // held here until the process ends
    };
    // Written in two pieces: the second waits after the first is on disk.
    probe.fault = AtomicFileProbe::Fault{Step::Write, EINTR, 1, 1000};
    set_atomic_file_probe_for_testing(&probe);
    // Detached because the thread never ends; joining it would block for good.
    std::thread([&] { (void)save(target, std::string(100000, 'n')); }).detach();
    char c;
    // Blocks until the writer has signalled, so the exit cannot come before the staging file has
    // data. Codes 2, 3 and 4 tell apart which part of the setup failed.
    if (::read(ready[0], &c, 1) != 1) ::_exit(2);
    if (::access(probe.staging_path.c_str(), F_OK) != 0) ::_exit(4);  // the file is there before the exit
    // std::exit runs the registered exit handlers, which _exit in the other children skips.
    std::exit(0);
  }
  ::close(ready[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Checked only after the child has been collected, so nothing can still be removing files.
  EXPECT_EQ(snapshot(dir_), (Tree{{"deck.pptx", file_entry("old content", 0644)}}));
}

}  // namespace

}  // namespace atomic_file_test
