// Round-trip check of the pull reader over real XML parts.
//
//   xml_corpus_check [-v] FILE|DIR...
//
// For every file: all events are read to the end of input; the raw bytes of
// all events, in order, must be the input after its byte-order mark, and the
// skipped prefix must be exactly that mark. For every start tag, a fork of the
// reader takes the element's subtree with element_subtree_view and another
// with copy_element_subtree; both must equal the input from the tag's "<" to
// the end of its matching end tag, found independently by the main pass.
// Failures are listed per file; a summary line ends the output, and the exit
// status is 1 when any file failed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "xml/helpers.h"
#include "xml/reader.h"

namespace {

using namespace kavlo::xml;

struct Totals {
  std::size_t files = 0, bytes = 0, events = 0, subtrees = 0, failed_files = 0, failures = 0;
};

// At most this many failures are printed per file; all are counted.
constexpr std::size_t kShownPerFile = 5;

class FileCheck {
 public:
  FileCheck(const std::string& path, std::string_view data, Totals& totals, bool verbose)
      : path_(path), data_(data), totals_(totals), verbose_(verbose) {}

  void run() {
    Reader r(data_);
    const std::size_t bom = r.bom_length();
    if (data_.substr(0, bom) != std::string_view("\xEF\xBB\xBF").substr(0, bom) ||
        (bom == 0 && data_.starts_with("\xEF\xBB\xBF")))
      fail("byte-order mark of " + std::to_string(bom) + " bytes does not match the input");

    struct Open {
      std::size_t start;
      XmlResult<std::string_view> view;
      XmlResult<std::string> copy;
    };
    std::vector<Open> open;
    std::string concat;
    concat.reserve(data_.size());
    std::size_t events = 0;
    for (;;) {
      auto ev = r.next();
      if (!ev) {
        fail("reader error: " + ev.error().message() + " at offset " + std::to_string(ev.error().offset));
        break;
      }
      if (ev->kind == EventKind::Eof) {
        if (concat != data_.substr(bom))
          fail("concatenated event bytes (" + std::to_string(concat.size()) + ") differ from the input after the BOM (" +
               std::to_string(data_.size() - bom) + ")");
        // Elements never closed reach to the end of the input.
        while (!open.empty()) {
          compare(open.back().start, data_.size(), open.back().view, open.back().copy);
          open.pop_back();
        }
        break;
      }
      ++events;
      if (ev->raw != data_.substr(ev->start, ev->end - ev->start))
        fail("event at " + std::to_string(ev->start) + " does not hold the input bytes it claims");
      concat.append(ev->raw);
      if (ev->kind == EventKind::StartTag) {
        Reader f = r.fork();
        auto view = element_subtree_view(f, *ev);
        Reader g = r.fork();
        auto copy = copy_element_subtree(g, *ev);
        open.push_back(Open{ev->start, std::move(view), std::move(copy)});
      } else if (ev->kind == EventKind::EndTag && !open.empty()) {
        compare(open.back().start, ev->end, open.back().view, open.back().copy);
        open.pop_back();
      }
    }
    totals_.files += 1;
    totals_.bytes += data_.size();
    totals_.events += events;
    if (failures_ > 0) {
      totals_.failed_files += 1;
      totals_.failures += failures_;
      if (failures_ > kShownPerFile)
        std::printf("%s: ... %zu failures in all\n", path_.c_str(), failures_);
    } else if (verbose_) {
      std::printf("%s: ok (%zu events)\n", path_.c_str(), events);
    }
  }

 private:
  void fail(const std::string& what) {
    if (++failures_ <= kShownPerFile) std::printf("%s: %s\n", path_.c_str(), what.c_str());
  }

  void compare(std::size_t start, std::size_t end, const XmlResult<std::string_view>& view,
               const XmlResult<std::string>& copy) {
    ++totals_.subtrees;
    const std::string_view expect = data_.substr(start, end - start);
    const std::string where = "element at " + std::to_string(start);
    if (!view) {
      fail(where + ": element_subtree_view failed: " + view.error().message());
    } else if (*view != expect) {
      fail(where + ": element_subtree_view gave " + std::to_string(view->size()) + " bytes, expected " +
           std::to_string(expect.size()));
    } else if (view->data() != expect.data()) {
      fail(where + ": element_subtree_view is not a view into the input");
    }
    if (!copy) {
      fail(where + ": copy_element_subtree failed: " + copy.error().message());
    } else if (*copy != expect) {
      fail(where + ": copy_element_subtree gave " + std::to_string(copy->size()) + " bytes, expected " +
           std::to_string(expect.size()));
    }
  }

  const std::string& path_;
  std::string_view data_;
  Totals& totals_;
  bool verbose_;
  std::size_t failures_ = 0;
};

void check_file(const std::filesystem::path& p, Totals& totals, bool verbose) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    std::printf("%s: cannot open\n", p.c_str());
    ++totals.files;
    ++totals.failed_files;
    ++totals.failures;
    return;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string path = p.string();
  FileCheck(path, bytes, totals, verbose).run();
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
      continue;
    }
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      std::vector<std::filesystem::path> found;
      for (const auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) found.push_back(e.path());
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.push_back(p);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s [-v] FILE|DIR...\n", argv[0]);
    return 2;
  }
  Totals t;
  for (const auto& f : files) check_file(f, t, verbose);
  std::printf("summary: %zu files, %zu bytes, %zu events, %zu subtrees checked; %zu files failed (%zu failures)\n",
              t.files, t.bytes, t.events, t.subtrees, t.failed_files, t.failures);
  return t.failed_files == 0 ? 0 : 1;
}
