// Saving an unchanged generated deck (200 slides by default) against
// Python's zipfile writing the same entries, measured in the same run.
//
//   engine_bench [SLIDES]
//
// Prints best-of-ten times and the ratio; the target is a save faster than
// zipfile.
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
  const std::string deck = generated_deck(slides);
  std::printf("deck: %d slides, %zu bytes\n", slides, deck.size());

  const base::SharedBytes shared(deck);
  const engine::Presentation unchanged = must(engine::open_package_bytes(shared));
  std::string saved;
  const double save_ms = best_ms(10, [&] { saved = must(engine::serialize_document(unchanged)); });
  const double zipfile_ms = zipfile_write_ms(saved);
  if (zipfile_ms <= 0) {
    std::fprintf(stderr, "python3 with zipfile did not run: no figure\n");
    return 1;
  }

  std::printf("to_bytes, unchanged deck:      %8.2f ms\n", save_ms);
  std::printf("zipfile writing the same:      %8.2f ms  ratio to_bytes/zipfile = %.3f (target < 1)\n", zipfile_ms,
              save_ms / zipfile_ms);

  // The figure with its target, in the form bench/run_all.sh collects.
  std::printf("\nfigure\tengine to_bytes unchanged / zipfile write\t%.3f\t< 1\n", save_ms / zipfile_ms);
  return 0;
}
