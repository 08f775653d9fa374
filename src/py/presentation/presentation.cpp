// Presentation and the package-level classes.
#include "py/presentation/presentation.h"

#include <filesystem>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/deck/deck_settings.h"
#include "engine/elements/element_xml.h"
#include "engine/deck/new_presentation.h"
#include "engine/slides/header_footer.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "engine/output/thumbnail_painter.h"
#include "engine/signing/signing.h"
#include "py/presentation/signature_report.h"
#include "engine/document/owner.h"
#include "engine/elements/replace_element.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "engine/validate/validate.h"
#include "opc/atomic_file.h"
#include "owners/table_access.h"
#include "py/binding/element.h"
#include "py/binding/font_input.h"
#include "py/presentation/apply_theme.h"
#include "py/presentation/aux_page_entries.h"
#include "py/presentation/document_properties.h"
#include "py/presentation/embedded_fonts.h"
#include "py/presentation/autofit_entries.h"
#include "py/presentation/fit_entries.h"
#include "py/presentation/export_entries.h"
#include "py/presentation/odp_entries.h"
#include "py/presentation/pdf_entries.h"
#include "py/presentation/raster_entries.h"
#include "py/presentation/replace_text.h"
#include "owners/allocation_fault.h"
#include "owners/handles.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "owners/resolve.h"
#include "owners/transaction.h"
#include "py/shape/shape.h"
#include "py/slide/slide.h"
#include "py/slide/slide_comments.h"
#include "base/ascii.h"
#include "base/utf8.h"

namespace kavlo::py {

namespace {

// A deck of this many slides leaves enough freed small blocks behind that
// glibc keeps megabytes of them from the system: trimming after it costs a
// few milliseconds against the tens its release took.
constexpr std::size_t kTrimAfterSlides = 200;

}  // namespace

PresentationPayload::~PresentationPayload() {
  // The slide count is taken before the reset, because afterwards there is no document to ask. A
  // payload without a state or document counts as small. With 199 slides nothing is trimmed; with
  // 200 the trim runs.
  const bool large = state && state->document && state->document->slides.size() >= kTrimAfterSlides;
  // The state is dropped here in the destructor's body, not with the members after it, so that the
  // trim below follows the release.
  state.reset();
#if defined(__GLIBC__)
  if (large) malloc_trim(0);
#else
  (void)large;
#endif
}

// Wraps a document for Python; the constructor, from_bytes and from_odp end here. The owner
// inventory is built first, because the payload holds the finished state and handles are later
// looked up among its owners. If that fails, no Python object is made. The document is taken by
// value and moved in, so the caller gives it up.
PyResult new_presentation_object(engine::Presentation document) {
  auto state = initialize_owner_inventory(std::move(document));
  if (!state) return std::move(state.error());
  PyRef object = new_object<PresentationPayload>(presentation_class(), PresentationPayload{std::move(*state)});
  if (!object) return error_set;
  return object;
}

namespace {

// --- Presentation

// A core error as the `kavlo` class its variant maps to.
PendingError core_error(const engine::KavloError& error) { return core_error_pending(error); }

// Copies `data` into a new bytes object, so the caller's buffer may go away afterwards. The length
// is passed along, so zero bytes inside the package do not end it early.
PyResult bytes_object(std::string_view data) {
  PyRef out = PyRef::steal(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size())));
  if (!out) return error_set;
  return out;
}

PyResult wrap_document(engine::Presentation document) { return new_presentation_object(std::move(document)); }

// Opens the file at `path`, or makes a new deck when there is none. Both branches end in
// wrap_document, so a new deck and a loaded one get their owner inventory in the same way.
PyResult construct_presentation(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"path", nullptr};
  PyObject* path = nullptr;
  if (!parse_arguments(args, kwargs, "|O:Presentation", keywords, &path)) return error_set;
  // `path` stays null when the argument is left out, so both tests are needed to treat
  // Presentation() and Presentation(None) alike.
  if (!path || path == Py_None) {
    auto document = engine::open_new_presentation();
    if (!document) return core_error(document.error());
    return wrap_document(std::move(*document));
  }
  Result<std::string> name = arg_path(path, "path");
  if (!name) return std::move(name).error();
  // Reading may wait on a slow device or a pipe: other threads run meanwhile.
  const std::filesystem::path file(*name);
  // The lambda works on `file`, a C++ copy of the name, and touches no Python object, which is the
  // condition for releasing the interpreter lock. No claim is needed, as no other code can hold
  // this deck yet.
  auto document = without_gil([&] { return engine::open_presentation_file(file); });
  if (!document) return core_error(document.error());
  return wrap_document(std::move(*document));
}

// Opens a package from memory. arg_bytes_object gives an owned reference to a bytes object, and
// its failure is returned before anything is parsed.
PyResult presentation_from_bytes(PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"bytes", nullptr};
  PyObject* value = nullptr;
  if (!parse_arguments(args, kwargs, "O:from_bytes", keywords, &value)) return error_set;
  Result<PyRef> data = arg_bytes_object(value, "bytes");
  if (!data) return std::move(data).error();
  char* bytes = nullptr;
  Py_ssize_t size = 0;
  // `bytes` points into the object that `data` owns. Handing that reference to the keeper below
  // moves the ownership and not the object, so the pointer stays good. The open itself runs with
  // the interpreter lock held, unlike the one from a path.
  if (PyBytes_AsStringAndSize(data->get(), &bytes, &size) != 0) return error_set;
  // The package reads the caller's bytes where they lie: the bytes object is
  // immutable and is kept alive for as long as any payload is a slice of it.
  auto document = engine::open_package_bytes(base::SharedBytes::external(
      python_keeper(std::move(*data)), std::string_view(bytes, static_cast<std::size_t>(size))));
  if (!document) return core_error(document.error());
  return wrap_document(std::move(*document));
}

// A target whose extension names another program's document format: the
// presentation would be written under a name every reader takes for something
// else. Names with other extensions, or none, keep the deck's own class.
std::optional<std::string> other_format_extension(const std::string& path) {
  // One extension, in lower case and without its dot, and the words the error uses for what it
  // names.
  struct Format {
    std::string_view extension, kind;
  };
  // Extensions are matched whole, so "doc" and "docx" each need an entry. The list names what is
  // refused, not what is allowed: `deck.bin` is not in it and passes, as do the presentation
  // extensions the message recommends. An entry must be in lower case to match.
  static constexpr Format kOther[] = {
      {"doc", "a Word document"},         {"docx", "a Word document"},      {"docm", "a Word document"},
      {"dotx", "a Word template"},        {"dotm", "a Word template"},      {"xls", "an Excel workbook"},
      {"xlsx", "an Excel workbook"},      {"xlsm", "an Excel workbook"},    {"xltx", "an Excel template"},
      {"xltm", "an Excel template"},      {"ppt", "a PowerPoint 97-2003 presentation"},
      {"odt", "an OpenDocument text"},    {"ods", "an OpenDocument spreadsheet"},
      {"odp", "an OpenDocument presentation (use save_odp)"},
      {"pdf", "a PDF document (use to_pdf)"}, {"html", "an HTML page (use save_html)"},
      {"htm", "an HTML page (use save_html)"}, {"md", "a Markdown document (use save_markdown)"},
  };
  // Only the last path component counts, so the dot in `v1.2/deck` is not taken for the start of
  // an extension.
  const std::string file = std::filesystem::path(path).filename().string();
  const std::size_t dot = file.rfind('.');
  // These names have no extension to judge: `deck` has no dot, `.pdf` has it in front, which makes
  // it a hidden name, and `deck.` has nothing after it. They are saved like names with an unlisted
  // extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == file.size()) return std::nullopt;
  // The text after the last dot decides, whatever its case: `deck.pptx.PDF` gives `pdf` and is
  // refused, while `deck.pdf.pptx` gives `pptx` and passes.
  const std::string extension = base::ascii_lower(std::string_view(file).substr(dot + 1));
  for (const Format& format : kOther)
    if (format.extension == extension)
      return base::utf8_lossy(file) + " names " + std::string(format.kind) +
             ": a presentation is saved as .pptx, .pptm, .potx, .potm, .ppsx or .ppsm";
  return std::nullopt;
}

// What a save draws the deck's thumbnail with, when the first slide changed.
static const engine::ThumbnailPainter& thumbnail_painter() {
  // Built at the first call and kept for the life of the process. It is made with new and not
  // deleted, so no destructor runs at exit while another thread may still be saving. The callers
  // come here with the interpreter lock released and rely on C++ to initialise a local static once
  // even when threads race.
  static const engine::ThumbnailPainter& painter = *new engine::ThumbnailPainter(engine::first_slide_thumbnail_painter());
  return painter;
}

// Saves in four steps: claim the deck, convert and judge the path, serialise into memory, then
// replace the file. The package is complete before the file is touched, so a failed serialisation
// leaves an old file alone. The shared claim lasts until the return and so covers both stretches
// without the interpreter lock.
PyResult presentation_save(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"path", nullptr};
  PyObject* path = nullptr;
  if (!parse_arguments(args, kwargs, "O:save", keywords, &path)) return error_set;
  // The claim comes before the path is converted: a conversion hook that
  // edits the deck meets it.
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  Result<std::string> name = arg_path(path, "path");
  if (!name) return std::move(name).error();
  // The name is judged before the deck is serialised, so a refused name costs no work and touches
  // no file.
  if (auto refused = other_format_extension(*name)) return pending(PyExc::ValueError, std::move(*refused));
  // Serialising and writing run without the interpreter lock, under the
  // claim: a pipe or a slow device may keep the write waiting.
  const engine::Presentation& document = *self.state->document;
  // The serialiser gets the target name as well, which to_bytes has no counterpart for. `name` is
  // a C++ string and `document` is covered by the claim, so the lambda needs no Python object.
  auto bytes = without_gil([&] { return engine::serialize_document_for_path(document, *name, &thumbnail_painter()); });
  if (!bytes) return core_error(bytes.error());
  auto written = without_gil([&] {
    return opc::replace_file_atomically(*name, *bytes, "kavlo", "invalid PowerPoint package file name",
                                        "could not allocate PowerPoint package save staging file");
  });
  // The path may hold bytes that are not valid UTF-8, so it goes into the message through the
  // lossy conversion. The system's error number is carried over into the new error along with the
  // text.
  if (!written) {
    // A file error names the file it is about.
    opc::OpcError error =
        opc::OpcError::io(base::utf8_lossy(*name) + ": " + written.error().message(), written.error().os_errno);
    return core_error(engine::KavloError(std::move(error)));
  }
  return py_none();
}

// Serialises as save does, with the same thumbnail painter, but without a target name or a file.
// The bytes object is made after the interpreter lock is held again, by copying the finished
// package.
PyResult presentation_to_bytes(PresentationPayload& self) {
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  const engine::Presentation& document = *self.state->document;
  auto bytes = without_gil([&] { return engine::serialize_document(document, &thumbnail_painter()); });
  if (!bytes) return core_error(bytes.error());
  return bytes_object(*bytes);
}

// Navigation: each access makes a new object; the makers take their own
// shared claim.
PyResult presentation_slides(PresentationPayload& self) { return new_slide_collection(object_of(self)); }
PyResult presentation_slide_layouts(PresentationPayload& self) { return new_slide_layout_collection(object_of(self)); }
PyResult presentation_slide_masters(PresentationPayload& self) { return new_slide_master_collection(object_of(self)); }
// Index 0 picks the first master. In a deck with more of them the others are reached through
// slide_masters.
PyResult presentation_slide_master(PresentationPayload& self) { return new_slide_master_handle(object_of(self), 0); }

// The `kavlo` package's `Length` of `emu`.
PyResult length_object(std::int64_t emu) {
  // The class is fetched from the Python package at the time of the call and called with a plain
  // integer, as Python code would do it. A failed import, a failed integer or an exception from
  // the class leaves Python's error set, and that error is passed on as it is.
  PyRef cls = import_package_class("Length");
  if (!cls) return error_set;
  PyRef value = py_int(emu);
  if (!value) return error_set;
  PyRef out = PyRef::steal(PyObject_CallFunctionObjArgs(cls.get(), value.get(), nullptr));
  if (!out) return error_set;
  return out;
}

// One body serves both getters. `Width` picks cx or cy at compile time, so each instance has the
// plain signature that the class table takes.
template <bool Width>
PyResult presentation_slide_side(PresentationPayload& self) {
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  auto size = engine::slide_size(*self.state->document);
  // A deck that states no slide size gives None, not a default size.
  if (!size) return py_none();
  return length_object(Width ? size->cx : size->cy);
}

// Setter for both sides. The value is converted before the claim is taken, so a value of the wrong
// type is reported as such even while the deck is claimed elsewhere. The name passed to arg_i64 is
// the Python attribute being set.
template <bool Width>
Status set_presentation_slide_side(PresentationPayload& self, PyObject* value) {
  Result<std::int64_t> emu = arg_i64(value, Width ? "slide_width" : "slide_height");
  if (!emu) return std::move(emu).error();
  auto claim = claim_exclusive(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  // Changes the live document in place under the exclusive claim. There is no staged copy and no
  // owner publication here, unlike in the setters that go through commit_snapshot. A size the
  // engine refuses comes back as its error.
  auto set = Width ? engine::set_slide_width(*self.state->document, *emu)
                   : engine::set_slide_height(*self.state->document, *emu);
  if (!set) return core_error(set.error());
  return {};
}

// Swaps the staged document in under `label`, every owner proved at its
// place. Gives back the replaced document for the caller to release once
// its claim is given up.
Result<engine::Presentation> commit_snapshot(PresentationState& state, engine::Presentation staged,
                                             std::string_view label) {
  // Takes the current owners as the proof that each still stands where it stood. That fits a
  // staged document whose slides and shapes are laid out as in the live one, as after signing or a
  // new first slide number. An edit that can move or remove owners needs other proofs;
  // element_replace_xml and presentation_set_header_footer show two ways to get them.
  const OwnerProofs proofs = snapshot_owner_proofs(state.owners);
  auto prepared = reconcile_owner_inventory(state, staged, label, proofs);
  if (!prepared) return std::move(prepared.error());
  // Document and prepared inventory are moved in together, so that the two change in one call and
  // the owner table fits the document it describes. This is why the reconciling has to come first,
  // while `staged` is still here to be read.
  auto replaced = commit_owner_publication(state, std::move(staged), std::move(*prepared));
  if (!replaced) return std::move(replaced.error());
  return std::move(*replaced);
}

// Signs the current content with the caller's key and certificate and
// makes the signed package the document: one transaction.
PyResult presentation_sign(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  // The order guards the deck: claim, convert the two arguments, sign into a separate document,
  // build the report, and only then commit. A failure in a step before the commit returns with the
  // live document still in place.
  static const char* const keywords[] = {"private_key", "certificate", nullptr};
  PyObject* key_arg = nullptr;
  PyObject* certificate_arg = nullptr;
  if (!parse_arguments(args, kwargs, "OO:sign", keywords, &key_arg, &certificate_arg)) return error_set;
  // Declared before the claim so that it is destroyed after it. Locals go in reverse order, and
  // freeing a large document while the claim is still held would keep other users of the deck out
  // for that time.
  engine::Presentation replaced;
  auto claim = claim_exclusive(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  Result<PyRef> key = arg_bytes_object(key_arg, "private_key");
  if (!key) return std::move(key).error();
  Result<PyRef> certificate = arg_bytes_object(certificate_arg, "certificate");
  if (!certificate) return std::move(certificate).error();
  char* key_data = nullptr;
  char* certificate_data = nullptr;
  Py_ssize_t key_size = 0;
  Py_ssize_t certificate_size = 0;
  // The pointers lead into the objects held by `key` and `certificate`, which live to the end of
  // the function, so they stay good while the signing runs without the interpreter lock. A bytes
  // object cannot be changed, so another thread cannot alter the input midway.
  if (PyBytes_AsStringAndSize(key->get(), &key_data, &key_size) != 0 ||
      PyBytes_AsStringAndSize(certificate->get(), &certificate_data, &certificate_size) != 0)
    return error_set;
  PresentationState& state = *self.state;
  const engine::Presentation& document = *state.document;
  // The signer sees the document as const and returns the signed one as a new document. Other
  // threads may run meanwhile, but the exclusive claim covers this deck until it is released
  // below.
  auto signed_document = without_gil([&] {
    return engine::sign_document(document, std::string_view(key_data, static_cast<std::size_t>(key_size)),
                                 std::string_view(certificate_data, static_cast<std::size_t>(certificate_size)));
  });
  if (!signed_document) return core_error(signed_document.error());
  // The report is built before the commit. Making the dict can fail, and a failure after the
  // commit would raise an error although the deck had been signed.
  PyResult report = signature_report_to_dict(signed_document->report);
  if (!report) return report;
  auto committed = commit_snapshot(state, std::move(signed_document->document), labels::kPresentationSign);
  if (!committed) return std::move(committed).error();
  // The old document moves to the variable that outlives the claim, then the claim is given up,
  // and the old document is freed at the return. Releasing by hand matters because the report is
  // still to be handed back.
  replaced = std::move(*committed);
  claim->release();
  return report;
}

// One report per signature part of the current content.
PyResult presentation_verify_signatures(PresentationPayload& self) {
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  const engine::Presentation& document = *self.state->document;
  // The reports are plain C++ values gathered without the interpreter lock. They become Python
  // dicts afterwards, with the lock held again, while the shared claim is still in place.
  auto reports = without_gil([&] { return engine::verify_document_signatures(document); });
  if (!reports) return core_error(reports.error());
  // The tuple gets its full length at once, so a deck without signatures gives an empty tuple and
  // the loop does not run.
  PyRef tuple = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(reports->size())));
  if (!tuple) return error_set;
  for (std::size_t i = 0; i < reports->size(); ++i) {
    PyResult dict = signature_report_to_dict((*reports)[i]);
    if (!dict) return dict;
    // PyTuple_SetItem takes over the dict's reference even when it fails, so it is released into
    // the call. On an early return the half-filled tuple is dropped with the dicts already in it;
    // slots still empty are null, which a tuple allows when it is freed.
    if (PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), dict->release()) != 0) return error_set;
  }
  return tuple;
}

PyResult presentation_slide_number_start(PresentationPayload& self) {
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  auto value = engine::read_slide_number_start(*self.state->document);
  // Two layers are unwrapped below. The outer one says whether the reading worked, the inner one
  // whether the deck states a number at all. A deck that states none gives None, not 1.
  if (!value) return core_error(value.error());
  if (!*value) return py_none();
  return py_uint(**value);
}

// None is a valid value here and clears the number. The conversion comes before the claim, so a
// wrong type is reported without the deck being touched or claimed.
Status set_presentation_slide_number_start(PresentationPayload& self, PyObject* value) {
  Result<std::optional<std::uint32_t>> wanted = arg_optional_u32(value, "slide_number_start");
  if (!wanted) return std::move(wanted).error();
  engine::Presentation replaced;
  auto claim = claim_exclusive(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  PresentationState& state = *self.state;
  // The current value is read under the exclusive claim, so it cannot change between this
  // comparison and the commit.
  auto current = engine::read_slide_number_start(*state.document);
  if (!current) return core_error(current.error());
  // Setting the value that is already there ends here, before the copy is made, so no document is
  // cloned and no revision published. None for a deck without a number counts as equal too.
  if (*current == *wanted) return {};
  // The change is made on a copy. If the engine refuses it, the copy is dropped and the live
  // document has not been touched.
  engine::Presentation staged = engine::clone_document(*state.document);
  if (auto set = engine::set_slide_number_start(staged, *wanted); !set) return core_error(set.error());
  auto committed = commit_snapshot(state, std::move(staged), labels::kPresentationSlideNumberStart);
  if (!committed) return std::move(committed).error();
  // Same order as in presentation_sign: move the old document out, give up the claim, and let the
  // document go at the return.
  replaced = std::move(*committed);
  claim->release();
  return {};
}

// The flag is a template argument, so each flag gets a getter of its own with the plain signature
// the class table takes. As with the first slide number there is an error layer and a None layer:
// None means the deck says neither true nor false.
template <engine::PresentationFlag Flag>
PyResult presentation_flag(PresentationPayload& self) {
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  auto value = engine::read_presentation_flag(*self.state->document, Flag);
  if (!value) return core_error(value.error());
  if (!*value) return py_none();
  return to_python(**value);
}

template <engine::PresentationFlag Flag>
Status set_presentation_flag(PresentationPayload& self, PyObject* value) {
  // Both the argument's name in errors and the transaction's label depend on this constant. A flag
  // other than EmbedTrueTypeFonts is taken for the subset one, so a third flag would need names of
  // its own here.
  constexpr bool embed = Flag == engine::PresentationFlag::EmbedTrueTypeFonts;
  Result<std::optional<bool>> wanted = arg_optional_bool(value, embed ? "embed_true_type_fonts" : "save_subset_fonts");
  if (!wanted) return std::move(wanted).error();
  auto claim = claim_exclusive(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  PresentationState& state = *self.state;
  // The old value is not compared first, as the setter of the first slide number does. The staged
  // copy goes to publish_if_package_changed with its label, which is given the live state to
  // compare it with.
  engine::Presentation staged = engine::clone_document(*state.document);
  if (auto set = engine::set_presentation_flag(staged, Flag, *wanted); !set) return core_error(set.error());
  auto published = publish_if_package_changed(
      state, std::move(staged),
      embed ? labels::kPresentationSetEmbedTrueTypeFonts : labels::kPresentationSetSaveSubsetFonts);
  if (!published) return std::move(published.error());
  return {};
}

// Runs two passes under one shared claim, so both see the same document. The first can end the
// call with an error; the second yields the findings, and a deck with none gives an empty tuple.
PyResult presentation_validate(PresentationPayload& self) {
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  const engine::Presentation& document = *self.state->document;
  // Parts left unread at opening are read now: a damaged one is an error,
  // not a finding.
  auto unread = without_gil([&] { return engine::check_unread_parts(document); });
  if (!unread) return core_error(unread.error());
  // The findings are gathered as plain C++ values while the interpreter lock is released. Python
  // objects may not be made without the lock, so they are made in the loop below.
  std::vector<engine::ValidationIssue> findings = without_gil([&] {
    auto found = engine::validate_presentation(document);
    owners::allocation_checkpoint();  // fails with the interpreter lock released
    return found;
  });
  std::vector<PyRef> items;
  items.reserve(findings.size());
  // A failed issue object leaves a null reference at the back of the list, and returning then
  // drops the ones already made. The checkpoint comes after that test, so an armed failure strikes
  // when at least one finished object has to be cleaned up.
  for (const engine::ValidationIssue& finding : findings) {
    items.push_back(make_validation_issue(ValidationIssueRecord{std::string(finding.kind()), finding.finding_message()}));
    if (!items.back()) return error_set;
    owners::allocation_checkpoint();  // fails with issue objects made
  }
  return tuple_of(std::move(items));
}

// Test hook, not part of the documented interface: arms the allocation
// failure hook for the n-th next checkpoint (0 disarms it) and returns how
// many checkpoints the previous arming still had to pass.
PyResult presentation_fail_allocation_after(PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"n", nullptr};
  PyObject* value = nullptr;
  if (!parse_arguments(args, kwargs, "O:_fail_allocation_after", keywords, &value)) return error_set;
  Result<std::uint64_t> n = arg_u64(value, "n");
  if (!n) return std::move(n).error();
  return py_uint(owners::fail_allocation_after(*n));
}

// Copies the sections out of the deck as records of their own. A later set_sections does not
// change the records a caller already has.
PyResult presentation_sections(PresentationPayload& self) {
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  std::vector<PyRef> items;
  // The views are a list made for this call, so the strings and ids are moved out of them, not
  // copied. The indices go through assign, which converts number by number and so also works
  // between two integer types.
  for (engine::SectionView& view : engine::section_views(*self.state->document)) {
    SectionRecord record;
    record.id = std::move(view.id);
    record.name = std::move(view.name);
    record.slide_ids = std::move(view.slide_ids);
    record.slide_indices.assign(view.slide_indices.begin(), view.slide_indices.end());
    items.push_back(make_section(std::move(record)));
    if (!items.back()) return error_set;
  }
  return tuple_of(std::move(items));
}

// One text for the shape mistakes in the argument. `got` is whatever was wrong, be it the whole
// argument, one item or one index, and its type name ends the message.
PendingError sections_type_error(PyObject* got) {
  return pending(PyExc::TypeError, "argument 'sections' must be a sequence of (name, slide_indices) tuples, not " +
                                       type_name(got));
}

// Sequences other than strings.
bool is_sequence(PyObject* value) { return PySequence_Check(value) && !PyUnicode_Check(value); }

// Reads the whole request before the engine sees it, so a bad item late in the list returns
// without a partial result. [("Intro", [0, 1]), ("Body", [2])] gives two requests, the first with
// positions 0 and 1, the second with 2. Whether the positions fit the deck is not judged here;
// that is left to plan_sections.
Result<std::vector<engine::SectionRequest>> convert_sections(PyObject* value) {
  if (!is_sequence(value)) return sections_type_error(value);
  const Py_ssize_t count = PySequence_Size(value);
  if (count < 0) return error_set;
  std::vector<engine::SectionRequest> out;
  out.reserve(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyRef item = PyRef::steal(PySequence_GetItem(value, i));
    if (!item) return error_set;
    // An item must be a tuple of exactly two, so the list ["Intro", [0]] is refused. The outer
    // argument and the indices are less strict: there a sequence of another type does, as long as
    // it is not a str.
    if (!PyTuple_Check(item.get()) || PyTuple_Size(item.get()) != 2) return sections_type_error(item.get());
    // These are borrowed references. `item` keeps the tuple alive and the tuple its two members,
    // so they are good until the end of this round.
    PyObject* name = PyTuple_GetItem(item.get(), 0);
    PyObject* indices = PyTuple_GetItem(item.get(), 1);
    if (!name || !indices) return error_set;
    if (!PyUnicode_Check(name) || !is_sequence(indices)) return sections_type_error(item.get());
    engine::SectionRequest request;
    Py_ssize_t size = 0;
    // The text belongs to the str object, so it is copied into the request, by length, because a
    // str may contain a zero character. A str with a lone surrogate has no UTF-8 form and gives
    // null here with Python's error set.
    const char* text = PyUnicode_AsUTF8AndSize(name, &size);
    if (!text) return error_set;
    request.name.assign(text, static_cast<std::size_t>(size));
    const Py_ssize_t n = PySequence_Size(indices);
    if (n < 0) return error_set;
    request.slide_indices.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t k = 0; k < n; ++k) {
      PyRef index = PyRef::steal(PySequence_GetItem(indices, k));
      if (!index) return error_set;
      // The type test keeps floats and text out with the TypeError from above, not a conversion
      // error. bool is a subclass of int in Python, so True passes as 1.
      if (!PyLong_Check(index.get())) return sections_type_error(index.get());
      const std::size_t position = PyLong_AsSize_t(index.get());
      // PyLong_AsSize_t returns the largest size_t when it fails, which could also be a real
      // value, so the error flag decides. A negative index such as -1 fails here with
      // OverflowError; it does not count from the end as it would in Python indexing.
      if (position == static_cast<std::size_t>(-1) && PyErr_Occurred()) return error_set;
      request.slide_indices.push_back(position);
    }
    out.push_back(std::move(request));
  }
  return out;
}

// Works in three stages under the exclusive claim: convert the argument, plan the new sections,
// apply the plan. The first two leave the document as it is, so their errors need no undoing.
PyResult presentation_set_sections(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"sections", nullptr};
  PyObject* value = nullptr;
  if (!parse_arguments(args, kwargs, "O:set_sections", keywords, &value)) return error_set;
  auto claim = claim_exclusive(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  auto requests = convert_sections(value);
  if (!requests) return std::move(requests).error();
  engine::Presentation& document = *self.state->document;
  // The plan is worked out from the request, the ids of the deck's slides and the current
  // sections. The current ones are needed because a section that keeps its name also keeps its id.
  auto plan = engine::plan_sections(*requests, engine::slide_ids_of(document), document.presentation->sections);
  if (!plan) {
    // Sections that do not cover the slides as required are a wrong argument and raise ValueError;
    // other plan errors raise KavloError. set_sections, the call that changes the document, has
    // not run in either case.
    if (plan.error().kind == engine::SectionPlanError::Kind::Coverage)
      return pending(PyExc::ValueError, std::move(plan.error().message));
    return pending_package("KavloError", std::move(plan.error().message));
  }
  // Applied to the live document in place, with the plan moved in. No copy is staged and no owner
  // proofs are taken.
  if (auto set = engine::set_sections(document, std::move(*plan)); !set) return core_error(set.error());
  return py_none();
}

// --- Header and footer

// The request of set_header_footer: "auto" (exactly) asks for a date field
// with `date_format` and `date_cache`; any other text is a fixed date.
// The arguments are converted in signature order; `hide` receives hide_on_title.
Result<engine::HeaderFooterRequest> convert_header_footer(PyObject* slide_number, PyObject* footer, PyObject* date,
                                                          PyObject* hide_on_title, PyObject* date_format,
                                                          PyObject* date_cache, bool& hide) {
  engine::HeaderFooterRequest request;
  // The first failure returns, so with both slide_number and date_format wrong the error names
  // slide_number. Moving a conversion would change which mistake the caller hears of.
  Result<bool> number = arg_bool(slide_number, "slide_number");
  if (!number) return std::move(number).error();
  request.slide_number = *number;
  Result<std::optional<std::string>> footer_text = arg_optional_str(footer, "footer");
  if (!footer_text) return std::move(footer_text).error();
  request.footer = std::move(*footer_text);
  Result<std::optional<std::string>> date_text = arg_optional_str(date, "date");
  if (!date_text) return std::move(date_text).error();
  Result<bool> hide_flag = arg_bool(hide_on_title, "hide_on_title");
  if (!hide_flag) return std::move(hide_flag).error();
  hide = *hide_flag;
  // The default has to stand here too, because the parser leaves `date_format` null when it is not
  // given. None is not the same as leaving it out: it goes to arg_str like a given value.
  std::string format = "datetime1";
  if (date_format != nullptr) {
    Result<std::string> text = arg_str(date_format, "date_format");
    if (!text) return std::move(text).error();
    format = std::move(*text);
  }
  // Format and cache are converted even when the date is fixed or None, so a wrong type there
  // raises in each case. Their values are used only when the date is automatic.
  Result<std::optional<std::string>> cache = arg_optional_str(date_cache, "date_cache");
  if (!cache) return std::move(cache).error();
  // The comparison is by exact text: "auto" gives a date field, while "Auto" gives a fixed date
  // that reads Auto. None is unequal to a text and takes neither branch, so request.date stays
  // unset.
  if (*date_text == std::optional<std::string>("auto")) request.date = engine::AutoDate{std::move(format), std::move(*cache)};
  else if (*date_text) request.date = engine::FixedDate{std::move(**date_text)};
  return request;
}

// Edits a copy of the document and publishes it only when something changed. The claim is taken
// before the arguments are converted and given up as soon as the new document is in place.
PyResult presentation_set_header_footer(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"slide_number", "footer",      "date",      "hide_on_title",
                                         "date_format",  "date_cache",  nullptr};
  // Arguments left out keep these defaults and go through the same conversion as given ones. They
  // are borrowed references to Python's own constants, so nothing has to be released.
  // `date_format` alone starts as null, since its default is a text and is filled in by the
  // conversion.
  PyObject* slide_number = Py_True;
  PyObject* footer = Py_None;
  PyObject* date = Py_None;
  PyObject* hide_on_title = Py_True;
  PyObject* date_format = nullptr;
  PyObject* date_cache = Py_None;
  // The `$` makes `date_cache` keyword-only; the five arguments before it may also be given by
  // position, in this order. The pointers must follow the order of the keyword list.
  if (!parse_arguments(args, kwargs, "|OOOOO$O:set_header_footer", keywords, &slide_number, &footer, &date,
                       &hide_on_title, &date_format, &date_cache))
    return error_set;
  auto claim = claim_exclusive(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  // Overwritten once the conversion has read hide_on_title. It is used only after the conversion
  // has succeeded, so this first value does not reach the engine.
  bool hide = true;
  auto request = convert_header_footer(slide_number, footer, date, hide_on_title, date_format, date_cache, hide);
  if (!request) return std::move(request).error();

  PresentationState& state = *self.state;
  engine::Presentation staged = engine::clone_document(*state.document);
  auto changed = engine::set_header_footer(staged, *request, hide);
  if (!changed) return core_error(changed.error());
  // The engine reports whether the copy was changed at all. If not, the copy is dropped and
  // nothing is published, so the live document and its owners stay as they were.
  if (!*changed) return py_none();
  // The proofs are collected from the live state and the staged document together, where
  // commit_snapshot takes them from the live state alone. A failure here or in the reconciling
  // returns before the commit.
  auto proofs = owners::collect_slide_wide_owner_proofs(state, staged);
  if (!proofs) return std::move(proofs.error());
  auto prepared = owners::reconcile_owner_inventory(state, staged, owners::labels::kPresentationSetHeaderFooter, *proofs);
  if (!prepared) return std::move(prepared.error());
  auto replaced = commit_owner_publication(state, std::move(staged), std::move(*prepared));
  if (!replaced) return std::move(replaced.error());
  // Releasing the replaced document takes time in proportion to the deck.
  claim->release();
  // `replaced` was declared after the claim and so would be freed before it at the end of the
  // function. Releasing the claim by hand and moving the document here puts the two in the other
  // order.
  engine::Presentation released = std::move(*replaced);
  return py_none();
}

// --- Element

// The kind of owner-table entry each element kind is made for.
IdentityKind accepted_identity(ElementOwnerKind kind) {
  // Shape and Table share one kind, because a table is reached through the shape whose frame holds
  // it and has no entry of its own. A text frame's entry goes by the name TextBody.
  // resolve_element refuses a handle whose entry is of another kind than the one given here.
  switch (kind) {
    case ElementOwnerKind::Shape:
    case ElementOwnerKind::Table: return IdentityKind::Shape;
    case ElementOwnerKind::Cell: return IdentityKind::Cell;
    case ElementOwnerKind::TextFrame: return IdentityKind::TextBody;
    case ElementOwnerKind::Paragraph: return IdentityKind::Paragraph;
    case ElementOwnerKind::Run: return IdentityKind::Run;
    case ElementOwnerKind::Slide: return IdentityKind::Slide;
    case ElementOwnerKind::SlideLayout: return IdentityKind::Layout;
    case ElementOwnerKind::SlideMaster: return IdentityKind::Master;
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new kind is added and not listed.
  return IdentityKind::Shape;
}

// Translates the payload's kind into the one the owner proofs use. Unlike accepted_identity it
// keeps tables apart from shapes, because retain_unchanged_owners is told which sort of element
// was replaced.
ElementKind proof_element_kind(ElementOwnerKind kind) {
  switch (kind) {
    case ElementOwnerKind::Shape: return ElementKind::Shape;
    case ElementOwnerKind::Table: return ElementKind::Table;
    case ElementOwnerKind::Cell: return ElementKind::Cell;
    case ElementOwnerKind::TextFrame: return ElementKind::TextFrame;
    case ElementOwnerKind::Paragraph: return ElementKind::Paragraph;
    case ElementOwnerKind::Run: return ElementKind::Run;
    case ElementOwnerKind::Slide: return ElementKind::Slide;
    case ElementOwnerKind::SlideLayout: return ElementKind::SlideLayout;
    case ElementOwnerKind::SlideMaster: return ElementKind::SlideMaster;
  }
  return ElementKind::Shape;
}

// The kinds that stand for a whole slide, layout or master. They are read and replaced through the
// part itself and need no path inside it, so read_element_xml and replacement_selector branch on
// this.
bool is_part_kind(ElementOwnerKind kind) {
  return kind == ElementOwnerKind::Slide || kind == ElementOwnerKind::SlideLayout ||
         kind == ElementOwnerKind::SlideMaster;
}

// Where an element lives now.
struct ElementAddress {
  // The slide, layout or master the element belongs to, by its current index.
  engine::PartOwner part;
  OwnerPath path;  // the live path; [layout slot] for a whole layout
  // The owner table's id for the element, which element_replace_xml hands on to say whose content
  // was replaced. The 0 lasts only until resolve_element fills it in.
  std::uint64_t token_id = 0;
};

// The answer to a handle that carries no owner tokens and so names no element that could be looked
// up.
PendingError physical_owner_required() {
  return pending(PyExc::NotImplementedError, "Element requires a physical XML owner");
}

// Turns a handle into the element's present address: check the handle, find its token, find the
// owner entry, compare kinds, then read the live path. The caller must hold a claim and keep it
// while it uses the address. The address is made of positions, and an edit can shift those,
// whereas the token stays with the owner.
Result<ElementAddress> resolve_element(const PresentationState& state, const ElementHandle& handle,
                                       ElementOwnerKind kind) {
  // The last two arguments name the class and the member that was asked for, for use in the error.
  if (auto checked = check_handle(state, handle, "Element", ".element"); !checked) return std::move(checked.error());
  if (!handle.tokens || handle.tokens->empty()) return physical_owner_required();
  const auto token_id = handle_owner_token_id(handle);
  if (!token_id) return element_owner_absent_error();
  // The token says which owner the handle means; the table says whether that owner is still there.
  // An owner that has gone gives the same error as a handle without an id.
  const auto record = state.owners.find_owner(*token_id);
  if (!record) return element_owner_absent_error();
  // The entry must be of the kind the caller asked for. A handle to a run, for example, cannot be
  // read as a paragraph, even though its token is found in the table.
  if (record->record().identity.kind != accepted_identity(kind))
    return pending(PyExc::NotImplementedError, "Element is not backed by the requested physical XML owner");

  ElementAddress address;
  address.token_id = *token_id;
  // This branch has to come before the path is resolved. It returns early, so the checks further
  // down apply to the other owners only.
  if (record->record().layout_entry) {
    // A whole layout stands at its slot, with no path of its own.
    const std::uint64_t slot = record->position;
    // The slot is used twice, as the index of the part and as the single segment of the path. A
    // layout at slot 3 gets the part layout(3) and the path [SlideLayout 3].
    address.part = engine::PartOwner::layout(static_cast<std::size_t>(slot));
    address.path = OwnerPath{}.with(SegmentKind::SlideLayout, slot);
    return address;
  }
  const auto resolved = resolve_owner_path(state, handle);
  if (!resolved) return element_owner_absent_error();
  const OwnerPath& path = resolved->path;
  // The first segment names the part that the rest of the path hangs from: a path that begins with
  // Slide 2 leads to something on the slide with index 2. An empty path or one that starts with
  // another segment has no part to read from. The test for empty comes first, as path[0] needs an
  // entry.
  if (path.empty() || !is_part_segment(path[0].kind))
    return pending(PyExc::IndexError, "shape part owner is missing");
  const Segment part = path[0];
  const auto index = static_cast<std::size_t>(part.index);
  // A whole part must match the kind of the first segment, and a cell needs both a row and a
  // column somewhere in its path. The remaining kinds pass here without a further check.
  switch (kind) {
    case ElementOwnerKind::Slide:
      if (part.kind != SegmentKind::Slide) return pending(PyExc::ValueError, "slide address is absent");
      break;
    case ElementOwnerKind::SlideLayout:
      if (part.kind != SegmentKind::SlideLayout) return pending(PyExc::ValueError, "layout address is absent");
      break;
    case ElementOwnerKind::SlideMaster:
      if (part.kind != SegmentKind::SlideMaster) return pending(PyExc::ValueError, "master address is absent");
      break;
    case ElementOwnerKind::Cell:
      if (!path.contains(SegmentKind::TableRow) || !path.contains(SegmentKind::TableColumn))
        return cell_address_absent_error();
      break;
    default: break;
  }
  // The default stands for the master: a segment that passed is_part_segment and is neither a
  // slide nor a layout is taken for one.
  switch (part.kind) {
    case SegmentKind::Slide: address.part = engine::PartOwner::slide(index); break;
    case SegmentKind::SlideLayout: address.part = engine::PartOwner::layout(index); break;
    default: address.part = engine::PartOwner::master(index); break;
  }
  address.path = path;
  return address;
}

// The selector of a table, cell or text element at a live path: the shape
// chain, and the cell, paragraph and run the path names.
engine::ElementSelector element_selector(const ElementAddress& address, ElementOwnerKind kind) {
  // The chain of shape indices leads to the shape that holds the table or the text. It is shared
  // by all selectors built below.
  const std::vector<std::uint64_t> chain = collect_segment_indices(address.path);
  engine::TextOwnerRef text_owner{chain, std::nullopt};
  const std::optional<std::uint64_t> row = cell_row_of(address.path);
  const std::optional<std::uint64_t> column = cell_column_of(address.path);
  // Text in a table is found through the shape and then the cell, so the cell is set when the path
  // gives both row and column. Otherwise the text is taken to belong to the shape itself.
  if (row && column) text_owner.cell = std::pair{*row, *column};
  // The index of the first segment of this kind, or 0 when the path has none. For a path that ends
  // in Paragraph 1 and Run 2 it gives 1 and 2, the pair the run's selector needs.
  auto first = [&](SegmentKind segment) -> std::uint64_t {
    std::optional<std::size_t> at = address.path.first_of(segment);
    return at ? address.path[*at].index : 0;
  };
  // resolve_element has already refused a cell whose path lacks a row or a column, so the fallback
  // of 0 is not reached for a cell address that came from there.
  switch (kind) {
    case ElementOwnerKind::Table: return engine::TableSelector{address.part, chain};
    case ElementOwnerKind::Cell:
      return engine::TableCellSelector{address.part, chain, row.value_or(0), column.value_or(0)};
    case ElementOwnerKind::Paragraph:
      return engine::ParagraphSelector{address.part, text_owner, first(SegmentKind::Paragraph)};
    case ElementOwnerKind::Run:
      return engine::RunSelector{address.part, text_owner, first(SegmentKind::Paragraph), first(SegmentKind::Run)};
    default: break;
  }
  // What remains is the text frame. A shape or a whole part would also come out as a text body
  // here, which is why replacement_selector and read_element_xml deal with those kinds before they
  // call this function.
  return engine::TextBodySelector{address.part, text_owner};
}

// The selector replace_xml hands the engine: the owner part, a shape by its
// chain, or the table, cell or text element at the live path.
engine::ElementSelector replacement_selector(const ElementAddress& address, ElementOwnerKind kind) {
  // Whole parts are tested first and need only the owner. A shape is named by its chain alone,
  // without the text and cell details element_selector works out. The selector's type matters
  // later: element_replace_xml looks for a ShapeSelector to decide on its table check.
  if (is_part_kind(kind)) return engine::OwnerPartSelector{address.part};
  if (kind == ElementOwnerKind::Shape)
    return engine::ShapeSelector{address.part, collect_segment_indices(address.path)};
  return element_selector(address, kind);
}

// Whether the shape a selector names is a graphic frame holding a table.
bool holds_table(const engine::Presentation& document, const engine::ShapeSelector& selector) {
  // The tree is looked up first, since the chain has a meaning only within it. A missing tree, an
  // empty chain, a chain that leads nowhere, a shape that is no graphic frame and a frame with
  // another payload all give false, so the caller gets no error from here.
  auto tree = engine::shapes::owner_tree(document, selector.owner);
  if (!tree || selector.path.empty()) return false;
  const pml::ShapeTreeChild* child = pml::find_shape_child(**tree, selector.path);
  const auto* frame = child ? child->get<pml::GraphicFrame>() : nullptr;
  return frame && std::holds_alternative<pml::TablePayload>(frame->graphic.graphic_data.payload);
}

// The element's XML as the live model writes it.
Result<std::string> read_element_xml(const engine::Presentation& document, const ElementAddress& address,
                                     ElementOwnerKind kind) {
  // Takes one of three routes: a shape by its path, a table, cell or text element by its selector,
  // and a whole part by its address. shape_element_xml already gives its errors in Python's form,
  // so its result is returned as it is; the engine's errors from the other two are converted here.
  if (kind == ElementOwnerKind::Shape) return shape_element_xml(document, address.path);
  if (!is_part_kind(kind)) {
    auto xml = engine::read_element_xml(document, element_selector(address, kind));
    if (!xml) return core_error(xml.error());
    return std::move(*xml);
  }
  auto xml = engine::read_part_xml(document, address.part);
  if (!xml) return core_error(xml.error());
  return std::move(*xml);
}

// Resolves the handle anew at each read and keeps no text in the payload, so the result shows the
// deck as it is now. The claim covers both the resolving and the reading, because the address
// would go stale if an edit came between them.
PyResult element_xml(ElementPayload& self) {
  auto claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(self.presentation.get());
  auto address = resolve_element(state, self.handle, self.kind);
  if (!address) return std::move(address).error();
  auto xml = read_element_xml(*state.document, *address, self.kind);
  if (!xml) return std::move(xml).error();
  // A Python str needs valid UTF-8. Testing it here gives a ValueError with this wording and not a
  // decoding error from the conversion below.
  if (!base::is_valid_utf8(*xml)) return pending(PyExc::ValueError, "physical XML snapshot is not UTF-8");
  return to_python(*xml);
}

// Replaces one element in a copy of the document and publishes the copy when the package really
// changes. The steps before the commit work on `staged`, so a failure among them leaves the live
// document as it was.
PyResult element_replace_xml(ElementPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"xml", nullptr};
  PyObject* value = nullptr;
  if (!parse_arguments(args, kwargs, "O:replace_xml", keywords, &value)) return error_set;
  // The text is copied out before the claim is taken, so a wrong type raises the same error
  // whether or not the deck is claimed elsewhere.
  Result<std::string> text = arg_str(value, "xml");
  if (!text) return std::move(text).error();

  // Declared ahead of the claim for the same reason as in presentation_sign: the old document is
  // to be freed after the claim has gone.
  engine::Presentation replaced;
  auto claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(self.presentation.get());
  auto address = resolve_element(state, self.handle, self.kind);
  if (!address) return std::move(address).error();
  // Built from the live address and then used on the copy. It holds there because the copy starts
  // with the same slides and shapes at the same places.
  const engine::ElementSelector selector = replacement_selector(*address, self.kind);

  engine::Presentation staged = engine::clone_document(*state.document);
  auto done = engine::shapes::replace_element_xml(staged, selector, *text);
  if (!done) return core_error(done.error());
  // The first of two ways out for an edit that changes nothing. Here the engine itself reports
  // that it replaced nothing; further down the packages of both documents are compared.
  if (!*done) return py_none();
  // A shape may not turn from a table frame into something else, or the other way round. Cells
  // have owners of their own, which would lose or gain the table they stand in. The selector names
  // a place and not a sort of shape, so the same one can be asked of both documents.
  if (const auto* shape = std::get_if<engine::ShapeSelector>(&selector);
      shape && holds_table(*state.document, *shape) != holds_table(staged, *shape))
    return pending(PyExc::NotImplementedError,
                   "Shape.element.replace_xml does not support changing table payload presence");
  // Both documents are serialised in full, so this comparison costs time in proportion to the
  // deck. New markup that differs as text but leads to the same package entries ends there without
  // a new revision.
  auto live_entries = engine::serialize_document_entries(*state.document);
  if (!live_entries) return core_error(live_entries.error());
  auto staged_entries = engine::serialize_document_entries(staged);
  if (!staged_entries) return core_error(staged_entries.error());
  if (engine::package_entries_equal(*live_entries, *staged_entries)) return py_none();

  // A plain snapshot says that the owners all stayed in place, which is not certain within the
  // element just replaced. retain_unchanged_owners therefore adjusts the proofs, using that
  // element's token, kind and path, before the inventory is reconciled. The three calls must keep
  // this order.
  OwnerProofs proofs = snapshot_owner_proofs(state.owners);
  retain_unchanged_owners(proofs, state.owners, address->token_id, proof_element_kind(self.kind), address->path);
  auto prepared = reconcile_owner_inventory(state, staged, labels::kElementReplaceXml, proofs);
  if (!prepared) return std::move(prepared.error());
  auto committed = commit_owner_publication(state, std::move(staged), std::move(*prepared));
  if (!committed) return std::move(committed.error());
  // The old document leaves through `replaced`, the claim is given up, and the memory is freed at
  // the return.
  replaced = std::move(*committed);
  claim->release();
  return py_none();
}

// --- Section

template <class T>
PyResult int_tuple(const std::vector<T>& values) {
  // Makes a tuple of Python ints from a list of numbers, for the two getters below. An empty list
  // gives an empty tuple.
  std::vector<PyRef> items;
  items.reserve(values.size());
  for (T value : values) {
    items.push_back(to_python(value));
    // A null at the back means that making the integer failed with Python's error set. The ones
    // made so far are dropped with `items`.
    if (!items.back()) return error_set;
  }
  return tuple_of(std::move(items));
}

// The record keeps plain C++ numbers; the tuple is built from them at each access. That is why the
// class registers getters for the two lists and not fields.
PyResult section_slide_indices(SectionRecord& self) { return int_tuple(self.slide_indices); }
PyResult section_slide_ids(SectionRecord& self) { return int_tuple(self.slide_ids); }

// Section(id='{...}', name='Intro', slide_indices=[0, 1])
PyResult section_repr(SectionRecord& self) {
  // The %R below calls repr on a Python object, so id and name are turned into str objects first.
  // That gives the quotes and escapes Python itself would use, for instance for a name with an
  // apostrophe.
  PyRef id = to_python(self.id);
  PyRef name = to_python(self.name);
  if (!id || !name) return error_set;
  std::string indices = "[";
  // The separator goes in front of each entry but the first: 0, 1 and 2 give `[0, 1, 2]`, and a
  // section without slides gives `[]`.
  for (std::size_t i = 0; i < self.slide_indices.size(); ++i) {
    if (i) indices += ", ";
    indices += std::to_string(self.slide_indices[i]);
  }
  indices += "]";
  return PyRef::steal(
      PyUnicode_FromFormat("Section(id=%R, name=%R, slide_indices=%s)", id.get(), name.get(), indices.c_str()));
}

// --- Constructors

PyResult construct_font_embedding_license(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  // Both arguments are keyword-only and, to the parser, optional. Whether they were given is
  // checked afterwards by require_keyword, which knows the names of the class and the argument for
  // its error.
  static const char* const keywords[] = {"authorized", "identity", nullptr};
  PyObject* authorized = nullptr;
  PyObject* identity = nullptr;
  if (!parse_arguments(args, kwargs, "|$OO:FontEmbeddingLicense", keywords, &authorized, &identity)) {
    return error_set;
  }
  if (Status s = require_keyword(authorized, "FontEmbeddingLicense", "authorized"); !s) return std::move(s).error();
  if (Status s = require_keyword(identity, "FontEmbeddingLicense", "identity"); !s) return std::move(s).error();
  Result<bool> flag = arg_bool(authorized, "authorized");
  if (!flag) return std::move(flag).error();
  Result<std::string> text = arg_str(identity, "identity");
  if (!text) return std::move(text).error();
  // No judgement is made at this point: authorized=False or a blank identity still makes an
  // object. construct_embedded_font is where such a license is refused.
  return make_font_embedding_license(FontEmbeddingLicenseRecord{*flag, std::move(*text)});
}

// Whether the text of a Python str (valid UTF-8) is Unicode white space only.
bool is_blank(std::string_view text) {
  // decode_utf8_at moves `i` past the character it reads, so the loop has no step of its own.
  // Empty text does not enter the loop and counts as blank.
  for (std::size_t i = 0; i < text.size();) {
    if (!base::is_unicode_whitespace(base::decode_utf8_at(text, i))) return false;
  }
  return true;
}

// Checks the arguments from the cheapest to the dearest: the license is there, the kind is text,
// the license is of the right class, the kind is known, the terms allow embedding, and last the
// font is read.
PyResult construct_embedded_font(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"font", "kind", "license", nullptr};
  PyObject* font = nullptr;
  PyObject* kind = nullptr;
  PyObject* license = nullptr;
  if (!parse_arguments(args, kwargs, "O|O$O:EmbeddedFont", keywords, &font, &kind, &license)) return error_set;
  if (Status s = require_keyword(license, "EmbeddedFont", "license"); !s) return std::move(s).error();

  // The default face when `kind` is left out and the pointer stays null. It goes through
  // parse_font_kind like a given text.
  std::string kind_text = "regular";
  if (kind) {
    Result<std::string> converted = arg_str(kind, "kind");
    if (!converted) return std::move(converted).error();
    kind_text = std::move(*converted);
  }
  // `terms` points at the record inside the caller's license object. The call's arguments keep
  // that object alive, so the pointer is good for the length of this function.
  Result<FontEmbeddingLicenseRecord*> terms =
      arg_instance<FontEmbeddingLicenseRecord>(license, font_embedding_license_class(), "license");
  if (!terms) return std::move(terms).error();
  Result<EmbeddedFontKind> parsed = parse_font_kind(kind_text);
  if (!parsed) return std::move(parsed).error();
  // Kind and license are settled before the font is read, so a refused license raises without a
  // file being opened. An identity of three spaces is refused just like an empty one, and
  // authorized=True alone is not enough.
  if (!(*terms)->authorized || is_blank((*terms)->identity)) {
    return pending(PyExc::ValueError, "font embedding requires explicit authorization and nonempty license identity");
  }
  Result<std::string> data = read_font_input(font);
  if (!data) return std::move(data).error();

  // The font's bytes are copied into a Python object once, and the record holds that object.
  // Reading `data` later needs no further copy of the file.
  PyRef bytes = PyRef::steal(PyBytes_FromStringAndSize(data->data(), static_cast<Py_ssize_t>(data->size())));
  if (!bytes) return error_set;
  // The record gets a new license object with the same values, not the caller's own object.
  PyRef license_copy = make_font_embedding_license(**terms);
  if (!license_copy) return error_set;
  // The kind is stored under the name font_kind_name gives for the parsed value, not as the text
  // the caller passed.
  return make_embedded_font(
      EmbeddedFontRecord{std::string(font_kind_name(*parsed)), std::move(bytes), std::move(license_copy)});
}

PyResult construct_custom_file_time(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"value", nullptr};
  PyObject* value = nullptr;
  if (!parse_arguments(args, kwargs, "O:CustomFileTime", keywords, &value)) return error_set;
  Result<std::string> text = arg_str(value, "value");
  if (!text) return std::move(text).error();
  // The text goes into the record as it was given; it is not parsed at this point.
  return make_custom_file_time(CustomFileTimeRecord{std::move(*text)});
}

// Rendering, output and fitting: the methods that draw or lay out the deck.
Class<PresentationPayload>& add_presentation_output_members(Class<PresentationPayload>& cls) {
  // Adds the output methods to the builder it is given and returns that same builder, so
  // presentation_class can wrap the call around its own chain. In the strings, the first line
  // followed by `--` and a blank line is the form from which CPython takes a method's signature
  // for help and inspect. The defaults shown there are text only, so they must be kept in step
  // with the ones the methods really use.
  return cls.method<&presentation_to_notes_pdf>(
        "to_notes_pdf", "to_notes_pdf($self, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "Renders one notes page per slide (the slide above its speaker notes) into a PDF and returns its "
            "bytes. `fonts` (font files or bytes), `font_dir` and `font_dirs` (folders) add typefaces to the "
            "ones found on the system; a path that does not exist raises `FileNotFoundError`.")
    .method<&presentation_to_notes_pdf_with_diagnostics>(
        "to_notes_pdf_with_diagnostics",
        "to_notes_pdf_with_diagnostics($self, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "As `to_notes_pdf`, but returns `(pdf_bytes, diagnostics)`. `fonts` (font files or bytes), "
            "`font_dir` and `font_dirs` (folders) add typefaces to the ones found on the system; a path that "
            "does not exist raises `FileNotFoundError`.")
    .method<&presentation_to_handout_pdf>(
        "to_handout_pdf",
        "to_handout_pdf($self, slides_per_page=6, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "Audience handout PDF. Legal absent masters use read-only neutral defaults.\n\n"
            "Returns the bytes of a handout PDF with `slides_per_page` slides per page (1, 2, 3, 4, 6 or 9; "
            "another value raises `ValueError`). `fonts` (font files or bytes), `font_dir` and `font_dirs` "
            "(folders) add typefaces to the ones found on the system; a path that does not exist raises "
            "`FileNotFoundError`.")
    .method<&presentation_render_all_notes>(
        "render_all_notes", "render_all_notes($self, dpi=150.0, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "Renders one notes page per slide as a PNG image at `dpi` and returns a list of PNG bytes. `fonts` "
            "(font files or bytes), `font_dir` and `font_dirs` (folders) add typefaces to the ones found on the "
            "system; a path that does not exist raises `FileNotFoundError`.")
    .method<&presentation_render_all_notes_with_diagnostics>(
        "render_all_notes_with_diagnostics",
        "render_all_notes_with_diagnostics($self, dpi=150.0, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "As `render_all_notes`, but returns `(pngs, diagnostics)`. `fonts` (font files or bytes), `font_dir` "
            "and `font_dirs` (folders) add typefaces to the ones found on the system; a path that does not exist "
            "raises `FileNotFoundError`.")
    .method<&presentation_render_all_handouts>(
        "render_all_handouts",
        "render_all_handouts($self, slides_per_page=6, dpi=150.0, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "Renders handout pages with `slides_per_page` slides each as PNG images at `dpi` and returns a list "
            "of PNG bytes. `fonts` (font files or bytes), `font_dir` and `font_dirs` (folders) add typefaces to "
            "the ones found on the system; a path that does not exist raises `FileNotFoundError`.")
    .method<&presentation_render_all_handouts_with_diagnostics>(
        "render_all_handouts_with_diagnostics",
        "render_all_handouts_with_diagnostics($self, slides_per_page=6, dpi=150.0, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "As `render_all_handouts`, but returns `(pngs, diagnostics)`. `fonts` (font files or bytes), "
            "`font_dir` and `font_dirs` (folders) add typefaces to the ones found on the system; a path that "
            "does not exist raises `FileNotFoundError`.")
    .method<&presentation_to_html>(
        "to_html",
        "to_html($self, *, include_notes=False, skip_hidden=False, inline_images=True)\n--\n\n"
            "Returns semantic html text. Use export_html for diagnostics and assets.\n\n"
            "Returns the deck's text, pictures and tables as one HTML page (`str`). `include_notes` adds the "
            "speaker notes, `skip_hidden` leaves hidden slides out and `inline_images` embeds pictures as data "
            "URIs.")
    .method<&presentation_to_markdown>(
        "to_markdown",
        "to_markdown($self, *, include_notes=False, skip_hidden=False, inline_images=True)\n--\n\n"
            "Returns semantic markdown text. Use export_markdown for diagnostics and assets.\n\n"
            "Returns the deck's text, pictures and tables as Markdown (`str`), with the same options as "
            "`to_html`.")
    .method<&presentation_export_html>(
        "export_html",
        "export_html($self, *, include_notes=False, skip_hidden=False, inline_images=True)\n--\n\n"
            "Returns detached semantic text, image assets, and diagnostics.\n\n"
            "As `to_html`, but returns a `PresentationTextExport` with the page, the picture files it links to "
            "(when `inline_images` is false) and what could not be exported.")
    .method<&presentation_export_markdown>(
        "export_markdown",
        "export_markdown($self, *, include_notes=False, skip_hidden=False, inline_images=True)\n--\n\n"
            "Returns detached semantic text, image assets, and diagnostics.\n\n"
            "As `to_markdown`, but returns a `PresentationTextExport` with the text, the picture files and what "
            "could not be exported.")
    .method<&presentation_save_html>(
        "save_html",
        "save_html($self, path, *, include_notes=False, skip_hidden=False, inline_images=False)\n--\n\n"
            "Atomically saves semantic text and adjacent assets, returning diagnostics.\n\n"
            "Writes the HTML page of `to_html` to `path`, and the pictures next to it unless `inline_images` is "
            "true. Raises `OSError` when a file cannot be written.")
    .method<&presentation_save_markdown>(
        "save_markdown",
        "save_markdown($self, path, *, include_notes=False, skip_hidden=False, inline_images=False)\n--\n\n"
            "Atomically saves semantic text and adjacent assets, returning diagnostics.\n\n"
            "Writes the Markdown of `to_markdown` to `path`, and the pictures next to it unless `inline_images` "
            "is true. Raises `OSError` when a file cannot be written.")
    .method<&presentation_to_pdf>("to_pdf", "to_pdf($self, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
        "Renders every slide into one PDF and returns its bytes. `fonts` (font files or bytes), `font_dir` "
        "and `font_dirs` (folders) add typefaces to the ones found on the system; a path that does not exist "
        "raises `FileNotFoundError`.")
    .method<&presentation_to_pdf_with_diagnostics>(
        "to_pdf_with_diagnostics",
        "to_pdf_with_diagnostics($self, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "As `to_pdf`, but returns `(pdf_bytes, diagnostics)`, where diagnostics list what could not be drawn "
            "exactly (missing fonts, unsupported effects). `fonts` (font files or bytes), `font_dir` and "
            "`font_dirs` (folders) add typefaces to the ones found on the system; a path that does not exist "
            "raises `FileNotFoundError`.")
    .method<&presentation_to_pdfa>(
        "to_pdfa",
        "to_pdfa($self, profile=\"pdfa-2b\", *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "Archival PDF from one caller-font bundle with the selected exact profile.\n\n"
            "Returns the bytes of an archival PDF in `profile`, \"pdfa-2b\" or \"pdfa-3b\", with every font "
            "embedded; another profile raises `ValueError`. `fonts` (font files or bytes), `font_dir` and "
            "`font_dirs` (folders) add typefaces to the ones found on the system; a path that does not exist "
            "raises `FileNotFoundError`.")
    .method<&presentation_render_slides>(
        "render_slides",
        "render_slides($self, *, dpi=150.0, format=\"png\", quality=None, transparent=False, slides=None, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "Renders slides as PNG or JPEG images, one per slide, or as one\n"
            "multi-page TIFF. `slides` picks zero-based slides, all by default.\n"
            "`quality` (JPEG, 90 by default) and `transparent` (PNG) raise for\n"
            "another format rather than being ignored.\n\n"
            "Returns a list of image bytes, or one `bytes` for TIFF. `dpi` must be from 1 to 600 (else "
            "`ValueError`); an index in `slides` past the last slide raises `IndexError`. `fonts` (font files or "
            "bytes), `font_dir` and `font_dirs` (folders) add typefaces to the ones found on the system; a path "
            "that does not exist raises `FileNotFoundError`.")
    .method<&presentation_render_all_slides>(
        "render_all_slides", "render_all_slides($self, dpi=150.0, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "Renders every slide as a PNG image at `dpi` (1 to 600) and returns a list of PNG bytes. `fonts` "
            "(font files or bytes), `font_dir` and `font_dirs` (folders) add typefaces to the ones found on the "
            "system; a path that does not exist raises `FileNotFoundError`.")
    .method<&presentation_render_all_slides_with_diagnostics>(
        "render_all_slides_with_diagnostics",
        "render_all_slides_with_diagnostics($self, dpi=150.0, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "As `render_all_slides`, but returns `(pngs, diagnostics)`. `fonts` (font files or bytes), "
            "`font_dir` and `font_dirs` (folders) add typefaces to the ones found on the system; a path that "
            "does not exist raises `FileNotFoundError`.")
    .method<&presentation_render_slide_to_png>(
        "render_slide_to_png",
        "render_slide_to_png($self, slide_index, dpi=150.0, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "Renders the slide at zero-based `slide_index` as a PNG image at `dpi` and returns its bytes. An index past the last slide returns `None`; `dpi` outside 1 to 600 raises `ValueError`. `fonts` "
            "(font files or bytes), `font_dir` and `font_dirs` (folders) add typefaces to the ones found on the "
            "system; a path that does not exist raises `FileNotFoundError`.")
    .method<&presentation_render_slide_to_png_with_diagnostics>(
        "render_slide_to_png_with_diagnostics",
        "render_slide_to_png_with_diagnostics($self, slide_index, dpi=150.0, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "As `render_slide_to_png`, but returns `(png, diagnostics)`. `fonts` (font files or bytes), "
            "`font_dir` and `font_dirs` (folders) add typefaces to the ones found on the system; a path that "
            "does not exist raises `FileNotFoundError`.")
    .method<&presentation_fit_report>(
        "fit_report",
        "fit_report($self, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "Read-only fit facts from the shared native solver, with caller fonts.\n\n"
            "Returns a `FitReport` that says, for each text frame with shrink-on-overflow or resize-shape "
            "autofit, whether its text fits and at which scale it would. Nothing is changed. `fonts` (font files "
            "or bytes), `font_dir` and `font_dirs` (folders) add typefaces to the ones found on the system; a "
            "path that does not exist raises `FileNotFoundError`.")
    .method<&presentation_refresh_autofit>(
        "refresh_autofit",
        "refresh_autofit($self, *, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "Explicit authoring transaction. Existing content handles keep their paths.\n\n"
            "Recomputes the font scale and line spacing reduction of every shrink-on-overflow text frame, and "
            "the size of every resize-shape frame, as PowerPoint does when it opens the deck; returns an "
            "`AutofitRefreshResult` saying what changed. `fonts` (font files or bytes), `font_dir` and "
            "`font_dirs` (folders) add typefaces to the ones found on the system; a path that does not exist "
            "raises `FileNotFoundError`.")
    .method<&presentation_text_layout>(
        "text_layout", "text_layout($self, *, width_factor=1.0, fonts=None, font_dir=None, font_dirs=None)\n--\n\n"
            "Lays out the text of every text frame and returns a tuple of `TextFrameLayout` records with the "
            "lines, their bounds and whether the text overflows. `width_factor` scales the measured glyph "
            "widths. `fonts` (font files or bytes), `font_dir` and `font_dirs` (folders) add typefaces to the "
            "ones found on the system; a path that does not exist raises `FileNotFoundError`.");
}

}  // namespace

// --- Classes

const ClassDef& presentation_class() {
  using P = PresentationPayload;
  using Flag = engine::PresentationFlag;
  // Built at the first call and shared from then on; C++ initialises a local static once even when
  // threads race. The chain runs from the inside out: the constructor and the members through
  // `validate` are registered first, then the output methods, then the rest. Sharing matters
  // because new_object and presentation_payload both go by this definition, one to make decks and
  // the other to recognise them.
  static const ClassDef def =
      add_presentation_output_members(
      Class<P>("Presentation", "Presentation(path=None)\n--\n\n"
          "A PowerPoint deck (.pptx, .pptm, .potx, .ppsx and their macro forms) held in memory.\n\n"
          "Open a deck with `Presentation(\"deck.pptx\")`, or call `Presentation()` for a\n"
          "new deck made from the built-in template; `Presentation.from_bytes(data)`\n"
          "reads one from bytes and `Presentation.from_odp(path)` imports an\n"
          "OpenDocument presentation. Edits change the deck in memory; `save(path)`\n"
          "writes it (atomically: a failed save leaves the old file as it was) and\n"
          "`to_bytes()` returns the package.\n\n"
          "Main members:\n"
          "- `slides`: the slides, a sequence with `add_slide`, `duplicate`, `move`,\n"
          "  `remove` and `import_slides`; each `Slide` has `shapes`, `notes_text`,\n"
          "  `background`, `transition` and comments.\n"
          "- `slide_layouts` and `slide_masters`: the layouts new slides are made from\n"
          "  and the masters that own them; `apply_theme` takes the branding of another\n"
          "  deck.\n"
          "- `slide_width` and `slide_height`: the page size, as EMU lengths\n"
          "  (`kavlo.util.Inches`, `Pt` and `Emu` make them).\n"
          "- `core_properties`, `app_properties` and `custom_properties`: the\n"
          "  document properties; `sections` and `set_sections` the slide sections.\n"
          "- `replace_text`, `try_replace_text` and `replace_all`: literal text\n"
          "  replacement across the deck.\n"
          "- Output: `to_pdf`, `to_pdfa`, `to_notes_pdf`, `to_handout_pdf`,\n"
          "  `render_slides` (PNG, JPEG or TIFF), `to_html`, `to_markdown`, `to_odp`.\n"
          "- `validate()` lists problems in the package; `sign` and\n"
          "  `verify_signatures` deal with digital signatures.\n\n"
          "A file that cannot be read raises `FileNotFoundError` or another `OSError`;\n"
          "a file that is no valid package raises `kavlo.PackageError`, bad XML\n"
          "`kavlo.XmlError`, and other document problems `kavlo.KavloError`.")
          .constructor<&construct_presentation>()
          .static_method<&presentation_from_bytes>("from_bytes", "from_bytes(bytes)\n--\n\n"
              "Opens a deck from the bytes of a .pptx package (`bytes`, `bytearray` or `memoryview`) and returns a "
              "new `Presentation`.\n\n"
              "Raises `TypeError` for another type and `kavlo.PackageError` or `kavlo.XmlError` when the bytes are "
              "not a valid package.")
          .static_method<&presentation_fail_allocation_after>("_fail_allocation_after", "Testing aid: makes the allocation after `n` more fail, to check that failures are clean.")
          .static_method<&presentation_from_odp>("from_odp", "from_odp(file)\n--\n\n"
              "Imports an OpenDocument presentation (.odp) from a path or bytes and returns a new `Presentation`.\n\n"
              "Raises `FileNotFoundError` for a missing file and `kavlo.KavloError` when the input is not an OpenDocument presentation.")
          .method<&presentation_to_odp>("to_odp", "to_odp($self)\n--\n\n"
              "Converts the deck to an OpenDocument presentation (.odp) and returns `(odp_bytes, diagnostics)`, the diagnostics listing what the conversion could not keep.")
          .method<&presentation_save_odp>("save_odp", "save_odp($self, path)\n--\n\n"
              "Writes the deck as an OpenDocument presentation (.odp) to `path`.\n\n"
              "Raises `OSError` when the file cannot be written.")
          .method<&presentation_save>("save", "save($self, path)\n--\n\n"
              "Writes the deck to `path` (a `str` or path-like object). The file is replaced atomically, so a "
              "failed save leaves any old file as it was.\n\n"
              "Raises `ValueError` for a name whose extension belongs to another format (.docx, .pdf, .odp, ...), "
              "`TypeError` for a path of the wrong type and `OSError` (such as `FileNotFoundError` for a missing folder) when it cannot be written.")
          .method<&presentation_to_bytes>("to_bytes", "to_bytes($self)\n--\n\n"
              "Returns the deck as the bytes of a .pptx package, as `save` would write it.")
          .method<&presentation_sign>(
              "sign",
              "sign($self, private_key, certificate)\n--\n\n"
                  "Sign current content with DER or one unencrypted PKCS#8/X.509 PEM block.\n\n"
                  "Adds a digital signature over the deck's current content. `private_key` and `certificate` are DER "
                  "or PEM bytes; the signature is written with the next save.\n\n"
                  "Raises `ValueError` when either is not a key or certificate.")
          .method<&presentation_verify_signatures>(
              "verify_signatures",
              "verify_signatures($self)\n--\n\n"
                  "Verify current content. Identity does not assert certificate-chain trust.\n\n"
                  "Returns a tuple with one dict per digital signature in the deck: its part, the signer's subject, "
                  "issuer and serial number, whether it is cryptographically valid and whether it covers the whole "
                  "deck (`coverage_complete`, `covered_parts`). An empty tuple means the deck is unsigned.")
          .getter<&presentation_slides>("slides", "The slides of the deck, as a live `SlideCollection` in show order.")
          .getter<&presentation_slide_layouts>("slide_layouts", "The slide layouts of the deck's masters, as a live `SlideLayoutCollection`.")
          .getter<&presentation_slide_masters>("slide_masters", "The slide masters of the deck, as a live `SlideMasterCollection`.")
          .getter<&presentation_slide_master>("slide_master", "The first slide master of the deck.")
          .property<&presentation_slide_side<true>, &set_presentation_slide_side<true>>("slide_width", "The page width as a `Length` in EMU (914400 per inch). Assigning an `int` or `Length` resizes the "
              "page only, not the slides' content; a size that is not positive raises `kavlo.KavloError`.")
          .property<&presentation_slide_side<false>, &set_presentation_slide_side<false>>("slide_height", "The page height as a `Length` in EMU (914400 per inch). Assigning an `int` or `Length` resizes the "
              "page only, not the slides' content; a size that is not positive raises `kavlo.KavloError`.")
          .property<&presentation_slide_number_start, &set_presentation_slide_number_start>("slide_number_start", "The number the first slide shows in a slide-number field, 1 by default; a negative value raises `OverflowError`.")
          .property<&presentation_flag<Flag::EmbedTrueTypeFonts>, &set_presentation_flag<Flag::EmbedTrueTypeFonts>>(
              "embed_true_type_fonts", "Whether PowerPoint should embed the deck's TrueType fonts when it saves it.")
          .property<&presentation_flag<Flag::SaveSubsetFonts>, &set_presentation_flag<Flag::SaveSubsetFonts>>(
              "save_subset_fonts", "Whether PowerPoint should embed only the characters the deck uses when it embeds fonts.")
          .method<&presentation_validate>("validate",
                                          "validate($self)\n--\n\n"
              "Returns every package and PresentationML invariant violation.\n\n"
              "Returns a tuple of `ValidationIssue` records, empty for a sound deck. Nothing is changed."))
          .method<&presentation_try_replace_text>(
              "try_replace_text",
              "try_replace_text($self, placeholder, replacement, *, expect=None)\n--\n\n"
                  "Replaces literal text in slides and speaker notes and returns the count.\n\n"
                  "Every occurrence of `placeholder` (a `str`; an empty one raises `kavlo.KavloError`) in the slides' shapes, tables and notes "
                  "becomes `replacement`. With `expect`, a count that differs raises `kavlo.ReplacementCountError` "
                  "(holding `expected` and `found`) and leaves the deck as it was.")
          .method<&presentation_replace_text>("replace_text",
                                              "replace_text($self, placeholder, replacement, *, expect=None)\n--\n\n"
              "Alias for the checked literal replacement operation.\n\n"
              "Replaces every occurrence of `placeholder` with `replacement` across the slides and notes and "
              "returns the count, as `try_replace_text` does; with `expect`, a different count raises "
              "`kavlo.ReplacementCountError` and changes nothing.")
          .method<&presentation_replace_all>("replace_all",
                                             "replace_all($self, pairs)\n--\n\n"
              "Applies an ordered counted batch and publishes one owner revision.\n\n"
              "Takes `(placeholder, replacement)` or `(placeholder, replacement, expected)` tuples and applies them "
              "in order across the deck; returns a tuple with the count of each. A count that differs from its "
              "`expected` raises `kavlo.ReplacementCountError` (with the pair's `index`) and changes nothing; an "
              "item of another shape raises `TypeError`.")
          .getter<&presentation_embedded_fonts>("embedded_fonts", "The fonts embedded in the deck, one `EmbeddedTypeface` per typeface with its faces.")
          .method<&presentation_embed_font>("embed_font",
                                            "embed_font($self, name, font, kind=\"regular\", *, license)\n--\n\n"
              "Embeds a font file (a path, bytes or binary file) under the typeface `name`, as its `kind` face "
              "(\"regular\", \"bold\", \"italic\" or \"bold_italic\"). `license` is a `FontEmbeddingLicense` that says who "
              "authorised the embedding.\n\n"
              "Raises `OSError` for a file that cannot be read, `kavlo.KavloError` for data that is no TrueType or OpenType font, and `ValueError` for an unknown kind or a licence that is not authorised or has no identity.")
          .method<&presentation_remove_font>("remove_font", "remove_font($self, name)\n--\n\n"
              "Removes the embedded typeface `name` with all its faces and returns its `EmbeddedTypeface`, or "
              "`None` when no such typeface is embedded.")
          .method<&presentation_remove_embedded_font>("remove_embedded_font",
                                                      "remove_embedded_font($self, name, kind=\"regular\")\n--\n\n"
              "Removes one face (`kind`: \"regular\", \"bold\", \"italic\" or \"bold_italic\") of the embedded typeface "
              "`name` and returns its `EmbeddedFontFace`, or `None` when that face is not embedded. An unknown "
              "kind raises `ValueError`.")
          .getter<&presentation_core_properties>("core_properties", "The core document properties (title, author, dates, ...), read and written live.")
          .getter<&presentation_app_properties>("app_properties", "The application properties (company, counts, application name, ...), read and written live.")
          .getter<&presentation_custom_properties>("custom_properties", "The custom document properties, a live collection of named values.")
          .getter<&presentation_sections>("sections", "The presentation sections in order, empty without sections. Returns a tuple of `Section` records.")
          .method<&presentation_set_sections>(
              "set_sections",
              "set_sections($self, sections)\n--\n\n"
                  "Replaces the sections with `(name, slide_indices)` pairs. The\n"
                  "sections must take every slide once, in slide order, as PowerPoint\n"
                  "requires, and an empty list removes them. A section keeps the id of\n"
                  "a current section with the same name.\n\n"
                  "Raises `ValueError` when the sections do not cover the slides once in order, and `TypeError` for "
                  "items that are not pairs.")
          .method<&presentation_apply_theme>(
              "apply_theme",
              "apply_theme($self, source, *, source_master=None, import_masters=False, layout_map=None)\n--\n\n"
                  "Applies selected branding schemes, optionally importing a fresh master graph.\n\n"
                  "Gives the deck the colour, font and format schemes of another deck or theme file (`source`: a path to a .pptx, .potx or .thmx file). `source_master` picks the source's master; with "
                  "`import_masters` the source master comes along with its layouts, and `layout_map` maps source "
                  "layout names to this deck's layouts.\n\n"
                  "Raises `FileNotFoundError` for a missing file, `TypeError` for a source that is no path, and `kavlo.PackageError` for a file that is no deck or theme.")
          .getter<&presentation_comment_authors>("comment_authors", "The people who wrote comments in the deck, as `CommentAuthor` records.")
          .method<&presentation_add_comment_author>(
              "add_comment_author", "add_comment_author($self, *, id, name, user_id, provider_id, initials=None)\n--\n\n"
                  "Adds a comment author and returns its `CommentAuthor` record. `id` is a GUID string, `user_id` and "
                  "`provider_id` identify the person to the account provider.\n\n"
                  "Raises `kavlo.KavloError` for an id that is no braced GUID or is taken.")
          .method<&presentation_set_header_footer>(
              "set_header_footer",
              "set_header_footer($self, slide_number=True, footer=None, date=None, hide_on_title=True, date_format=\"datetime1\", *, date_cache=None)\n--\n\n"
                  "Sets the footer, date and slide number on every slide, as PowerPoint's Header and Footer dialog "
                  "does with Apply to All. `date` is `None`, a fixed text or \"auto\" for a date field in `date_format`; "
                  "`hide_on_title` leaves title slides without them.")
          .build();
  return def;
}

const ClassDef& element_class() {
  // No constructor is registered. Elements are made by new_element_view, which checks the handle
  // and reads the XML once before it hands out a view.
  static const ClassDef def =
      Class<ElementPayload>("Element",
                            "A checked physical XML owner. Snapshots are detached strings, while writes\n"
          "stage the native package and all owner tokens before one publication.\n\n"
          "The XML of one slide, layout, master, shape, table or text body. `xml` returns a copy of the "
          "element's markup; `replace_xml` swaps in new markup for it.")
          .getter<&element_xml>("xml", "The element's XML markup as a `str`, a copy that later edits do not change.")
          .method<&element_replace_xml>("replace_xml", "replace_xml($self, xml)\n--\n\n\n\n"
              "Replaces the element with the element in `xml` (a `str`), which must be well-formed and of the same "
              "kind. Raises `kavlo.KavloError` for markup that does not parse or is an element of another kind.")
          .build();
  return def;
}

const ClassDef& font_embedding_license_class() {
  // Licenses are compared by value, so the copy that construct_embedded_font stores equals the one
  // it was made from, though it is another object. The fields have no setters here, so a license
  // keeps the terms it was made with.
  static const ClassDef def =
      Class<FontEmbeddingLicenseRecord>("FontEmbeddingLicense",
                                        "FontEmbeddingLicense(*, authorized, identity)\n--\n\n"
          "Caller authorization is required independently of the font's own fsType bits. Make one with "
          "`authorized=True` and the `identity` (a non-empty name) of whoever holds the right to embed the "
          "font, and pass it to `Presentation.embed_font`.")
          .constructor<&construct_font_embedding_license>()
          .field<&FontEmbeddingLicenseRecord::authorized>("authorized", "Whether the caller states that the font may be embedded.")
          .field<&FontEmbeddingLicenseRecord::identity>("identity", "Who granted or holds the embedding right, as given.")
          .value_compare()
          .build();
  return def;
}

const ClassDef& embedded_font_class() {
  // `data` and `license` are Python objects that the record holds, so they are registered as
  // object members. `kind` is a C++ string and is registered as a field.
  static const ClassDef def =
      Class<EmbeddedFontRecord>("EmbeddedFont", "EmbeddedFont(font, kind=\"regular\", *, license)\n--\n\n\n\n"
          "A font file ready to embed: `font` is a path, bytes or binary file, `kind` the face (\"regular\", "
          "\"bold\", \"italic\" or \"bold_italic\") and `license` a `FontEmbeddingLicense`. Raises "
          "`FileNotFoundError` for a missing file and `ValueError` for an unknown kind.")
          .constructor<&construct_embedded_font>()
          .field<&EmbeddedFontRecord::kind>("kind", "The face: \"regular\", \"bold\", \"italic\" or \"bold_italic\".")
          .object_member<&EmbeddedFontRecord::data>("data", "The font file's bytes.")
          .object_member<&EmbeddedFontRecord::license>("license", "The `FontEmbeddingLicense` given for the font.")
          .build();
  return def;
}

const ClassDef& embedded_font_face_class() {
  // Describes a face already in the deck, so there is no constructor. `data` is the one member
  // that may be missing, hence the optional form, which shows None in that case; the other members
  // are still filled in.
  static const ClassDef def = Class<EmbeddedFontFaceRecord>("EmbeddedFontFace", "One embedded face of a typeface (regular, bold, italic or bold italic), as stored in the deck.")
                                  .field<&EmbeddedFontFaceRecord::kind>("kind", "The face: \"regular\", \"bold\", \"italic\" or \"bold_italic\".")
                                  .field<&EmbeddedFontFaceRecord::relationship_id>("relationship_id", "The relationship id through which the deck refers to the font part.")
                                  .field<&EmbeddedFontFaceRecord::part_name>("part_name", "The name of the package part that holds the font.")
                                  .field<&EmbeddedFontFaceRecord::format>("format", "How the font data is stored: \"sfnt\" (TrueType or OpenType), \"eot\", \"compressed_eot\" or \"unknown\".")
                                  .field<&EmbeddedFontFaceRecord::stored_len>("stored_len", "The size of the stored font part in bytes.")
                                  .optional_object_member<&EmbeddedFontFaceRecord::data>("data", "The font's bytes, or `None` when they could not be read.")
                                  .build();
  return def;
}

const ClassDef& embedded_typeface_class() {
  // `faces` is held as a finished Python object, so each read of one record gives the same tuple.
  // The remaining members are C++ values registered as fields. There is no constructor: records
  // come from make_embedded_typeface.
  static const ClassDef def = Class<EmbeddedTypefaceRecord>("EmbeddedTypeface", "A typeface embedded in the deck, with its faces.")
                                  .field<&EmbeddedTypefaceRecord::typeface>("typeface", "The typeface name, such as \"Calibri\".")
                                  .field<&EmbeddedTypefaceRecord::panose>("panose", "The PANOSE classification the deck records for the typeface, or `None`.")
                                  .field<&EmbeddedTypefaceRecord::pitch_family>("pitch_family", "The pitch and family byte of the font, or `None`.")
                                  .field<&EmbeddedTypefaceRecord::charset>("charset", "The character set byte of the font, or `None`.")
                                  .object_member<&EmbeddedTypefaceRecord::faces>("faces", "The embedded faces, a tuple of `EmbeddedFontFace`.")
                                  .build();
  return def;
}

const ClassDef& presentation_text_export_class() {
  // Holds values of its own and no reference to the deck, so later edits do not show in it.
  // Records are made by make_presentation_text_export; Python code has no constructor for them.
  static const ClassDef def =
      Class<PresentationTextExportRecord>("PresentationTextExport",
                                          "Detached semantic text, owned image bytes, and loss diagnostics. Returned by "
          "`Presentation.export_html` and `export_markdown`.")
          .field<&PresentationTextExportRecord::text>("text", "The HTML or Markdown text.")
          .field<&PresentationTextExportRecord::assets>("assets", "The picture files the text links to, as `(file_name, bytes)` pairs.")
          .field<&PresentationTextExportRecord::diagnostics>("diagnostics", "What could not be exported faithfully, one entry per finding.")
          .build();
  return def;
}

const ClassDef& custom_file_time_class() {
  // A file time needs a class of its own because the other property values are plain Python types.
  // It has a constructor so that a caller can make one to hand in as a value.
  static const ClassDef def = Class<CustomFileTimeRecord>("CustomFileTime", "CustomFileTime(value)\n--\n\n\n\n"
      "A date and time for a custom property stored as a Windows file time. `value` is its ISO 8601 text.")
                                  .constructor<&construct_custom_file_time>()
                                  .field<&CustomFileTimeRecord::value>("value", "The date and time as ISO 8601 text.")
                                  .build();
  return def;
}

const ClassDef& custom_property_class() {
  // `value` is registered as an object member because its Python type differs from property to
  // property, while the others have one C++ type each. `kind` tells how the value is stored, which
  // the Python type alone does not show.
  static const ClassDef def = Class<CustomPropertyRecord>("CustomProperty", "One custom document property: its name, its value and how it is stored.")
                                  .field<&CustomPropertyRecord::name>("name", "The property name.")
                                  .field<&CustomPropertyRecord::pid>("pid", "The property id in the custom properties part (2 and up).")
                                  .field<&CustomPropertyRecord::fmtid>("fmtid", "The format id GUID of the property set.")
                                  .field<&CustomPropertyRecord::kind>("kind", "The stored value type: \"lpstr\", \"lpwstr\", \"i4\", \"r8\", \"bool\", \"filetime\", \"empty\" or \"raw\".")
                                  .object_member<&CustomPropertyRecord::value>("value", "The value: a `str`, `int`, `float`, `bool` or `CustomFileTime`.")
                                  .build();
  return def;
}

const ClassDef& section_class() {
  // `id` and `name` are plain fields; the two lists go through getters that build tuples. Sections
  // are compared by value, so records from two reads of an unchanged deck can be equal without
  // being the same object.
  static const ClassDef def = Class<SectionRecord>("Section", "One presentation section: a named, contiguous run of slides. Returned by `Presentation.sections`.")
                                  .field<&SectionRecord::id>("id", "The section's GUID, kept across edits.")
                                  .field<&SectionRecord::name>("name", "The section name.")
                                  .getter<&section_slide_indices>("slide_indices", "The zero-based indices of the section's slides, as a tuple.")
                                  .getter<&section_slide_ids>("slide_ids", "The slide ids of the section's slides, as a tuple.")
                                  .repr<&section_repr>()
                                  .value_compare()
                                  .build();
  return def;
}

const ClassDef& comment_author_class() {
  // Authors with the same field values are equal, although they are separate objects. No
  // constructor is registered; new authors are added through `add_comment_author`.
  static const ClassDef def = Class<CommentAuthorRecord>("CommentAuthor", "One person who writes comments in the deck.")
                                  .field<&CommentAuthorRecord::id>("id", "The author's GUID, which comments refer to.")
                                  .field<&CommentAuthorRecord::name>("name", "The author's display name.")
                                  .field<&CommentAuthorRecord::initials>("initials", "The author's initials, or `None`.")
                                  .field<&CommentAuthorRecord::user_id>("user_id", "The author's user id at the account provider.")
                                  .field<&CommentAuthorRecord::provider_id>("provider_id", "The account provider's id, such as \"AD\" or \"None\".")
                                  .value_compare()
                                  .build();
  return def;
}

const ClassDef& comment_class() {
  // `replies` is a field made of C++ records. The to_python overload for CommentReplyRecord near
  // the makers gives the conversion a way to turn one reply into a Python object.
  static const ClassDef def = Class<CommentRecord>("Comment", "One comment thread on a slide, with its replies.")
                                  .field<&CommentRecord::id>("id", "The comment's GUID.")
                                  .field<&CommentRecord::author_id>("author_id", "The id of the `CommentAuthor` who wrote it.")
                                  .field<&CommentRecord::status>("status", "The thread's status as the file records it (such as \"resolved\"), or `None` without one.")
                                  .field<&CommentRecord::created>("created", "When the comment was written, as RFC 3339 text.")
                                  .field<&CommentRecord::text>("text", "The comment text.")
                                  .field<&CommentRecord::replies>("replies", "The replies, a tuple of `CommentReply` in order.")
                                  .value_compare()
                                  .build();
  return def;
}

const ClassDef& comment_reply_class() {
  // Has the members of Comment except `replies`, so a thread is one level deep: a comment with its
  // replies, and no replies to those.
  static const ClassDef def = Class<CommentReplyRecord>("CommentReply", "One reply in a comment thread.")
                                  .field<&CommentReplyRecord::id>("id", "The reply's GUID.")
                                  .field<&CommentReplyRecord::author_id>("author_id", "The id of the `CommentAuthor` who wrote it.")
                                  .field<&CommentReplyRecord::status>("status", "The thread's status as the file records it (such as \"resolved\"), or `None` without one.")
                                  .field<&CommentReplyRecord::created>("created", "When the reply was written, as RFC 3339 text.")
                                  .field<&CommentReplyRecord::text>("text", "The reply text.")
                                  .value_compare()
                                  .build();
  return def;
}

const ClassDef& validation_issue_class() {
  // Both texts come from one finding of the engine: presentation_validate fills `kind` from kind()
  // and `message` from finding_message(). Callers that sort findings should go by `kind`, as the
  // message is worded for people.
  static const ClassDef def =
      Class<ValidationIssueRecord>("ValidationIssue",
                                   "One issue `Presentation::validate` reports, with the snake_case variant\n"
          "name and the line `kavlo validate` prints for it. Returned by `Presentation.validate`.")
          .field<&ValidationIssueRecord::kind>("kind", "The kind of problem, a snake_case name.")
          .field<&ValidationIssueRecord::message>("message", "The problem in words, as `kavlo validate` prints it.")
          .value_compare()
          .build();
  return def;
}

// --- Makers

PyRef make_validation_issue(ValidationIssueRecord record) {
  // This maker and the ones below pair a record type with its class definition, so that callers
  // need not name both and cannot mix them up. Each takes its record by value and moves it into
  // the new object. When that fails the reference is null with Python's error set, so callers test
  // it before use.
  return new_object<ValidationIssueRecord>(validation_issue_class(), std::move(record));
}
PyRef make_section(SectionRecord record) { return new_object<SectionRecord>(section_class(), std::move(record)); }
PyRef make_comment_author(CommentAuthorRecord record) {
  return new_object<CommentAuthorRecord>(comment_author_class(), std::move(record));
}
PyRef make_comment(CommentRecord record) { return new_object<CommentRecord>(comment_class(), std::move(record)); }
PyRef make_comment_reply(CommentReplyRecord record) {
  return new_object<CommentReplyRecord>(comment_reply_class(), std::move(record));
}
PyRef make_custom_property(CustomPropertyRecord record) {
  return new_object<CustomPropertyRecord>(custom_property_class(), std::move(record));
}
PyRef make_custom_file_time(CustomFileTimeRecord record) {
  return new_object<CustomFileTimeRecord>(custom_file_time_class(), std::move(record));
}
PyRef make_embedded_font_face(EmbeddedFontFaceRecord record) {
  return new_object<EmbeddedFontFaceRecord>(embedded_font_face_class(), std::move(record));
}
PyRef make_embedded_typeface(EmbeddedTypefaceRecord record) {
  return new_object<EmbeddedTypefaceRecord>(embedded_typeface_class(), std::move(record));
}
PyRef make_font_embedding_license(FontEmbeddingLicenseRecord record) {
  return new_object<FontEmbeddingLicenseRecord>(font_embedding_license_class(), std::move(record));
}
PyRef make_embedded_font(EmbeddedFontRecord record) {
  return new_object<EmbeddedFontRecord>(embedded_font_class(), std::move(record));
}
PyRef make_presentation_text_export(PresentationTextExportRecord record) {
  return new_object<PresentationTextExportRecord>(presentation_text_export_class(), std::move(record));
}

// Lets code that converts a value with to_python handle a reply as well. The record comes in as
// const and make_comment_reply takes it by value, so it is copied and the comment it belongs to
// keeps its own.
PyRef to_python(const CommentReplyRecord& record) { return make_comment_reply(record); }

// --- Access for other classes

PresentationPayload* presentation_payload(PyObject* object) {
  // Gives null for an object that is not a Presentation, so it can be used to ask about an object
  // of unknown type.
  return payload_if<PresentationPayload>(object, presentation_class());
}

PresentationState& presentation_state(PyObject* presentation) {
  // For callers whose object has to be a Presentation already. A wrong object is then a mistake in
  // the program, so it ends in an internal fault and not in an error result. The state is tested
  // as well, since a payload can be without one. The reference is good only while the deck's
  // object lives.
  PresentationPayload* found = presentation_payload(presentation);
  if (!found || !found->state) throw_internal_fault("handle holds no Presentation object");
  return *found->state;
}

Result<SharedClaim> claim_presentation_shared(PyObject* presentation) {
  // For classes that hold the deck as a Python object and not its payload, such as Element. The
  // claim has to be kept for as long as the state, or an address resolved from it, is in use.
  return claim_shared(borrow_flag(presentation));
}

Result<ExclusiveClaim> claim_presentation_exclusive(PyObject* presentation) {
  // The counterpart for changes: it is to be held before the document or its owners are altered.
  // Where a replaced document comes back, release the claim before that document is freed, as
  // element_replace_xml does.
  return claim_exclusive(borrow_flag(presentation));
}

PyResult new_element_view(PyObject* presentation, const ElementHandle& handle, ElementOwnerKind kind) {
  {
    // The element is resolved and its XML read once as a trial, so a handle that has gone stale or
    // has no XML raises here and not at the first use of the view. The text is thrown away, as
    // element_xml reads it anew. The block ends the claim before the Python object is made.
    auto claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    const PresentationState& state = presentation_state(presentation);
    auto address = resolve_element(state, handle, kind);
    if (!address) return std::move(address).error();
    auto xml = read_element_xml(*state.document, *address, kind);
    if (!xml) return std::move(xml).error();
  }
  // PyRef::borrow takes a reference of its own, so the view keeps its deck alive. The handle is
  // copied and resolved again at each use, so the address found above need not be stored.
  PyRef view = new_object<ElementPayload>(element_class(), ElementPayload{PyRef::borrow(presentation), handle, kind});
  if (!view) return error_set;
  return view;
}

}  // namespace kavlo::py
