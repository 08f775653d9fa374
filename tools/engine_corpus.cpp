// Opens every deck given (files or folders of .pptx/.pptm/.potx/... files)
// as a document and checks what saving and publishing make of it.
//
//   engine_corpus PATH...
//
// For every deck that opens: the serialised package holds every part with
// its payload byte for byte; materialising with every change flag forced
// gives the same package; a publication succeeds and the published deck
// serialises to exactly the parts it was reloaded from. A deck that does
// not open must fail with a document error, whose message is printed.
// One line per deck and a summary; exit status 1 when an opened deck fails
// a check.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/materialize.h"
#include "engine/document/publish.h"
#include "opc/package_io.h"

namespace {

using namespace kavlo;
using Clock = std::chrono::steady_clock;

// Messages may quote bytes of a broken part: show control bytes escaped.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The first part of `before` whose payload `after` lacks or holds otherwise.
std::string first_payload_difference(const opc::Package& before, const opc::Package& after) {
  for (const auto* e : before.parts.sorted()) {
    const base::SharedBytes* now = after.part_bytes(e->key);
    if (now == nullptr) return e->key + " is missing";
    if (now->view() != e->value.view()) return e->key + " differs";
  }
  if (after.parts.size() != before.parts.size()) return "the part count differs";
  return {};
}

std::string check(const engine::Presentation& doc, double& save_ms, double& publish_ms) {
  auto start = Clock::now();
  auto zip = engine::serialize_document(doc);
  save_ms = ms_since(start);
  if (!zip) return "serialising failed: " + zip.error().message();
  auto reread = opc::read_package_from_slice(std::string_view(*zip));
  if (!reread) return "the written package does not read: " + reread.error().message();
  if (auto diff = first_payload_difference(doc.package, *reread); !diff.empty()) return "after saving, " + diff;

  auto plain = engine::materialize_document_parts(doc, engine::MaterializeOptions{true, false});
  auto forced = engine::materialize_document_parts(doc, engine::MaterializeOptions{true, true});
  if (!plain || !forced) return "materialising failed: " + (plain ? forced.error() : plain.error()).message();
  auto a = opc::write_package_entries(*plain);
  auto b = opc::write_package_entries(*forced);
  if (!a || !b || !engine::package_entries_equal(*a, *b)) return "forcing the change flags changes the package";

  engine::Presentation live = engine::clone_document(doc);
  start = Clock::now();
  auto published = engine::publish_staged_document(live, engine::clone_document(live));
  publish_ms = ms_since(start);
  if (!published) return "publishing failed: " + published.error().message();
  auto again = engine::serialize_document_entries(live);
  if (!again) return "serialising the published deck failed: " + again.error().message();
  auto stored = opc::write_package_entries(live.package);
  if (!stored || !engine::package_entries_equal(*again, *stored))
    return "the published deck does not serialise to its own parts";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());

  int opened = 0, refused = 0, failed = 0;
  double open_total = 0, save_total = 0, publish_total = 0;
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    auto start = Clock::now();
    auto doc = engine::open_presentation_file(file);
    const double open_ms = ms_since(start);
    if (!doc) {
      ++refused;
      std::printf("refused %s: %s [%s]\n", name.c_str(), printable(doc.error().message()).c_str(),
                  std::string(doc.error().variant_name()).c_str());
      continue;
    }
    ++opened;
    double save_ms = 0, publish_ms = 0;
    const std::string problem = check(*doc, save_ms, publish_ms);
    open_total += open_ms;
    save_total += save_ms;
    publish_total += publish_ms;
    if (!problem.empty()) {
      ++failed;
      std::printf("FAILED %s: %s\n", name.c_str(), problem.c_str());
    } else {
      std::printf("ok %s: %zu parts, %zu slides, open %.2f ms, to_bytes %.2f ms, publish %.2f ms\n", name.c_str(),
                  doc->package.parts.size(), doc->slides.size(), open_ms, save_ms, publish_ms);
    }
  }
  std::printf("\n%zu decks: %d opened (%d failed a check), %d refused with a document error\n", files.size(), opened,
              failed, refused);
  std::printf("totals over opened decks: open %.1f ms, to_bytes %.1f ms, publish %.1f ms\n", open_total, save_total,
              publish_total);
  return failed == 0 ? 0 : 1;
}
