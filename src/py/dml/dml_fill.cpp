// FillFormat: switching a fill between its kinds and reading and writing
// the pattern, the transparency of a solid fill and the shading of a
// gradient. Every edit goes through the fill edit cycle of the views.
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "dml/names.h"
#include "py/dml/dml.h"
#include "py/dml/dml_views.h"
#include "py/binding/image_input.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

namespace {

using namespace dmlview;
using P = FillFormatPayload;

// Implements the Python FillFormat: methods that choose the kind of fill and properties that read
// or change its details. Getters obtain the owner's current fill through read, which claims the
// view only while fetching. Setters hold the view's shared claim throughout, fetch the fill with
// read_owner_fill, alter that value and hand the whole fill back. They do this either with
// replace_owner_fill or by taking the exclusive presentation claim and calling apply_owner_fill.
// Default fills and shadings are written as DrawingML text and parsed, so they have the same form
// as fills read from a document.
constexpr std::string_view kNamespace = dml::kDrawingMlNamespace;

// A fill written as DrawingML text whose root declares the `a` prefix.
dml::FillChoice built_in(std::string_view element, std::string_view rest) {
  std::string text = "<a:";
  text += element;
  text += " xmlns:a=\"";
  text += kNamespace;
  text += "\"";
  text += rest;
  auto fill = dml::read_fill_choice(text);
  // The text comes from constants in this file plus a path name checked by the setter, so a parse
  // failure is a programming error and is thrown, not returned as a Status.
  if (!fill) throw std::logic_error("built-in fill XML is valid");
  return std::move(*fill);
}

const dml::FillChoice& default_gradient() {
  // Parsed once and then reused as a template. The angle 16200000 is 270 degrees in units of
  // 1/60000, which fill_gradient_angle reports as 360 - 270 = 90.0.
  static const dml::FillChoice fill = built_in(
      "gradFill",
      " rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:schemeClr val=\"accent1\"><a:tint val=\"100000\"/>"
      "<a:shade val=\"100000\"/><a:satMod val=\"130000\"/></a:schemeClr></a:gs><a:gs pos=\"100000\">"
      "<a:schemeClr val=\"accent1\"><a:tint val=\"50000\"/><a:shade val=\"100000\"/><a:satMod val=\"350000\"/>"
      "</a:schemeClr></a:gs></a:gsLst><a:lin ang=\"16200000\" scaled=\"0\"/></a:gradFill>");
  return fill;
}

const dml::FillChoice& default_pattern() {
  // Parsed once like the default gradient. Its preset pct5 is the first entry of kPatterns, so the
  // pattern property reads it as value 1.
  static const dml::FillChoice fill =
      built_in("pattFill",
               " prst=\"pct5\"><a:fgClr><a:srgbClr val=\"000000\"/></a:fgClr><a:bgClr><a:srgbClr val=\"FFFFFF\"/>"
               "</a:bgClr></a:pattFill>");
  return fill;
}

// The shading the gradient_path setter installs for `path` (none: linear).
decltype(dml::GradientFill::shade) shading_for(const std::optional<std::string>& path) {
  // The path name goes into the markup as it is, so callers must have limited it to circle, rect
  // or shape. Insets of 50000, or 50%, on all four sides shrink the focus rectangle to the centre
  // point.
  std::string shade = path ? "<a:path path=\"" + *path +
                                 "\"><a:fillToRect l=\"50000\" t=\"50000\" r=\"50000\" b=\"50000\"/></a:path>"
                           : std::string("<a:lin ang=\"0\" scaled=\"0\"/>");
  // The shading is wrapped in a throwaway gradient because the parser reads whole fills. The two
  // bare stops only complete that element and are dropped when the shade alone is returned.
  dml::FillChoice fill =
      built_in("gradFill", "><a:gsLst><a:gs pos=\"0\"/><a:gs pos=\"100000\"/></a:gsLst>" + shade + "</a:gradFill>");
  return std::get<dml::GradientFill>(fill).shade;
}

// The 54 preset pattern tokens; value n is token n - 1.
constexpr std::string_view kPatterns[] = {
    "pct5",      "pct10",     "pct20",     "pct25",      "pct30",      "pct40",     "pct50",     "pct60",
    "pct70",     "pct75",     "pct80",     "pct90",      "dkHorz",     "dkVert",    "dkDnDiag",  "dkUpDiag",
    "smCheck",   "trellis",   "ltHorz",    "ltVert",     "ltDnDiag",   "ltUpDiag",  "smGrid",    "dotDmnd",
    "wdDnDiag",  "wdUpDiag",  "dashUpDiag", "dashDnDiag", "narVert",   "narHorz",   "dashVert",  "dashHorz",
    "lgConfetti", "lgGrid",   "horzBrick", "lgCheck",    "smConfetti", "zigZag",    "solidDmnd", "diagBrick",
    "openDmnd",  "plaid",     "sphere",    "weave",      "dotGrid",    "divot",     "shingle",   "wave",
    "horz",      "vert",      "cross",     "dnDiag",     "upDiag",     "diagCross"};

// Maps a token to its enum value, the reverse of the lookup in set_fill_pattern: pct5 gives 1 and
// diagCross gives 54. An unknown token gives nullopt, which the getter turns into None.
std::optional<std::int64_t> pattern_value(std::string_view token) {
  for (std::size_t i = 0; i < std::size(kPatterns); ++i)
    if (kPatterns[i] == token) return static_cast<std::int64_t>(i + 1);
  return std::nullopt;
}

// Used by the getters. The view's claim ends on return, and the fill comes back by value, so
// callers can examine it afterwards. Setters claim the view themselves because they need the claim
// until the write is done.
Result<std::optional<dml::FillChoice>> read(P& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  return read_owner_fill(self);
}

// Turns the outcome of a write into what a Python method returns: None on success, the error
// otherwise.
PyResult done(Status status) {
  if (!status) return std::move(status).error();
  return py_none();
}

// --- Kinds

PyResult fill_type(P& self) {
  auto fill = read(self);
  if (!fill) return std::move(fill).error();
  // No fill element on the owner is different from an explicit no-fill: the first gives None, the
  // second the value 5.
  if (!*fill) return py_none();
  // Indexed by FillKind, so the order must match that enum. A pattern fill is at index 4 and gives
  // 2.
  static constexpr std::int64_t kValues[] = {5, 1, 3, 6, 2};  // none, solid, gradient, picture, pattern
  return to_py_dml_enum("MSO_FILL_TYPE", kValues[static_cast<std::size_t>(dml::fill_kind(**fill))]);
}

// Replaces the fill unless it is already of `keep` kind.
PyResult switch_kind(P& self, dml::FillKind keep, const dml::FillChoice& replacement) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  auto fill = read_owner_fill(self);
  if (!fill) return std::move(fill).error();
  // Leaving early keeps the existing colours, stops or pattern and writes nothing, so calling
  // solid() twice does not lose a colour set in between.
  if (*fill && dml::fill_kind(**fill) == keep) return py_none();
  return done(replace_owner_fill(self, replacement));
}

// The new solid fill has no colour yet. Its fore_color view therefore reads as empty until a
// colour is assigned, and that assignment finds a solid fill to edit.
PyResult fill_solid(P& self) { return switch_kind(self, dml::FillKind::Solid, dml::FillChoice{dml::FillColor{}}); }
PyResult fill_gradient(P& self) { return switch_kind(self, dml::FillKind::Gradient, default_gradient()); }
PyResult fill_patterned(P& self) { return switch_kind(self, dml::FillKind::Pattern, default_pattern()); }

PyResult fill_background(P& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // The fill itself is not needed. The read is made so that a failure to reach the owner is
  // reported before anything is replaced.
  if (auto fill = read_owner_fill(self); !fill) return std::move(fill).error();
  return done(replace_owner_fill(self, dml::FillChoice{dml::NoFill{}}));
}

// Sets a picture fill from a path, bytes or file object. The cheap refusals come first: a line
// owner or an unreachable owner is reported before the image input is read.
PyResult fill_picture(P& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"image_file", nullptr};
  PyObject* image_file = nullptr;
  // The format takes exactly one required argument, by position or as image_file. On failure the
  // Python exception is already set.
  if (!parse_arguments(args, kwargs, "O:picture", keywords, &image_file)) return error_set;
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (is_line_owner(self.kind)) return pending(PyExc::TypeError, "a line cannot take a picture fill");
  if (auto fill = read_owner_fill(self); !fill) return std::move(fill).error();
  Result<ImageInput> image = read_image_input(image_file);
  if (!image) return std::move(image).error();
  return done(apply_picture_fill(self, image->bytes));
}

// --- Colours

PyResult fill_fore_color(P& self) {
  auto fill = read(self);
  if (!fill) return std::move(fill).error();
  // The kind is checked when the view is created, but the ColorFormat reads the fill again at each
  // use, so a later change of kind shows up there and not here.
  if (!*fill || (dml::fill_kind(**fill) != dml::FillKind::Solid && dml::fill_kind(**fill) != dml::FillKind::Pattern))
    return no_fore_color_error(*fill);
  ColorFormatPayload colour;
  // Assigning through the base copies the presentation, handle and kind, so a line's fill gives a
  // colour view that names itself LineFormat.color. As solid_on_write stays false, writing through
  // this view never replaces a fill of another kind.
  static_cast<FormatViewPayload&>(colour) = self;
  colour.target = ColorTarget::FillForeground;
  return new_color_format(std::move(colour));
}

PyResult fill_back_color(P& self) {
  auto fill = read(self);
  if (!fill) return std::move(fill).error();
  // Only a pattern has a background colour, so unlike fore_color a solid fill is refused too.
  if (!*fill || dml::fill_kind(**fill) != dml::FillKind::Pattern) return no_pattern_error(*fill);
  ColorFormatPayload colour;
  static_cast<FormatViewPayload&>(colour) = self;
  colour.target = ColorTarget::PatternBackground;
  return new_color_format(std::move(colour));
}

PyResult fill_gradient_stops(P& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // The kind of fill is not tested here; whatever new_gradient_stops returns, view or error, is
  // passed on.
  return new_gradient_stops(self);
}

// --- Pattern

PyResult fill_pattern(P& self) {
  auto fill = read(self);
  if (!fill) return std::move(fill).error();
  const auto* pattern = *fill ? std::get_if<dml::PatternFill>(&**fill) : nullptr;
  if (pattern == nullptr) return no_pattern_error(*fill);
  if (!pattern->prst) return py_none();
  std::optional<std::int64_t> value = pattern_value(*pattern->prst);
  // A preset name outside kPatterns reads the same as a missing one, so the getter does not fail
  // on it.
  if (!value) return py_none();
  return to_py_dml_enum("MSO_PATTERN_TYPE", *value);
}

Status set_fill_pattern(P& self, PyObject* value) {
  Result<std::int64_t> number = arg_i64(value, "value");
  if (!number) return std::move(number).error();
  // A number that does not fit in 32 bits raises OverflowError, while one that fits but names no
  // pattern, such as 0 or 55, raises ValueError below. This test needs no access to the view, so
  // it runs before the claim.
  if (*number < std::numeric_limits<std::int32_t>::min() || *number > std::numeric_limits<std::int32_t>::max())
    return pending(PyExc::OverflowError, "signed integer is greater than maximum");
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (*number < 1 || *number > 54)
    return pending(PyExc::ValueError, "pattern must be an MSO_PATTERN_TYPE member other than MIXED");
  auto fill = read_owner_fill(self);
  if (!fill) return std::move(fill).error();
  auto* pattern = *fill ? std::get_if<dml::PatternFill>(&**fill) : nullptr;
  if (pattern == nullptr) return no_pattern_error(*fill);
  // Only the preset changes, so the foreground and background colours stay. The earlier range test
  // keeps the index within 0 to 53.
  pattern->prst = std::string(kPatterns[*number - 1]);
  return replace_owner_fill(self, std::move(**fill));
}

// --- Transparency

bool is_alpha(const dml::ColorTransform& t) {
  // Covers the three transforms that fill_transparency evaluates. The setter removes all of them,
  // so that the one Alpha it adds alone decides the result.
  return t.kind == dml::ColorTransformKind::Alpha || t.kind == dml::ColorTransformKind::AlphaOff ||
         t.kind == dml::ColorTransformKind::AlphaMod;
}

PyResult fill_transparency(P& self) {
  auto fill = read(self);
  if (!fill) return std::move(fill).error();
  const auto* solid = *fill ? std::get_if<dml::FillColor>(&**fill) : nullptr;
  if (solid == nullptr) return py_none();
  // A solid fill with no colour or no transforms counts as fully opaque.
  if (!solid->color || solid->color->transforms.empty()) return to_python(0.0);
  double alpha = 1.0;
  // The transforms act in list order, and Alpha replaces what came before it. Alpha 50000 then
  // AlphaMod 50000 gives 0.25 opacity and 0.75 transparency; in the opposite order Alpha wins and
  // the transparency is 0.5.
  for (const dml::ColorTransform& t : solid->color->transforms) {
    if (t.kind == dml::ColorTransformKind::Alpha) alpha = t.val / 100000.0;
    else if (t.kind == dml::ColorTransformKind::AlphaOff) alpha += t.val / 100000.0;
    else if (t.kind == dml::ColorTransformKind::AlphaMod) alpha *= t.val / 100000.0;
  }
  // Offsets and factors can push the opacity outside 0 to 1, so it is limited before being turned
  // into transparency.
  alpha = std::clamp(alpha, 0.0, 1.0);
  return to_python(1.0 - alpha);
}

Status set_fill_transparency(P& self, PyObject* value) {
  Result<double> t = arg_f64(value, "value");
  if (!t) return std::move(t).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // The finite test catches NaN, which would pass both comparisons.
  if (!std::isfinite(*t) || *t < 0.0 || *t > 1.0)
    return pending(PyExc::ValueError, "transparency must be finite and from zero to one");
  auto fill = read_owner_fill(self);
  if (!fill) return std::move(fill).error();
  auto* solid = *fill ? std::get_if<dml::FillColor>(&**fill) : nullptr;
  if (solid == nullptr) return pending(PyExc::TypeError, "transparency requires a solid fill");
  // Alpha is stored on a colour, so a solid fill without one first gets a default RgbColor to
  // carry it.
  if (!solid->color) solid->color = dml::ColorChoice{dml::RgbColor{}, {}, {}, {}};
  std::erase_if(solid->color->transforms, is_alpha);
  const auto a = static_cast<std::int32_t>((1.0 - *t) * 100000.0);
  // Full opacity is the default and is stored as no alpha transform at all. A transparency of 0.25
  // gives Alpha 75000, and 0.0 gives 100000 and adds nothing.
  if (a != 100000) solid->color->transforms.push_back(dml::ColorTransform{dml::ColorTransformKind::Alpha, a, {}});
  // The exclusive claim is requested only once the edited fill is ready, after read_owner_fill has
  // returned.
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  return apply_owner_fill(self.presentation.get(), self.handle, self.kind, std::move(**fill));
}

// --- Gradient shading

PyResult fill_gradient_angle(P& self) {
  auto fill = read(self);
  if (!fill) return std::move(fill).error();
  const auto* gradient = *fill ? std::get_if<dml::GradientFill>(&**fill) : nullptr;
  if (gradient == nullptr) return not_gradient_error(*fill);
  const auto* linear = std::get_if<dml::LinearShade>(&gradient->shade);
  // A gradient without a linear shade has no angle. It raises ValueError, to tell it apart from
  // the error for a fill that is no gradient.
  if (linear == nullptr) return pending(PyExc::ValueError, "not a linear gradient");
  const double x = linear->ang / 60000.0;
  // The stored angle runs clockwise and the property counter-clockwise, hence the subtraction:
  // 5400000 is 90 degrees stored and reads as 270.0. Zero is handled separately so that the result
  // is 0.0, not 360.0.
  return to_python(x == 0.0 ? 0.0 : 360.0 - x);
}

Status set_fill_gradient_angle(P& self, PyObject* value) {
  Result<double> v = arg_f64(value, "value");
  if (!v) return std::move(v).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // An infinite or NaN input would make fmod return NaN, and converting that to an integer is
  // undefined.
  if (!std::isfinite(*v)) return pending(PyExc::ValueError, "gradient angle must be a finite number of degrees");
  auto fill = read_owner_fill(self);
  if (!fill) return std::move(fill).error();
  auto* gradient = *fill ? std::get_if<dml::GradientFill>(&**fill) : nullptr;
  if (gradient == nullptr) return not_gradient_error(*fill);
  auto* linear = std::get_if<dml::LinearShade>(&gradient->shade);
  if (linear == nullptr) return pending(PyExc::ValueError, "not a linear gradient");
  // fmod keeps the sign of its input, so -90 stays -90 and the next line makes it 270.
  double a = std::fmod(*v, 360.0);
  if (a < 0) a += 360.0;
  // Negating turns the counter-clockwise degrees into the stored direction, in 1/60000 degree
  // units. An input of 90 gives -5400000.
  const auto r = static_cast<std::int64_t>(std::nearbyint(a * -60000.0));
  constexpr std::int64_t kFull = 21600000;
  // The remainder of a negative number is negative in C++, so a full turn is added and the
  // remainder taken again: -5400000 becomes 16200000. An input that rounds up to a full turn, such
  // as 359.999999, ends as 0.
  linear->ang = static_cast<std::int32_t>(((r % kFull) + kFull) % kFull);
  // The angle now has a definite value, so it must no longer be marked as absent.
  linear->ang_absent = false;
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  return apply_owner_fill(self.presentation.get(), self.handle, self.kind, std::move(**fill));
}

PyResult fill_gradient_path(P& self) {
  auto fill = read(self);
  if (!fill) return std::move(fill).error();
  const auto* gradient = *fill ? std::get_if<dml::GradientFill>(&**fill) : nullptr;
  if (gradient == nullptr) return not_gradient_error(*fill);
  const auto* path = std::get_if<dml::PathShade>(&gradient->shade);
  // A gradient that has no path shade gives None, which is also the value that makes the setter
  // install a linear shade.
  if (path == nullptr) return py_none();
  switch (path->path) {
    case dml::PathShadeKind::Shape: return to_python("shape");
    case dml::PathShadeKind::Circle: return to_python("circle");
    case dml::PathShadeKind::Rect: return to_python("rect");
  }
  return py_none();
}

Status set_fill_gradient_path(P& self, PyObject* value) {
  Result<std::optional<std::string>> path = arg_optional_str(value, "value");
  if (!path) return std::move(path).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // This check has to come before shading_for, which puts the name into markup unescaped.
  if (*path && **path != "circle" && **path != "rect" && **path != "shape")
    return pending(PyExc::ValueError, "gradient path must be circle, rect, shape, or None, got " + py::quoted(**path));
  auto shade = shading_for(*path);
  auto fill = read_owner_fill(self);
  if (!fill) return std::move(fill).error();
  auto* gradient = *fill ? std::get_if<dml::GradientFill>(&**fill) : nullptr;
  if (gradient == nullptr) return not_gradient_error(*fill);
  // Only the shade is replaced, so the stops and the other gradient settings remain. Assigning
  // None installs a linear shade at angle 0, so an angle set earlier is not kept.
  gradient->shade = std::move(shade);
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  return apply_owner_fill(self.presentation.get(), self.handle, self.kind, std::move(**fill));
}

}  // namespace

const ClassDef& fill_format_class() {
  // Built on the first call and reused for every FillFormat object. Properties bound with getter
  // only, such as type and fore_color, have no setter here; changes go through the methods or the
  // returned view.
  static const ClassDef def =
      Class<P>("FillFormat", "A live view of one shape fill, line fill, or slide background fill. Call `solid()`, `gradient()`, "
          "`patterned()`, `picture()` or `background()` to choose the kind of fill, then set its colours.")
          .getter<&fill_type>("type", "The kind of fill as an `MSO_FILL_TYPE` member (SOLID, GRADIENT, PATTERNED, PICTURE, or BACKGROUND "
              "for an explicit no-fill), or `None` when the owner sets no fill of its own and inherits one.")
          .method<&fill_solid>("solid", "solid($self)\n--\n\n"
              "Sets a solid fill, keeping an existing solid fill and its colour. Returns `None`.")
          .method<&fill_gradient>("gradient",
                                  "gradient($self)\n--\n\n"
              "Sets the default linear gradient, accent 1 shaded from top to bottom,\n"
              "leaving an existing gradient unchanged. Returns `None`; `gradient_stops`, `gradient_angle` and "
              "`gradient_path` edit it.")
          .method<&fill_patterned>("patterned",
                                   "patterned($self)\n--\n\n"
              "Sets a pattern fill, five percent black dots on white, keeping an\n"
              "existing pattern fill as it is. Returns `None`; `pattern`, `fore_color` and `back_color` edit it.")
          .method<&fill_background>("background",
                                    "background($self)\n--\n\n"
              "Sets an explicit no-fill, so what lies behind shows through. Returns `None`.")
          .method<&fill_picture>("picture",
                                 "picture($self, image_file)\n--\n\n"
              "Uses a stretched image owned by this shape, cell or slide background. `image_file` is a path, bytes "
              "or binary file of a PNG, JPEG, GIF, BMP or TIFF image. Raises `FileNotFoundError` for a missing file, `kavlo.KavloError` for data that is no image and `TypeError` on a line.")
          .getter<&fill_fore_color>("fore_color", "The colour of a solid fill, or the foreground colour of a pattern fill, as a live `ColorFormat`.")
          .getter<&fill_back_color>("back_color", "The background colour of a pattern fill. A live `ColorFormat`.")
          .property<&fill_pattern, &set_fill_pattern>(
              "pattern", "The preset of a pattern fill as an `MSO_PATTERN_TYPE` member, or\n"
                  "`None` when the fill names none. Assigning a member other than MIXED sets the pattern; another "
                  "value raises `ValueError`.")
          .property<&fill_transparency, &set_fill_transparency>(
              "transparency", "The transparent fraction of a solid fill, from zero to one. Assigning a value outside 0 to 1 raises "
                  "`ValueError`; a fill that is not solid raises `TypeError`.")
          .property<&fill_gradient_angle, &set_fill_gradient_angle>(
              "gradient_angle",
              "The angle of a linear gradient in degrees, counter-clockwise from the\n"
                  "positive x axis, in 0.0 <= angle < 360.0. A fill that is no gradient raises `TypeError`, a path gradient `ValueError`.")
          .property<&fill_gradient_path, &set_fill_gradient_path>(
              "gradient_path",
              "The shape of a path gradient (`circle`, `rect` or `shape`), or None for a\n"
                  "linear gradient. Assigning a shape makes the gradient radiate from the centre;\n"
                  "None makes it linear, left to right. Another value raises `ValueError`.")
          .getter<&fill_gradient_stops>("gradient_stops", "The stops of a gradient fill, in document order. A live `GradientStops` sequence.")
          .build();
  return def;
}

// Common constructor behind both ways of making a FillFormat, from an existing view or from a
// presentation and a handle.
PyResult new_fill_format_object(const FormatViewPayload& view, FormatOwnerKind kind) {
  FillFormatPayload payload;
  static_cast<FormatViewPayload&>(payload) = view;
  // The kind argument overrides the one copied from the view, so a view of one formatting can
  // produce the fill of another on the same owner.
  payload.kind = kind;
  PyRef object = new_object<FillFormatPayload>(fill_format_class(), std::move(payload));
  if (!object) return error_set;
  return object;
}

namespace dmlview {
PyResult new_fill_format(const FormatViewPayload& view, FormatOwnerKind kind) {
  return new_fill_format_object(view, kind);
}
}  // namespace dmlview

PyResult make_fill_format(PyObject* presentation, ElementHandle handle, FormatOwnerKind kind) {
  // The handle is moved into a temporary view so that this path can share the constructor above.
  FormatViewPayload view{PyRef::borrow(presentation), std::move(handle), kind};
  return new_fill_format_object(view, kind);
}

}  // namespace kavlo::py
