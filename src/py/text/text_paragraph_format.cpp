// The paragraph-format members of Paragraph: alignment, the three indents
// and the three spacings, each read from and written into the paragraph's
// a:pPr in place.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/number_text.h"
#include "base/limits.h"
#include "py/binding/convert.h"
#include "py/text/text.h"

namespace kavlo::py {

namespace {

// Alignment tokens in the order of the model, with the PP_ALIGN value of each.
constexpr int kAlignmentValues[] = {1, 2, 3, 4, 7, 5, 6};  // l ctr r just justLow dist thaiDist

// The stored alignment is used as an index into the table: justLow is at index 4 and gives 7,
// while dist at index 5 gives 5. The table must therefore keep the order of the enum and have an
// entry for each of its values. `None` means that the paragraph itself stores no alignment.
PyResult paragraph_alignment(ParagraphPayload& self) {
  Result<std::optional<dt::ParagraphProperties>> properties = read_paragraph_record(self);
  if (!properties) return std::move(properties).error();
  if (!*properties || !(*properties)->alignment) return py_none();
  return to_py_text_enum("PP_PARAGRAPH_ALIGNMENT", kAlignmentValues[static_cast<std::size_t>(*(*properties)->alignment)]);
}

// Searches the table the other way round, from value to index: 7 is found at index 4 and becomes
// the fifth enum value. The table's values are distinct, so at most one entry matches; 0 or 8
// matches none and raises. `None` skips the search and leaves the optional empty, which clears the
// stored alignment.
Status set_paragraph_alignment(ParagraphPayload& self, PyObject* value) {
  std::optional<dt::TextAlignment> alignment;
  if (value != Py_None) {
    Result<std::int64_t> n = arg_i64(value, "value");
    if (!n) return std::move(n).error();
    for (std::size_t i = 0; i < std::size(kAlignmentValues); ++i)
      if (*n == kAlignmentValues[i]) alignment = static_cast<dt::TextAlignment>(i);
    if (!alignment) return pending(PyExc::ValueError, "paragraph alignment must be a PP_ALIGN member");
  }
  return edit_paragraph_record(self, [&](dt::ParagraphProperties& properties) -> Status {
    properties.alignment = alignment;
    return {};
  });
}

// --- indents

using IndentSlot = std::optional<std::int32_t> dt::ParagraphProperties::*;

struct IndentRule {
  const char* label;
  std::int64_t low;
};
// The upper bound for all three indents and, negated, the lower bound for the first line. It has
// to fit 32 bits, since the setter narrows to that after the range test.
constexpr std::int64_t kIndentLimit = base::kMaxPageCoordinate;

// One body serves the three indent fields, with the field chosen at compile time. The test is for
// presence and not for value, so a stored 0 returns a length of 0 and `None` stands for a field
// that is absent.
template <IndentSlot Slot>
PyResult paragraph_indent(ParagraphPayload& self) {
  Result<std::optional<dt::ParagraphProperties>> properties = read_paragraph_record(self);
  if (!properties) return std::move(properties).error();
  if (!*properties || !((**properties).*Slot)) return py_none();
  return to_py_length(*((**properties).*Slot));
}

template <IndentSlot Slot>
Status set_paragraph_indent(ParagraphPayload& self, PyObject* value) {
  // The field passed as `Slot` selects both the name in the error message and the lower bound. A
  // field that is neither `indent` nor `margin_left` is labelled as the right indent, so a further
  // slot would need its own case.
  const bool first_line = Slot == &dt::ParagraphProperties::indent;
  const char* label = first_line                                         ? "first line indent"
                      : Slot == &dt::ParagraphProperties::margin_left ? "left indent"
                                                                         : "right indent";
  // The first line may start to the left of the others, which is a hanging indent, so it alone may
  // be negative.
  const std::int64_t low = first_line ? -kIndentLimit : 0;
  Result<std::optional<std::int64_t>> emu = arg_optional_i64(value, "value");
  if (!emu) return std::move(emu).error();
  // Tested on the 64-bit value, before the cast below could wrap a large number into the range.
  if (*emu && (**emu < low || **emu > kIndentLimit))
    return pending(PyExc::ValueError, std::string(label) + " must be from " + std::to_string(low) + " to " +
                                          std::to_string(kIndentLimit) + " EMU");
  return edit_paragraph_record(self, [&](dt::ParagraphProperties& properties) -> Status {
    if (*emu) {
      // `None` takes the other branch and removes the field, which differs from storing 0: a
      // removed indent is inherited again.
      properties.*Slot = static_cast<std::int32_t>(**emu);
    } else {
      (properties.*Slot).reset();
    }
    return {};
  });
}

// --- spacing

using SpacingSlot = decltype(&dt::ParagraphProperties::space_before);

// The limit in EMU. The error text in spacing_from_emu spells out its bound in points, so the two
// have to change together.
constexpr std::int64_t kSpacingLimit = base::kMaxTextSpacing;

// The Python type tells the caller which form is stored: exact points come back as a length, a
// percentage as a float. Points are stored in hundredths, each worth 127 EMU, so 1800 gives 228600
// EMU, which is 18 points. The value is widened before the multiplication so that it cannot
// overflow 32 bits.
PyResult spacing_value(const dt::TextSpacing& spacing) {
  if (const auto* points = std::get_if<dt::SpacingPoints>(&spacing))
    return to_py_length(static_cast<std::int64_t>(points->value) * 127);
  const std::optional<double> fraction = base::parse_percentage(std::get<dt::SpacingPercent>(spacing).value);
  if (!fraction) return pending(PyExc::ValueError, "spacing is not a number");
  return to_python(*fraction);
}

Result<dt::TextSpacing> spacing_from_lines(double lines, const char* range_message) {
  // Written as a negated range so that NaN is refused too; it fails both comparisons, and a test
  // for "below 0 or above 132" would let it through.
  if (!(lines >= 0 && lines <= 132)) return pending(PyExc::ValueError, range_message);
  // One line is stored as 100000, so 1.5 becomes "150000". Rounding keeps the nearest step:
  // 1.2345678 gives 123457, where a plain cast would cut it to 123456.
  const double scaled = std::round(lines * 100000);
  return dt::TextSpacing{dt::SpacingPercent{std::to_string(static_cast<std::int64_t>(scaled))}};
}

Result<dt::TextSpacing> spacing_from_emu(std::int64_t emu) {
  if (emu < 0 || emu > kSpacingLimit) return pending(PyExc::ValueError, "spacing must be from 0 to 1584 points");
  // One stored unit is 127 EMU, so a value from 1 to 126 would be divided down to 0 and the
  // spacing silently lost. A bare 6, meant as points, ends here.
  if (emu >= 1 && emu <= 126)
    return pending(PyExc::ValueError,
                   "spacing bare int is EMU; storage is 0.01 point; use kavlo.util.Pt(6) or an explicit float line "
                   "multiple");
  // The division drops any remainder: 76200 EMU gives 600, which is 6 points, and 253 gives 1.
  return dt::TextSpacing{dt::SpacingPoints{static_cast<std::int32_t>(emu / 127)}};
}

// Used for the space before and after, where the Python type selects the unit: a float counts
// lines and an integer counts EMU. `None` gives an empty optional, which clears the field.
Result<std::optional<dt::TextSpacing>> parse_paragraph_spacing(PyObject* value) {
  if (value == Py_None) return std::optional<dt::TextSpacing>{};
  // Must come before the integer path, because `bool` is a subclass of `int` and `True` would
  // otherwise be read as 1 EMU.
  if (PyBool_Check(value))
    return pending(PyExc::TypeError,
                   "spacing rejects bool as EMU; use kavlo.util.Pt(6) or an explicit float line multiple");
  if (PyFloat_Check(value)) {
    Result<dt::TextSpacing> spacing = spacing_from_lines(PyFloat_AsDouble(value), "spacing must be from 0 to 132 lines");
    if (!spacing) return std::move(spacing).error();
    return std::optional<dt::TextSpacing>{std::move(*spacing)};
  }
  // Accepts integers and other objects that define `__index__`; a string raises `TypeError` here.
  // The call returns a new reference, which PyRef takes over.
  PyRef index = PyRef::steal(PyNumber_Index(value));
  if (!index) return error_set;
  const long long emu = PyLong_AsLongLong(index.get());
  // -1 is both the error return and a possible value. A real -1 has no error set and goes on to
  // the range check, which refuses it.
  if (emu == -1 && PyErr_Occurred()) return error_set;
  Result<dt::TextSpacing> spacing = spacing_from_emu(emu);
  if (!spacing) return std::move(spacing).error();
  return std::optional<dt::TextSpacing>{std::move(*spacing)};
}

// Differs from parse_paragraph_spacing in how it reads a bare integer: 2 means two lines here, but
// 2 EMU there. EMU are taken from a `Length` alone, so the class is tested before any number is
// converted.
Result<std::optional<dt::TextSpacing>> parse_line_spacing(PyObject* value) {
  if (value == Py_None) return std::optional<dt::TextSpacing>{};
  if (PyBool_Check(value))
    return pending(PyExc::TypeError,
                   "line_spacing rejects bool; use a positive line multiple such as 1.5 or kavlo.util.Pt(18)");
  PyRef length = import_package_class("Length");
  if (!length) return error_set;
  const int is_length = PyObject_IsInstance(value, length.get());
  // The instance check can itself raise, which it reports as -1; taken as a truth value, that
  // would count as a `Length`.
  if (is_length < 0) return error_set;
  Result<dt::TextSpacing> spacing = [&]() -> Result<dt::TextSpacing> {
    if (is_length) {
      Result<std::int64_t> emu = arg_i64(value, "value");
      if (!emu) return std::move(emu).error();
      return spacing_from_emu(*emu);
    }
    const double lines = PyFloat_AsDouble(value);
    // As with the integer conversion, -1.0 counts as a failure when an error is set. A real -1 is
    // left to the range check.
    if (lines == -1.0 && PyErr_Occurred()) return error_set;
    return spacing_from_lines(lines, "spacing must be from 0 to 132 lines");
  }();
  if (!spacing) return std::move(spacing).error();
  const auto* points = std::get_if<dt::SpacingPoints>(&*spacing);
  const auto* percent = std::get_if<dt::SpacingPercent>(&*spacing);
  // Looks at the value to be stored and not at the argument, so it also catches what rounds to
  // nothing: 0.000001 lines scales to 0.1 and is stored as "0". A zero `Length` is refused here as
  // well, though spacing_from_emu accepts it for the space before and after.
  if ((points && points->value == 0) || (percent && percent->value == "0"))
    return pending(PyExc::ValueError,
                   "line_spacing must store a positive value; use a positive line multiple such as 1.5 or "
                   "kavlo.util.Pt(18)");
  return std::optional<dt::TextSpacing>{std::move(*spacing)};
}

// Returns what the paragraph itself stores for the chosen field; an absent one gives `None` and no
// inherited spacing is looked up.
template <SpacingSlot Slot>
PyResult paragraph_spacing(ParagraphPayload& self) {
  Result<std::optional<dt::ParagraphProperties>> properties = read_paragraph_record(self);
  if (!properties) return std::move(properties).error();
  if (!*properties || !((**properties).*Slot)) return py_none();
  return spacing_value(*((**properties).*Slot));
}

template <SpacingSlot Slot>
Status set_paragraph_spacing(ParagraphPayload& self, PyObject* value) {
  // Line spacing has its own parser because of its different reading of integers and its refusal
  // of zero. Parsing finishes before the edit starts, so a refused value leaves the paragraph's
  // record untouched.
  Result<std::optional<dt::TextSpacing>> spacing =
      Slot == &dt::ParagraphProperties::line_spacing ? parse_line_spacing(value) : parse_paragraph_spacing(value);
  if (!spacing) return std::move(spacing).error();
  return edit_paragraph_record(self, [&](dt::ParagraphProperties& properties) -> Status {
    // An empty optional clears the field, so `None` needs no separate branch.
    properties.*Slot = *spacing;
    return {};
  });
}

}  // namespace

Class<ParagraphPayload>& add_paragraph_format_members(Class<ParagraphPayload>& cls) {
  using PP = dt::ParagraphProperties;
  // The members are added to the builder first, and the same builder then goes to
  // add_paragraph_bullet_members, whose result is returned. A property can thus be added to this
  // chain without touching the paragraph class.
  return add_paragraph_bullet_members(
      cls.property<&paragraph_alignment, &set_paragraph_alignment>("alignment", "The horizontal alignment as a `PP_ALIGN` member (LEFT, CENTER, RIGHT, JUSTIFY, ...), or `None` to "
          "inherit. Another value raises `ValueError`.")
          .property<&paragraph_indent<&PP::margin_left>, &set_paragraph_indent<&PP::margin_left>>("left_indent", "The indent of the paragraph from the frame's left inset, as a `Length` in EMU, or `None` to inherit "
              "it from the paragraph, layout or master.")
          .property<&paragraph_indent<&PP::margin_right>, &set_paragraph_indent<&PP::margin_right>>("right_indent", "The indent of the paragraph from the frame's right inset, as a `Length` in EMU, or `None` to "
              "inherit it from the paragraph, layout or master.")
          .property<&paragraph_indent<&PP::indent>, &set_paragraph_indent<&PP::indent>>("first_line_indent", "The first line's indent relative to the others, as a `Length` in EMU (negative for a hanging "
              "indent), or `None` to inherit it from the paragraph, layout or master.")
          .property<&paragraph_spacing<&PP::space_before>, &set_paragraph_spacing<&PP::space_before>>("space_before", "The space above the paragraph as a `Length` (from 0 to 1584 points; use `kavlo.util.Pt`), a `float` "
              "multiple of lines, or `None` to inherit. A value out of range raises `ValueError`; a bare `int` is "
              "EMU, so a small one such as 6 is refused with a hint to use `Pt(6)`.")
          .property<&paragraph_spacing<&PP::space_after>, &set_paragraph_spacing<&PP::space_after>>("space_after", "The space below the paragraph as a `Length` (from 0 to 1584 points; use `kavlo.util.Pt`), a `float` "
              "multiple of lines, or `None` to inherit. A value out of range raises `ValueError`; a bare `int` is "
              "EMU, so a small one such as 6 is refused with a hint to use `Pt(6)`.")
          .property<&paragraph_spacing<&PP::line_spacing>, &set_paragraph_spacing<&PP::line_spacing>>(
              "line_spacing", "The line spacing as a `float` multiple of single spacing (1.5 for one and a half lines, up to 132), an exact `Length` such as `Pt(18)`, or `None` to inherit. A value out of range raises `ValueError`."));
}

}  // namespace kavlo::py
