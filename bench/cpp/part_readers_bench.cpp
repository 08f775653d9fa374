// Throughput of the part readers over real deck XML, against the raw pull
// tokenizer on the same bytes.
//
//   part_readers_bench [PASSES] DIR
//   part_readers_bench --outcomes DIR
//
// DIR is the output of extract_xml.py. Every file whose name says it is a
// part some reader models (presentation, slide, layout, master, notes,
// handout, relationships, content types, document properties) is loaded
// once; the others are left out, so both figures cover the same bytes. Each
// pass runs the tokenizer over every file (events only), then the matching
// part reader over every file; the best of PASSES passes (default 15) counts.
// The readers' rate is printed as a ratio to the tokenizer's. With
// --outcomes nothing is timed: each file's name and what its reader made of
// it ("ok" or the error's text) are printed, to compare two builds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "opc/content_types.h"
#include "opc/relationships.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/presentation_part.h"
#include "pml/properties/properties.h"
#include "pml/parts/slide_part.h"
#include "xml/reader.h"

namespace {

using namespace kavlo;

enum class PartKind {
  Presentation, Slide, Layout, Master, NotesSlide, NotesMaster, HandoutMaster,
  Relationships, ContentTypes, Core, App, Custom,
};

struct Doc {
  std::string name;
  PartKind kind;
  std::string bytes;
  base::SharedBytes shared;  // for the relationships reader
};

// The part kind from the flattened name "<n>_<deck>__<part name>".
std::optional<PartKind> kind_of(const std::string& file) {
  const auto sep = file.find("__");
  if (sep == std::string::npos) return std::nullopt;
  const std::string part = file.substr(sep + 2);
  auto in = [&](std::string_view folder) { return part.starts_with(folder); };
  if (part.ends_with(".rels")) return PartKind::Relationships;
  if (!part.ends_with(".xml")) return std::nullopt;
  if (part == "_Content_Types_.xml") return PartKind::ContentTypes;
  if (part == "ppt_presentation.xml") return PartKind::Presentation;
  if (part == "docProps_core.xml") return PartKind::Core;
  if (part == "docProps_app.xml") return PartKind::App;
  if (part == "docProps_custom.xml") return PartKind::Custom;
  if (in("ppt_slides_slide")) return PartKind::Slide;
  if (in("ppt_slideLayouts_slideLayout")) return PartKind::Layout;
  if (in("ppt_slideMasters_slideMaster")) return PartKind::Master;
  if (in("ppt_notesSlides_notesSlide")) return PartKind::NotesSlide;
  if (in("ppt_notesMasters_notesMaster")) return PartKind::NotesMaster;
  if (in("ppt_handoutMasters_handoutMaster")) return PartKind::HandoutMaster;
  return std::nullopt;
}

// "ok" or the reader's error text.
template <class R>
std::string outcome_of(const R& r) {
  if (r) return "ok";
  if constexpr (std::is_same_v<typename R::error_type, opc::OpcError>) return r.error().message();
  else return r.error().message();
}

std::string outcome(const Doc& d) {
  switch (d.kind) {
    case PartKind::Presentation: return outcome_of(pml::read_presentation_part(d.bytes));
    case PartKind::Slide: return outcome_of(pml::read_slide_part(d.bytes));
    case PartKind::Layout: return outcome_of(pml::read_slide_layout_part(d.bytes));
    case PartKind::Master: return outcome_of(pml::read_slide_master_part(d.bytes));
    case PartKind::NotesSlide: return outcome_of(pml::read_notes_slide_part(d.bytes));
    case PartKind::NotesMaster: return outcome_of(pml::read_notes_master_part(d.bytes));
    case PartKind::HandoutMaster: return outcome_of(pml::read_handout_master_part(d.bytes));
    case PartKind::Relationships: return outcome_of(opc::read_relationships_xml(d.shared));
    case PartKind::ContentTypes: return outcome_of(opc::read_content_types(d.bytes));
    case PartKind::Core: return outcome_of(pml::read_core_properties_xml(d.bytes));
    case PartKind::App: return outcome_of(pml::read_app_properties_xml(d.bytes));
    case PartKind::Custom: return outcome_of(pml::read_custom_properties_xml(d.bytes));
  }
  return "unknown";
}

bool read_part(const Doc& d) {
  switch (d.kind) {
    case PartKind::Presentation: return pml::read_presentation_part(d.bytes).has_value();
    case PartKind::Slide: return pml::read_slide_part(d.bytes).has_value();
    case PartKind::Layout: return pml::read_slide_layout_part(d.bytes).has_value();
    case PartKind::Master: return pml::read_slide_master_part(d.bytes).has_value();
    case PartKind::NotesSlide: return pml::read_notes_slide_part(d.bytes).has_value();
    case PartKind::NotesMaster: return pml::read_notes_master_part(d.bytes).has_value();
    case PartKind::HandoutMaster: return pml::read_handout_master_part(d.bytes).has_value();
    case PartKind::Relationships: return opc::read_relationships_xml(d.shared).has_value();
    case PartKind::ContentTypes: return opc::read_content_types(d.bytes).has_value();
    case PartKind::Core: return pml::read_core_properties_xml(d.bytes).has_value();
    case PartKind::App: return pml::read_app_properties_xml(d.bytes).has_value();
    case PartKind::Custom: return pml::read_custom_properties_xml(d.bytes).has_value();
  }
  return false;
}

std::size_t tokenize(const std::string& doc) {
  xml::Reader r(doc);
  std::size_t events = 0;
  for (;;) {
    auto ev = r.next();
    if (!ev || ev->kind == xml::EventKind::Eof) return events;
    ++events;
  }
}

std::vector<Doc> load(const std::filesystem::path& dir, std::size_t& bytes) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<Doc> docs;
  for (const auto& f : files) {
    auto kind = kind_of(f.filename().string());
    if (!kind) continue;
    std::ifstream in(f, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes += text.size();
    docs.push_back(Doc{f.filename().string(), *kind, text, base::SharedBytes(text)});
  }
  return docs;
}

// Seconds of the fastest of `passes` runs of `body`.
double best_of(int passes, const std::function<void()>& body) {
  double best = 1e30;
  for (int i = 0; i < passes; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    body();
    std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    best = std::min(best, dt.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s [PASSES] DIR\n", argv[0]);
    return 2;
  }
  const bool outcomes = argc == 3 && std::string_view(argv[1]) == "--outcomes";
  const int passes = argc == 3 && !outcomes ? std::max(1, std::atoi(argv[1])) : 15;
  std::size_t bytes = 0;
  const auto docs = load(argv[argc - 1], bytes);
  if (docs.empty()) {
    std::fprintf(stderr, "no part files in %s\n", argv[argc - 1]);
    return 2;
  }
  if (outcomes) {
    for (const auto& d : docs) std::printf("%s\t%s\n", d.name.c_str(), outcome(d).c_str());
    return 0;
  }
  std::size_t failures = 0;
  for (const auto& d : docs) failures += !read_part(d);
  std::printf("parts: %zu files, %.1f MB; parts the readers refuse: %zu\n", docs.size(),
              static_cast<double>(bytes) / 1e6, failures);

  std::size_t sink = 0;
  const double tokenizer = best_of(passes, [&] {
    for (const auto& d : docs) sink += tokenize(d.bytes);
  });
  const double readers = best_of(passes, [&] {
    for (const auto& d : docs) sink += read_part(d);
  });
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("tokenizer (events only)  %8.1f MB/s\n", mb / tokenizer);
  std::printf("part readers             %8.1f MB/s\n", mb / readers);
  std::printf("readers / tokenizer      %8.3f   (target at least 0.25)\n", tokenizer / readers);
  std::printf("figure\tpart readers / tokenizer rate\t%.3f\t>= 0.25\n", tokenizer / readers);
  return sink == 0 ? 1 : 0;
}
