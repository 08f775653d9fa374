// ColorFormat: the live view of one colour. It stores no colour: each read
// goes to the colour's owner (a fill's foreground or pattern background, a
// gradient stop, a shape's outer shadow, or a slot owned elsewhere such as a
// font colour) and each write goes back through that owner's write path.
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "py/binding/convert.h"
#include "py/dml/dml.h"
#include "py/dml/dml_views.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

namespace {

using namespace dmlview;
using P = ColorFormatPayload;
using Colour = std::optional<dml::ColorChoice>;

// Exposes one colour to Python as rgb, type, theme_color and brightness, with all reads going
// through read_target and all writes through write_target. Which owner they reach depends on the
// payload's target. Each property body first claims the view itself as shared and holds that for
// the whole call, while the claim on the presentation is taken inside the two target functions. A
// setter checks its argument, reads the current colour, builds a new one from it and writes that
// back, so the read claim has ended before the exclusive one is requested.
constexpr std::string_view kThemeTokens[] = {"dk1",     "lt1",     "dk2",   "lt2",      "accent1", "accent2",
                                             "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink",
                                             "tx1",     "bg1",     "tx2",   "bg2"};

// Gives the Python path by which the user reached this colour, for use in error messages. The same
// FillForeground target is called LineFormat.color or FillFormat.fore_color depending on whether
// the owner kind is a line.
std::string view_name(const P& self) {
  switch (self.target) {
    case ColorTarget::FillForeground: return is_line_owner(self.kind) ? "LineFormat.color" : "FillFormat.fore_color";
    case ColorTarget::PatternBackground: return "FillFormat.back_color";
    case ColorTarget::GradientStop: return "GradientStop.color";
    case ColorTarget::Shadow: return "ShadowFormat.color";
    case ColorTarget::Slot: return std::string(self.slot->name);
  }
  return "ColorFormat";
}

std::string member_name(const P& self, std::string_view member) { return view_name(self) + "." + std::string(member); }

// Supplies the suffix that check_view receives for this target. A slot yields an empty view, which
// read_target and write_target don't use because they hand slots over before any check.
std::string_view check_suffix(const P& self) {
  switch (self.target) {
    case ColorTarget::FillForeground: return fill_suffix(self.kind);
    case ColorTarget::PatternBackground: return ".fill.back_color";
    case ColorTarget::GradientStop: return ".fill.gradient_stops";
    case ColorTarget::Shadow: return ".shadow.color";
    case ColorTarget::Slot: break;
  }
  return {};
}

// The colour of the shape's own outer shadow; `has_shadow` tells whether
// there is one.
Colour shadow_colour(const std::optional<dml::EffectList>& effects, bool& has_shadow) {
  // The flag is separate from the returned colour because an empty result has two meanings: no
  // outer shadow at all, or a shadow whose colour can't be given as a ColorChoice. Only the first
  // lets read_target substitute the default colour.
  has_shadow = effects && effects->outer_shadow;
  if (!has_shadow) return std::nullopt;
  if (dml::shadow_has_opaque_color(effects->outer_shadow->opaque)) return std::nullopt;
  return effects->outer_shadow->color;
}

// Fetches the colour afresh from its owner. The for_edit flag matters only for a shadow target,
// where it replaces a missing shadow with the default one's colour.
Result<Colour> read_target(const P& self, bool for_edit) {
  // A slot's owner does its own reading, so this returns before any claim on the presentation is
  // taken here.
  if (self.target == ColorTarget::Slot) return self.slot->read(self.presentation.get(), self.handle);
  std::size_t stop = 0;
  if (self.target == ColorTarget::GradientStop) {
    // The view remembers a stop by identity, not by position, so the position is looked up again
    // on each access. This happens before the shared claim below is taken.
    Result<std::size_t> index = resolve_stop_index(self, self.identity);
    if (!index) return std::move(index).error();
    stop = *index;
  }
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  const owners::PresentationState& state = presentation_state(self.presentation.get());
  if (Status checked = check_view(state, self.handle, "color", check_suffix(self)); !checked)
    return std::move(checked).error();
  if (self.target == ColorTarget::Shadow) {
    Result<std::optional<dml::EffectList>> effects = read_shape_effect_list(state, self.handle);
    if (!effects) return std::move(effects).error();
    bool has_shadow = false;
    Colour colour = shadow_colour(*effects, has_shadow);
    // A setter on a shape without a shadow starts from the default shadow's colour, so rebuilt can
    // carry its alpha transforms over to the new colour. Plain reads still report no colour.
    if (!has_shadow && for_edit) return default_outer_shadow().color;
    return colour;
  }
  Result<std::optional<dml::FillChoice>> fill = resolve_owner_fill(state, self.handle, self.kind);
  if (!fill) return std::move(fill).error();
  // Null stands for an owner with no fill of its own, which lets the branches below test presence
  // and kind in one expression.
  const dml::FillChoice* f = *fill ? &**fill : nullptr;
  switch (self.target) {
    case ColorTarget::FillForeground:
      if (const auto* solid = f ? std::get_if<dml::FillColor>(f) : nullptr) return solid->color;
      // A pattern without a foreground element reads as no colour, and so does any fill that is
      // neither solid nor pattern. The pattern background below is stricter and returns an error
      // when the fill is not a pattern.
      if (const auto* pattern = f ? std::get_if<dml::PatternFill>(f) : nullptr)
        return pattern->fg ? pattern->fg->color : Colour();
      return Colour();
    case ColorTarget::PatternBackground:
      if (const auto* pattern = f ? std::get_if<dml::PatternFill>(f) : nullptr)
        return pattern->bg ? pattern->bg->color : Colour();
      return no_pattern_error(*fill);
    case ColorTarget::GradientStop: {
      const auto* gradient = f ? std::get_if<dml::GradientFill>(f) : nullptr;
      if (gradient == nullptr) return not_gradient_error(*fill);
      // The position was found before the claim and the fill was read after it, so the index is
      // checked against the list actually in hand before it is used.
      if (stop >= gradient->stops.size()) return stale_stop_error();
      return gradient->stops[stop].color.color;
    }
    default: break;
  }
  return Colour();
}

// Writes the colour by changing one part of the owner's fill and handing the whole fill back.
// Pattern background and gradient stop edit a fill obtained from read_owner_fill and only then
// take the exclusive claim; shadow and foreground take the claim first and read under it.
Status write_target(const P& self, Colour colour) {
  if (self.target == ColorTarget::Slot) return self.slot->write(self.presentation.get(), self.handle, std::move(colour));
  // Past this point the colour is known to be present, which the dereference in the shadow branch
  // relies on.
  if (!colour) return pending(PyExc::TypeError, "ColorFormat clearing with None is supported only for font colours");
  PyObject* presentation = self.presentation.get();
  if (self.target == ColorTarget::PatternBackground || self.target == ColorTarget::GradientStop) {
    std::size_t stop = 0;
    if (self.target == ColorTarget::GradientStop) {
      Result<std::size_t> index = resolve_stop_index(self, self.identity);
      if (!index) return std::move(index).error();
      stop = *index;
    }
    auto fill = read_owner_fill(self);
    if (!fill) return std::move(fill).error();
    if (self.target == ColorTarget::PatternBackground) {
      auto* pattern = *fill ? std::get_if<dml::PatternFill>(&**fill) : nullptr;
      if (pattern == nullptr) return no_pattern_error(*fill);
      // A pattern may lack a background element, so one is created to hold the colour.
      if (!pattern->bg) pattern->bg.emplace();
      pattern->bg->color = std::move(colour);
    } else {
      auto* gradient = *fill ? std::get_if<dml::GradientFill>(&**fill) : nullptr;
      if (gradient == nullptr) return not_gradient_error(*fill);
      if (stop >= gradient->stops.size()) return stale_stop_error();
      gradient->stops[stop].color.color = std::move(colour);
    }
    Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
    if (!claim) return std::move(claim).error();
    return apply_owner_fill(presentation, self.handle, self.kind, std::move(**fill));
  }
  // Taking the exclusive claim before the check and the read means that the fill edited below is
  // the one found under that same claim.
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  owners::PresentationState& state = presentation_state(presentation);
  if (Status checked = check_view(state, self.handle, "color", check_suffix(self)); !checked) return checked;
  if (self.target == ColorTarget::Shadow) return set_shadow_color(state, self.handle, std::move(*colour));
  Result<std::optional<dml::FillChoice>> fill = resolve_owner_fill(state, self.handle, self.kind);
  if (!fill) return std::move(fill).error();
  dml::FillChoice* f = *fill ? &**fill : nullptr;
  // A solid fill or a pattern is edited in place, so its other settings survive. For any other
  // fill, or none, solid_on_write decides: when set, a new solid fill replaces what was there,
  // otherwise the write is refused and the document stays as it was.
  if (auto* solid = f ? std::get_if<dml::FillColor>(f) : nullptr) {
    solid->color = std::move(colour);
  } else if (auto* pattern = f ? std::get_if<dml::PatternFill>(f) : nullptr) {
    if (!pattern->fg) pattern->fg.emplace();
    pattern->fg->color = std::move(colour);
  } else if (self.solid_on_write) {
    dml::FillColor solid_fill;
    solid_fill.color = std::move(colour);
    *fill = dml::FillChoice{std::move(solid_fill)};
  } else {
    return no_fore_color_error(*fill);
  }
  // Each branch that gets here leaves the optional filled, either with the edited fill or with the
  // new solid one, so the double dereference is valid.
  return apply_owner_fill(presentation, self.handle, self.kind, std::move(**fill));
}

// Only the alpha transforms of `colour`, in their order.
std::vector<dml::ColorTransform> alpha_transforms(const dml::ColorChoice& colour) {
  std::vector<dml::ColorTransform> kept;
  // Only the Alpha kind passes; AlphaOff and AlphaMod are dropped with the rest. For example,
  // Alpha 40000 followed by LumMod 75000 leaves just Alpha 40000.
  for (const dml::ColorTransform& t : colour.transforms)
    if (t.kind == dml::ColorTransformKind::Alpha) kept.push_back(t);
  return kept;
}

// A colour of `value` built from the current one: the transforms and
// retained items carry over when the kind stays; a shadow keeps only its
// alpha transforms across a change of kind.
dml::ColorChoice rebuilt(const P& self, const Colour& current, dml::ColorValue value) {
  dml::ColorChoice out;
  // The indexes compare the kind of colour, not its value. Going from one sRGB colour to another
  // therefore keeps a LumMod, and with it the brightness, while going from sRGB to a theme colour
  // starts with no transforms unless the target is a shadow.
  if (current && current->value.index() == value.index()) {
    out = *current;
  } else if (current && self.target == ColorTarget::Shadow) {
    out.transforms = alpha_transforms(*current);
  }
  // The value is set last because copying the current colour above also brings in the old value.
  out.value = std::move(value);
  return out;
}

// Any slot counts, so a highlight can be cleared with None just like a font's colour.
bool is_font_target(const P& self) { return self.target == ColorTarget::Slot; }

// --- rgb

PyResult colour_rgb(P& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<Colour> colour = read_target(self, false);
  if (!colour) return std::move(colour).error();
  const auto* rgb = *colour ? std::get_if<dml::RgbColor>(&(*colour)->value) : nullptr;
  // Only a colour stored as sRGB is reported. A theme, system or preset colour gives None and is
  // not resolved to RGB.
  if (rgb == nullptr) return py_none();
  // RGBColor is looked up in its Python module at each read. A failed import or lookup leaves the
  // Python exception set, and error_set passes that on.
  PyRef module = PyRef::steal(PyImport_ImportModule("kavlo.dml.color"));
  if (!module) return error_set;
  PyRef cls = PyRef::steal(PyObject_GetAttrString(module.get(), "RGBColor"));
  if (!cls) return error_set;
  PyRef out = PyRef::steal(PyObject_CallFunction(cls.get(), "iii", rgb->rgb.red, rgb->rgb.green, rgb->rgb.blue));
  if (!out) return error_set;
  return out;
}

Status set_colour_rgb(P& self, PyObject* value) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // None has to be tested before the argument is parsed, since for a slot it means removal. For
  // the other targets it goes on to extract_rgb_argument like any other value.
  if (value == Py_None && is_font_target(self)) return write_target(self, std::nullopt);
  Result<RgbValue> rgb = extract_rgb_argument(value, member_name(self, "rgb"));
  if (!rgb) return std::move(rgb).error();
  // Reading for edit lets a shape without a shadow take its first colour here instead of looking
  // like an empty owner.
  Result<Colour> current = read_target(self, true);
  if (!current) return std::move(current).error();
  dml::ColorChoice colour =
      rebuilt(self, *current, dml::RgbColor{dml::Rgb{rgb->red, rgb->green, rgb->blue}});
  return write_target(self, std::move(colour));
}

// --- type

PyResult colour_type(P& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<Colour> colour = read_target(self, false);
  if (!colour) return std::move(colour).error();
  if (!*colour) return py_none();
  // The table is indexed by the position of the alternative in ColorValue, so its order must
  // follow that variant. A scheme colour has index 1 and gives 2.
  static constexpr std::int64_t kValues[] = {1, 2, 104, 102};  // sRGB, scheme, system, preset
  return to_py_dml_enum("MSO_COLOR_TYPE", kValues[(*colour)->value.index()]);
}

// --- theme_color

PyResult colour_theme(P& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<Colour> colour = read_target(self, false);
  if (!colour) return std::move(colour).error();
  const std::string name = member_name(self, "theme_color");
  if (!*colour)
    return pending(PyExc::AttributeError,
                   name + " has no direct color; assign a theme reference before reading theme_color");
  const auto* scheme = std::get_if<dml::SchemeColor>(&(*colour)->value);
  if (scheme == nullptr) return to_py_dml_enum("MSO_THEME_COLOR", 0);
  // A token's enum value is its position plus one: accent1 is at index 4 and gives 5, and bg2 at
  // index 15 gives 16. Reordering kThemeTokens would change both reading and assigning.
  for (std::size_t i = 0; i < std::size(kThemeTokens); ++i)
    if (kThemeTokens[i] == scheme->name) return to_py_dml_enum("MSO_THEME_COLOR", static_cast<std::int64_t>(i + 1));
  return pending(PyExc::NotImplementedError,
                 name + " cannot project scheme token " + py::quoted(scheme->name) +
                     "; inspect preserved source through the owning element.xml or assign a supported theme_color "
                     "string");
}

// Turns either a token string or an integer-like enum member into the token to store. A wrong type
// raises TypeError, while an unknown token or number raises ValueError.
Result<std::string> theme_token_argument(const P& self, PyObject* value) {
  const std::string name = member_name(self, "theme_color");
  if (PyUnicode_Check(value)) {
    Result<std::string> text = arg_str(value, "value");
    if (!text) return std::move(text).error();
    // This token is accepted by name only. It is not in kThemeTokens, so no number stands for it.
    if (*text == "phClr") return *text;
    for (std::string_view token : kThemeTokens)
      if (token == *text) return *text;
    return pending(PyExc::ValueError, name + " is not a supported theme token");
  }
  auto refused = [&] {
    return pending(PyExc::TypeError,
                   name + " accepts a supported theme string or MSO_THEME_COLOR, got " + type_name(value));
  };
  // Python's bool is a subclass of int, so without this test True would pass as 1 and select dk1.
  if (PyBool_Check(value)) return refused();
  // PyNumber_Index accepts ints, IntEnum members and other objects with __index__, but not floats.
  // Its own exception is cleared so that the caller sees the message naming this property.
  PyRef index = PyRef::steal(PyNumber_Index(value));
  if (!index) {
    PyErr_Clear();
    return refused();
  }
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // Numbers beyond 32 bits are refused as a wrong type, whereas a smaller one outside 1 to 16,
  // such as 17, falls through to the ValueError below.
  if (overflow != 0 || number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max()) {
    PyErr_Clear();
    return refused();
  }
  if (number < 1 || number > 16) return pending(PyExc::ValueError, name + " is not a supported MSO_THEME_COLOR");
  // The range test above keeps this index within 0 to 15.
  return std::string(kThemeTokens[number - 1]);
}

Status set_colour_theme(P& self, PyObject* value) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (value == Py_None && is_font_target(self)) return write_target(self, std::nullopt);
  Result<std::string> token = theme_token_argument(self, value);
  if (!token) return std::move(token).error();
  Result<Colour> current = read_target(self, true);
  if (!current) return std::move(current).error();
  // Assigning a theme colour over another theme colour keeps its transforms, so a darkened accent1
  // changed to accent2 stays darkened by the same amount.
  return write_target(self, rebuilt(self, *current, dml::SchemeColor{std::move(*token)}));
}

// --- brightness

PyResult colour_brightness(P& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<Colour> colour = read_target(self, false);
  if (!colour) return std::move(colour).error();
  if (!*colour) return py_none();
  // LumOff is searched for first because a lightened colour carries both transforms. With LumMod
  // 60000 and LumOff 40000 the result is 0.4; looking at LumMod first would give -0.4, a
  // darkening.
  for (const dml::ColorTransform& t : (*colour)->transforms)
    if (t.kind == dml::ColorTransformKind::LumOff) return to_python(t.val / 100000.0);
  // LumMod without LumOff means darkening: 75000 gives 0.75 - 1.0, or -0.25.
  for (const dml::ColorTransform& t : (*colour)->transforms)
    if (t.kind == dml::ColorTransformKind::LumMod) return to_python(t.val / 100000.0 - 1.0);
  return to_python(0.0);
}

Status set_colour_brightness(P& self, PyObject* value) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  const std::string name = member_name(self, "brightness");
  auto refused = [&] {
    return pending(PyExc::TypeError, name + " accepts a finite number from -1 to 1, got " + type_name(value));
  };
  // PyFloat_AsDouble would take True as 1.0, so bools are turned away first.
  if (PyBool_Check(value)) return refused();
  const double b = PyFloat_AsDouble(value);
  // -1.0 is both the error result of PyFloat_AsDouble and a valid brightness, so only a pending
  // Python exception shows that the conversion failed.
  if (b == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return refused();
  }
  // NaN needs the isfinite test, since comparing it with 1.0 is false and would let it through.
  if (!std::isfinite(b) || std::fabs(b) > 1.0) return pending(PyExc::ValueError, name + " must be finite and from -1 to 1");
  // This read is not for edit, so a shape without a shadow gets the ValueError below and no shadow
  // is created by setting brightness.
  Result<Colour> current = read_target(self, false);
  if (!current) return std::move(current).error();
  if (!*current) return pending(PyExc::ValueError, name + " requires a modeled explicit colour");
  dml::ColorChoice colour = std::move(**current);
  // Earlier brightness transforms are removed first, or repeated assignments would pile up.
  // Others, such as alpha, stay in their order, and a brightness of 0.0 adds nothing back.
  std::erase_if(colour.transforms, [](const dml::ColorTransform& t) {
    return t.kind == dml::ColorTransformKind::LumMod || t.kind == dml::ColorTransformKind::LumOff;
  });
  if (b != 0.0) {
    // Darkening by -0.25 stores LumMod 75000 alone. Lightening by 0.4 stores LumMod 60000 and then
    // LumOff 40000, the pair that colour_brightness reads back as 0.4.
    const auto mod = static_cast<std::int32_t>(std::nearbyint((1.0 - std::fabs(b)) * 100000.0));
    colour.transforms.push_back(dml::ColorTransform{dml::ColorTransformKind::LumMod, mod, {}});
    if (b > 0.0) {
      const auto off = static_cast<std::int32_t>(std::nearbyint(b * 100000.0));
      colour.transforms.push_back(dml::ColorTransform{dml::ColorTransformKind::LumOff, off, {}});
    }
  }
  return write_target(self, std::move(colour));
}

}  // namespace

const ClassDef& color_format_class() {
  // Built on the first call and shared by every ColorFormat object afterwards. The template
  // arguments bind the functions above to their Python names.
  static const ClassDef def =
      Class<P>("ColorFormat", "A live view of the foreground colour of one fill, or of a shadow colour.\n\n"
          "Read `type` to know which kind of colour is set; assigning `rgb` or `theme_color` replaces the "
          "colour.")
          .property<&colour_rgb, &set_colour_rgb>("rgb", "The colour as an `RGBColor`, or `None` when it is not an sRGB colour. Assigning an `RGBColor` sets "
              "an sRGB colour; `None` (for a font colour only) removes it, elsewhere it raises `TypeError`.")
          .getter<&colour_type>("type", "The kind of colour as an `MSO_COLOR_TYPE` member (RGB, SCHEME, ...), or `None` when no colour is "
              "set.")
          .property<&colour_theme, &set_colour_theme>("theme_color", "The theme colour as an `MSO_THEME_COLOR` member, or `None` for another kind of colour. Assigning a "
              "member (or a theme token such as \"accent1\") sets a theme colour; an unknown one raises `ValueError`.")
          .property<&colour_brightness, &set_colour_brightness>("brightness", "How much the colour is lightened (up to 1.0) or darkened (down to -1.0), 0.0 for the colour as it "
              "is. A value outside -1 to 1 raises `ValueError`, as does a colour that is not set.")
          .build();
  return def;
}

namespace dmlview {
PyResult new_color_format(ColorFormatPayload payload) {
  PyRef object = new_object<ColorFormatPayload>(color_format_class(), std::move(payload));
  // A null object means that Python has already raised, so error_set only signals the pending
  // exception.
  if (!object) return error_set;
  return object;
}
}  // namespace dmlview

PyResult make_slot_color_format(PyObject* presentation, ElementHandle handle, const ColorSlotOwner& slot) {
  ColorFormatPayload payload;
  payload.presentation = PyRef::borrow(presentation);
  payload.handle = std::move(handle);
  payload.target = ColorTarget::Slot;
  // Only the address is stored, so passing a temporary ColorSlotOwner would leave the view with a
  // dangling pointer. The kind keeps its default, which the slot paths don't consult.
  payload.slot = &slot;
  return dmlview::new_color_format(std::move(payload));
}

}  // namespace kavlo::py
