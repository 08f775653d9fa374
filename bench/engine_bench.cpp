// Figures of the document engine on a generated 200-slide deck: opening,
// a structural edit of one slide (stage, change, publish) against opening,
// and saving an unchanged deck against Python's zipfile writing the same
// entries, measured in the same run.
//
//   engine_bench [SLIDES [EDITS]]
//
// Prints best-of-N times and the ratios; the targets are an edit under a
// tenth of opening, the first edit after opening (which writes every slide
// once) under opening itself, and a save faster than zipfile.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "generated_deck.h"
#include "opc/package_io.h"

namespace {

using namespace kavlo;
using Clock = std::chrono::steady_clock;

std::string text_shape(int id, const std::string& name, const std::string& ph, const std::string& text) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + name +
         "\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph " + ph +
         "/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" "
         "dirty=\"0\"/><a:t>" + text + "</a:t></a:r></a:p></p:txBody></p:sp>";
}

// A slide as an office application writes it: declaration, title and body.
std::string slide_xml(int n) {
  std::string body;
  for (int i = 0; i < 6; ++i) body += "Point " + std::to_string(i) + " of slide " + std::to_string(n) + ". ";
  return test_support::slide_part(test_support::shape_tree(
      text_shape(2, "Title 1", "type=\"title\"", "Slide " + std::to_string(n)) +
          text_shape(3, "Content Placeholder 2", "idx=\"1\"", body),
      "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/>"
      "<a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>"));
}

// The template with `count` slide parts added to its package.
std::string generated_deck(int count) {
  std::vector<std::string> slides;
  for (int n = 1; n <= count; ++n) slides.push_back(slide_xml(n));
  return test_support::deck_bytes(slides);
}

// Best of `runs` timings in milliseconds.
double best_ms(int runs, const std::function<void()>& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class T>
T must(std::expected<T, engine::KavloError> r) {
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().message().c_str());
    std::exit(1);
  }
  return std::move(*r);
}

// Python's zipfile writing every entry of `archive` again (deflate, level 6),
// best of five; read untimed.
double zipfile_write_ms(const std::string& archive) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "kavlo_engine_bench.pptx";
  std::ofstream(path, std::ios::binary) << archive;
  const std::string script =
      "import io,sys,time,zipfile\n"
      "z=zipfile.ZipFile(sys.argv[1]); e=[(i.filename,z.read(i)) for i in z.infolist()]\n"
      "best=1e300\n"
      "for _ in range(5):\n"
      "  t=time.perf_counter(); b=io.BytesIO()\n"
      "  with zipfile.ZipFile(b,'w',zipfile.ZIP_DEFLATED,compresslevel=6) as w:\n"
      "    [w.writestr(n,d) for n,d in e]\n"
      "  best=min(best,(time.perf_counter()-t)*1000)\n"
      "print(best)\n";
  const std::filesystem::path script_path = std::filesystem::temp_directory_path() / "kavlo_engine_bench.py";
  std::ofstream(script_path) << script;
  const std::string command = "python3 " + script_path.string() + " " + path.string();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buf[64] = {};
  const bool got = std::fgets(buf, sizeof buf, pipe) != nullptr;
  pclose(pipe);
  std::filesystem::remove(path);
  std::filesystem::remove(script_path);
  return got ? std::atof(buf) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int slides = argc > 1 ? std::atoi(argv[1]) : 200;
  const int edit_runs = argc > 2 ? std::atoi(argv[2]) : 21;
  const std::string deck = generated_deck(slides);
  std::printf("deck: %d slides, %zu bytes\n", slides, deck.size());

  const base::SharedBytes shared(deck);
  const double open_ms = best_ms(10, [&] { must(engine::open_package_bytes(shared)); });

  // The edit: stage a copy, rename one slide, publish. The first edit after
  // opening writes every slide from its model once; later edits take over
  // every unchanged part.
  engine::Presentation live;
  auto edit = [&](int i) {
    engine::Presentation staged = engine::clone_document(live);
    staged.slides[static_cast<std::size_t>(i % slides)].slide.mut().common_data.slide_name = "Edit " + std::to_string(i);
    if (auto r = engine::publish_staged_document(live, std::move(staged)); !r) {
      std::fprintf(stderr, "%s\n", r.error().message().c_str());
      std::exit(1);
    }
  };
  // The first edit, best of five freshly opened decks.
  double first_edit_ms = 1e300;
  for (int k = 0; k < 5; ++k) {
    live = must(engine::open_package_bytes(shared));
    first_edit_ms = std::min(first_edit_ms, best_ms(1, [&] { edit(0); }));
  }
  std::vector<double> edits;
  for (int i = 1; i < edit_runs; ++i) edits.push_back(best_ms(1, [&] { edit(i); }));
  const double edit_ms = median(edits);
  const double clone_ms = best_ms(10, [&] { (void)engine::clone_document(live); });

  // Saving an unchanged deck.
  const engine::Presentation unchanged = must(engine::open_package_bytes(shared));
  std::string saved;
  const double save_ms = best_ms(10, [&] { saved = must(engine::serialize_document(unchanged)); });
  const double noop_ms = best_ms(10, [&] { must(engine::serialize_document_entries(unchanged)); });
  const double zipfile_ms = zipfile_write_ms(saved);

  std::printf("open:                          %8.2f ms\n", open_ms);
  std::printf("clone:                         %8.3f ms\n", clone_ms);
  std::printf("edit one slide (median):       %8.2f ms  = %.3f of opening (target < 0.1)\n", edit_ms, edit_ms / open_ms);
  std::printf("first edit after opening:      %8.2f ms  = %.3f of opening (target < 1)\n", first_edit_ms,
              first_edit_ms / open_ms);
  std::printf("to_bytes, unchanged deck:      %8.2f ms\n", save_ms);
  std::printf("zipfile writing the same:      %8.2f ms  ratio to_bytes/zipfile = %.3f (target < 1)\n", zipfile_ms,
              save_ms / zipfile_ms);
  std::printf("no-op check (entries):         %8.2f ms\n", noop_ms);

  // The figures with their targets, in the form bench/run_all.sh collects.
  std::printf("\nfigure\tengine edit one slide / open\t%.3f\t< 0.1\n", edit_ms / open_ms);
  std::printf("figure\tengine first edit after opening / open\t%.3f\t< 1\n", first_edit_ms / open_ms);
  std::printf("figure\tengine to_bytes unchanged / zipfile write\t%.3f\t< 1\n", save_ms / zipfile_ms);
  return 0;
}
