// Throughput of the pull reader over real deck XML, against expat on the
// same bytes.
//
//   xml_bench [benchmark flags] DIR
//
// Every file of DIR (the output of extract_xml.py) is loaded into memory
// once. Each benchmark then processes all of them per iteration:
//   ReaderEvents      our reader, events only
//   ReaderAttributes  our reader, walking every attribute of every element
//                     (duplicate check on, as the readers above it use it)
//   ReaderAttributesNoDupCheck  the same without the duplicate check
//   Expat             expat with empty start, end and character handlers, a
//                     fresh parser per document, the whole buffer in one call
// At the end the throughput of each of ours is printed as a ratio to expat's
// (target: above 1).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "xml/reader.h"

namespace {

using kavlo::xml::EventKind;
using kavlo::xml::Reader;

std::vector<std::string> g_docs;
std::size_t g_bytes = 0;

bool load_corpus(const std::filesystem::path& dir) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  if (ec) {
    std::fprintf(stderr, "cannot list %s: %s\n", dir.c_str(), ec.message().c_str());
    return false;
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    g_docs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    g_bytes += g_docs.back().size();
  }
  return !g_docs.empty();
}

// Events of one document; reader errors end it (the corpus check reports them).
std::size_t read_events(const std::string& doc) {
  Reader r(doc);
  std::size_t events = 0;
  for (;;) {
    auto ev = r.next();
    if (!ev || ev->kind == EventKind::Eof) return events;
    ++events;
  }
}

std::size_t read_attributes(const std::string& doc, bool check_duplicates) {
  Reader r(doc);
  std::size_t sum = 0;
  for (;;) {
    auto ev = r.next();
    if (!ev || ev->kind == EventKind::Eof) return sum;
    if (!ev->is_element()) continue;
    auto cursor = ev->attributes(check_duplicates);
    for (;;) {
      auto a = cursor.next();
      if (!a || !*a) break;
      sum += (*a)->value.size();
    }
  }
}

void BM_ReaderEvents(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t events = 0;
    for (const auto& d : g_docs) events += read_events(d);
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
}

void BM_ReaderAttributes(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const auto& d : g_docs) sum += read_attributes(d, true);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
}

void BM_ReaderAttributesNoDupCheck(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const auto& d : g_docs) sum += read_attributes(d, false);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
}

void XMLCALL on_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL on_end(void*, const XML_Char*) {}
void XMLCALL on_chars(void*, const XML_Char*, int) {}

bool expat_parse(const std::string& doc) {
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetElementHandler(p, on_start, on_end);
  XML_SetCharacterDataHandler(p, on_chars);
  const bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok;
}

void BM_Expat(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t ok = 0;
    for (const auto& d : g_docs) ok += expat_parse(d);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
}

// Console output as usual, keeping each benchmark's bytes per second (the
// median when repetitions are asked for) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      const std::string name = run.run_name.function_name;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && !medians_.count(name)))
        rates_[name] = it->second.value;
      if (median) medians_[name] = true;
    }
  }
  const std::map<std::string, double>& rates() const { return rates_; }

 private:
  std::map<std::string, double> rates_;
  std::map<std::string, bool> medians_;
};

}  // namespace

BENCHMARK(BM_ReaderEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderAttributesNoDupCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s [benchmark flags] DIR\n", argv[0]);
    return 2;
  }
  if (!load_corpus(argv[1])) {
    std::fprintf(stderr, "no files in %s\n", argv[1]);
    return 2;
  }
  std::size_t reader_errors = 0, expat_errors = 0;
  for (const auto& d : g_docs) {
    Reader r(d);
    for (;;) {
      auto ev = r.next();
      if (!ev) {
        ++reader_errors;
        break;
      }
      if (ev->kind == EventKind::Eof) break;
    }
    expat_errors += !expat_parse(d);
  }
  std::printf("corpus: %zu files, %zu bytes (%.1f MB); documents with errors: reader %zu, expat %zu\n",
              g_docs.size(), g_bytes, static_cast<double>(g_bytes) / 1e6, reader_errors, expat_errors);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& rates = reporter.rates();
  auto expat = rates.find("BM_Expat");
  std::printf("\nthroughput (MB/s, 1 MB = 10^6 bytes) and ratio to expat:\n");
  for (const auto& [name, rate] : rates) {
    std::printf("  %-32s %9.1f MB/s", name.c_str(), rate / 1e6);
    if (expat != rates.end() && name != "BM_Expat" && expat->second > 0)
      std::printf("   %.2fx expat", rate / expat->second);
    std::printf("\n");
  }
  // The figures with their targets, in the form bench/run_all.sh collects:
  // every reader faster than expat.
  std::printf("\n");
  for (const auto& [name, rate] : rates)
    if (expat != rates.end() && name != "BM_Expat" && expat->second > 0)
      std::printf("figure\txml %s throughput / expat\t%.2f\t> 1\n", name.substr(3).c_str(), rate / expat->second);
  return 0;
}
