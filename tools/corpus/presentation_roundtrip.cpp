// Round trip of the presentation part (the package's main document) of real
// decks through its reader and writer.
//
//   presentation_roundtrip [-v] FILE|DIR...
//
// For every deck whose main part reads: the part is written (W1) and W1 must
// be well-formed XML; W1 read again must give a model equal to the first;
// written again it must give W1 byte for byte. The retained pieces the
// writer promises to copy (every retained child, the p:extLst while the
// sections are unedited, an unmodified embedded font list, the default text
// style) must occur in W1 as they were read. Then two edits are made on a
// copy of the model and checked the same way: one section holding every
// slide, and one new embedded font entry.
//
// Decks whose package or main part cannot be read are counted by their
// error; a summary ends the output. Exit status 1 when a readable part fails
// a check.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "opc/package.h"
#include "opc/package_io.h"
#include "pml/parts/presentation_part.h"
#include "xml/fragment.h"
#include "xml/helpers.h"

namespace {

using namespace kavlo;

struct Totals {
  std::size_t decks = 0, package_errors = 0, no_main_part = 0, read_errors = 0;
  std::size_t parts = 0, passed = 0, failed = 0, identical_to_source = 0, identical_body = 0, bytes = 0;
  std::size_t with_ext_lst = 0, with_sections = 0, with_fonts = 0, retained = 0;
  std::size_t sections_set = 0, fonts_inserted = 0;
  std::map<std::string, std::size_t> read_error_kinds;
};

std::string error_text(const pml::XmlModelError& e) { return e.message(); }

// The source without an XML declaration, a byte-order mark or the white
// space before the root, for the identity count.
std::string_view without_prolog(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (bytes.starts_with("<?xml")) {
    std::size_t end = bytes.find("?>");
    if (end != std::string_view::npos) bytes.remove_prefix(end + 2);
  }
  std::size_t lt = bytes.find('<');
  return lt == std::string_view::npos ? bytes : bytes.substr(lt);
}

// Writes, checks, reads back and writes again; the failures found. An
// unedited model must read back equal to itself; an edited one must be stable
// from its first write on.
std::vector<std::string> check_model(const pml::PresentationPart& model, std::string* written) {
  std::vector<std::string> failures;
  auto w1 = pml::write_presentation_part(model);
  if (!w1) return {"write: " + error_text(w1.error())};
  if (auto problem = xml::check_xml_fragment(*w1)) failures.push_back("not well formed: " + xml::debug_string(*problem));
  auto again = pml::read_presentation_part(*w1);
  if (!again) return {"reading the written part: " + error_text(again.error())};
  const bool edited = model.sections_edited || (model.embedded_fonts && model.embedded_fonts->modified);
  if (!edited && !(*again == model)) failures.push_back("read(write(read(x))) differs from read(x)");
  auto w2 = pml::write_presentation_part(*again);
  if (!w2) {
    failures.push_back("second write: " + error_text(w2.error()));
  } else {
    if (*w2 != *w1) failures.push_back("second write differs from the first");
    auto third = pml::read_presentation_part(*w2);
    if (!third || !(*third == *again)) failures.push_back("the second write reads back differently");
  }
  if (written) *written = std::move(*w1);
  return failures;
}

bool check_deck(const std::filesystem::path& path, Totals& t, bool verbose) {
  ++t.decks;
  auto package = opc::read_package_from_file(path);
  if (!package) {
    ++t.package_errors;
    if (verbose) std::printf("skip %s: package: %s\n", path.filename().c_str(), package.error().message().c_str());
    return true;
  }
  // Strict packages name their main document with another relationship
  // type; their part is still read, to see the reader refuse it.
  auto main = opc::main_document_part_name(package->package_relationships.relationships);
  const base::SharedBytes* bytes = package->part_bytes(main ? *main : "/ppt/presentation.xml");
  if (!bytes) {
    ++t.no_main_part;
    return true;
  }
  auto model = pml::read_presentation_part(bytes->view());
  if (!model) {
    ++t.read_errors;
    ++t.read_error_kinds[error_text(model.error())];
    if (verbose) std::printf("skip %s: %s\n", path.filename().c_str(), error_text(model.error()).c_str());
    return true;
  }
  ++t.parts;
  t.bytes += bytes->size();

  std::string w1;
  std::vector<std::string> failures = check_model(*model, &w1);
  if (w1 == without_prolog(bytes->view())) ++t.identical_to_source;
  {
    // Everything after the root start tag, whose declarations the writer orders.
    std::string_view source = without_prolog(bytes->view());
    std::size_t a = source.find('>'), b = w1.find('>');
    if (a != std::string_view::npos && b != std::string::npos &&
        source.substr(a) == std::string_view(w1).substr(b))
      ++t.identical_body;
  }
  auto promise = [&](std::string_view piece, const char* what) {
    if (!piece.empty() && w1.find(piece) == std::string::npos)
      failures.push_back(std::string(what) + " is not written back verbatim");
  };
  for (const auto& f : model->retained) promise(f.bytes, "a retained child");
  t.retained += model->retained.size();
  if (model->ext_lst) {
    ++t.with_ext_lst;
    promise(*model->ext_lst, "p:extLst");
  }
  if (!model->sections.empty()) ++t.with_sections;
  if (model->embedded_fonts) {
    ++t.with_fonts;
    promise(model->embedded_fonts->source, "the embedded font list");
  }
  if (model->default_text_style) {
    std::string style;
    if (pml::write_list_style_element(style, *model->default_text_style, "p:defaultTextStyle"))
      promise(style, "p:defaultTextStyle");
    else
      failures.push_back("p:defaultTextStyle does not write");
  }

  // One section holding every slide.
  {
    pml::PresentationPart edited = *model;
    pml::PresentationSection all;
    all.name = "All & <everything>";
    all.id = "{0F0E0D0C-0B0A-4908-8706-050403020100}";
    for (const auto& e : edited.slides.entries)
      if (e.id && std::find(all.slide_ids.begin(), all.slide_ids.end(), *e.id) == all.slide_ids.end())
        all.slide_ids.push_back(*e.id);
    auto set = pml::edit_section_list(edited, {all});
    if (!set) {
      failures.push_back("set sections: " + error_text(set.error()));
    } else {
      std::string written;
      for (auto& f : check_model(edited, &written)) failures.push_back("after set sections: " + f);
      auto reread = pml::read_presentation_part(written);
      if (reread && (reread->sections.size() != 1 || reread->sections[0].slide_ids != all.slide_ids ||
                     reread->sections[0].name != all.name))
        failures.push_back("after set sections: the section does not read back");
      else ++t.sections_set;
    }
  }
  // One new embedded font.
  {
    pml::PresentationPart edited = *model;
    auto entry = pml::read_embedded_font_entry(
        "<p:embeddedFont xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:font "
        "typeface=\"Roundtrip Sans\"/></p:embeddedFont>",
        {});
    pml::XmlResult<void> inserted = std::unexpected(entry ? pml::XmlModelError{} : entry.error());
    if (entry) inserted = pml::insert_embedded_font(edited, *entry);
    if (!inserted) {
      failures.push_back("insert embedded font: " + error_text(inserted.error()));
    } else {
      std::string written;
      for (auto& f : check_model(edited, &written)) failures.push_back("after inserting a font: " + f);
      auto reread = pml::read_presentation_part(written);
      bool found = false;
      if (reread) {
        auto entry_found = pml::find_embedded_font_for_edit(*reread, "Roundtrip Sans");
        found = entry_found && *entry_found != nullptr;
      }
      if (!found) failures.push_back("after inserting a font: the entry does not read back");
      else ++t.fonts_inserted;
    }
  }

  if (failures.empty()) {
    ++t.passed;
    if (verbose) std::printf("ok %s\n", path.filename().c_str());
    return true;
  }
  ++t.failed;
  std::printf("FAIL %s\n", path.filename().c_str());
  for (const auto& f : failures) std::printf("  %s\n", f.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-v") {
      verbose = true;
      continue;
    }
    std::filesystem::path p(arg);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  Totals t;
  bool ok = true;
  for (const auto& f : files) ok = check_deck(f, t, verbose) && ok;

  std::printf("\n%zu decks: %zu package errors, %zu without a main part, %zu main parts the reader refuses\n", t.decks,
              t.package_errors, t.no_main_part, t.read_errors);
  for (const auto& [text, n] : t.read_error_kinds) std::printf("  %4zu  %s\n", n, text.c_str());
  std::printf("%zu presentation parts read (%zu bytes): %zu passed, %zu failed\n", t.parts, t.bytes, t.passed, t.failed);
  std::printf("  written identical to the source after its prolog: %zu; after the root start tag: %zu\n",
              t.identical_to_source, t.identical_body);
  std::printf("  with p:extLst %zu, with sections %zu, with an embedded font list %zu, retained children %zu\n",
              t.with_ext_lst, t.with_sections, t.with_fonts, t.retained);
  std::printf("  edits checked: one section set on %zu parts, one font inserted in %zu parts\n", t.sections_set,
              t.fonts_inserted);
  return ok ? 0 : 1;
}
