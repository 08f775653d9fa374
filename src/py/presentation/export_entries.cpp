/*
 * Runs six Python export methods through one shared path. Each entry point describes itself in a
 * small row (parse format, export format, result kind, image default) and passes it to a single
 * runner. The runner parses the arguments, claims the payload, converts the values, then exports
 * with the interpreter lock released, writing files in the same unlocked stretch when the row asks
 * for it. The Python result is built afterwards with the lock held, and failures leave either as a
 * pending error or as a Python error that is already set.
 */
#include "py/presentation/export_entries.h"

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/document/presentation.h"
#include "export/export_files.h"
#include "export/semantic_export.h"
#include "owners/pending.h"

namespace kavlo::py {

namespace {

// The export's own refusal as `KavloError` with its display text; an engine
// error met on the way as the engine's errors are raised.
PendingError export_error_pending(const semantic::ExportError& error) {
  // core() is dereferenced below without a test, so an error for which html() is false must carry
  // an engine error.
  if (error.html()) return pending_package("KavloError", error.message());
  return owners::core_error_pending(*error.core());
}

using semantic::ExportFormat;

// What each of the six methods returns.
enum class Returns : std::uint8_t { Text, Export, Diagnostics };

// The letters in `format` must match the keyword list that run_export picks: three optional
// objects for the text and export rows, one required object and three optional ones for the save
// rows. A null `inline_refusal` means that inline_images=False is accepted.
struct Entry {
  const char* format;  // parse_arguments format
  ExportFormat export_format;
  Returns result;
  bool inline_default;
  const char* inline_refusal;  // the to_ methods' refusal of inline_images=False
};

PyResult run_export(PresentationPayload& self, PyObject* args, PyObject* kwargs, const Entry& entry) {
  static const char* const keywords[] = {"include_notes", "skip_hidden", "inline_images", nullptr};
  static const char* const save_keywords[] = {"path", "include_notes", "skip_hidden", "inline_images", nullptr};
  // The result kind doubles as the save switch: it selects the keyword list with `path`, the path
  // conversion and the file writing.
  const bool save = entry.result == Returns::Diagnostics;
  PyObject* path = nullptr;
  // The three options stay null when the caller omits them, which the loop below reads as "keep
  // the default".
  PyObject* include_notes = nullptr;
  PyObject* skip_hidden = nullptr;
  PyObject* inline_images = nullptr;
  const bool parsed = save ? parse_arguments(args, kwargs, entry.format, save_keywords, &path, &include_notes,
                                             &skip_hidden, &inline_images)
                           : parse_arguments(args, kwargs, entry.format, keywords, &include_notes, &skip_hidden,
                                             &inline_images);
  if (!parsed) return error_set;
  // Held until the function returns, so it also covers the unlocked export, which reads the
  // document by reference.
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  std::string target;
  if (save) {
    Result<std::string> name = arg_path(path, "path");
    if (!name) return std::move(name).error();
    target = std::move(*name);
  }
  semantic::SemanticExportOptions options;
  options.format = entry.export_format;
  // include_notes and skip_hidden start from the options type's own defaults; only this one
  // depends on the method, true for the to_ and export_ rows and false for the save_ rows.
  options.inline_images = entry.inline_default;
  // Each third member points into `options`, so a given argument overwrites its default in place.
  // The order fixes which error wins: if both include_notes and inline_images are bad, the message
  // names include_notes.
  for (auto [object, name, field] : {std::tuple{include_notes, "include_notes", &options.include_notes},
                                     std::tuple{skip_hidden, "skip_hidden", &options.skip_hidden},
                                     std::tuple{inline_images, "inline_images", &options.inline_images}}) {
    if (!object) continue;
    Result<bool> value = arg_bool(object, name);
    if (!value) return std::move(value).error();
    *field = *value;
  }
  // Tested on the final value, after defaults and arguments are merged.
  // to_html(inline_images=False) therefore stops here, before any export work.
  if (entry.inline_refusal && !options.inline_images) return pending(PyExc::ValueError, entry.inline_refusal);

  const engine::Presentation& document = *self.state->document;
  // The interpreter lock is released inside this lambda, so it may use only the C++ values
  // converted above and no Python object.
  auto exported = without_gil([&]() -> semantic::ExportResult<semantic::SemanticExport> {
    auto result = semantic::export_semantic_document(document, options);
    if (!result || !save) return result;
    // A failed write replaces the finished export as the outcome, so a save method raises instead
    // of returning diagnostics.
    if (auto written = semantic::write_export_files(target, *result); !written)
      return std::unexpected(std::move(written).error());
    return result;
  });
  if (!exported) return export_error_pending(exported.error());

  switch (entry.result) {
    case Returns::Text: {
      PyRef text = to_python(exported->text);
      if (!text) return error_set;
      return text;
    }
    case Returns::Diagnostics: {
      PyRef diagnostics = to_python(exported->diagnostics);
      if (!diagnostics) return error_set;
      return diagnostics;
    }
    // Leaves the switch for the record built below, the only result that carries the text, the
    // assets and the diagnostics together.
    case Returns::Export:
      break;
  }
  PresentationTextExportRecord record;
  record.text = std::move(exported->text);
  record.assets.reserve(exported->assets.size());
  // Asset bytes are copied out of their views into strings that the record owns, while the text
  // and the diagnostics are moved out of the export.
  for (const semantic::ExportAsset& asset : exported->assets)
    record.assets.emplace_back(asset.name, OwnedBytes{std::string(asset.data.view())});
  record.diagnostics = std::move(exported->diagnostics);
  PyRef object = make_presentation_text_export(std::move(record));
  if (!object) return error_set;
  return object;
}

}  // namespace

PyResult presentation_to_html(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  return run_export(self, args, kwargs,
                    {"|$OOO:to_html", ExportFormat::Html, Returns::Text, true,
                     "inline_images=False requires export_html or save_html to retain image assets"});
}

PyResult presentation_to_markdown(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  return run_export(self, args, kwargs,
                    {"|$OOO:to_markdown", ExportFormat::Markdown, Returns::Text, true,
                     "inline_images=False requires export_markdown or save_markdown to retain image assets"});
}

PyResult presentation_export_html(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  return run_export(self, args, kwargs, {"|$OOO:export_html", ExportFormat::Html, Returns::Export, true, nullptr});
}

PyResult presentation_export_markdown(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  return run_export(self, args, kwargs,
                    {"|$OOO:export_markdown", ExportFormat::Markdown, Returns::Export, true, nullptr});
}

PyResult presentation_save_html(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  // Here `path` is required and may be positional; the three options stay keyword-only, as in the
  // other methods.
  return run_export(self, args, kwargs,
                    {"O|$OOO:save_html", ExportFormat::Html, Returns::Diagnostics, false, nullptr});
}

PyResult presentation_save_markdown(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  return run_export(self, args, kwargs,
                    {"O|$OOO:save_markdown", ExportFormat::Markdown, Returns::Diagnostics, false, nullptr});
}

}  // namespace kavlo::py
