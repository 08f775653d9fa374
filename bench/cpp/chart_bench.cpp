// The cost of charts, in one run, each figure the median of its rounds'
// ratios, the two sides timed in turns within a round (CPU time of the
// process, each side repeated for about 50 ms), so that both meet the same
// load on a shared machine:
//   - every chart part of the decks that reads into the chart model, read
//     and written back, against the same bytes through the XML tokenizer
//     alone (bar: at most 3); reading alone and writing alone beside it;
//   - opening a deck of 50 slides with a chart frame each, on 50 chart parts
//     (copies of the decks' chart parts in turn, with the parts they reach:
//     workbooks, styles, colours), against opening the same deck with its
//     chart parts and what only they reach removed, the frames left (bar: at
//     most 1.1, since charts are read on demand);
//   - beside them, the same against the deck without the chart XML parts
//     alone (what they reach kept), and opening every deck given that holds charts against the
//     same decks without their chart parts.
// Every opening is checked once before timing: a deck that fails to open on
// either side leaves the comparison, so that no error path is timed. Chart
// parts that do not read (the Strict vocabulary) are named and left out.
//
//   chart_bench [--rounds N] DECK|DIR...
//   chart_bench --profile-open ROUNDS DECK|DIR...   only opens the 50-chart
//                                                  deck, for a profiler
//   chart_bench --profile-open-without ROUNDS DECK|DIR...   the same with the
//                                                  deck without its charts
//   chart_bench --profile-read ROUNDS DECK|DIR...   only reads the chart
//                                                  parts, for a profiler
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chart/readers.h"
#include "chart/writer.h"
#include "deck_paths.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/slides/add_slide.h"
#include "opc/package_io.h"
#include "opc/relationships.h"
#include "xml/reader.h"

namespace {

using namespace kavlo;

constexpr std::string_view kChartType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
constexpr std::string_view kChartRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
constexpr std::string_view kChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr int kDeckCharts = 50;

// Keeps a result from being optimised away.
volatile bool g_sink = false;
void keep(bool v) { g_sink = v; }

// A chart part with the parts its relationships reach, as found in a deck.
struct ChartCopy {
  std::string bytes;
  struct Target {
    std::string type, ext, content_type, bytes;
  };
  std::vector<Target> targets;
};

std::vector<std::string> g_charts;
std::size_t g_unread = 0;
std::vector<ChartCopy> g_copies;
std::vector<std::string> g_with, g_without;
std::string g_deck_with, g_deck_without, g_deck_without_xml;

bool opens(const std::string& deck) { return engine::open_package_bytes(deck).has_value(); }

std::string extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

// Removes the chart parts `names` of `package`, their relationship sets and
// content-type overrides, and with `reached` the parts only they reach.
void remove_charts(opc::Package& package, const std::vector<std::string>& names, bool reached = true) {
  std::set<std::string> targets;
  for (const std::string& n : names) {
    if (auto set = package.take_relationship_set(n))
      for (const opc::Relationship& r : set->relationships)
        if (!opc::is_external_target_mode(r)) targets.insert(opc::resolve_relationship_target(n, r.target));
    package.take_part_bytes(n);
    package.content_types.remove_content_type_override(n);
  }
  for (const std::string& t : reached ? targets : std::set<std::string>{}) {
    package.take_part_bytes(t);
    package.content_types.remove_content_type_override(t);
  }
}

void load_corpus(int argc, char** argv) {
  for (const auto& path : kavlo_tools::deck_paths(argc, argv)) {
    auto package = opc::read_package_from_file(path);
    if (!package) continue;
    std::vector<std::string> names;
    for (const auto* entry : package->parts.sorted()) {
      const auto type = package->content_types.content_type_of(entry->key);
      if (!type || *type != kChartType) continue;
      names.push_back(entry->key);
      auto bytes = opc::payload_view(entry->value);
      if (!bytes) continue;
      auto model = chart::read_chart_space(*bytes);
      if (!model || !chart::write_chart_space(*model)) {
        std::fprintf(stderr, "%s %s: %s\n", path.filename().c_str(), entry->key.c_str(),
                     model ? "does not write" : model.error().message().c_str());
        ++g_unread;
        continue;
      }
      g_charts.emplace_back(*bytes);
      ChartCopy copy{std::string(*bytes), {}};
      if (const opc::RelationshipSet* set = package->relationship_set(entry->key))
        for (const opc::Relationship& r : set->relationships) {
          if (opc::is_external_target_mode(r)) continue;
          const std::string target = opc::resolve_relationship_target(entry->key, r.target);
          const base::SharedBytes* b = package->part_bytes(target);
          if (b == nullptr) continue;
          auto view = opc::payload_view(*b);
          if (!view) continue;
          copy.targets.push_back({r.type, extension_of(target),
                                  std::string(package->content_types.content_type_of(target).value_or("")),
                                  std::string(*view)});
        }
      g_copies.push_back(std::move(copy));
    }
    if (names.empty()) continue;
    auto with = opc::write_package_zip(*package);
    remove_charts(*package, names);
    auto without = opc::write_package_zip(*package);
    if (with && without && opens(*with) && opens(*without)) {
      g_with.push_back(std::move(*with));
      g_without.push_back(std::move(*without));
    }
  }
}

// The graphic frame of a chart, its relationship `rid`.
std::string chart_frame(int id, std::string_view rid) {
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"Chart\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"914400\" "
         "y=\"914400\"/><a:ext cx=\"7315200\" cy=\"4572000\"/></p:xfrm><a:graphic><a:graphicData uri=\"" +
         std::string(kChartNs) + "\"><c:chart xmlns:c=\"" + std::string(kChartNs) + "\" r:id=\"" + std::string(rid) +
         "\"/></a:graphicData></a:graphic></p:graphicFrame>";
}

// The 50-chart deck: the default template with 50 slides, each holding a
// frame on its own chart part, and the same deck without the chart parts.
bool make_chart_deck() {
  if (g_copies.empty()) {
    std::fprintf(stderr, "no chart part read: the 50-chart deck needs one\n");
    return false;
  }
  auto doc = engine::open_default_template();
  if (!doc) return false;
  for (int i = 0; i < kDeckCharts; ++i)
    if (!engine::add_slide_at(*doc, 6, static_cast<std::size_t>(i))) return false;
  auto bytes = engine::serialize_document(*doc);
  if (!bytes) return false;
  auto package = opc::read_package_from_slice(std::string_view(*bytes));
  if (!package) return false;
  std::vector<std::string> slides;
  for (const auto* entry : package->parts.sorted())
    if (entry->key.starts_with("/ppt/slides/slide") && entry->key.ends_with(".xml")) slides.push_back(entry->key);
  if (slides.size() != kDeckCharts) return false;
  std::vector<std::string> charts;
  for (int i = 0; i < kDeckCharts; ++i) {
    const std::string& slide = slides[static_cast<std::size_t>(i)];
    const ChartCopy& copy = g_copies[static_cast<std::size_t>(i) % g_copies.size()];
    const std::string n = std::to_string(i + 1);
    const std::string chart = "/ppt/charts/chart" + n + ".xml";
    const std::string rid = opc::add_relationship(package->relationship_set_entry(slide), kChartRel,
                                                  "../charts/chart" + n + ".xml");
    auto view = opc::payload_view(*package->part_bytes(slide));
    if (!view) return false;
    std::string xml(*view);
    const auto end = xml.rfind("</p:spTree>");
    if (end == std::string::npos) return false;
    xml.insert(end, chart_frame(100, rid));
    package->set_part_bytes(slide, std::move(xml));
    package->set_part_bytes(chart, copy.bytes);
    package->content_types.set_content_type_override(chart, kChartType);
    opc::RelationshipSet& set = package->relationship_set_entry(chart);
    set.next_id = 1;
    for (std::size_t k = 0; k < copy.targets.size(); ++k) {
      const ChartCopy::Target& t = copy.targets[k];
      const std::string leaf = "chart" + n + "_" + std::to_string(k + 1) + t.ext;
      opc::put_relationship(set, "rId" + std::to_string(k + 1), t.type, leaf);
      package->set_part_bytes("/ppt/charts/" + leaf, t.bytes);
      if (!t.content_type.empty())
        package->content_types.set_content_type_override("/ppt/charts/" + leaf, t.content_type);
    }
    charts.push_back(chart);
  }
  auto with = opc::write_package_zip(*package);
  opc::Package only_xml = *package;
  remove_charts(only_xml, charts, false);
  auto without_xml = opc::write_package_zip(only_xml);
  remove_charts(*package, charts);
  auto without = opc::write_package_zip(*package);
  if (!with || !without || !without_xml || !opens(*with) || !opens(*without) || !opens(*without_xml)) {
    std::fprintf(stderr, "the 50-chart deck does not open on every side\n");
    return false;
  }
  g_deck_with = std::move(*with);
  g_deck_without = std::move(*without);
  g_deck_without_xml = std::move(*without_xml);
  return true;
}

// One pass of each measured job.
void read_write_pass() {
  for (const std::string& part : g_charts) {
    auto model = chart::read_chart_space(part);
    if (model) keep(chart::write_chart_space(*model).has_value());
  }
}
void read_pass() {
  for (const std::string& part : g_charts) keep(chart::read_chart_space(part).has_value());
}
void write_pass(const std::vector<chart::ChartSpace>& models) {
  for (const chart::ChartSpace& model : models) keep(chart::write_chart_space(model).has_value());
}
void tokenize_pass() {
  for (const std::string& part : g_charts) {
    xml::Reader reader(part);
    for (;;) {
      auto e = reader.next();
      if (!e || e->kind == xml::EventKind::Eof) break;
      keep(e->raw.size() != 0);
    }
  }
}
void open_pass(const std::vector<std::string>& decks) {
  for (const std::string& deck : decks) keep(engine::open_package_bytes(deck).has_value());
}

// Seconds of CPU time `passes` calls of `job` take.
template <class Job>
double seconds(Job&& job, int passes) {
  timespec a{}, b{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  for (int i = 0; i < passes; ++i) job();
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  return static_cast<double>(b.tv_sec - a.tv_sec) + 1e-9 * static_cast<double>(b.tv_nsec - a.tv_nsec);
}

// How many passes of `job` take about 50 ms.
template <class Job>
int passes_for(Job&& job) {
  int n = 1;
  while (n < (1 << 20) && seconds(job, n) < 0.05) n *= 2;
  return n;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// The median over `rounds` of the time of `a` over that of `b`, the two
// timed in turns; the median time per pass of each side, in ms, goes to
// `a_ms` and `b_ms`.
template <class A, class B>
double ratio(A&& a, B&& b, int rounds, double& a_ms, double& b_ms) {
  const int na = passes_for(a), nb = passes_for(b);
  std::vector<double> ratios, as, bs;
  for (int r = 0; r < rounds; ++r) {
    const double ta = seconds(a, na) / na, tb = seconds(b, nb) / nb;
    ratios.push_back(ta / tb);
    as.push_back(ta * 1e3);
    bs.push_back(tb * 1e3);
  }
  a_ms = median(as);
  b_ms = median(bs);
  return median(ratios);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15, profile_open = 0, profile_read = 0;
  bool profile_without = false;
  std::vector<char*> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if ((arg == "--profile-open" || arg == "--profile-open-without") && i + 1 < argc) {
      profile_without = arg == "--profile-open-without";
      profile_open = std::max(1, std::atoi(argv[++i]));
    }
    else if (arg == "--profile-read" && i + 1 < argc) profile_read = std::max(1, std::atoi(argv[++i]));
    else args.push_back(argv[i]);
  }
  load_corpus(static_cast<int>(args.size()), args.data());
  if (g_charts.empty()) return 1;
  if (profile_read > 0) {
    for (int i = 0; i < profile_read; ++i) read_pass();
    return 0;
  }
  if (!make_chart_deck()) return 1;
  if (profile_open > 0) {
    for (int i = 0; i < profile_open; ++i) open_pass({profile_without ? g_deck_without : g_deck_with});
    return 0;
  }
  std::vector<chart::ChartSpace> models;
  for (const std::string& part : g_charts)
    if (auto model = chart::read_chart_space(part)) models.push_back(std::move(*model));
  std::size_t chart_bytes = 0;
  for (const std::string& part : g_charts) chart_bytes += part.size();
  std::printf("%zu chart parts (%zu bytes) read and written, %zu that do not read left out; %zu corpus decks with "
              "charts\n",
              g_charts.size(), chart_bytes, g_unread, g_with.size());
  std::printf("50-chart deck: %zu bytes, %zu without its chart parts; %d rounds\n", g_deck_with.size(),
              g_deck_without.size(), rounds);
  double a = 0, b = 0;
  const double rw = ratio(read_write_pass, tokenize_pass, rounds, a, b);
  std::printf("read and write %.3f ms, tokenize %.3f ms: %.2f\n", a, b, rw);
  const double read = ratio(read_pass, tokenize_pass, rounds, a, b);
  std::printf("  read alone %.3f ms / tokenize: %.2f\n", a, read);
  const double write = ratio([&] { write_pass(models); }, tokenize_pass, rounds, a, b);
  std::printf("  write alone %.3f ms / tokenize: %.2f\n", a, write);
  const std::vector<std::string> with{g_deck_with}, without{g_deck_without};
  const double open50 = ratio([&] { open_pass(with); }, [&] { open_pass(without); }, rounds, a, b);
  std::printf("open 50-chart deck %.3f ms, without its chart parts %.3f ms: %.3f\n", a, b, open50);
  const std::vector<std::string> without_xml{g_deck_without_xml};
  const double open50_xml = ratio([&] { open_pass(with); }, [&] { open_pass(without_xml); }, rounds, a, b);
  std::printf("  against the deck without the chart XML parts alone (workbooks and styles kept) %.3f ms: %.3f\n", b,
              open50_xml);
  const double corpus = ratio([] { open_pass(g_with); }, [] { open_pass(g_without); }, rounds, a, b);
  std::printf("open corpus decks with charts %.3f ms, without %.3f ms: %.3f\n", a, b, corpus);
  std::printf("figure\tchart read and write / tokenize\t%.2f\t<= 3\n", rw);
  std::printf("figure\topen 50-chart deck / without its chart parts\t%.3f\t<= 1.1\n", open50);
  return 0;
}
