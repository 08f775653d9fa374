// ShadowFormat: the outer shadow of one shape, picture, connector or group,
// read from and written to the shape's own effect list in place. Setting an
// attribute on a shape without a shadow of its own first adds the default
// outer shadow.
#include <cmath>
#include <limits>
#include <utility>

#include "base/limits.h"
#include "dml/effect.h"
#include "owners/resolve.h"
#include "py/dml/dml.h"
#include "py/dml/dml_views.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

namespace {

using namespace dmlview;
using P = ShadowFormatPayload;

// One inclusive upper limit for both blur radius and distance, applied in shadow_length.
constexpr std::int64_t kMaxShadowLength = base::kMaxCoordinate;

// Has three outcomes that callers must keep apart: an error, an empty optional when the shape has
// no effect list of its own, and a list that may or may not hold an outer shadow. The list is a
// copy and can be used after the claim ends.
Result<std::optional<dml::EffectList>> read_effects(P& self) {
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  const owners::PresentationState& state = presentation_state(self.presentation.get());
  // The handle is checked under the same claim as the read, so it cannot go stale between the two.
  if (Status checked = check_view(state, self.handle, "shadow", ".shadow"); !checked) return std::move(checked).error();
  return read_shape_effect_list(state, self.handle);
}

// Checks the handle again under the exclusive claim and writes `effects`.
Status commit_effects(P& self, std::optional<dml::EffectList> effects) {
  // Callers come here after read_effects has returned and given up its shared claim, which is why
  // the handle has to be checked anew below.
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  owners::PresentationState& state = presentation_state(self.presentation.get());
  if (Status checked = check_view(state, self.handle, "shadow", ".shadow"); !checked) return checked;
  // An empty optional removes the shape's list, so the theme applies again. A list without effects
  // is still written and keeps the theme's effects off.
  return write_shape_effect_list(state, self.handle, std::move(effects));
}

// Under the exclusive claim: the effect list with an outer shadow (the
// default one when missing), changed by `edit`, written back.
template <class Edit>
Status edit_shadow(P& self, Edit edit) {
  // Check, read, change and write all happen under this one claim. The list is read afresh here,
  // so the edit doesn't depend on a copy that a setter read earlier.
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  owners::PresentationState& state = presentation_state(self.presentation.get());
  if (Status checked = check_view(state, self.handle, "shadow", ".shadow"); !checked) return checked;
  Result<std::optional<dml::EffectList>> read = read_shape_effect_list(state, self.handle);
  if (!read) return std::move(read).error();
  // A shape without a list starts from an empty one. After the write it has a list of its own, so
  // `inherit` turns False as a side effect of setting any shadow attribute.
  dml::EffectList effects = read->value_or(dml::EffectList{});
  // The default fills in for a missing shadow and never replaces an existing one. Other effects in
  // the list are carried along unchanged.
  if (!effects.outer_shadow) effects.outer_shadow = default_outer_shadow();
  edit(*effects.outer_shadow);
  return write_shape_effect_list(state, self.handle, std::move(effects));
}

// Shared path of the attribute getters. `get` runs only when there is an outer shadow, so it needs
// to handle omitted attributes but not a missing shadow, which gives None here.
template <class Get>
PyResult read_shadow(P& self, Get get) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::optional<dml::EffectList>> effects = read_effects(self);
  if (!effects) return std::move(effects).error();
  if (!*effects || !(*effects)->outer_shadow) return py_none();
  return get(*(*effects)->outer_shadow);
}

// --- inherit, visible

PyResult shadow_inherit(P& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::optional<dml::EffectList>> effects = read_effects(self);
  if (!effects) return std::move(effects).error();
  // Tests whether the list exists, not what is in it: an empty list already counts as not
  // inheriting.
  return to_python(!effects->has_value());
}

// Writes only when the state really changes. Assigning False to a shape that already has a list
// does nothing, so its shadow is not wiped out by an empty list.
Status set_shadow_inherit(P& self, PyObject* value) {
  Result<bool> inherit = arg_bool(value, "value");
  if (!inherit) return std::move(inherit).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::optional<dml::EffectList>> effects = read_effects(self);
  if (!effects) return std::move(effects).error();
  // Removing the list drops the effects in it, not just the outer shadow.
  if (*inherit && effects->has_value()) return commit_effects(self, std::nullopt);
  if (!*inherit && !effects->has_value()) return commit_effects(self, dml::EffectList{});
  return {};
}

// A shadow that comes from the theme does not count: without a list of its own the shape reads
// False.
PyResult shadow_visible(P& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::optional<dml::EffectList>> effects = read_effects(self);
  if (!effects) return std::move(effects).error();
  return to_python(effects->has_value() && (*effects)->outer_shadow.has_value());
}

// True and False take different routes: True goes through edit_shadow, while False removes the
// shadow from a copy of the list and commits that.
Status set_shadow_visible(P& self, PyObject* value) {
  Result<bool> visible = arg_bool(value, "value");
  if (!visible) return std::move(visible).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // The empty callback is enough, because edit_shadow adds the default shadow when there is none.
  // An existing shadow keeps its settings.
  if (*visible) return edit_shadow(self, [](dml::OuterShadow&) {});
  Result<std::optional<dml::EffectList>> effects = read_effects(self);
  if (!effects) return std::move(effects).error();
  // With no shadow to remove nothing is written, so a shape that inherits its effects goes on
  // inheriting them.
  if (!*effects || !(*effects)->outer_shadow) return {};
  dml::EffectList list = std::move(**effects);
  // Clears the outer shadow alone. The list is committed even if it is now empty, so `inherit`
  // stays False and the theme's shadow doesn't come back.
  list.outer_shadow.reset();
  return commit_effects(self, std::move(list));
}

// --- alpha

PyResult shadow_alpha(P& self) {
  return read_shadow(self, [](const dml::OuterShadow& shadow) -> PyResult {
    // The colour is in a form the model doesn't cover, so no opacity can be told from it. None is
    // returned instead of a misleading 1.0.
    if (dml::shadow_has_opaque_color(shadow.opaque)) return py_none();
    // Without an alpha transform the colour is fully opaque. If there are several, the last one
    // counts; a stored 40000 reads as 0.4.
    double alpha = 1.0;
    if (shadow.color)
      for (const dml::ColorTransform& t : shadow.color->transforms)
        if (t.kind == dml::ColorTransformKind::Alpha) alpha = t.val / 100000.0;
    return to_python(alpha);
  });
}

// Opacity is stored as a transform on the shadow's colour, not on the shadow, so the setter has to
// work on the colour's transform list.
Status set_shadow_alpha(P& self, PyObject* value) {
  Result<double> alpha = arg_f64(value, "value");
  if (!alpha) return std::move(alpha).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // Written as a negated range test so that NaN is refused too: comparisons with NaN are false,
  // and `alpha < 0 || alpha > 1` would let it through.
  if (!(*alpha >= 0.0 && *alpha <= 1.0))
    return pending(PyExc::ValueError, "shadow alpha must be between 0.0 and 1.0, got " + shortest(*alpha));
  Result<std::optional<dml::EffectList>> effects = read_effects(self);
  if (!effects) return std::move(effects).error();
  // Runs before edit_shadow so that the error leaves the document unchanged. A shape without a
  // shadow passes, and edit_shadow then adds the default one.
  if (*effects && (*effects)->outer_shadow && dml::shadow_has_opaque_color((*effects)->outer_shadow->opaque))
    return pending(PyExc::ValueError,
                   "shadow colour is an a:scrgbClr or a:hslClr, which kavlo does not model, set color.rgb first");
  // Rounds first because the cast cuts off the fraction: 0.123456 scales to 12345.6 and is stored
  // as 12346, not 12345.
  const double scaled = std::nearbyint(*alpha * 100000.0);
  const auto amount = static_cast<std::int32_t>(scaled);
  return edit_shadow(self, [&](dml::OuterShadow& shadow) {
    if (!shadow.color) return;
    // All earlier alpha transforms go first, so setting the value repeatedly leaves at most one.
    // Other transforms keep their order, and the new alpha is added after them.
    std::erase_if(shadow.color->transforms,
                  [](const dml::ColorTransform& t) { return t.kind == dml::ColorTransformKind::Alpha; });
    // Full opacity is stored as no alpha transform, which shadow_alpha reads back as 1.0. This
    // also holds for 0.999999, which rounds to 100000.
    if (amount <= 99999)
      shadow.color->transforms.push_back(dml::ColorTransform{dml::ColorTransformKind::Alpha, amount, {}});
  });
}

// --- lengths, direction, alignment, rotation

PyResult shadow_blur_radius(P& self) {
  // An omitted blur radius reads as a length of 0, while a missing shadow reads as None.
  return read_shadow(self, [](const dml::OuterShadow& s) { return to_py_length(s.blur_rad.value_or(0)); });
}
PyResult shadow_distance(P& self) {
  return read_shadow(self, [](const dml::OuterShadow& s) { return to_py_length(s.dist.value_or(0)); });
}

// Converts and checks a length for both setters below. `name` appears just in the range message,
// so that the error tells which property was refused.
Result<std::int64_t> shadow_length(PyObject* value, const char* name) {
  Result<std::int64_t> number = arg_i64(value, "value");
  if (!number) return std::move(number).error();
  if (*number < 0 || *number > kMaxShadowLength)
    return pending(PyExc::ValueError, std::string("shadow ") + name + " must be between 0 and " +
                                          std::to_string(kMaxShadowLength) + " EMU, got " + std::to_string(*number));
  return *number;
}

// The length is checked before any claim is taken, so a bad value fails without touching the view
// or the presentation.
Status set_shadow_blur_radius(P& self, PyObject* value) {
  Result<std::int64_t> length = shadow_length(value, "blur_radius");
  if (!length) return std::move(length).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  return edit_shadow(self, [&](dml::OuterShadow& s) { s.blur_rad = *length; });
}

// Takes the same steps as the blur radius. On a shape without a shadow, the other attributes come
// from the default shadow and just the distance is the caller's.
Status set_shadow_distance(P& self, PyObject* value) {
  Result<std::int64_t> length = shadow_length(value, "distance");
  if (!length) return std::move(length).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  return edit_shadow(self, [&](dml::OuterShadow& s) { s.dist = *length; });
}

PyResult shadow_direction(P& self) {
  // Angles are stored in 60000ths of a degree. The divisor is a double so that fractions survive:
  // 2700000 gives 45.0 and 2730000 gives 45.5.
  return read_shadow(self, [](const dml::OuterShadow& s) { return to_python(s.dir.value_or(0) / 60000.0); });
}

// Accepts any finite angle and wraps it into one turn. 360 degrees is stored as 0 and reads back
// as 0.0.
Status set_shadow_direction(P& self, PyObject* value) {
  Result<double> degrees = arg_f64(value, "value");
  if (!degrees) return std::move(degrees).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // Infinity and NaN have no direction to wrap to, and NaN would pass both limit tests below and
  // reach the integer cast.
  if (!std::isfinite(*degrees)) return pending(PyExc::ValueError, "shadow direction must be a finite number of degrees");
  const double scaled = std::nearbyint(*degrees * 60000.0);
  std::int64_t r = 0;
  // Casting a double outside the 64-bit range is undefined behaviour, so huge values are clamped
  // first. A finite argument can still get here as infinity, because the multiplication may
  // overflow.
  if (scaled >= 9.2e18) r = std::numeric_limits<std::int64_t>::max();
  else if (scaled <= -9.2e18) r = std::numeric_limits<std::int64_t>::min();
  else r = static_cast<std::int64_t>(scaled);
  // One full turn: 360 times 60000.
  constexpr std::int64_t kFull = 21600000;
  r %= kFull;
  // In C++ the remainder takes the sign of the dividend, so negative angles need one turn added.
  // -45 degrees becomes -2700000 and then 18900000, which reads back as 315.
  if (r < 0) r += kFull;
  // The cast cannot lose anything, since `r` is now between 0 and 21599999.
  return edit_shadow(self, [&](dml::OuterShadow& s) { s.dir = static_cast<std::int32_t>(r); });
}

// Reads "b" when the shadow omits its alignment, and None when there is no shadow.
PyResult shadow_align(P& self) {
  return read_shadow(self, [](const dml::OuterShadow& s) {
    return to_python(dml::rect_alignment_name(s.algn.value_or(dml::RectAlignment::B)));
  });
}

Status set_shadow_align(P& self, PyObject* value) {
  Result<std::string> text = arg_str(value, "value");
  if (!text) return std::move(text).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // An unknown name gives an empty optional and is refused before edit_shadow, so a typing error
  // doesn't add a default shadow to the shape.
  std::optional<dml::RectAlignment> align = dml::parse_rect_alignment(*text);
  if (!align)
    return pending(PyExc::ValueError, "shadow align must be one of tl, t, tr, l, ctr, r, bl, b, br, got " + py::quoted(*text));
  return edit_shadow(self, [&](dml::OuterShadow& s) { s.algn = *align; });
}

PyResult shadow_rotate(P& self) {
  // An omitted attribute counts as true, so False is seen only when it was stored explicitly.
  return read_shadow(self, [](const dml::OuterShadow& s) { return to_python(s.rot_with_shape.value_or(true)); });
}

Status set_shadow_rotate(P& self, PyObject* value) {
  Result<bool> rotate = arg_bool(value, "value");
  if (!rotate) return std::move(rotate).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  return edit_shadow(self, [&](dml::OuterShadow& s) { s.rot_with_shape = *rotate; });
}

PyResult shadow_color(P& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // The list itself is not used: the call is made for its claim and handle check, so a bad handle
  // fails here and not at the first use of the colour. A shape without a shadow still gets a
  // colour view.
  if (Result<std::optional<dml::EffectList>> effects = read_effects(self); !effects) return std::move(effects).error();
  ColorFormatPayload colour;
  static_cast<FormatViewPayload&>(colour) = self;
  // Points the colour view at the shadow's colour. The owner is the same shape, so the base part
  // copied above can stay as it is.
  colour.target = ColorTarget::Shadow;
  return new_color_format(std::move(colour));
}

}  // namespace

// Built once on the first call and then shared. Each property is bound to its functions at compile
// time through the template arguments.
const ClassDef& shadow_format_class() {
  static const ClassDef def =
      Class<P>("ShadowFormat",
               "A live view of the shadow of one shape, picture, connector, or group.\n"
               "\n"
               "`inherit` tells whether the shape has no `a:effectLst` of its own and so\n"
               "takes its theme effect. The other properties read and write the shape's own\n"
               "`a:outerShdw`: each reads `None` when the shape has none, and a property the\n"
               "element omits reads as its schema default. Setting one on a shape without an\n"
               "outer shadow first adds PowerPoint's Offset Diagonal Bottom Right shadow:\n"
               "preset black at 40% opacity with a 4 pt blur, 3 pt away at 45 degrees.")
          .property<&shadow_inherit, &set_shadow_inherit>(
              "inherit",
              "Whether the shape takes its effects from the theme.\n\nTrue when the shape has no `a:effectLst` of its "
              "own. Assigning True removes it;\nassigning False writes an empty one, so that no effect shows.")
          .property<&shadow_visible, &set_shadow_visible>(
              "visible",
              "Whether the shape has an outer shadow of its own.\n\nAssigning True adds the default shadow when there is "
              "none; False removes the\nshadow and keeps the effect list.")
          .getter<&shadow_color>("color", "The shadow colour as a live `ColorFormat`.")
          .property<&shadow_alpha, &set_shadow_alpha>(
              "alpha",
              "The shadow opacity from 0.0, transparent, to 1.0, opaque.\n\n"
                  "`None` without a shadow of the shape's own, or when its colour is not modelled. A value outside 0.0 "
                  "to 1.0 raises `ValueError`.")
          .property<&shadow_blur_radius, &set_shadow_blur_radius>("blur_radius", "The blur radius of the shadow as a `Length` in EMU (use `kavlo.util.Pt`), or `None` without a "
              "shadow of the shape's own. A negative or too large value raises `ValueError`.")
          .property<&shadow_distance, &set_shadow_distance>("distance", "How far the shadow lies from the shape, as a `Length` in EMU, or `None` without a shadow of the "
              "shape's own. A negative or too large value raises `ValueError`.")
          .property<&shadow_direction, &set_shadow_direction>(
              "direction",
              "The direction of the shadow in degrees clockwise from the positive x axis.\n\n"
                  "Stored from 0 up to, not including, 360 degrees. A value that is not finite raises `ValueError`.")
          .property<&shadow_align, &set_shadow_align>(
              "align", "The alignment of the shadow: one of tl, t, tr, l, ctr, r, bl, b, br.\n\n"
                  "\"b\" when the element omits it. Another value raises `ValueError`.")
          .property<&shadow_rotate, &set_shadow_rotate>("rotate_with_shape", "Whether the shadow turns with the shape when it is rotated, or `None` without a shadow of the "
              "shape's own.")
          .build();
  return def;
}

// Creates the view without checking the handle or reading effects, which the methods do on each
// access. A shape without a shadow therefore gets a working view too.
PyResult make_shadow_format(PyObject* presentation, ElementHandle handle) {
  ShadowFormatPayload payload;
  payload.presentation = PyRef::borrow(presentation);
  payload.handle = std::move(handle);
  // The shadow methods above don't look at `kind` themselves; shadow_color copies it into the
  // colour view along with the handle.
  payload.kind = FormatOwnerKind::ShapeFill;
  PyRef object = new_object<ShadowFormatPayload>(shadow_format_class(), std::move(payload));
  if (!object) return error_set;
  return object;
}

}  // namespace kavlo::py
