/*
 * Brings the theme of a source package, given as bytes or as a named file, into the presentation
 * by editing a clone and committing it at the end. The entry point takes the exclusive claim,
 * converts the options, and loads the source last, so nothing is cloned until every argument has
 * been accepted. The helpers above it return either a converted value or an error that is passed
 * straight back to Python.
 */
#include "py/presentation/apply_theme.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/document/presentation.h"
#include "engine/themes/apply_theme.h"
#include "opc/package_io.h"
#include "owners/pending.h"
#include "owners/labels.h"
#include "owners/transaction.h"
#include "py/slide/slide_access.h"

namespace kavlo::py {

namespace {

// The whole file `path` names, through the one reader of named files (a
// FIFO, device or directory is refused at once, as Presentation(path)
// refuses it). A failure the system reports is its OSError subclass.
Result<std::string> read_source_file(const std::string& path) {
  // The lambda uses only the C++ string, so other Python threads can run during the disk read.
  auto read = without_gil([&] { return opc::read_named_file(path, opc::PackageLimits::presentation().archive_size,
                                                             "package size"); });
  if (read) return std::move(*read);
  // An I/O error without a system code falls through to the package error below, because errno 0
  // would give a meaningless OSError.
  if (const auto* io = std::get_if<opc::OpcError::Io>(&read.error().value); io && io->os_errno != 0) {
    // PyErr_SetFromErrnoWithFilename reads the global errno, which later calls may have changed
    // since the read, so the saved code is put back first. ENOENT, for example, then becomes
    // FileNotFoundError.
    errno = io->os_errno;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    return error_set;
  }
  // The path has to go into the error before the next line moves the error away.
  opc::name_file_in(read.error(), path);
  return core_error_pending(engine::KavloError(std::move(read.error())));
}

// bytes (or a subclass) as they are; anything else names a file.
Result<std::string> source_bytes(PyObject* source) {
  // Bytes are always package content here, never a path, although Python's own file functions
  // accept bytes paths.
  if (PyBytes_Check(source)) return arg_bytes(source, "source");
  // The conversion refuses what is neither a str nor a path.
  Result<std::string> path = arg_path(source, "source");
  if (!path) return std::move(path).error();
  return read_source_file(*path);
}

using LayoutPairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// None, or a sequence (not a str) of 2-tuples of non-negative integers.
Result<LayoutPairs> layout_pairs(PyObject* value) {
  LayoutPairs pairs;
  if (value == nullptr || value == Py_None) return pairs;
  // A str also passes the sequence check, so it is refused first; otherwise an empty str would
  // count as an empty map.
  if (PyUnicode_Check(value)) return argument_type_error("layout_map", "a sequence of (int, int) tuples", value);
  if (!PySequence_Check(value)) return argument_type_error("layout_map", "a sequence of (int, int) tuples", value);
  const Py_ssize_t count = PySequence_Size(value);
  // A negative size means the object's own length method raised, and that exception is already
  // set.
  if (count < 0) return error_set;
  for (Py_ssize_t i = 0; i < count; ++i) {
    // PySequence_GetItem returns a new reference, which PyRef releases on every exit. The tuple
    // members read below are borrowed and stay valid while `item` holds the tuple.
    PyRef item = PyRef::steal(PySequence_GetItem(value, i));
    if (!item) return error_set;
    if (!PyTuple_Check(item.get())) return argument_type_error("layout_map", "a sequence of (int, int) tuples", item.get());
    // The wrong shape has its own exception: [1, 2] as an item is a TypeError, (1, 2, 3) a
    // ValueError.
    if (PyTuple_Size(item.get()) != 2) return pending(PyExc::ValueError, "layout_map items must be 2-tuples");
    Result<std::uint64_t> existing = arg_u64(PyTuple_GetItem(item.get(), 0), "layout_map");
    if (!existing) return std::move(existing).error();
    Result<std::uint64_t> imported = arg_u64(PyTuple_GetItem(item.get(), 1), "layout_map");
    if (!imported) return std::move(imported).error();
    // Order and duplicates are kept: [(1, 5), (1, 7)] yields two pairs.
    pairs.emplace_back(*existing, *imported);
  }
  return pairs;
}

}  // namespace

PyResult presentation_apply_theme(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"source", "source_master", "import_masters", "layout_map", nullptr};
  PyObject* source = nullptr;
  PyObject* master = nullptr;
  PyObject* import = nullptr;
  PyObject* map = nullptr;
  if (!parse_arguments(args, kwargs, "O|$OOO:apply_theme", keywords, &source, &master, &import, &map))
    return error_set;
  // Held until return, this claim also covers the file read, during which the interpreter lock is
  // released and other threads may run.
  auto claim = claim_exclusive(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  engine::ApplyThemeOptions options;
  Result<std::optional<std::uint64_t>> index = arg_optional_u64(master, "source_master");
  if (!index) return std::move(index).error();
  options.source_master = *index;
  // An omitted flag leaves the engine's default in place; an explicit None is not treated as
  // omitted and goes through the bool conversion.
  if (import != nullptr) {
    Result<bool> flag = arg_bool(import, "import_masters");
    if (!flag) return std::move(flag).error();
    options.import_masters = *flag;
  }
  Result<LayoutPairs> pairs = layout_pairs(map);
  if (!pairs) return std::move(pairs).error();
  options.layout_map = std::move(*pairs);
  // The source comes after the options, so a malformed option is reported before any file is
  // opened.
  Result<std::string> bytes = source_bytes(source);
  if (!bytes) return std::move(bytes).error();

  PresentationState& state = *self.state;
  // The engine edits this clone, so a failed apply returns with the live document untouched.
  engine::Presentation staged = engine::clone_document(*state.document);
  engine::PublishOptions publish;
  // This is a borrowed pointer to the document the clone came from; `state` keeps that document in
  // place during the apply.
  publish.staged_from = state.document.get();
  if (auto applied = engine::apply_theme(staged, base::SharedBytes(std::move(*bytes)), options, publish); !applied)
    return core_error_pending(applied.error());
  // The commit needs the claim taken above and consumes `staged`, which must not be used
  // afterwards.
  if (Status done = commit_staged_edit(*claim, state, std::move(staged), owners::labels::kPresentationApplyTheme,
                                       snapshot_owner_proofs(state.owners));
      !done)
    return std::move(done).error();
  return py_none();
}

}  // namespace kavlo::py
