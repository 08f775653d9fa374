/*
 * Lists, extracts, replaces and removes the media of a slide, and settles the type and name of
 * media passed in from Python. The two reading members copy plain results out of a reading and
 * build Python objects once it has ended. The two editing members convert their arguments and
 * resolve the slide first, then take the exclusive claim, edit a clone of the document and commit
 * it with owner proofs. A failure before the commit drops the clone and leaves the live document
 * as it was.
 */
#include "py/slide/slide_media.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "engine/document/presentation.h"
#include "engine/shapes/slide_media.h"
#include "media/media_types.h"
#include "media/names.h"
#include "opc/package_io.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "owners/transaction.h"
#include "py/binding/arguments.h"
#include "py/binding/to_python.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape_ops_support.h"
#include "py/slide/slide_access.h"

namespace kavlo::py {

namespace {

// Builds a (name, detail) tuple, with None for a missing detail. An empty PyRef means a conversion
// failed and the Python error is already set, so callers must test the result.
PyRef issue_pair(const engine::shapes::MediaIssue& issue) {
  std::vector<PyRef> items;
  items.push_back(to_python(engine::shapes::media_issue_name(issue.kind)));
  items.push_back(issue.detail ? to_python(*issue.detail) : py_none());
  for (const PyRef& item : items)
    if (!item) return PyRef();
  return tuple_of(std::move(items));
}

// Copies the core record into the one the Python object is made from. `diagnostics` is a finished
// tuple and its reference moves into the record.
MediaInfoRecord media_record(const engine::shapes::MediaInfo& info, PyRef diagnostics) {
  MediaInfoRecord record;
  record.slide_index = info.slide_index;
  record.shape_id = info.shape_id;
  record.kind = info.is_video ? "video" : "audio";
  record.part_name = info.part_name;
  record.content_type = info.content_type;
  record.target = info.target;
  record.poster_relationship_id = info.poster_relationship_id;
  record.trim_start_ms = info.trim_start_ms;
  record.trim_end_ms = info.trim_end_ms;
  record.volume = info.volume;
  record.looped = info.looped;
  record.show_when_stopped = info.show_when_stopped;
  record.trigger = std::string(engine::shapes::media_trigger_name(info.trigger));
  record.diagnostics = std::move(diagnostics);
  return record;
}

// `format` must describe one required object; the text after its colon is the member name shown in
// argument errors.
Result<std::uint32_t> shape_id_argument(PyObject* args, PyObject* kwargs, const char* format) {
  static const char* const keywords[] = {"shape_id", nullptr};
  PyObject* shape_id = nullptr;
  if (!parse_arguments(args, kwargs, format, keywords, &shape_id)) return error_set;
  return arg_u32(shape_id, "shape_id");
}

Result<std::size_t> resolved_slide(SlidePayload& self) {
  Result<std::uint64_t> index = resolve_slide_handle(self);
  if (!index) return std::move(index).error();
  return static_cast<std::size_t>(*index);
}

}  // namespace

// The extension is what follows the last dot: "a.b.mp4" has it at 3, so substr(4) gives "mp4". A
// name ending in a dot gives an empty extension, which is looked up like any other.
Result<MediaInput> resolve_media_type(PyObject* media_file, const std::optional<std::string>& mime_type) {
  Result<ImageInput> input = read_image_input(media_file);
  if (!input) return std::move(input).error();
  MediaInput out{std::move(input->bytes), std::move(input->name), {}};
  const std::size_t dot = out.name.rfind('.');
  if (mime_type) {
    // A name that has a dot is kept even if its extension disagrees with `mime_type`; the given
    // type still wins as the content type.
    if (dot == std::string::npos) {
      const auto extension = media::media_extension_for_content_type(*mime_type);
      out.name = "media." + std::string(extension.value_or("bin"));
    }
    out.content_type = *mime_type;
    return out;
  }
  const auto content_type =
      dot == std::string::npos ? std::nullopt
                               : media::media_content_type_for_extension(std::string_view(out.name).substr(dot + 1));
  if (!content_type)
    return pending(PyExc::ValueError, "pass mime_type, such as \"" + std::string(media::kMp4VideoContentType) +
                                          "\", for media without a known extension");
  out.content_type = std::string(*content_type);
  return out;
}

// Works in two steps: the infos are moved out of the reading, then turned into Python objects.
// Allocating tuples can start the garbage collector and so run other Python code, which should not
// meet a claim held by this listing.
PyResult slide_media(SlidePayload& self) {
  std::vector<engine::shapes::MediaInfo> infos;
  {
    Result<OwnReading> read = read_own(self, &resolve_slide_handle);
    if (!read) return std::move(read).error();
    auto listed = engine::shapes::inspect_slide_media(*read->document, static_cast<std::size_t>(read->at.index));
    if (!listed) return owners::core_error_pending(listed.error());
    infos = std::move(*listed);
  }
  std::vector<PyRef> items;
  for (const engine::shapes::MediaInfo& info : infos) {
    std::vector<PyRef> pairs;
    for (const engine::shapes::MediaIssue& issue : info.diagnostics) {
      // The pair is tested right after it is stored, so a failed conversion stops the listing with
      // its Python error intact.
      pairs.push_back(issue_pair(issue));
      if (!pairs.back()) return error_set;
    }
    PyRef diagnostics = tuple_of(std::move(pairs));
    if (!diagnostics) return error_set;
    items.push_back(make_media_info(media_record(info, std::move(diagnostics))));
    if (!items.back()) return error_set;
  }
  return made(tuple_of(std::move(items)));
}

PyResult slide_extract_media(SlidePayload& self, PyObject* args, PyObject* kwargs) {
  Result<std::uint32_t> id = shape_id_argument(args, kwargs, "O:extract_media");
  if (!id) return std::move(id).error();
  // Stays empty when the core finds no bytes to hand over without calling that an error; Python
  // then gets None.
  std::optional<base::SharedBytes> bytes;
  {
    Result<OwnReading> read = read_own(self, &resolve_slide_handle);
    if (!read) return std::move(read).error();
    auto extracted = engine::shapes::extract_media(*read->document, static_cast<std::size_t>(read->at.index), *id);
    if (!extracted) return owners::core_error_pending(extracted.error());
    bytes = std::move(*extracted);
  }
  if (!bytes) return py_none();
  // The view points into `bytes`, which lives until the return; PyBytes_FromStringAndSize copies
  // the data, so the Python object does not depend on it.
  auto view = opc::payload_view(*bytes);
  if (!view) return owners::core_error_pending(engine::KavloError(view.error()));
  return made(PyRef::steal(PyBytes_FromStringAndSize(view->data(), static_cast<Py_ssize_t>(view->size()))));
}

// Replaces the media of one shape as a single transaction and returns None.
PyResult slide_replace_media(SlidePayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"shape_id", "media_file", "mime_type", nullptr};
  PyObject *shape_arg = nullptr, *media_file = nullptr, *mime_arg = Py_None;
  if (!parse_arguments(args, kwargs, "OO|O:replace_media", keywords, &shape_arg, &media_file, &mime_arg))
    return error_set;
  // The slide object stays claimed as shared for the whole call, alongside the exclusive claim on
  // the presentation taken further down.
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint32_t> id = arg_u32(shape_arg, "shape_id");
  if (!id) return std::move(id).error();
  Result<std::optional<std::string>> mime_type = arg_optional_str(mime_arg, "mime_type");
  if (!mime_type) return std::move(mime_type).error();
  Result<std::size_t> index = resolved_slide(self);
  if (!index) return std::move(index).error();
  // The media is read and typed before the exclusive claim, so a slow or failing input never holds
  // the presentation.
  Result<MediaInput> input = resolve_media_type(media_file, *mime_type);
  if (!input) return std::move(input).error();
  PyObject* presentation = self.presentation.get();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PyRef keep = PyRef::borrow(presentation);
  PresentationState& state = presentation_state(presentation);
  // The edit works on this clone; returning early simply discards it.
  engine::Presentation staged = engine::clone_document(*state.document);
  engine::shapes::MediaSource source;
  source.bytes = input->bytes;
  source.file_name = input->name;
  source.content_type = input->content_type;
  if (auto replaced = engine::shapes::replace_media(staged, *index, *id, source); !replaced)
    return owners::core_error_pending(replaced.error());
  // Taken from the live owners before the commit, which needs them to carry existing handles over
  // to the staged document.
  const owners::OwnerProofs proofs = owners::snapshot_owner_proofs(state.owners);
  if (Status done = commit_structural_edit(*claim, state, std::move(staged), owners::labels::kSlideReplaceMedia, proofs);
      !done)
    return std::move(done).error();
  return py_none();
}

// Removes the media shape with the given id as one transaction. An id not found among the slide's
// top-level shapes is a ValueError, raised before anything is cloned.
PyResult slide_remove_media(SlidePayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"shape_id", nullptr};
  PyObject* shape_arg = nullptr;
  if (!parse_arguments(args, kwargs, "O:remove_media", keywords, &shape_arg)) return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint32_t> id = arg_u32(shape_arg, "shape_id");
  if (!id) return std::move(id).error();
  Result<std::size_t> index = resolved_slide(self);
  if (!index) return std::move(index).error();
  PyObject* presentation = self.presentation.get();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PyRef keep = PyRef::borrow(presentation);
  PresentationState& state = presentation_state(presentation);
  // Looked up in the live document, because the staged one no longer has the shape after the
  // removal and the proofs need its former place.
  const std::optional<std::size_t> position = engine::shapes::top_level_child_with_id(*state.document, *index, *id);
  if (!position) return pending(PyExc::ValueError, "media shape is absent");
  engine::Presentation staged = engine::clone_document(*state.document);
  if (auto removed = engine::shapes::remove_media(staged, *index, *id); !removed)
    return owners::core_error_pending(removed.error());
  // The slide is the collection whose child goes away. With the shape at position 1 removed, the
  // one at 2 moves to 1, so the proofs are collected with the removed position at hand.
  const OwnerPath collection{{SegmentKind::Slide, *index}};
  const owners::OwnerProofs proofs = owners::collect_removal_proofs(state.owners, collection, *position);
  if (Status done = commit_structural_edit(*claim, state, std::move(staged), owners::labels::kSlideRemoveMedia, proofs);
      !done)
    return std::move(done).error();
  return py_none();
}

}  // namespace kavlo::py
