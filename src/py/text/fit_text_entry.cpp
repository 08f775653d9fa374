// TextFrame.fit_text: the frame's owner found on the live slide, then the
// size search and the write with the interpreter lock released under the
// exclusive claim. The publication keeps every handle and the revision.
#include "py/text/fit_text_entry.h"

#include <optional>
#include <string>
#include <vector>

#include "base/limits.h"
#include "engine/autofit/autofit_authoring.h"
#include "engine/document/presentation.h"
#include "owners/pending.h"
#include "owners/resolve.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "py/binding/arguments.h"
#include "py/binding/font_arguments.h"
#include "py/presentation/fit_entries.h"
#include "py/presentation/presentation.h"
#include "py/slide/layout.h"

namespace kavlo::py {

namespace {

// Resolves a text frame handle to its place in the live slide and hands the engine a description
// of that place together with the frame's current XML. The entry checks every argument and the
// handle first, and only then takes the exclusive claim on the presentation. Under that claim it
// locates the frame, runs the fit without the interpreter lock and gives the claim up before it
// builds the Python result. A failure before the engine call leaves the document as it was.
Result<std::uint32_t> max_size_of(PyObject* value) {
  if (value == nullptr) return 18u;
  // PyBool is a subclass of int, so True would otherwise pass as size 1. An explicit None also
  // ends here, since only an omitted argument arrives as null.
  if (PyBool_Check(value) || !PyLong_Check(value))
    return noted(Result<std::uint32_t>(pending(PyExc::TypeError, "max_size must be a positive integer")), "max_size");
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
  // A value too big for long long, such as 10**30, gives -1 with `overflow` set and no exception,
  // so it goes on to the range error below.
  if (n == -1 && PyErr_Occurred()) return error_set;
  if (overflow != 0 || n < 1 || n > static_cast<long long>(base::kMaxFitPointSize))
    return noted(Result<std::uint32_t>(pending(PyExc::ValueError, "max_size must be from 1 through 4000")),
                 "max_size");
  return static_cast<std::uint32_t>(n);
}

PendingError render_failure(std::string message) {
  return core_error_pending(engine::KavloError::Render{std::move(message)});
}

// The physical owner of the frame on the live slide: the slide's part, the
// shape indices of the path, the cell of a cell frame and the element as
// serialised now.
Result<engine::AutofitOwner> frame_owner(const PresentationState& state, const ElementHandle& handle) {
  // The indices below come from the resolved path, not from the one stored in the handle.
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  if (!resolved) return owner_is_absent();
  const OwnerPath& path = resolved->path;
  const std::optional<std::size_t> slide_at = path.first_of(SegmentKind::Slide);
  if (!slide_at) return pending(PyExc::IndexError, "slide index is missing");
  const engine::Presentation& document = *state.document;
  const std::uint64_t slide = path[*slide_at].index;
  if (slide >= document.slides.size())
    return core_error_pending(engine::KavloError::UnknownSlideIndex{slide, document.slides.size()});
  engine::AutofitOwner owner;
  owner.owner_part = document.slides[slide].part_name;
  // Only the first row and first column segment of the path count; later ones are ignored.
  std::optional<std::uint64_t> row, column;
  for (const Segment& segment : path) {
    if (segment.kind == SegmentKind::Shape) owner.child_path.push_back(segment.index);
    if (segment.kind == SegmentKind::TableRow && !row) row = segment.index;
    if (segment.kind == SegmentKind::TableColumn && !column) column = segment.index;
  }
  // `level` is the child list the next index applies to. For indices 2, 0 the slide's child 2 must
  // be a group, whose child 0 is then taken; if child 2 is no group, `level` turns null and the
  // next step reports a stale path.
  const std::vector<pml::ShapeTreeChild>* level = &document.slides[slide].slide->common_data.shape_tree.children;
  const pml::ShapeTreeChild* child = nullptr;
  for (std::size_t i = 0; i < owner.child_path.size(); ++i) {
    if (level == nullptr || owner.child_path[i] >= level->size())
      return render_failure("text frame path is stale");
    child = &(*level)[owner.child_path[i]];
    const pml::GroupShape* group = child->get<pml::GroupShape>();
    level = group ? &group->children : nullptr;
  }
  // Null here means that the path held no shape segment, so the loop never ran.
  if (child == nullptr) return render_failure("text frame path is stale");
  const PendingError no_body = render_failure("content path does not own a text body");
  if (row || column) {
    const pml::GraphicFrame* frame = child->get<pml::GraphicFrame>();
    const auto* table = frame ? std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload) : nullptr;
    // A cell needs both coordinates and a table around it; a row without a column is refused.
    if (!row || !column || table == nullptr) return no_body;
    const auto& rows = table->table->rows;
    // The order matters: the row is bounded before its cells are read, and the column before the
    // cell's body is.
    if (*row >= rows.size() || *column >= rows[*row].cells.size() || !rows[*row].cells[*column].text_body)
      return no_body;
    owner.cell = engine::AutofitCell{*row, *column};
  } else {
    const pml::ShapeElement* shape = child->get<pml::ShapeElement>();
    if (shape == nullptr || !shape->text_body) return no_body;
  }
  auto xml = pml::serialize_shape(*child);
  if (!xml) return core_error_pending(engine::malformed_part_error(owner.owner_part, xml.error()));
  owner.owner_xml = std::move(*xml);
  return owner;
}

}  // namespace

// The wrapper is claimed shared for the whole call, while the presentation is claimed exclusively
// only from the lookup of the frame to the end of the fit.
PyResult frame_fit_text(TextFramePayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"font_family", "max_size", "fonts", "font_dir", "font_dirs", nullptr};
  PyObject* family_arg = nullptr;
  PyObject* max_size_arg = nullptr;
  PyObject* fonts = nullptr;
  PyObject* font_dir = nullptr;
  PyObject* font_dirs = nullptr;
  // The arguments after `$` are keyword-only, and those left out stay null.
  if (!parse_arguments(args, kwargs, "|OO$OOO:fit_text", keywords, &family_arg, &max_size_arg, &fonts, &font_dir,
                       &font_dirs))
    return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::optional<std::string>> family = arg_optional_str(family_arg, "font_family");
  if (!family) return std::move(family).error();
  Result<std::uint32_t> max_size = max_size_of(max_size_arg);
  if (!max_size) return std::move(max_size).error();
  // The shared claim taken inside this check ends with it, so it does not stand in the way of the
  // exclusive claim below.
  if (Status checked = check_text_handle(self, "text frame", ".text_frame"); !checked) return std::move(checked).error();
  auto converted = convert_font_arguments(fonts, font_dir, font_dirs);
  if (!converted) return std::move(converted).error();
  auto read = read_font_arguments(std::move(*converted));
  if (!read) return std::move(read).error();
  std::vector<text::CallerFont> caller_fonts = read->has_value() ? std::move(**read) : std::vector<text::CallerFont>{};

  // The font arguments are fully read by now, so no conversion of caller objects runs while the
  // presentation is claimed.
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  // This extra reference keeps the presentation, and with it `state` and `live`, alive while other
  // threads may run.
  PyRef keep = self.presentation;
  PresentationState& state = presentation_state(self.presentation.get());
  Result<engine::AutofitOwner> owner = frame_owner(state, self.handle);
  if (!owner) return std::move(owner).error();
  engine::Presentation& live = *state.document;
  // The lambda touches C++ values only, as Python objects may not be used without the interpreter
  // lock.
  auto fitted = without_gil(
      [&] { return engine::fit_text_owner(live, *owner, *max_size, *family, std::move(caller_fonts)); });
  // Released before the outcome is looked at, so both the error and the Python result are made
  // without the claim.
  claim->release();
  if (!fitted) return core_error_pending(fitted.error());
  PyRef object = make_autofit_update(autofit_update_record(*fitted));
  if (!object) return error_set;
  return object;
}

}  // namespace kavlo::py
