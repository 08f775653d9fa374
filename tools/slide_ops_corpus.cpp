// Runs the slide, layout and notes operations over every deck given and
// checks what each leaves behind.
//
//   slide_ops_corpus [--out DIR] PATH...
//
// For every deck that opens, each operation makes one result deck from the
// original: a slide added from every layout; notes text on every slide;
// headers and footers with the default request (a footer, no date, the slide
// number); every unused layout removed; the first layout duplicated; every
// slide moved to another layout of its master; follow_master_background
// toggled on every slide. A refusal is printed with its message (and counted
// by message in the summary). Each result must write and open again, gain
// no validation issue of a kind, keep every untouched part byte for byte,
// and keep every untouched slide and notes slide equal as read. With
// --out, each result is saved as DIR/<deck>-<operation>.pptx (to convert
// and count pages elsewhere). Exit status 1 when a result fails a check.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "deck_paths.h"
#include "engine/slides/add_slide.h"
#include "engine/fills/backgrounds.h"
#include "engine/slides/header_footer.h"
#include "engine/slides/layout_ops.h"
#include "engine/document/load.h"
#include "engine/slides/notes_slides.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/document/resolve.h"
#include "engine/document/theme_masters.h"
#include "engine/validate/validate.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/slide_part.h"

namespace {

using namespace kavlo;
using engine::Presentation;

// What one operation did: the refusals of its steps, and the parts it may
// change besides new and removed ones (by part-name prefix).
struct Outcome {
  std::vector<std::string> refusals;
  int applied = 0;
};

struct Operation {
  const char* name;
  std::vector<std::string> may_change;  // part-name prefixes
  std::function<void(Presentation&, Outcome&)> run;
};

void note(Outcome& out, const engine::KavloError& e) { out.refusals.push_back(e.message()); }

void add_from_every_layout(Presentation& doc, Outcome& out) {
  for (std::size_t l = 0; l < doc.layouts.size(); ++l) {
    Presentation staged = engine::clone_document(doc);
    auto added = engine::add_slide(staged, l);
    if (!added) { note(out, added.error()); continue; }
    if (auto ok = engine::publish_staged_document(doc, std::move(staged)); !ok) { note(out, ok.error()); continue; }
    ++out.applied;
  }
}

void notes_on_every_slide(Presentation& doc, Outcome& out) {
  for (std::size_t s = 0; s < doc.slides.size(); ++s) {
    auto ok = engine::add_notes_slide(doc, s, "Notes of slide " + std::to_string(s + 1) + "\nsecond line");
    if (!ok) { note(out, ok.error()); continue; }
    ++out.applied;
  }
}

void default_header_footer(Presentation& doc, Outcome& out) {
  engine::HeaderFooterRequest request;
  request.footer = std::string("Footer");
  request.slide_number = true;
  auto ok = engine::set_header_footer(doc, request, false);
  if (!ok) note(out, ok.error());
  else ++out.applied;
}

void remove_unused_layouts(Presentation& doc, Outcome& out) {
  // From the last, so that the indices still to visit stay put.
  for (std::size_t l = doc.layouts.size(); l-- > 0;) {
    auto users = engine::used_by_slides(doc, l);
    if (!users) { note(out, users.error()); continue; }
    if (!users->empty()) continue;
    auto ok = engine::remove_layout(doc, l);
    if (!ok) { note(out, ok.error()); continue; }
    ++out.applied;
  }
}

void duplicate_first_layout(Presentation& doc, Outcome& out) {
  if (doc.layouts.empty()) return;
  auto ok = engine::duplicate_layout(doc, 0);
  if (!ok) note(out, ok.error());
  else ++out.applied;
}

void move_every_slide(Presentation& doc, Outcome& out) {
  const auto current = engine::layout_indexes_of_slides(doc);
  for (std::size_t s = 0; s < doc.slides.size(); ++s) {
    if (!current[s]) { out.refusals.push_back("slide has no layout"); continue; }
    auto master = engine::layout_master_index(doc, *current[s]);
    if (!master) { note(out, master.error()); continue; }
    auto siblings = engine::list_master_layouts(doc, *master);
    if (!siblings) { note(out, siblings.error()); continue; }
    std::optional<std::size_t> other;
    for (std::size_t l : *siblings)
      if (l != *current[s]) { other = l; break; }
    if (!other) { out.refusals.push_back("master has one layout"); continue; }
    auto ok = engine::set_slide_layout(doc, s, *other);
    if (!ok) { note(out, ok.error()); continue; }
    ++out.applied;
  }
}

void toggle_backgrounds(Presentation& doc, Outcome& out) {
  for (std::size_t s = 0; s < doc.slides.size(); ++s) {
    const bool has_own = doc.slides[s].slide.get().common_data.background.has_value();
    auto ok = engine::follow_master_background(doc, engine::PartOwner::slide(s), !has_own);
    if (!ok) { note(out, ok.error()); continue; }
    ++out.applied;
  }
}

std::map<std::string, std::size_t> issue_counts(const Presentation& doc) {
  std::map<std::string, std::size_t> out;
  for (const auto& issue : engine::validate(doc)) ++out[std::string(issue.kind())];
  return out;
}

bool may_change(const Operation& op, const std::string& part) {
  if (part == "/ppt/presentation.xml" || part == "/docProps/app.xml") return true;
  for (const std::string& prefix : op.may_change)
    if (part.starts_with(prefix)) return true;
  return false;
}

// Slides and notes slides by part name, as read.
template <class F>
void for_each_slide_model(const Presentation& doc, F&& f) {
  for (const auto& s : doc.slides) {
    f(s.part_name, &s.slide.get(), nullptr);
    if (s.notes) f(s.notes->part_name, nullptr, &s.notes->notes.get());
  }
}

// Where two written forms first differ, with a little context; empty when
// they are equal.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return {};
  const std::size_t from = i < 40 ? 0 : i - 40;
  return " at byte " + std::to_string(i) + ": ..." + a.substr(from, 100) + " | ..." + b.substr(from, 100);
}

// A slide or notes slide reads the same when its models are equal or, as a
// publication rewrites these parts, when both write the same text.
template <class Model, class Write>
std::string reads_otherwise(const Model& before, const Model& after, Write write) {
  if (before == after) return {};
  auto a = write(before);
  auto b = write(after);
  if (!a || !b) return " (does not write)";
  return first_difference(*a, *b);
}

// The failures of one result against the original (both as reopened).
std::vector<std::string> compare(const Operation& op, const Presentation& before, const Presentation& after) {
  std::vector<std::string> failures;
  std::set<std::string> slide_parts;
  std::map<std::string, const pml::SlidePart*> slides_after;
  std::map<std::string, const pml::NotesPart*> notes_after;
  for_each_slide_model(after, [&](const std::string& name, const pml::SlidePart* s, const pml::NotesPart* n) {
    if (s) slides_after[name] = s;
    if (n) notes_after[name] = n;
  });
  for_each_slide_model(before, [&](const std::string& name, const pml::SlidePart* s, const pml::NotesPart* n) {
    slide_parts.insert(name);
    if (may_change(op, name)) return;
    std::string diff;
    if (s && slides_after.contains(name)) diff = reads_otherwise(*s, *slides_after[name], pml::write_slide_part);
    if (n && notes_after.contains(name)) diff = reads_otherwise(*n, *notes_after[name], pml::write_notes_slide_part);
    if (!diff.empty()) failures.push_back(name + " reads otherwise" + diff);
  });
  for (const auto* e : before.package.parts.sorted()) {
    if (slide_parts.contains(e->key) || may_change(op, e->key)) continue;
    const base::SharedBytes* now = after.package.part_bytes(e->key);
    if (now != nullptr && now->view() != e->value.view()) failures.push_back(e->key + " changed");
  }
  const auto issues_before = issue_counts(before);
  for (const auto& [kind, n] : issue_counts(after)) {
    auto was = issues_before.find(kind);
    if (was == issues_before.end() || was->second < n) failures.push_back("new validation issue: " + kind);
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> out_dir;
  std::vector<char*> args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--out" && i + 1 < argc) out_dir = argv[++i];
    else args.push_back(argv[i]);
  }
  const std::vector<Operation> operations = {
      {"add-slides", {}, add_from_every_layout},
      {"notes", {"/ppt/notesSlides/", "/ppt/notesMasters/", "/ppt/theme/"}, notes_on_every_slide},
      {"header-footer", {"/ppt/slides/", "/ppt/slideLayouts/", "/ppt/slideMasters/"}, default_header_footer},
      {"remove-unused-layouts", {"/ppt/slideMasters/"}, remove_unused_layouts},
      {"duplicate-layout", {"/ppt/slideMasters/"}, duplicate_first_layout},
      {"move-slides", {"/ppt/slides/"}, move_every_slide},
      {"toggle-background", {"/ppt/slides/"}, toggle_backgrounds},
  };
  int decks = 0, failed = 0;
  std::map<std::string, int> refusal_counts;
  for (const auto& file : kavlo_tools::deck_paths(static_cast<int>(args.size()), args.data())) {
    const std::string name = file.filename().string();
    auto original = engine::open_presentation_file(file);
    if (!original) { std::printf("skip %s: does not open\n", name.c_str()); continue; }
    auto written = engine::serialize_document(*original);
    auto before = written ? engine::open_package_bytes(*written) : std::unexpected(written.error());
    if (!before) { std::printf("skip %s: does not reopen unchanged\n", name.c_str()); continue; }
    ++decks;
    for (const Operation& op : operations) {
      Presentation doc = engine::clone_document(*original);
      Outcome outcome;
      op.run(doc, outcome);
      for (const auto& r : outcome.refusals) ++refusal_counts[std::string(op.name) + ": " + r];
      std::vector<std::string> failures;
      auto bytes = engine::serialize_document(doc);
      if (!bytes) failures.push_back("does not write: " + bytes.error().message());
      std::optional<Presentation> after;
      if (bytes) {
        auto reopened = engine::open_package_bytes(*bytes);
        if (!reopened) failures.push_back("does not reopen: " + reopened.error().message());
        else after = std::move(*reopened);
      }
      if (after) for (auto& f : compare(op, *before, *after)) failures.push_back(std::move(f));
      if (bytes && out_dir) {
        std::filesystem::create_directories(*out_dir);
        std::FILE* f = std::fopen((*out_dir / (file.stem().string() + "-" + op.name + ".pptx")).c_str(), "wb");
        if (f) { std::fwrite(bytes->data(), 1, bytes->size(), f); std::fclose(f); }
      }
      std::printf("%s %s: %d applied, %zu refused%s\n", failures.empty() ? "ok  " : "FAIL", (name + " " + op.name).c_str(),
                  outcome.applied, outcome.refusals.size(), after ? "" : " (no result)");
      for (const auto& f : failures) std::printf("    %s\n", f.c_str());
      if (!failures.empty()) ++failed;
    }
  }
  std::printf("\nrefusals by message:\n");
  for (const auto& [message, n] : refusal_counts) std::printf("  %5d  %s\n", n, message.c_str());
  std::printf("%d decks, %d failing results\n", decks, failed);
  return failed == 0 ? 0 : 1;
}
