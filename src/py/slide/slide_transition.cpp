// SlideTransition: the five settings of one slide's transition, read from
// the slide on every access; each setter replaces one setting and commits
// under "Slide.transition" only when the transition changed, and
// apply_to_all gives every slide this slide's settings.
#include <cmath>
#include <optional>
#include <string>

#include "base/number_text.h"
#include "engine/document/presentation.h"
#include "engine/transitions/slide_transitions.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "py/presentation/presentation.h"
#include "py/slide/slide.h"
#include "py/slide/slide_access.h"

namespace kavlo::py {

namespace {

using timing::TransitionSettings;

// Turns a Python number of seconds into whole milliseconds for the engine's settings. `None`
// becomes an empty optional, which the setters store as "not set"; it is not an error. `name` is
// the property name and appears in the range error alone. 1.5 gives 1500.
Result<std::optional<std::uint64_t>> seconds_to_milliseconds(const char* name, PyObject* value) {
  if (value == Py_None) return std::optional<std::uint64_t>();
  // The conversion's failure carries the argument's note already.
  Result<double> seconds = arg_f64(value, "value");
  if (!seconds) return std::move(seconds).error();
  const double s = *seconds;
  // The range is tested on the product because the product is what gets cast: converting a double
  // of 2^64 or more to a 64-bit unsigned integer is undefined. The comparison is negated so that a
  // NaN product fails as well. Negative zero passes, since `s != 0.0` is false for it, and ends up
  // as 0, while -0.5 is rejected.
  const double product = s * 1000.0;
  if (!std::isfinite(s) || (std::signbit(s) && s != 0.0) || !(product < 18446744073709551616.0))
    return pending(PyExc::ValueError, std::string(name) + " must be finite, nonnegative and fit milliseconds, got " +
                                          base::shortest_decimal(s));
  // Fractions of a millisecond are cut off, not rounded: 0.0125 seconds is 12.5 ms and is stored
  // as 12, so reading the property back gives 0.012.
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(std::trunc(product)));
}

Result<std::uint64_t> resolve(const SlideTransitionPayload& self) {
  return resolve_slide_owner(self.presentation.get(), self.handle);
}

// Returns the settings by value, so the shared claim on the presentation can end here and callers
// keep nothing that points into the document. The slide is resolved first, and the index is then
// tested against the slide list under the claim, before it is used for the lookup.
Result<TransitionSettings> read_state(SlideTransitionPayload& self) {
  Result<std::uint64_t> index = resolve(self);
  if (!index) return std::move(index).error();
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  const engine::Presentation& document = *presentation_state(self.presentation.get()).document;
  if (*index >= document.slides.size()) return pending(PyExc::IndexError, "slide index out of range");
  auto settings = engine::slide_transition_settings(document, static_cast<std::size_t>(*index));
  if (!settings) return core_error_pending(settings.error());
  return std::move(*settings);
}

// Common body of the getters: `pick` turns a fresh copy of the settings into a Python value. The
// claim on this object's own borrow flag lasts until `pick` has returned; the claim on the
// presentation has already ended inside `read_state`.
template <class Pick>
PyResult from_state(SlideTransitionPayload& self, Pick pick) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<TransitionSettings> state = read_state(self);
  if (!state) return std::move(state).error();
  return pick(*state);
}

// The inverse of `seconds_to_milliseconds`: 1500 gives 1.5, and an unset value gives `None`, which
// stays distinct from a stored 0.
PyResult seconds(const std::optional<std::uint64_t>& ms) {
  if (!ms) return py_none();
  return to_python(static_cast<double>(*ms) / 1000.0);
}

// Applies `change` to the slide's current settings and commits the result.
template <class Change>
Status apply_change(SlideTransitionPayload& self, Change change) {
  // The read sits in a lambda so that the claim on this object and the one on the presentation
  // both end before the commit below starts. What remains is a private copy of the settings.
  Result<TransitionSettings> settings = [&]() -> Result<TransitionSettings> {
    Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
    if (!own) return std::move(own).error();
    return read_state(self);
  }();
  if (!settings) return std::move(settings).error();
  // `change` touches the local copy, so the settings it leaves alone go back to the engine exactly
  // as they were read.
  change(*settings);
  // The handle is resolved again here, because the read above returned settings without the index,
  // and the edit addresses the slide in the staged document by position.
  Result<std::uint64_t> index = resolve(self);
  if (!index) return std::move(index).error();
  // A second reference keeps the presentation alive for the whole commit, independent of the one
  // stored in `self`.
  PyRef keep = self.presentation;
  return commit_slide_wide_edit(keep.get(), labels::kSlideTransition, [&](engine::Presentation& staged) {
    return engine::set_slide_transition(staged, static_cast<std::size_t>(*index), *settings);
  });
}

// --- Getters

PyResult tr_type(SlideTransitionPayload& self) {
  return from_state(self, [](const TransitionSettings& s) -> PyResult {
    if (!s.type) return py_none();
    // An effect outside the known set is reported by the name stored with it, not through the name
    // table. `set_tr_type` accepts known names, so such a value can be read but not assigned back.
    if (s.type->type == timing::TransitionType::Unsupported) return to_python(s.type->unsupported_name);
    return to_python(std::string(timing::transition_type_name(s.type->type)));
  });
}

PyResult tr_direction(SlideTransitionPayload& self) {
  return from_state(self, [](const TransitionSettings& s) -> PyResult {
    if (!s.direction) return py_none();
    return to_python(std::string(timing::transition_direction_name(*s.direction)));
  });
}

PyResult tr_duration(SlideTransitionPayload& self) {
  return from_state(self, [](const TransitionSettings& s) { return seconds(s.duration); });
}

PyResult tr_advance_after(SlideTransitionPayload& self) {
  return from_state(self, [](const TransitionSettings& s) { return seconds(s.advance_after); });
}

PyResult tr_advance_on_click(SlideTransitionPayload& self) {
  return from_state(self, [](const TransitionSettings& s) -> PyResult {
    if (!s.advance_on_click) return py_none();
    return to_python(*s.advance_on_click);
  });
}

// --- Setters

Status set_tr_type(SlideTransitionPayload& self, PyObject* value) {
  Result<std::optional<std::string>> name = setter_optional_str(value, "value");
  if (!name) return std::move(name).error();
  std::optional<timing::TransitionType> type;
  // An unknown name fails here, before the document is read or staged. With `None`, `type` stays
  // empty, and the edit below takes that as a request to remove the transition.
  if (*name) {
    type = timing::transition_type_named(**name);
    if (!type)
      return pending(PyExc::ValueError, "unknown transition type \"" + **name + "\", use one of " +
                                            timing::joined_names(timing::transition_type_names()));
  }
  return apply_change(self, [&](TransitionSettings& s) {
    if (!type) {
      // Removing the transition resets all the settings, so the direction, the duration and both
      // advance settings go with the type.
      s = TransitionSettings{};
      return;
    }
    // Replacing the whole type setting also drops the element name that an unsupported effect had
    // carried.
    s.type = timing::TransitionTypeSetting{*type, {}};
    // A direction the new effect does not take would leave a mismatched pair, so it falls back to
    // unset. A direction that fits both effects survives the change of type.
    if (s.direction && !timing::transition_type_takes(*type, *s.direction)) s.direction.reset();
  });
}

Status set_tr_direction(SlideTransitionPayload& self, PyObject* value) {
  Result<std::optional<std::string>> name = setter_optional_str(value, "value");
  if (!name) return std::move(name).error();
  // Stays empty for `None`, which clears the direction and so selects the effect's default. A name
  // that is not known fails before anything is staged.
  std::optional<timing::TransitionDirection> direction;
  if (*name) {
    direction = timing::transition_direction_named(**name);
    if (!direction)
      return pending(PyExc::ValueError, "unknown transition direction \"" + **name + "\", use one of " +
                                            timing::joined_names(timing::transition_direction_names()));
  }
  return apply_change(self, [&](TransitionSettings& s) { s.direction = direction; });
}

Status set_tr_duration(SlideTransitionPayload& self, PyObject* value) {
  Result<std::optional<std::uint64_t>> ms = seconds_to_milliseconds("duration", value);
  if (!ms) return std::move(ms).error();
  return apply_change(self, [&](TransitionSettings& s) { s.duration = *ms; });
}

Status set_tr_advance_after(SlideTransitionPayload& self, PyObject* value) {
  Result<std::optional<std::uint64_t>> ms = seconds_to_milliseconds("advance_after", value);
  if (!ms) return std::move(ms).error();
  return apply_change(self, [&](TransitionSettings& s) { s.advance_after = *ms; });
}

Status set_tr_advance_on_click(SlideTransitionPayload& self, PyObject* value) {
  // Three states are kept apart: true, false and unset. `None` clears the setting instead of
  // storing false, and the getter then reads `None` back.
  std::optional<bool> flag;
  if (value != Py_None) {
    Result<bool> read = setter_bool(value, "value");
    if (!read) return std::move(read).error();
    flag = *read;
  }
  return apply_change(self, [&](TransitionSettings& s) { s.advance_on_click = flag; });
}

// The settings are copied out under shared claims that end before the commit, as in
// `apply_change`. The copy is handed on as it is, so unset fields are passed to the engine as
// unset and are not filled with defaults.
PyResult tr_apply_to_all(SlideTransitionPayload& self) {
  Result<TransitionSettings> settings = [&]() -> Result<TransitionSettings> {
    Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
    if (!own) return std::move(own).error();
    return read_state(self);
  }();
  if (!settings) return std::move(settings).error();
  PyRef keep = self.presentation;
  Status done = commit_slide_wide_edit(keep.get(), labels::kSlideTransitionApplyToAll, [&](engine::Presentation& staged) {
    return engine::apply_slide_transition_to_all(staged, *settings);
  });
  if (!done) return std::move(done).error();
  return py_none();
}

}  // namespace

const ClassDef& slide_transition_class() {
  using P = SlideTransitionPayload;
  // A function-local static: the class is built on the first call, and later calls return the same
  // object. The getters and setters are template arguments, so each pair is bound at compile time.
  static const ClassDef def =
      Class<P>("SlideTransition",
               "One slide's transition, read and written live (kavlo extension).\n"
               "\n"
               "`type` is one of `fade`, `push`, `wipe`, `split`, `cover`, `uncover`,\n"
               "`cut`, `zoom`, or `None`. Another producer's effect reads as its element\n"
               "name and cannot be assigned. Durations are in seconds.")
          .property<&tr_type, &set_tr_type>("type", "Sets the effect, keeping the direction when the new effect takes it. Reads the effect name, or "
              "`None` without a transition; assigning `None` removes it.")
          .property<&tr_direction, &set_tr_direction>(
              "direction",
              "The direction the incoming slide moves, `left` being `dir` \"l\" (PowerPoint's From Right),\n"
                  "`None` for the effect's default. Another value raises `ValueError`.")
          .property<&tr_duration, &set_tr_duration>("duration",
                                                    "The effect duration in seconds, `None` for the default speed. A negative value raises `ValueError`.")
          .property<&tr_advance_after, &set_tr_advance_after>(
              "advance_after", "Seconds after which the slide show advances by itself, or `None`. A negative value raises "
                  "`ValueError`.")
          .property<&tr_advance_on_click, &set_tr_advance_on_click>(
              "advance_on_click", "Whether a click advances the slide show, true by default.")
          .method<&tr_apply_to_all>("apply_to_all",
                                    "apply_to_all($self)\n--\n\n"
                                    "Gives every slide this slide's transition, as PowerPoint's Apply To All.")
          .build();
  return def;
}

}  // namespace kavlo::py
