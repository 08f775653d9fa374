/*
 * Runs the export writer against a real temporary directory and judges it by which files exist
 * afterwards and what they hold. The fixture gives each test an empty directory and a small export
 * of one document and two assets. Tests either call write_export_files, or go one layer down to
 * publish_new_files where its earlier checks would get in the way. On failure the directory must
 * look as it did before the call, which is why the listing is compared as well as the error.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/export_files.h"
#include "opc/atomic_file.h"

namespace export_files_test {
namespace {

using namespace kavlo;
using semantic::ExportAsset;
using semantic::SemanticExport;

class SemanticExportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes running at once out of each other's
    // directory. The removal below clears what an earlier run with the same id may have left.
    dir_ = std::filesystem::temp_directory_path() /
           ("kavlo-export-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The probe is a global pointer to a test's local variable, so it must not outlive the test.
    opc::set_atomic_file_probe_for_testing(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // Hidden names are listed too, so a leftover staging file makes a comparison fail. Sorting is
  // needed because directory iteration has no fixed order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  static SemanticExport two_assets() {
    return SemanticExport{"<p>doc</p>", {{"image-a.png", base::SharedBytes(std::string("A"))},
                                         {"image-b.gif", base::SharedBytes(std::string("B"))}}, {}};
  }
  std::filesystem::path dir_;
};

// A file that cannot be opened reads as an empty string, so existence has to be checked through
// names().
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SemanticExportFiles, WritesTheDocumentAndItsAssetsWithoutStagingLeftOver) {
  ASSERT_TRUE(semantic::write_export_files((dir_ / "deck.html").string(), two_assets()));
  EXPECT_EQ(names(), (std::vector<std::string>{"deck.html", "image-a.png", "image-b.gif"}));
  EXPECT_EQ(read(dir_ / "deck.html"), "<p>doc</p>");
  EXPECT_EQ(read(dir_ / "image-b.gif"), "B");
}

TEST_F(SemanticExportFiles, RefusesBeforeWritingAnything) {
  struct Case {
    std::string path;
    SemanticExport result;
    std::string message;
  };
  SemanticExport unsafe = two_assets();
  unsafe.assets[1].name = "../image-x.png";
  SemanticExport twice = two_assets();
  twice.assets[1].name = "image-a.png";
  // The export itself is left as it is here. The clash comes from the output path in the last
  // case, which gives the document the name of the first asset.
  SemanticExport clashing = two_assets();
  const Case cases[] = {
      {(dir_ / "..").string(), two_assets(), "output has no filename"},
      {"/", two_assets(), "output has no filename"},
      {(dir_ / "deck.html").string(), unsafe, "unsafe asset name"},
      {(dir_ / "deck.html").string(), twice, "output collision: \"" + (dir_ / "image-a.png").string() + "\" is named twice"},
      {(dir_ / "image-a.png").string(), clashing, "output collision: \"" + (dir_ / "image-a.png").string() + "\" is named twice"},
  };
  for (const Case& c : cases) {
    auto written = semantic::write_export_files(c.path, c.result);
    ASSERT_FALSE(written) << c.path;
    // Guards the dereferences below: html() is null when the error came from the engine.
    ASSERT_TRUE(written.error().html());
    EXPECT_EQ(written.error().html()->path, "save");
    EXPECT_EQ(written.error().html()->message, c.message) << c.path;
  }
  // Checked once after all the cases, since none of them may leave a file behind.
  EXPECT_TRUE(names().empty());
}

TEST_F(SemanticExportFiles, AFileAlreadyThereCountsAsWrittenOnlyWithTheSameBytes) {
  struct Case {
    const char* what;
    const char* name;
    std::string bytes;
    bool written;
  };
  // The longer document begins with the exact bytes to be written, so comparing only that many
  // bytes would wrongly accept it.
  const Case cases[] = {
      {"identical asset", "image-a.png", "A", true},
      {"different file at an asset's name", "image-a.png", "not A", false},
      {"identical document", "deck.html", "<p>doc</p>", true},
      {"different document", "deck.html", "<p>older</p>", false},
      {"longer document", "deck.html", "<p>doc</p>!", false},
  };
  for (const Case& c : cases) {
    // Files written by one case would count as already there in the next, so each case starts from
    // an empty directory.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // export looks at the file.
    std::ofstream(dir_ / c.name, std::ios::binary) << c.bytes;
    auto written = semantic::write_export_files((dir_ / "deck.html").string(), two_assets());
    EXPECT_EQ(bool(written), c.written) << c.what;
    if (c.written) {
      // An identical file does not end the call early; the remaining files are still written.
      EXPECT_EQ(names(), (std::vector<std::string>{"deck.html", "image-a.png", "image-b.gif"})) << c.what;
      EXPECT_EQ(read(dir_ / "deck.html"), "<p>doc</p>") << c.what;
      EXPECT_EQ(read(dir_ / "image-a.png"), "A") << c.what;
    } else {
      ASSERT_TRUE(written.error().html()) << c.what;
      EXPECT_EQ(written.error().html()->message,
                "output collision: \"" + (dir_ / c.name).string() + "\" already holds something else")
          << c.what;
      // The collision stops the whole export. With a different deck.html in place, for example,
      // neither image appears.
      EXPECT_EQ(names(), std::vector<std::string>{c.name}) << c.what;
      EXPECT_EQ(read(dir_ / c.name), c.bytes) << c.what;
    }
  }
}

TEST_F(SemanticExportFiles, StagingFilesOfDeadProcessesAreRemovedAndOthersKept) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit so that it runs none of the exit handlers or stream flushes
  // inherited from the test process.
  if (child == 0) ::_exit(0);
  int status = 0;
  // Reaping matters: until it is waited for, an exited child remains as a zombie and its process
  // id still exists.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string dead = ".kavlo-semantic-" + std::to_string(child) + "-3-0";
  // The parent of the test process stands for another running process, whose staging file must be
  // left alone.
  const std::string alive = ".kavlo-semantic-" + std::to_string(::getppid()) + "-3-0";
  // Shares the prefix but has no process id after it, so the cleanup must not take it for a
  // staging file.
  const std::string unrelated = ".kavlo-semantic-notes";
  for (const std::string& name : {dead, alive, unrelated}) std::ofstream(dir_ / name) << "partial";
  ASSERT_TRUE(semantic::write_export_files((dir_ / "deck.html").string(), two_assets()));
  std::vector<std::string> expected{unrelated, alive, "deck.html", "image-a.png", "image-b.gif"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
}

TEST_F(SemanticExportFiles, AFailureRemovesEverythingTheCallMade) {
  // A staging file that cannot be written, or a rename that fails: neither
  // leaves a staging file or a target behind.
  for (auto step : {opc::AtomicFileProbe::Step::Write, opc::AtomicFileProbe::Step::Rename}) {
    opc::AtomicFileProbe probe;
    // The injected fault makes the chosen step fail with ENOSPC, so no full disk is needed.
    probe.fault = opc::AtomicFileProbe::Fault{step, ENOSPC, 1, 0};
    opc::set_atomic_file_probe_for_testing(&probe);
    auto written = semantic::write_export_files((dir_ / "deck.html").string(), two_assets());
    // Cleared before the assertions, because a failing ASSERT returns at once and would leave the
    // pointer to a dead local.
    opc::set_atomic_file_probe_for_testing(nullptr);
    ASSERT_FALSE(written);
    // An I/O failure arrives as an engine error, so core() is set and html() is null.
    EXPECT_FALSE(written.error().html());
    ASSERT_TRUE(written.error().core());
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(written.error().message().rfind("I/O error: ", 0), 0u);
    EXPECT_TRUE(names().empty());
  }
}

TEST_F(SemanticExportFiles, ATargetMadeMeanwhileIsNeverReplaced) {
  // A file that appears after the checks: the publication fails on it and
  // takes back what it had published.
  std::ofstream(dir_ / "deck.html") << "theirs";
  // Publishing directly skips the check in write_export_files that would refuse the existing
  // deck.html beforehand. Each entry holds target, staging path and bytes. The free target comes
  // first, so that there is already a published file to take back when the second one fails.
  std::vector<opc::NewFile> files{{(dir_ / "image-a.png").string(), (dir_ / ".s0").string(), "A"},
                                  {(dir_ / "deck.html").string(), (dir_ / ".s1").string(), "mine"}};
  auto published = opc::publish_new_files(files);
  ASSERT_FALSE(published);
  EXPECT_EQ(published.error().kind, opc::FileError::Kind::AlreadyExists);
  // Neither image-a.png nor the staging files .s0 and .s1 may remain.
  EXPECT_EQ(names(), std::vector<std::string>{"deck.html"});
  EXPECT_EQ(read(dir_ / "deck.html"), "theirs");
}

}  // namespace
}  // namespace export_files_test
