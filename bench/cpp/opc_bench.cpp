// Package reading and writing, timed on the same files as Python's zipfile.
//
//   opc_bench --prepare DECKS_DIR WORK_DIR
//   opc_bench [benchmark flags] [--results=FILE] WORK_DIR
//
// --prepare keeps the decks of DECKS_DIR that read and write back without
// error, lists them in WORK_DIR/decks.txt (one path a line), and writes a
// generated deck-like package to WORK_DIR/generated.pptx: 200 slide XML parts
// of about 20 KB and four incompressible 1 MB images. zipfile_baseline.py
// times zipfile on exactly these files.
//
// Then, over the decks as one aggregate ("corpus") and over the generated
// package ("generated"), each iteration processes every archive once:
//   read_package     read_package_from_slice: open, inflate every entry, read
//                    the content types and relationships, look through the
//                    XML parts for characters XML 1.0 cannot carry
//   read_entries     read_archive_entries alone: open and inflate every entry
//   write_unchanged  write_package_zip of the package just read: deflated
//                    entries reuse their compressed bytes, entries the
//                    archive held stored are deflated (the writer stores none)
//   write_changed    the same package without its archive cache, so that
//                    every entry is deflated again, as when every part changed
//
// The medians are printed at the end, and with --results written to FILE as
// "name seconds" lines (seconds per pass), which run_opc_bench.sh sets
// against zipfile's figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "opc/package.h"
#include "opc/package_io.h"

namespace {

namespace fs = std::filesystem;
using kavlo::opc::Package;
using kavlo::opc::PackageLimits;
using kavlo::base::SharedBytes;

// Ends in a slash so that a caller appends the bare kind, such as "slide" or "image", to get the
// full relationship type.
constexpr std::string_view kRelationshipsBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kPresentationType =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
constexpr std::string_view kSlideType = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";

// A file that cannot be opened gives an empty string, just as an empty file does, so callers learn
// of a problem from the package reader and not from here.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed open leaves the stream in a failed state in which write does nothing, so the test at
// the end covers the open as well.
bool write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// --- The generated package

// A slide of about `target` bytes: shapes holding runs of words, with
// positions and sizes drawn at random so that it compresses like real slides
// rather than like one repeated line.
std::string generated_slide(std::mt19937_64& rng, std::size_t target) {
  static constexpr std::string_view kWords[] = {
      "quarterly", "revenue", "growth", "market", "share", "customer", "pipeline", "forecast", "the",
      "and", "of", "to", "in", "for", "with", "plan", "team", "product", "launch", "review", "risk",
      "budget", "region", "target", "results", "summary", "next", "steps", "delivery", "quality"};
  // Gives 0 to n - 1, so n must not be zero. The remainder's bias is negligible here: the largest
  // n is 9,000,000 against a 64-bit draw.
  auto pick = [&](std::uint64_t n) { return static_cast<std::uint64_t>(rng() % n); };
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>"
      "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";
  // Ids start at 2 because the root group above has taken id 1. The size is tested before a shape
  // is added, so the slide ends somewhat over `target`, by part of the last shape and the closing
  // tags.
  for (int id = 2; s.size() < target; ++id) {
    // Offsets fall inside the 12192000 by 6858000 slide declared in generated_package, but a shape
    // may reach past its edge: x 8999999 with width 3999999 ends at 12999998.
    s += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"TextBox " + std::to_string(id) +
         "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" +
         std::to_string(pick(9000000)) + "\" y=\"" + std::to_string(pick(6000000)) + "\"/><a:ext cx=\"" +
         std::to_string(pick(4000000)) + "\" cy=\"" + std::to_string(pick(1000000)) +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr wrap=\"square\"/>"
         "<a:lstStyle/>";
    // One to three paragraphs. The count is drawn in the initialiser, so it is fixed before the
    // text consumes further draws; in the condition it would be redrawn on each pass.
    for (std::uint64_t p = 0, paragraphs = 1 + pick(3); p < paragraphs; ++p) {
      // Sizes are in hundredths of a point: 1000 + 200 * 9 = 2800 at most, so 10 to 28 pt in steps
      // of 2.
      s += "<a:p><a:r><a:rPr lang=\"en-US\" sz=\"" + std::to_string(1000 + 200 * pick(10)) + "\" dirty=\"0\"/><a:t>";
      // Four to fifteen words, with a space before all but the first.
      for (std::uint64_t w = 0, words = 4 + pick(12); w < words; ++w) {
        if (w) s += ' ';
        s += kWords[pick(std::size(kWords))];
      }
      s += "</a:t></a:r></a:p>";
    }
    s += "</p:txBody></p:sp>";
  }
  s += "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
  return s;
}

// Random bytes behind a PNG signature: images in decks are compressed already.
std::string generated_image(std::mt19937_64& rng, std::size_t size) {
  // The signature's 8 bytes count towards `size`, so a 1 << 20 image has 1,048,568 random bytes
  // after them. One draw of the engine is spent per byte, of which the low 8 bits are kept.
  std::string s = "\x89PNG\r\n\x1a\n";
  s.reserve(size);
  while (s.size() < size) s.push_back(static_cast<char>(rng() & 0xFF));
  return s;
}

// Builds the package in memory and returns it as zip bytes, or the writer's error. One generator
// serves the slides in order and then the images, so changing the slide count, the size or the
// order of draws changes all the content that follows.
std::expected<std::string, kavlo::opc::OpcError> generated_package() {
  constexpr int kSlides = 200;
  // Must agree with the slide loop, which links an image from one slide in 50: 200 / 50 = 4. With
  // fewer images a relationship would point at a part that does not exist.
  constexpr int kImages = 4;
  // The fixed seed makes repeated --prepare runs of one build draw the same content, so timings
  // from different days are of the same package.
  std::mt19937_64 rng(20240611);
  Package p;
  p.package_relationships = kavlo::opc::RelationshipSet::fresh();
  // Defaults go by file extension and cover the relationship parts and the images; the
  // presentation and the slides are XML with types of their own, so they get overrides by part
  // name.
  p.content_types.ensure_default_content_type("rels", kavlo::opc::kRelationshipsContentType);
  p.content_types.ensure_default_content_type("xml", "application/xml");
  p.content_types.ensure_default_content_type("png", "image/png");
  p.content_types.set_content_type_override("/ppt/presentation.xml", kPresentationType);
  kavlo::opc::add_relationship(p.package_relationships, std::string(kRelationshipsBase) + "officeDocument",
                               "ppt/presentation.xml");

  // This reference is used on each pass of the slide loop while sets for other parts are being
  // added, so it relies on relationship_set_entry leaving existing sets where they are.
  auto& presentation_rels = p.relationship_set_entry("/ppt/presentation.xml");
  presentation_rels = kavlo::opc::RelationshipSet::fresh();
  std::string presentation =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<p:presentation xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:sldIdLst>";
  for (int i = 1; i <= kSlides; ++i) {
    const std::string name = "/ppt/slides/slide" + std::to_string(i) + ".xml";
    // The target is relative to the folder of the presentation part, /ppt/. The returned id is
    // what the slide list must quote in r:id for the entry to lead to this slide.
    const std::string id = kavlo::opc::add_relationship(presentation_rels, std::string(kRelationshipsBase) + "slide",
                                                        "slides/slide" + std::to_string(i) + ".xml");
    // Slide ids have to be 256 or more in PresentationML, hence 255 + i with i from 1: 256 to 455
    // here.
    presentation += "<p:sldId id=\"" + std::to_string(255 + i) + "\" r:id=\"" + id + "\"/>";
    p.set_part_bytes(name, generated_slide(rng, 20000));
    p.content_types.set_content_type_override(name, kSlideType);
    // True for slides 1, 51, 101 and 151, where i / 50 + 1 gives images 1, 2, 3 and 4. The target
    // climbs out of /ppt/slides/ to reach /ppt/media/.
    if (i % 50 == 1) {
      auto& slide_rels = p.relationship_set_entry(name);
      slide_rels = kavlo::opc::RelationshipSet::fresh();
      kavlo::opc::add_relationship(slide_rels, std::string(kRelationshipsBase) + "image",
                                   "../media/image" + std::to_string(i / 50 + 1) + ".png");
    }
  }
  presentation += "</p:sldIdLst><p:sldSz cx=\"12192000\" cy=\"6858000\"/></p:presentation>";
  // Stored after the loop because the text collects an entry from each slide.
  p.set_part_bytes("/ppt/presentation.xml", std::move(presentation));
  for (int i = 1; i <= kImages; ++i)
    p.set_part_bytes("/ppt/media/image" + std::to_string(i) + ".png", generated_image(rng, 1 << 20));
  return kavlo::opc::write_package_zip(p);
}

// Filters the decks by actually reading and writing them, so that the timed run can treat a deck
// that fails as an error. Returns 0 if at least one deck was kept, otherwise 2.
int prepare(const fs::path& decks_dir, const fs::path& work_dir) {
  std::error_code ec;
  fs::create_directories(work_dir, ec);
  std::vector<fs::path> files;
  // On a listing error the iterator starts at its end, the loop is skipped and `ec` is tested
  // below; it then tells about decks_dir, having been overwritten since create_directories.
  // Absolute paths keep decks.txt valid from another working directory. Subfolders are not
  // entered.
  for (const auto& entry : fs::directory_iterator(decks_dir, ec))
    if (entry.is_regular_file()) files.push_back(fs::absolute(entry.path()));
  if (ec) {
    std::fprintf(stderr, "cannot list %s: %s\n", decks_dir.c_str(), ec.message().c_str());
    return 2;
  }
  // Directory order is unspecified; sorting keeps the list, and so the order of a pass over the
  // corpus, the same between runs.
  std::sort(files.begin(), files.end());
  std::ofstream list(work_dir / "decks.txt", std::ios::trunc);
  std::size_t kept = 0, bytes = 0;
  for (const auto& f : files) {
    std::string data = read_file(f);
    // Taken now because `data` is moved into the reader's argument on the next line.
    const std::size_t size = data.size();
    auto package = kavlo::opc::read_package_from_slice(kavlo::base::SharedBytes(std::move(data)));
    if (!package) {
      std::printf("skipped (does not open): %s\n", f.filename().c_str());
      continue;
    }
    if (!kavlo::opc::write_package_zip(*package)) {
      std::printf("skipped (does not write back): %s\n", f.filename().c_str());
      continue;
    }
    list << f.string() << '\n';
    ++kept;
    bytes += size;
  }
  auto generated = generated_package();
  if (!generated || !write_file(work_dir / "generated.pptx", *generated)) {
    std::fprintf(stderr, "cannot write the generated package\n");
    return 2;
  }
  std::printf("decks: %zu of %zu files kept, %.1f MB; generated package: %.1f MB\n", kept, files.size(),
              static_cast<double>(bytes) / 1e6, static_cast<double>(generated->size()) / 1e6);
  // With no deck kept the list is empty, which load_input refuses, so this already counts as a
  // failure although the generated package was written.
  return kept == 0 ? 2 : 0;
}

// --- Inputs of the timed runs

struct Input {
  // The three vectors run in parallel: index i is the same archive in all of them.
  std::vector<kavlo::base::SharedBytes> archives;
  std::vector<Package> packages;           // each archive as read
  std::vector<Package> uncached_packages;  // the same without their archive caches
  std::size_t archive_bytes = 0;
  std::size_t entries = 0;
  // Sum of the inflated entry sizes. Both the read and the write benchmarks report their
  // throughput in these bytes, not in archive bytes.
  std::size_t payload_bytes = 0;
};

// Filled in main before the benchmarks are registered; these receive pointers to them, so the
// inputs have to outlive the run and stay unchanged during it.
Input g_corpus, g_generated;

// Fails on the first archive that does not open, and on an empty list. Skipping one instead would
// time a smaller set than decks.txt names. After a failure `in` may be partly filled, and main
// exits.
bool load_input(Input& in, const std::vector<fs::path>& files) {
  for (const auto& f : files) {
    kavlo::base::SharedBytes archive(read_file(f));
    auto package = kavlo::opc::read_package_from_slice(archive);
    // Read a second time for the totals alone: the entry count and the inflated size.
    auto entries = kavlo::opc::read_archive_entries(archive, PackageLimits::presentation());
    if (!package || !entries) {
      std::fprintf(stderr, "%s no longer opens\n", f.c_str());
      return false;
    }
    in.archive_bytes += archive.size();
    in.entries += entries->entries.size();
    for (const auto& e : entries->entries) in.payload_bytes += e.payload.size();
    // The copy has to come before `*package` is moved below. Dropping the cache from the copy
    // leaves the package in `packages` with its own, which is the one difference between the two
    // write benchmarks.
    Package uncached = *package;
    uncached.archive_cache.reset();
    in.archives.push_back(std::move(archive));
    in.packages.push_back(std::move(*package));
    in.uncached_packages.push_back(std::move(uncached));
  }
  return !in.archives.empty();
}

// The package read is destroyed inside the loop, so the time includes freeing it. A failed read
// would just add no parts; load_input has already opened the same bytes once.
void BM_ReadPackage(benchmark::State& state, const Input* in) {
  for (auto _ : state) {
    std::size_t parts = 0;
    for (const auto& a : in->archives) {
      auto p = kavlo::opc::read_package_from_slice(a);
      parts += p ? p->parts.size() : 0;
    }
    benchmark::DoNotOptimize(parts);
  }
  // Set after the loop, when the iteration count is final; one iteration stands for a pass over
  // all the archives.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in->payload_bytes));
}

// Uses the limits load_input used and the same byte count as BM_ReadPackage, so the two rates can
// be compared directly.
void BM_ReadEntries(benchmark::State& state, const Input* in) {
  for (auto _ : state) {
    std::size_t entries = 0;
    for (const auto& a : in->archives) {
      auto t = kavlo::opc::read_archive_entries(a, PackageLimits::presentation());
      entries += t ? t->entries.size() : 0;
    }
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in->payload_bytes));
}

// Shared by both write benchmarks, so that only the packages passed in differ. The byte count is
// the uncompressed size even where compressed bytes are reused, which makes the reusing run's rate
// look high for the work it does.
void write_all(benchmark::State& state, const std::vector<Package>& packages, std::size_t payload_bytes) {
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto& p : packages) {
      auto z = kavlo::opc::write_package_zip(p);
      bytes += z ? z->size() : 0;
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload_bytes));
}

void BM_WriteUnchanged(benchmark::State& state, const Input* in) { write_all(state, in->packages, in->payload_bytes); }
void BM_WriteChanged(benchmark::State& state, const Input* in) {
  write_all(state, in->uncached_packages, in->payload_bytes);
}

// Entries written from reused compressed bytes and deflated anew, over all packages.
std::pair<std::size_t, std::size_t> write_counts(const std::vector<Package>& packages) {
  std::size_t reused = 0, deflated = 0;
  for (const auto& p : packages) {
    // A new object for each package keeps the sums right whether the writer adds to the counts or
    // sets them.
    kavlo::opc::PackageWriteStats stats;
    if (!kavlo::opc::write_package_zip(p, &stats)) continue;
    reused += stats.reused;
    deflated += stats.deflated;
  }
  return {reused, deflated};
}

// Console output as usual, keeping each benchmark's median real time per
// iteration (or the single run's, without repetitions), in seconds.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // Repeated runs and their aggregates may arrive in separate calls, so what has been seen of a
  // benchmark is kept in the members between calls.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      // The function name is the registered one, such as "read_package/corpus", without the
      // "/real_time" suffix that the console name carries.
      const std::string name = run.run_name.function_name;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // A median is taken whenever it comes; a plain run is taken only while its benchmark has no
      // median; mean, deviation and other aggregates are dropped. With three repetitions the plain
      // runs overwrite one another and the median then replaces the last.
      if (!median && !(run.run_type == Run::RT_Iteration && !medians_.count(name))) continue;
      // The adjusted time is per iteration in the benchmark's own unit; dividing by the multiplier
      // undoes that. In milliseconds, 250 / 1000 gives 0.25 s.
      seconds_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (median) medians_[name] = true;
    }
  }
  const std::map<std::string, double>& seconds() const { return seconds_; }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // Handled before the benchmark library sees the arguments, so this mode takes exactly the two
  // folders and no flags.
  if (argc == 4 && std::string_view(argv[1]) == "--prepare") return prepare(argv[2], argv[3]);

  // Removes the flags the library knows from argv and lowers argc, so the loop below meets what is
  // left. A mistyped flag beside WORK_DIR therefore makes two arguments and ends in the usage
  // message.
  benchmark::Initialize(&argc, argv);
  std::string results_file;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // "--results=" is 10 characters long. An empty value is the same as leaving the flag out.
    if (a.starts_with("--results=")) results_file = a.substr(10);
    else args.emplace_back(a);
  }
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: %s --prepare DECKS_DIR WORK_DIR\n       %s [benchmark flags] [--results=FILE] WORK_DIR\n",
                 argv[0], argv[0]);
    return 2;
  }
  const fs::path work_dir = args[0];
  std::vector<fs::path> decks;
  {
    // A missing list yields no lines, so `decks` stays empty and load_input reports failure below.
    std::ifstream list(work_dir / "decks.txt");
    for (std::string line; std::getline(list, line);)
      if (!line.empty()) decks.emplace_back(line);
  }
  if (!load_input(g_corpus, decks) || !load_input(g_generated, {work_dir / "generated.pptx"})) {
    std::fprintf(stderr, "no inputs in %s (run with --prepare first)\n", work_dir.c_str());
    return 2;
  }
  for (const auto& [label, in] : {std::pair{"corpus", &g_corpus}, std::pair{"generated", &g_generated}}) {
    // Written once outside the timing, to show in the output how far the unchanged packages really
    // reuse compressed bytes and the changed ones deflate anew.
    const auto unchanged = write_counts(in->packages);
    const auto changed = write_counts(in->uncached_packages);
    std::printf("%-9s %4zu archives, %7.1f MB compressed, %6zu entries, %7.1f MB uncompressed; "
                "entries reused/deflated: unchanged %zu/%zu, changed %zu/%zu\n",
                label, in->archives.size(), static_cast<double>(in->archive_bytes) / 1e6, in->entries,
                static_cast<double>(in->payload_bytes) / 1e6, unchanged.first, unchanged.second, changed.first,
                changed.second);
  }

  for (const auto& [label, in] : {std::pair{"corpus", &g_corpus}, std::pair{"generated", &g_generated}}) {
    const std::string l = label;
    // Wall time steers the library's choice of iteration count too, in keeping with the real time
    // MedianReporter keeps. The library copies the name, so the temporary string may go.
    benchmark::RegisterBenchmark(("read_package/" + l).c_str(), BM_ReadPackage, in)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("read_entries/" + l).c_str(), BM_ReadEntries, in)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("write_unchanged/" + l).c_str(), BM_WriteUnchanged, in)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("write_changed/" + l).c_str(), BM_WriteChanged, in)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // A null `out` means either no --results or a failed open; the file name tells them apart.
  std::FILE* out = results_file.empty() ? nullptr : std::fopen(results_file.c_str(), "w");
  if (!results_file.empty() && out == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", results_file.c_str());
    return 2;
  }
  std::printf("\nmedians (ms per pass over every archive):\n");
  // The map is ordered by name, not by order of running, and holds just the benchmarks that ran,
  // so a filter flag shortens the results file too.
  for (const auto& [name, seconds] : reporter.seconds()) {
    std::printf("  %-26s %10.3f ms\n", name.c_str(), seconds * 1e3);
    // Seconds here, milliseconds on the console. Registered names hold no spaces, so a reader can
    // split the line at its one space.
    if (out) std::fprintf(out, "%s %.9g\n", name.c_str(), seconds);
  }
  if (out) std::fclose(out);
  return 0;
}
