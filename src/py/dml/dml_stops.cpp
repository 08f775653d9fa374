// GradientStops and GradientStop. Stops have no identifier in the document,
// so each stop Python code reaches gets an identity from the presentation's
// registry, kept parallel to the gradient's stop list: a GradientStop keeps
// addressing its own stop while others come and go, and fails once its stop
// is gone or the fill was replaced.
#include <cmath>
#include <limits>
#include <utility>

#include "py/dml/dml.h"
#include "py/dml/dml_views.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

namespace dmlview {

// One error for the ways a stop can be lost: the owner has no token, nothing is registered for the
// fill, the identity is no longer listed, or its index lies past the gradient's last stop.
PendingError stale_stop_error() {
  return pending(PyExc::ValueError, "gradient stop is stale after deletion or fill replacement");
}

namespace {

// Counts the stops of the fill as the document holds it now. read_owner_fill takes a shared claim
// and gives it up on return, so callers run this before they claim the presentation themselves.
Result<std::size_t> gradient_stop_count(const FormatViewPayload& view) {
  auto fill = read_owner_fill(view);
  if (!fill) return std::move(fill).error();
  const auto* gradient = *fill ? std::get_if<dml::GradientFill>(&**fill) : nullptr;
  if (gradient == nullptr) return not_gradient_error(*fill);
  return gradient->stops.size();
}

}  // namespace

// Returns one identity per stop, in stop order. The first call for a gradient registers them and
// later calls return the stored list, so even a plain read needs the exclusive claim here. That
// claim ends on return; a caller that goes on to edit the document takes it again.
Result<std::vector<std::uint64_t>> ensure_stop_identities(const FormatViewPayload& view) {
  Result<std::size_t> n = gradient_stop_count(view);
  if (!n) return std::move(n).error();
  std::optional<std::uint64_t> owner = owners::handle_owner_token_id(view.handle);
  if (!owner) return pending(PyExc::ValueError, "gradient owner has no checked generation");
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(view.presentation.get());
  if (!claim) return std::move(claim).error();
  owners::PresentationState& state = presentation_state(view.presentation.get());
  if (auto found = registered_stops(state, *owner, view.kind)) {
    // Identities pair with stops by position alone, so a list of another length can't be paired
    // up: three identities for four stops would not tell which stop is the unregistered one.
    if (found->size() != *n) return pending(PyExc::ValueError, "gradient stop ownership does not match source");
    return std::move(*found);
  }
  // The counter belongs to the presentation and is shared by its gradients; unset counts as 0.
  // With t = 5 and three stops the identities are 5, 6 and 7 and the counter moves to 8, where the
  // next gradient starts.
  const std::uint64_t t = state.gradient_stop_generation.value_or(0);
  // Subtracting from the maximum keeps the test itself from wrapping, as t + *n could.
  if (*n > std::numeric_limits<std::uint64_t>::max() - t)
    return pending(PyExc::OverflowError, "gradient stop generation exhausted");
  std::vector<std::uint64_t> identities;
  for (std::size_t i = 0; i < *n; ++i) identities.push_back(t + i);
  // An empty list leaves no record behind, so a gradient without stops comes through here again on
  // the next call, with the counter unmoved.
  store_registered_stops(state, *owner, view.kind, identities);
  state.gradient_stop_generation = t + *n;
  return identities;
}

// Turns an identity into the stop's current index by searching the registered list, whose order is
// the gradient's stop order: with [0, 1, 3, 2] registered, identity 3 gives index 2. Nothing is
// registered here, so a fill whose records were dropped makes its old stops stale. The index holds
// only until the next insertion or deletion, which is why callers look it up on each access.
Result<std::size_t> resolve_stop_index(const FormatViewPayload& view, std::uint64_t identity) {
  Result<std::size_t> n = gradient_stop_count(view);
  if (!n) return std::move(n).error();
  std::optional<std::uint64_t> owner = owners::handle_owner_token_id(view.handle);
  if (!owner) return stale_stop_error();
  Result<SharedClaim> claim = claim_presentation_shared(view.presentation.get());
  if (!claim) return std::move(claim).error();
  auto found = registered_stops(presentation_state(view.presentation.get()), *owner, view.kind);
  if (!found) return stale_stop_error();
  for (std::size_t i = 0; i < found->size(); ++i)
    if ((*found)[i] == identity) {
      if (i >= *n) return stale_stop_error();
      return i;
    }
  return stale_stop_error();
}

}  // namespace dmlview

namespace {

using namespace dmlview;

// Converts a Python number to the integer scale the stops store, where 100000 is the end of the
// gradient. `name` is the argument name handed to arg_f64.
Result<std::int32_t> stop_position(PyObject* value, const char* name) {
  Result<double> v = arg_f64(value, name);
  if (!v) return std::move(v).error();
  // NaN compares false with both bounds and would pass the range test alone, so finiteness is
  // tested first.
  if (!std::isfinite(*v) || *v < 0.0 || *v > 1.0)
    return pending(PyExc::ValueError, "gradient stop position must be finite and from 0.0 to 1.0");
  // The cast drops the fraction instead of rounding: 0.5 becomes 50000 and 0.999999 becomes 99999.
  // The range check above keeps the result within int32.
  return static_cast<std::int32_t>(*v * 100000.0);
}

// Makes the Python object for one stop from the view's shared part and the identity. It doesn't
// look the identity up, so stops_append can build a stop before the document holds it.
PyResult new_stop(const FormatViewPayload& view, std::uint64_t identity) {
  GradientStopPayload payload;
  static_cast<FormatViewPayload&>(payload) = view;
  payload.identity = identity;
  PyRef object = new_object<GradientStopPayload>(gradient_stop_class(), std::move(payload));
  if (!object) return error_set;
  return object;
}

// --- GradientStops

PyResult stops_append(GradientStopsPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"position", nullptr};
  PyObject* position_arg = nullptr;
  if (!parse_arguments(args, kwargs, "O:append", keywords, &position_arg)) return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::int32_t> position = stop_position(position_arg, "position");
  if (!position) return std::move(position).error();
  // Registers the existing stops before the edit, so that the new identity can be put into a
  // complete list at the matching index.
  Result<std::vector<std::uint64_t>> identities = ensure_stop_identities(self);
  if (!identities) return std::move(identities).error();
  owners::PresentationState& state = presentation_state(self.presentation.get());
  // Read after ensure_stop_identities, which may just have moved the counter; an earlier value
  // could repeat an identity given to an existing stop.
  const std::uint64_t w = state.gradient_stop_generation.value_or(0);
  if (w == std::numeric_limits<std::uint64_t>::max())
    return pending(PyExc::OverflowError, "gradient stop generation exhausted");
  // The Python object is made before the document changes, so a failed allocation can't leave a
  // stop added while the caller gets an error.
  PyResult stop = new_stop(self, w);
  if (!stop) return stop;
  auto fill = read_owner_fill(self);
  if (!fill) return std::move(fill).error();
  auto* gradient = *fill ? std::get_if<dml::GradientFill>(&**fill) : nullptr;
  if (gradient == nullptr) return not_gradient_error(*fill);
  if (gradient->stops.size() < 2)
    return pending(PyExc::ValueError, "gradient source must contain at least two stops");
  // Finds the first stop that lies beyond the new position; an equal position counts as before it.
  // With stops at 0, 50000 and 100000, appending 0.5 gives i = 2, behind the stop already at
  // 50000.
  std::size_t i = 0;
  while (i < gradient->stops.size() && gradient->stops[i].pos <= *position) ++i;
  // Copies the whole neighbouring stop, colour included, and then changes just the position. At i
  // = 0 there is no stop before it, so the first one serves.
  dml::FillGradientStop added = gradient->stops[i == 0 ? 0 : i - 1];
  added.pos = *position;
  gradient->stops.insert(gradient->stops.begin() + static_cast<std::ptrdiff_t>(i), std::move(added));
  {
    // Claimed only now because the reads above take claims of their own, and held until the
    // document and the registry both have the new stop.
    Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
    if (!claim) return std::move(claim).error();
    if (Status applied = apply_owner_fill(self.presentation.get(), self.handle, self.kind, std::move(**fill)); !applied)
      return std::move(applied).error();
    std::vector<std::uint64_t> list = std::move(*identities);
    // Same index as in the gradient, which keeps the two lists parallel: [0, 1, 2] with i = 2 and
    // w = 3 becomes [0, 1, 3, 2].
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), w);
    if (auto owner = owners::handle_owner_token_id(self.handle)) store_registered_stops(state, *owner, self.kind, list);
    state.gradient_stop_generation = w + 1;
  }
  return stop;
}

// Counts identities, which match the stops one to one, so taking the length of a gradient for the
// first time also registers its stops.
Result<Py_ssize_t> stops_len(GradientStopsPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::vector<std::uint64_t>> identities = ensure_stop_identities(self);
  if (!identities) return std::move(identities).error();
  return static_cast<Py_ssize_t>(identities->size());
}

// Iterates over a list of stops made up front, so adding or deleting stops inside a Python loop
// doesn't shift the iteration. A stop deleted meanwhile still comes up and raises the stale error
// when its colour or position is read.
PyResult stops_iter(GradientStopsPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::vector<std::uint64_t>> identities = ensure_stop_identities(self);
  if (!identities) return std::move(identities).error();
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return error_set;
  for (std::uint64_t identity : *identities) {
    PyResult stop = new_stop(self, identity);
    if (!stop) return stop;
    if (PyList_Append(list.get(), stop->get()) != 0) return error_set;
  }
  return PyRef::steal(PyObject_GetIter(list.get()));
}

// Checks a Python index against the current stops and also hands the identity list out through
// `identities`, so callers use the very list the index was checked against.
Result<std::size_t> stop_index_argument(GradientStopsPayload& self, PyObject* key,
                                        std::vector<std::uint64_t>& identities) {
  Result<std::int64_t> index = arg_i64(key, "index");
  if (!index) return std::move(index).error();
  Result<std::vector<std::uint64_t>> found = ensure_stop_identities(self);
  if (!found) return std::move(found).error();
  identities = std::move(*found);
  auto i = owners::normalize_index(*index, static_cast<std::int64_t>(identities.size()), "gradient stop");
  if (!i) return std::move(i.error());
  return static_cast<std::size_t>(*i);
}

PyResult stops_getitem(GradientStopsPayload& self, PyObject* key) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  std::vector<std::uint64_t> identities;
  Result<std::size_t> i = stop_index_argument(self, key, identities);
  if (!i) return std::move(i).error();
  return new_stop(self, identities[*i]);
}

// Removes the stop from the gradient first and from the registry after that. The other identities
// keep their numbers, so stops Python holds go on addressing the same entries.
Status stops_delitem(GradientStopsPayload& self, PyObject* key) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  std::vector<std::uint64_t> identities;
  Result<std::size_t> i = stop_index_argument(self, key, identities);
  if (!i) return std::move(i).error();
  // Tested after the index, so a bad index reports its own error. A gradient of three can lose one
  // stop, a gradient of two none.
  if (identities.size() < 3) return pending(PyExc::ValueError, "a gradient keeps at least two stops");
  auto fill = read_owner_fill(self);
  if (!fill) return std::move(fill).error();
  auto* gradient = *fill ? std::get_if<dml::GradientFill>(&**fill) : nullptr;
  if (gradient == nullptr) return not_gradient_error(*fill);
  if (*i >= gradient->stops.size()) return stale_stop_error();
  gradient->stops.erase(gradient->stops.begin() + static_cast<std::ptrdiff_t>(*i));
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  if (Status applied = apply_owner_fill(self.presentation.get(), self.handle, self.kind, std::move(**fill)); !applied)
    return applied;
  // Reached only once the document has accepted the edit, so a failure leaves both lists as they
  // were. Deleting index 1 from [0, 1, 3, 2] leaves [0, 3, 2]: identity 1 is now stale and
  // identity 3 resolves to index 1.
  identities.erase(identities.begin() + static_cast<std::ptrdiff_t>(*i));
  if (auto owner = owners::handle_owner_token_id(self.handle))
    store_registered_stops(presentation_state(self.presentation.get()), *owner, self.kind, identities);
  return {};
}

Status stops_setitem(GradientStopsPayload&, PyObject*, PyObject*) {
  return pending(PyExc::NotImplementedError, "can't set item");
}

// --- GradientStop

PyResult stop_color(GradientStopPayload& self) {
  // The colour view carries the stop's identity, not its index, so it can find the stop again
  // after others move. The lookup here only makes a stale stop fail at once.
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (Result<std::size_t> index = resolve_stop_index(self, self.identity); !index) return std::move(index).error();
  ColorFormatPayload colour;
  static_cast<FormatViewPayload&>(colour) = self;
  colour.target = ColorTarget::GradientStop;
  colour.identity = self.identity;
  return new_color_format(std::move(colour));
}

PyResult stop_position_get(GradientStopPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::size_t> index = resolve_stop_index(self, self.identity);
  if (!index) return std::move(index).error();
  auto fill = read_owner_fill(self);
  if (!fill) return std::move(fill).error();
  const auto* gradient = *fill ? std::get_if<dml::GradientFill>(&**fill) : nullptr;
  if (gradient == nullptr) return not_gradient_error(*fill);
  if (*index >= gradient->stops.size()) return stale_stop_error();
  return to_python(gradient->stops[*index].pos / 100000.0);
}

// Changes the position and leaves the stop at its place in the list, so the registry needs no
// update. Moving the first of 0, 50000, 100000 to 0.8 gives 80000, 50000, 100000.
Status stop_position_set(GradientStopPayload& self, PyObject* value) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::int32_t> position = stop_position(value, "value");
  if (!position) return std::move(position).error();
  Result<std::size_t> index = resolve_stop_index(self, self.identity);
  if (!index) return std::move(index).error();
  auto fill = read_owner_fill(self);
  if (!fill) return std::move(fill).error();
  auto* gradient = *fill ? std::get_if<dml::GradientFill>(&**fill) : nullptr;
  if (gradient == nullptr) return not_gradient_error(*fill);
  if (*index >= gradient->stops.size()) return stale_stop_error();
  gradient->stops[*index].pos = *position;
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  return apply_owner_fill(self.presentation.get(), self.handle, self.kind, std::move(**fill));
}

}  // namespace

// The definition is a function-local static, built on the first call and shared by later ones.
const ClassDef& gradient_stops_class() {
  using P = GradientStopsPayload;
  static const ClassDef def = Class<P>("GradientStops", "The stops of a gradient fill, a live sequence of `GradientStop`: index and iterate it, "
      "`append(position)` adds one and `del stops[i]` removes one (a gradient keeps at least two).")
                                  .method<&stops_append>("append", "append($self, position)\n--\n\n"
                                      "Adds a stop and returns it.\n\n"
                                      "Adds a stop at `position` (0.0 to 1.0 along the gradient) with the colour of the stop before it (of "
                                      "the first stop when it comes first), and returns the new `GradientStop`. A position outside that "
                                      "range raises `ValueError`.")
                                  .len<&stops_len>()
                                  .getitem<&stops_getitem>()
                                  .setitem<&stops_setitem>()
                                  .delitem<&stops_delitem>()
                                  .iter<&stops_iter>()
                                  .build();
  return def;
}

const ClassDef& gradient_stop_class() {
  static const ClassDef def = Class<GradientStopPayload>("GradientStop", "One stop of a gradient fill: its position and colour.")
                                  .getter<&stop_color>("color", "The stop's colour as a live `ColorFormat`.")
                                  .property<&stop_position_get, &stop_position_set>("position", "Where the stop lies along the gradient, from 0.0 to 1.0; another value raises `ValueError`.")
                                  .build();
  return def;
}

namespace dmlview {
// Registering first makes a fill that isn't a gradient fail here and not on first use. The payload
// stores no identities, so the sequence reads whatever gradient its owner holds at the time of
// each call.
PyResult new_gradient_stops(const FormatViewPayload& view) {
  if (Result<std::vector<std::uint64_t>> identities = ensure_stop_identities(view); !identities)
    return std::move(identities).error();
  GradientStopsPayload payload;
  static_cast<FormatViewPayload&>(payload) = view;
  PyRef object = new_object<GradientStopsPayload>(gradient_stops_class(), std::move(payload));
  if (!object) return error_set;
  return object;
}
}  // namespace dmlview

}  // namespace kavlo::py
