// The chart classes: Chart (the view of the chart behind a chart frame on a
// slide) and the conversion of a caller's chart-data object, shared by
// ShapeCollection.add_chart and Chart.replace_data.
//
// Every Chart member turns its handle into the slide index and the frame's
// shape id, then reads the chart part of the live document or runs one edit
// on a staging copy.
#include "py/shape/shape_chart.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/number_text.h"
#include "engine/charts/chart_edits.h"
#include "engine/document/presentation.h"
#include "owners/labels.h"
#include "owners/resolve.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/shape_type.h"
#include "py/binding/arguments.h"
#include "py/binding/class_builder.h"
#include "py/binding/to_python.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape_access.h"
#include "py/shape/shape_ops_support.h"
#include "py/text/text_access.h"

namespace kavlo::py {

namespace {

namespace labels = owners::labels;

// --- the chart-data protocol

PendingError str_as_sequence(std::string_view what) {
  // Shared wording for a str given where a sequence of items is expected; `what` is the argument's
  // name as the caller knows it, such as "series values".
  return pending(PyExc::TypeError, std::string(what) + " must be a sequence, not str");
}

// The items of a sequence that is not a str, as new references.
Result<std::vector<PyRef>> sequence_items(PyObject* value, std::string_view what) {
  // A str passes PySequence_Check and would fall apart into characters, so it is refused first:
  // categories given as "abc" would otherwise become the three labels a, b and c.
  if (PyUnicode_Check(value)) return str_as_sequence(what);
  if (!PySequence_Check(value))
    return pending(PyExc::TypeError, std::string(what) + " must be a sequence, not " + type_name(value));
  // PySequence_Size may run the object's own __len__, which can raise. Minus one means a Python
  // exception is already set, and error_set hands it on unchanged.
  const Py_ssize_t n = PySequence_Size(value);
  if (n < 0) return error_set;
  std::vector<PyRef> items;
  items.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // PySequence_GetItem gives a new reference, so it is stolen and not borrowed. The vector then
    // owns its items: Python code run later during the conversion may change the source list
    // without freeing an item still to be converted. If the sequence shrinks during this loop, the
    // IndexError it raises goes to the caller.
    PyRef item = PyRef::steal(PySequence_GetItem(value, i));
    if (!item) return error_set;
    items.push_back(std::move(item));
  }
  return items;
}

// Tuple subclasses such as named tuples pass; a list of the right length does not. Once this
// succeeds, PyTuple_GetItem with an index below `length` cannot fail, which is why the callers use
// its borrowed result without a null check.
Status check_tuple(PyObject* value, Py_ssize_t length, const char* name) {
  if (!PyTuple_Check(value)) return argument_type_error(name, "tuple", value);
  const Py_ssize_t n = PyTuple_Size(value);
  if (n != length)
    return pending(PyExc::ValueError, "expected tuple of length " + std::to_string(length) +
                                          ", but got tuple of length " + std::to_string(n));
  return {};
}

// ValueError naming the first character XML 1.0 cannot carry.
Status refuse_unwritable(std::string_view label, std::string_view text) {
  // The helper returns a finished message when it finds a character to refuse and nothing when the
  // text can be written, so a filled optional is the failure here.
  if (auto refused = forbidden_xml_character(label, text)) return pending(PyExc::ValueError, *refused);
  return {};
}

}  // namespace

// Works in a fixed order: chart type, the `_data()` call, categories, series, number format, and
// last the character checks over all converted texts. It calls into the caller's Python code at
// several points and takes no claim itself, so a caller that wants to let that code read the
// presentation must not hold a conflicting claim. The number of values in a series is not compared
// with the number of categories here.
Result<ChartDataInput> extract_chart_data(PyObject* chart_type, PyObject* chart_data) {
  // bool is a subclass of int, so without this test True would pass PyNumber_Index as 1 and select
  // AREA.
  if (PyBool_Check(chart_type)) return pending(PyExc::TypeError, "chart type must be an XL_CHART_TYPE integer");
  PyRef index = PyRef::steal(PyNumber_Index(chart_type));
  if (!index) return error_set;
  const long long value = PyLong_AsLongLong(index.get());
  // Minus one is both a legal result and the error marker, so the pending exception decides. An
  // integer too large for 64 bits ends here with the OverflowError that Python set.
  if (value == -1 && PyErr_Occurred()) return error_set;
  std::optional<chart::PlotFamilyKind> family = engine::charts::family_of_chart_type(value);
  if (!family)
    return pending(PyExc::ValueError, "unsupported XL_CHART_TYPE value " + std::to_string(value) +
                                          "; add_chart makes AREA (1), COLUMN_CLUSTERED (51), DOUGHNUT (-4120), "
                                          "LINE_MARKERS (65), PIE (5), RADAR (81) and XY_SCATTER_LINES (74)");
  // The chart data is any object with a `_data()` method (the data classes
  // kavlo's users write); anything else is refused by its type, not by the
  // missing attribute.
  const int has_data = PyObject_HasAttrString(chart_data, "_data");
  // PyObject_HasAttrString reports 0 also when looking the attribute up raises, so an object whose
  // `_data` is a failing property gets this TypeError too.
  if (has_data != 1)
    return pending(PyExc::TypeError,
                   std::string("chart data must be an object with a _data() method returning (categories, "
                               "series, number_format), got ") +
                       type_name(chart_data));
  // `_data()` is called once, and `result` keeps the returned tuple alive to the end of the
  // function. The PyTuple_GetItem calls below return borrowed references that depend on it.
  PyRef result = PyRef::steal(PyObject_CallMethod(chart_data, "_data", nullptr));
  if (!result) return error_set;
  if (Status ok = check_tuple(result.get(), 3, "chart data"); !ok) return std::move(ok).error();
  ChartDataInput out;
  out.family = *family;
  chart::ChartDataSet& data = out.data;
  Result<std::vector<PyRef>> categories = sequence_items(PyTuple_GetItem(result.get(), 0), "categories");
  if (!categories) return std::move(categories).error();
  data.categories.reserve(categories->size());
  for (const PyRef& item : *categories) {
    // The first category that cannot be converted ends the whole conversion; nothing has been
    // written anywhere by then, so there is nothing to undo.
    Result<std::string> text = arg_str(item.get(), "category");
    if (!text) return std::move(text).error();
    data.categories.push_back(std::move(*text));
  }
  Result<std::vector<PyRef>> series = sequence_items(PyTuple_GetItem(result.get(), 1), "series");
  if (!series) return std::move(series).error();
  for (const PyRef& item : *series) {
    // Each series must be a (name, values) tuple, for example ("Sales", [1, 2.5]). The pair itself
    // has to be a tuple, while the values inside may be any sequence but a str.
    if (Status ok = check_tuple(item.get(), 2, "series"); !ok) return std::move(ok).error();
    Result<std::string> name = arg_str(PyTuple_GetItem(item.get(), 0), "series name");
    if (!name) return std::move(name).error();
    Result<std::vector<PyRef>> values = sequence_items(PyTuple_GetItem(item.get(), 1), "series values");
    if (!values) return std::move(values).error();
    chart::ChartDataSeries converted;
    converted.name = std::move(*name);
    converted.values.reserve(values->size());
    for (const PyRef& v : *values) {
      // Accepts whatever Python can turn into a float, so an int or an object with __float__ works
      // as well. As with the chart type, -1.0 may be a real value and counts as a failure only
      // with an exception set.
      const double number = PyFloat_AsDouble(v.get());
      if (number == -1.0 && PyErr_Occurred()) return error_set;
      // NaN and the infinities convert without an error, so they need a test of their own. The
      // offending value is not yet in `converted.values`, which makes the vector's size its
      // zero-based position: for [1, nan] the message names value 1.
      if (!std::isfinite(number))
        return pending(PyExc::ValueError, "chart values must be finite numbers: series '" +
                                              converted.name + "' value " +
                                              std::to_string(converted.values.size()) + " is " +
                                              base::shortest_decimal(number));
      converted.values.push_back(number);
    }
    data.series.push_back(std::move(converted));
  }
  // None leaves `data.number_format` empty, and the character check for it below is then skipped.
  // Any other value has to convert to text.
  PyObject* format = PyTuple_GetItem(result.get(), 2);
  if (format != Py_None) {
    Result<std::string> code = arg_str(format, "number format");
    if (!code) return std::move(code).error();
    data.number_format = std::move(*code);
  }
  // A text XML 1.0 cannot carry would make a chart part and a workbook no
  // reader opens: it is refused here, naming the character and where.
  for (std::size_t i = 0; i < data.categories.size(); ++i)
    if (Status ok = refuse_unwritable("category " + std::to_string(i), data.categories[i]); !ok)
      return std::move(ok).error();
  // These checks run after everything has been converted, so an argument of the wrong type is
  // reported before a bad character. Positions count from zero: U+0001 in the name of the second
  // series is reported under "series 1 name".
  for (std::size_t i = 0; i < data.series.size(); ++i)
    if (Status ok = refuse_unwritable("series " + std::to_string(i) + " name", data.series[i].name); !ok)
      return std::move(ok).error();
  if (data.number_format)
    if (Status ok = refuse_unwritable("number format", *data.number_format); !ok) return std::move(ok).error();
  return out;
}

namespace {

// --- resolving a chart handle

struct ChartAddress {
  // What the engine's chart functions need to find a chart. Both members are plain numbers and not
  // pointers into a document, so an address worked out on the live document can also be used on a
  // clone made from it.
  std::size_t slide_index = 0;
  std::uint32_t shape_id = 0;
};

// Reads the state and the live document without claiming them: the caller must hold a claim on the
// presentation for the call. The handle is checked before its path is resolved, so a handle that
// fails the check gets that error and not "chart owner is absent".
Result<ChartAddress> chart_address(const PresentationState& state, const ElementHandle& handle) {
  if (Status checked = lift(check_handle(state, handle, "chart", ".chart")); !checked) return std::move(checked).error();
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  if (!resolved) return pending(PyExc::IndexError, "chart owner is absent");
  // This is the position of the Slide segment within the path, not the slide's index; the index is
  // read from that segment at the end. With a Slide segment of index 2 at the start of the path,
  // `*slide` is 0 and `slide_index` becomes 2.
  const std::optional<std::size_t> slide = resolved->path.first_of(SegmentKind::Slide);
  if (!slide) return pending(PyExc::IndexError, "slide index is missing");
  const pml::ShapeTreeChild* child = find_shape_child(*state.document, resolved->path);
  if (child == nullptr) return pending(PyExc::IndexError, "chart owner is absent");
  // A frame whose p:cNvPr gives no id the chart can be found by is a fault
  // of the frame, reported as the chart readers report the others.
  std::optional<std::uint32_t> id = pml::shape_id(*child);
  // The operation named in this error is the chart read even when an edit asked for the address,
  // because edits resolve their chart through this function too.
  if (!id)
    return owners::core_error_pending(engine::KavloError::InvalidChartMutation{
        std::string(engine::charts::kReadChartData), "the chart frame has no usable shape id (p:cNvPr id)"});
  return ChartAddress{static_cast<std::size_t>(resolved->path[*slide].index), *id};
}

// A read of the live document under a shared claim.
template <class Read>
PyResult read_chart(ChartPayload& self, Read&& read) {
  // The chart object is claimed first and the presentation second. Both claims live in local
  // variables until `read` has returned, so the document reference passed to it is good only for
  // that call, and a reader must turn what it needs into Python objects before it returns.
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(presentation);
  Result<ChartAddress> at = chart_address(state, self.handle);
  if (!at) return std::move(at).error();
  return read(*state.document, *at);
}

// One edit on a staging copy, committed under `label` when it changed the
// document.
using ChartEdit = std::function<std::expected<bool, engine::KavloError>(engine::Presentation&, const ChartAddress&)>;

// Claims the presentation but not the chart object: set_legend and chart_replace_data take the
// exclusive claim on the chart before they call this. The address is resolved under the exclusive
// claim, and the clone is made under the same claim, so slide index and shape id mean the same in
// both documents.
Status run_chart_edit(ChartPayload& self, std::string_view label, const ChartEdit& edit) {
  PyObject* presentation = self.presentation.get();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  PresentationState& state = presentation_state(presentation);
  Result<ChartAddress> at = chart_address(state, self.handle);
  if (!at) return std::move(at).error();
  // The edit sees only this copy. If it fails, the copy is dropped with whatever the edit had
  // already done to it, and the live document stays as it was.
  engine::Presentation staged = engine::clone_document(*state.document);
  auto changed = edit(staged, *at);
  // There are three outcomes: an error becomes a Python exception, false means there was nothing
  // to change and ends in success without a commit, and true goes on to the commit.
  if (!changed) return owners::core_error_pending(changed.error());
  if (!*changed) return {};
  // The snapshot is taken from the owners as they stand before the commit, and only once the edit
  // is known to have changed something. `staged` is moved into the commit and must not be used
  // afterwards.
  const owners::OwnerProofs proofs = owners::snapshot_owner_proofs(state.owners);
  return commit_structural_edit(*claim, state, std::move(staged), label, proofs);
}

// --- Chart members

PyResult chart_series(ChartPayload& self) {
  // Every access reads the chart part again and builds new ChartSeries objects. A tuple fetched
  // earlier therefore keeps its old values after replace_data.
  return read_chart(self, [](const engine::Presentation& document, const ChartAddress& at) -> PyResult {
    auto view = engine::charts::read_chart_series_view(document, at.slide_index, at.shape_id);
    if (!view) return owners::core_error_pending(view.error());
    std::vector<PyRef> items;
    items.reserve(view->data.series.size());
    for (chart::ChartDataSeries& s : view->data.series) {
      // Name and values are moved out of `view`, so its series must not be read again after this
      // loop. A record that could not be made leaves a null reference at the back, which has to be
      // caught before the tuple is built.
      items.push_back(make_chart_series(ChartSeriesRecord{std::move(s.name), std::move(s.values)}));
      if (!items.back()) return error_set;
    }
    PyRef tuple = tuple_of(std::move(items));
    if (!tuple) return error_set;
    return made(std::move(tuple));
  });
}

PyResult chart_categories(ChartPayload& self) {
  return read_chart(self, [](const engine::Presentation& document, const ChartAddress& at) -> PyResult {
    // Uses the same read as the series getter and takes only the labels from it, so a chart whose
    // series cannot be read has no readable categories either.
    auto view = engine::charts::read_chart_series_view(document, at.slide_index, at.shape_id);
    if (!view) return owners::core_error_pending(view.error());
    PyRef tuple = to_python(view->data.categories);
    if (!tuple) return error_set;
    return made(std::move(tuple));
  });
}

PyResult chart_chart_type(ChartPayload& self) {
  return read_chart(self, [](const engine::Presentation& document, const ChartAddress& at) -> PyResult {
    auto type = engine::charts::read_chart_type(document, at.slide_index, at.shape_id);
    if (!type) return owners::core_error_pending(type.error());
    // Two layers are unwrapped here: the outer one held a read error, the inner one is empty for a
    // chart whose type is not known, which Python sees as None and not as an exception.
    if (!*type) return made(PyRef::borrow(Py_None));
    return made(PyRef::steal(PyLong_FromLong(**type)));
  });
}

// Reads the complete legend state and lets `field` pick the one part its getter returns. The
// lambdas capture by reference, which works because read_chart calls them before it returns.
template <class Field>
PyResult legend_field(ChartPayload& self, Field&& field) {
  return read_chart(self, [&](const engine::Presentation& document, const ChartAddress& at) -> PyResult {
    auto state = engine::charts::read_frame_legend(document, at.slide_index, at.shape_id);
    if (!state) return owners::core_error_pending(state.error());
    return field(*state);
  });
}

PyResult chart_has_legend(ChartPayload& self) {
  return legend_field(self, [](const chart::LegendState& s) -> PyResult { return to_python(s.present); });
}
// Neither this getter nor the position getter looks at `present` first; they answer from whatever
// the legend state holds.
PyResult chart_legend_overlay(ChartPayload& self) {
  return legend_field(self, [](const chart::LegendState& s) -> PyResult { return to_python(s.overlay); });
}
PyResult chart_legend_position(ChartPayload& self) {
  return legend_field(self, [](const chart::LegendState& s) -> PyResult {
    const std::string_view token = chart::legend_position_token(s.position);
    // The token is a string_view, which need not end in a null byte, so its length is passed
    // explicitly.
    return made(PyRef::steal(PyUnicode_FromStringAndSize(token.data(), static_cast<Py_ssize_t>(token.size()))));
  });
}

// Each of the three setters fills in one field of the request and leaves the other two at their
// defaults. The claims follow the order used for reading, chart object first and presentation
// second.
Status set_legend(ChartPayload& self, const chart::LegendRequest& request) {
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  return run_chart_edit(self, labels::kChartLegend,
                        [&](engine::Presentation& staged, const ChartAddress& at) -> std::expected<bool, engine::KavloError> {
                          return engine::charts::set_frame_legend(staged, at.slide_index, at.shape_id, request);
                        });
}

Status set_chart_has_legend(ChartPayload& self, PyObject* value) {
  // Python calls a setter with a null value for `del chart.has_legend`, so null is tested before
  // PyBool_Check looks at the object. The test is strict: 1, 0 and other truthy or falsy values
  // are refused.
  if (value == nullptr || !PyBool_Check(value)) return pending(PyExc::TypeError, "has_legend requires bool");
  chart::LegendRequest request;
  request.present = value == Py_True;
  return set_legend(self, request);
}

Status set_chart_legend_overlay(ChartPayload& self, PyObject* value) {
  if (value == nullptr || !PyBool_Check(value)) return pending(PyExc::TypeError, "legend_overlay requires bool");
  chart::LegendRequest request;
  // bool has exactly two instances and cannot be subclassed, so comparing the pointer with Py_True
  // is enough once the type has been checked.
  request.overlay = value == Py_True;
  return set_legend(self, request);
}

Status set_chart_legend_position(ChartPayload& self, PyObject* value) {
  Result<std::string> token = arg_str(value, "value");
  if (!token) return std::move(token).error();
  // The token is parsed before anything is claimed, so an unknown one such as "middle" fails
  // without the document being cloned.
  std::optional<chart::LegendPosition> position = chart::parse_legend_position(*token);
  if (!position)
    return pending(PyExc::ValueError,
                   "ChartML chart authoring has invalid value: unknown legend position " + *token);
  chart::LegendRequest request;
  request.position = *position;
  return set_legend(self, request);
}

// Runs in three phases: read the chart's family under a short shared claim, convert the caller's
// data with no claim held, then claim exclusively and edit. The address from the first phase is
// not kept, because the caller's code in the second may change the presentation; run_chart_edit
// resolves it again.
PyResult chart_replace_data(ChartPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const kKeywords[] = {"chart_data", nullptr};
  PyObject* chart_data = nullptr;
  if (!parse_arguments(args, kwargs, "O:replace_data", kKeywords, &chart_data)) return error_set;
  // The chart's own type: the data is converted and checked for its family.
  // The edit takes up the chart part's read made here instead of reading the
  // part again.
  int type = 0;
  {
    // The braces bound the claim's lifetime: claim, address and frame are all gone before
    // extract_chart_data runs, and only the number in `type` leaves the block.
    PyObject* presentation = self.presentation.get();
    Result<SharedClaim> claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    const PresentationState& state = presentation_state(presentation);
    Result<ChartAddress> at = chart_address(state, self.handle);
    if (!at) return std::move(at).error();
    auto frame = engine::charts::read_chart_frame(*state.document, at->slide_index, at->shape_id);
    if (!frame) return owners::core_error_pending(frame.error());
    type = engine::charts::chart_type_of_family(frame->family);
  }
  // extract_chart_data takes the type as a Python object, as a caller would pass it, so the number
  // is wrapped again. Every family must therefore map to a value that family_of_chart_type
  // accepts, or replacing data fails with the "unsupported XL_CHART_TYPE" error.
  PyRef type_object = PyRef::steal(PyLong_FromLong(type));
  if (!type_object) return error_set;
  // The data is taken before any claim is held, so that a provider may read
  // the chart (its own series, say) while it makes the new data.
  Result<ChartDataInput> input = extract_chart_data(type_object.get(), chart_data);
  if (!input) return std::move(input).error();
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Status done = run_chart_edit(
      self, labels::kChartReplaceData,
      [&](engine::Presentation& staged, const ChartAddress& at) -> std::expected<bool, engine::KavloError> {
        // Only the data set goes into the edit; the family in `input` was derived from this
        // chart's own type. `input` is captured by reference and outlives the call.
        return engine::charts::replace_frame_chart_data(staged, at.slide_index, at.shape_id, input->data);
      });
  if (!done) return std::move(done).error();
  return made(PyRef::borrow(Py_None));
}

}  // namespace

// The definition is built on the first call and then shared by all Chart objects. In the text for
// replace_data, the part up to the `--` line is CPython's signature format, which
// inspect.signature reads and __doc__ leaves out; it has to agree with the keyword list in
// chart_replace_data.
const ClassDef& chart_class() {
  using P = ChartPayload;
  static const ClassDef def = Class<P>("Chart", "The chart in one graphic frame (`shape.chart`): its type, data and legend, read and written live.")
                                  .getter<&chart_chart_type>("chart_type", "The chart's type as the `int` value of an `XL_CHART_TYPE` member (51 for COLUMN_CLUSTERED), or `None` for a chart of no known type.")
                                  .getter<&chart_series>("series", "The data series, a tuple of `ChartSeries` in plot order.")
                                  .getter<&chart_categories>("categories", "The category labels, a tuple of `str`.")
                                  .method<&chart_replace_data>("replace_data", "replace_data($self, chart_data)\n--\n\n"
                                      "Replaces the chart's categories and series, and its embedded workbook, with `chart_data`, any object whose `_data()` returns `(categories, series, number_format)`: the category labels, `(name, values)` pairs and a number format or `None`. Raises `TypeError` for chart data of the wrong kind "
                                      "and `ValueError` for values that are not finite.")
                                  .property<&chart_has_legend, &set_chart_has_legend>("has_legend", "Whether the chart shows a legend. Assigning `True` adds one, `False` removes it; anything but a `bool` raises `TypeError`.")
                                  .property<&chart_legend_position, &set_chart_legend_position>("legend_position", "Where the legend sits, as a position token: \"r\" (right), \"l\", \"t\", \"b\" or \"tr\". Another token raises `ValueError`.")
                                  .property<&chart_legend_overlay, &set_chart_legend_overlay>("legend_overlay", "Whether the legend may overlap the plot area. Assigning anything but a `bool` raises `TypeError`.")
                                  .build();
  return def;
}

PyResult shape_chart(ShapePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  // Only the path is carried out of the block below. The claim on the presentation and the pointer
  // into its document end there, before capture_shape_path is given the presentation object.
  OwnerPath path;
  {
    Result<SharedClaim> claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    const PresentationState& state = presentation_state(presentation);
    if (Status checked = lift(check_handle(state, self.handle, "shape")); !checked) return std::move(checked).error();
    std::optional<ElementHandle> resolved = resolve_owner_path(state, self.handle);
    if (!resolved) return pending(PyExc::IndexError, "chart owner is absent");
    const pml::ShapeTreeChild* child = find_shape_child(*state.document, resolved->path);
    if (child == nullptr) return pending(PyExc::IndexError, "shape index out of range");
    // The shape exists but is of another type, so this is a ValueError, while a shape that cannot
    // be found is an IndexError.
    if (pml::classify_shape_type(*child) != pml::ShapeTypeCode::Chart)
      return pending(PyExc::ValueError, "shape has no chart");
    path = std::move(resolved->path);
  }
  Result<ElementHandle> handle = capture_shape_path(presentation, path);
  if (!handle) return std::move(handle).error();
  // The Chart receives the presentation and a handle of its own but nothing of the Shape object,
  // so it does not depend on that object staying alive.
  return made(new_object<ChartPayload>(chart_class(), PyRef::borrow(presentation), std::move(*handle)));
}

}  // namespace kavlo::py
