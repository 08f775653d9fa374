// Round trip of every slide, layout, master, notes slide, notes master and
// handout master of real decks through the part readers and writers.
//
//   slide_parts_roundtrip FILE...
//
// For every part of those six kinds: read it (x), write it (w1), read w1 and
// compare the model with the first one (apart from the DrawingML text, which
// takes the text writers' form at the first writing), write again and
// compare with w1 byte for byte, read that and compare with the second model, and check that a background comes out as the very bytes it was
// read from. For masters, also read the layout list, append an entry to the
// stored text and remove it again: the text must come back byte for byte,
// the append having added nothing but the new entry.
//
// Prints a line for every failed check, a refusal summary by message and a
// table of figures per kind. Exit status 1 when any part that was read fails
// a check; refusals (input the readers do not accept) are reported, not
// counted as failures.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "opc/package_io.h"
#include "pml/parts/layout_list.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/slide_part.h"

namespace {

using namespace kavlo;
using Clock = std::chrono::steady_clock;

struct KindInfo {
  const char* label;
  const char* content_type;
};

constexpr std::array<KindInfo, 6> kKinds = {{
    {"slide", "application/vnd.openxmlformats-officedocument.presentationml.slide+xml"},
    {"layout", "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"},
    {"master", "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"},
    {"notes", "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml"},
    {"notes master", "application/vnd.openxmlformats-officedocument.presentationml.notesMaster+xml"},
    {"handout master", "application/vnd.openxmlformats-officedocument.presentationml.handoutMaster+xml"},
}};

struct Figures {
  int parts = 0;
  int read = 0;
  int refused = 0;
  int model_equal = 0;      // read(write(read(x))) == read(x)
  int second_write_same = 0;  // write(read(w1)) == w1
  int written_as_read = 0;  // w1 == x (informational: declarations and blanks go)
  int backgrounds = 0;
  int backgrounds_verbatim = 0;
  int layout_lists = 0;        // masters whose list reads
  int layout_entries = 0;
  int splices_exact = 0;       // append then remove gives x back
  int failures = 0;
  double ms = 0;
};

std::map<std::string, int> g_refusals;
int g_failed_checks = 0;

void fail(const std::string& where, const std::string& what) {
  ++g_failed_checks;
  std::printf("FAIL %s: %s\n", where.c_str(), what.c_str());
}

template <class Part>
struct Family;

template <>
struct Family<pml::SlidePart> {
  static pml::XmlResult<pml::SlidePart> read(std::string_view x, std::size_t kind) {
    if (kind == 0) return pml::read_slide_part(x);
    if (kind == 1) return pml::read_slide_layout_part(x);
    return pml::read_slide_master_part(x);
  }
  static pml::XmlResult<std::string> write(const pml::SlidePart& p) { return pml::write_slide_family_part(p); }
};

template <>
struct Family<pml::NotesPart> {
  static pml::XmlResult<pml::NotesPart> read(std::string_view x, std::size_t kind) {
    if (kind == 3) return pml::read_notes_slide_part(x);
    if (kind == 4) return pml::read_notes_master_part(x);
    return pml::read_handout_master_part(x);
  }
  static pml::XmlResult<std::string> write(const pml::NotesPart& p) { return pml::write_notes_family_part(p); }
};

void check_layout_list(const std::string& where, const pml::SlidePart& master, std::string_view x, Figures& f) {
  auto entries = pml::read_layout_id_list(master);
  if (!entries) {
    fail(where, "layout list: " + entries.error().message());
    return;
  }
  ++f.layout_lists;
  f.layout_entries += static_cast<int>(entries->size());
  bool has_list = false;
  for (const auto& fragment : master.retained_children)
    has_list = has_list || fragment.bytes.find("sldLayoutIdLst") != std::string::npos;
  if (!has_list) return;
  std::uint32_t id = 0xFFFFFFFFu;
  while (std::any_of(entries->begin(), entries->end(), [&](const auto& e) { return e.id == id; })) --id;
  const std::string rid = "rIdRoundTripCheck";
  pml::SlidePart model = master;
  auto appended = pml::append_layout_id(model, x, id, rid);
  if (!appended) {
    fail(where, "append: " + appended.error().message());
    return;
  }
  auto after = pml::read_layout_id_list(model);
  if (!after || after->size() != entries->size() + 1 || after->back().id != id)
    return fail(where, "append: the new entry is not last in the list read back");
  auto removed = pml::remove_layout_id(model, *appended, rid);
  if (!removed) return fail(where, "remove: " + removed.error().message());
  if (*removed != x) return fail(where, "append then remove does not give the stored text back");
  if (model != master) return fail(where, "append then remove does not give the model back");
  ++f.splices_exact;
}

// The shape tree's children with the text bodies of shapes taken out.
void strip_text_bodies(std::vector<pml::ShapeTreeChild>& children) {
  std::vector<std::vector<pml::ShapeTreeChild>*> stack{&children};
  while (!stack.empty()) {
    auto* list = stack.back();
    stack.pop_back();
    for (auto& child : *list) {
      if (auto* sp = child.get<pml::ShapeElement>()) sp->text_body.reset();
      else if (auto* group = child.get<pml::GroupShape>()) stack.push_back(&group->children);
      else if (auto* alt = child.get<pml::AlternateContent>(); alt && alt->fallback_children)
        stack.push_back(&*alt->fallback_children);
    }
  }
}

// Equal apart from the DrawingML text (text bodies and list styles), which
// takes the text writers' form at the first writing.
template <class Part>
bool equal_but_text(const Part& a, const Part& b) {
  Part x = a, y = b;
  for (Part* p : {&x, &y}) {
    strip_text_bodies(p->common_data.shape_tree.children);
    if constexpr (std::is_same_v<Part, pml::SlidePart>) p->text_styles.reset();
    else p->notes_style.reset();
  }
  return x == y;
}

template <class Part>
void check_part(const std::string& where, std::string_view x, std::size_t kind, Figures& f) {
  const auto t0 = Clock::now();
  ++f.parts;
  auto m1 = Family<Part>::read(x, kind);
  if (!m1) {
    ++f.refused;
    ++g_refusals[std::string(kKinds[kind].label) + ": " + m1.error().message()];
    f.ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return;
  }
  ++f.read;
  const int failures_before = g_failed_checks;
  auto w1 = Family<Part>::write(*m1);
  if (!w1) {
    fail(where, "write: " + w1.error().message());
  } else {
    if (*w1 == x) ++f.written_as_read;
    auto m2 = Family<Part>::read(*w1, kind);
    if (!m2) {
      fail(where, "reading the written part: " + m2.error().message());
    } else {
      if (*m2 == *m1) ++f.model_equal;
      else if (!equal_but_text(*m2, *m1)) fail(where, "the written part reads back to another model");
      auto w2 = Family<Part>::write(*m2);
      if (w2 && *w2 == *w1) ++f.second_write_same;
      else fail(where, "a second write differs from the first");
      if (w2) {
        auto m3 = Family<Part>::read(*w2, kind);
        if (!m3 || !(*m3 == *m2)) fail(where, "the part written twice reads back to another model");
      }
    }
    if (const auto& bg = m1->common_data.background) {
      ++f.backgrounds;
      if (w1->find(bg->source) != std::string::npos && x.find(bg->source) != std::string_view::npos)
        ++f.backgrounds_verbatim;
      else fail(where, "the background does not come out as read");
    }
  }
  if constexpr (std::is_same_v<Part, pml::SlidePart>)
    if (kind == 2) check_layout_list(where, *m1, x, f);
  if (g_failed_checks != failures_before) ++f.failures;
  f.ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p = argv[i];
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  std::array<Figures, 6> figures{};
  int decks = 0, unreadable = 0;
  for (const auto& file : files) {
    auto package = opc::read_package_from_file(file);
    if (!package) {
      ++unreadable;
      std::printf("skip %s: %s\n", file.filename().c_str(), package.error().message().c_str());
      continue;
    }
    ++decks;
    for (const auto* entry : package->parts.sorted()) {
      auto type = package->content_types.content_type_of(entry->key);
      if (!type) continue;
      for (std::size_t k = 0; k < kKinds.size(); ++k) {
        if (*type != kKinds[k].content_type) continue;
        const std::string where = file.filename().string() + entry->key;
        if (k < 3) check_part<pml::SlidePart>(where, entry->value.view(), k, figures[k]);
        else check_part<pml::NotesPart>(where, entry->value.view(), k, figures[k]);
      }
    }
  }

  std::printf("\n%d decks read, %d unreadable\n", decks, unreadable);
  if (!g_refusals.empty()) {
    std::printf("\nrefused parts by message:\n");
    for (const auto& [message, count] : g_refusals) std::printf("  %5d  %s\n", count, message.c_str());
  }
  std::printf("\n%-15s %6s %6s %7s %8s %8s %8s %9s %9s %8s %8s\n", "kind", "parts", "read", "refused", "model=",
              "write2=", "bytes=", "bg verb.", "lists", "splice=", "ms");
  Figures total{};
  for (std::size_t k = 0; k < kKinds.size(); ++k) {
    const Figures& f = figures[k];
    std::printf("%-15s %6d %6d %7d %8d %8d %8d %4d/%-4d %9d %8d %8.1f\n", kKinds[k].label, f.parts, f.read, f.refused,
                f.model_equal, f.second_write_same, f.written_as_read, f.backgrounds_verbatim, f.backgrounds,
                f.layout_lists, f.splices_exact, f.ms);
    total.parts += f.parts;
    total.read += f.read;
    total.refused += f.refused;
    total.model_equal += f.model_equal;
    total.second_write_same += f.second_write_same;
    total.written_as_read += f.written_as_read;
    total.backgrounds += f.backgrounds;
    total.backgrounds_verbatim += f.backgrounds_verbatim;
    total.layout_lists += f.layout_lists;
    total.splices_exact += f.splices_exact;
    total.failures += f.failures;
    total.ms += f.ms;
  }
  std::printf("%-15s %6d %6d %7d %8d %8d %8d %4d/%-4d %9d %8d %8.1f\n", "all", total.parts, total.read, total.refused,
              total.model_equal, total.second_write_same, total.written_as_read, total.backgrounds_verbatim,
              total.backgrounds, total.layout_lists, total.splices_exact, total.ms);
  std::printf("\n%d parts failed a check (%d failed checks)\n", total.failures, g_failed_checks);
  return total.failures == 0 ? 0 : 1;
}
