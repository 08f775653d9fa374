// LineFormat and LineEndFormat: the outline of a shape, picture or
// connector and its two ends. Every setter edits a copy of the line and
// writes it back into the live document in place: no transaction, no new
// revision, every handle stays valid.
#include <limits>
#include <utility>

#include "dml/line.h"
#include "py/dml/dml.h"
#include "py/dml/dml_views.h"
#include "py/presentation/presentation.h"

namespace kavlo::py {

namespace {

using namespace dmlview;

// The eleven preset dashes by their integer values.
struct DashRow {
  // One row pairs the integer that Python sees with the model's dash. line_dash_style searches the
  // table by dash and set_line_dash_style searches it by value, so a value or dash that appears
  // twice would make the two disagree.
  std::int64_t value;
  dml::PresetLineDash dash;
};
// The values are not contiguous: 9, 10 and 11 have no row. The table is therefore searched, not
// indexed, and set_line_dash_style rejects 10 because no row matches.
constexpr DashRow kDashes[] = {
    {1, dml::PresetLineDash::Solid},      {2, dml::PresetLineDash::SysDash},     {3, dml::PresetLineDash::SysDot},
    {4, dml::PresetLineDash::Dash},       {5, dml::PresetLineDash::DashDot},     {6, dml::PresetLineDash::LgDashDotDot},
    {7, dml::PresetLineDash::LgDash},     {8, dml::PresetLineDash::LgDashDot},   {12, dml::PresetLineDash::SysDashDot},
    {13, dml::PresetLineDash::Dot},       {14, dml::PresetLineDash::SysDashDotDot},
};

// Line-end types 1 to 6: none, triangle, arrow, stealth, diamond, oval.
constexpr dml::LineEndType kEndTypes[] = {dml::LineEndType::None,    dml::LineEndType::Triangle,
                                          dml::LineEndType::Arrow,   dml::LineEndType::Stealth,
                                          dml::LineEndType::Diamond, dml::LineEndType::Oval};
// Sizes 1 to 3, shared by the width and the length of an end. The position is the value:
// write_end_field indexes with value - 1 and value_of adds the 1 back, so reordering the entries
// changes what Python reads and writes.
constexpr dml::LineEndSize kEndSizes[] = {dml::LineEndSize::Sm, dml::LineEndSize::Med, dml::LineEndSize::Lg};

// Turns a table entry back into its 1-based integer by linear search. Triangle sits at index 1 of
// kEndTypes and gives 2; an item that is not in the table gives 0, which is no member's value in
// either table.
template <class T, std::size_t N>
std::int64_t value_of(const T (&table)[N], T item) {
  for (std::size_t i = 0; i < N; ++i)
    if (table[i] == item) return static_cast<std::int64_t>(i + 1);
  return 0;
}

// The LineFormat methods call this before read_line or edit_line takes its own claim on the
// presentation, so no claim on the presentation is held here yet.
Status check_line(const FormatViewPayload& self) {
  return check_view_claimed(self.presentation.get(), self.handle, "line", line_suffix(self.kind));
}

// Gives back a copy of the line, so callers can go on using it after the shared claim ends with
// this function. An empty optional means that the owner has no line, which is not an error.
Result<std::optional<dml::LineProperties>> read_line(const FormatViewPayload& self) {
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  return line_owner(presentation_state(self.presentation.get()), self.handle, self.kind);
}

// Separates three outcomes: None becomes an empty optional, an integer within 32 bits becomes a
// value, and anything else is an error. Callers read the empty optional as "remove the setting".
Result<std::optional<std::int32_t>> optional_i32(PyObject* value) {
  if (value == Py_None) return std::optional<std::int32_t>();
  Result<std::int64_t> number = arg_i64(value, "value");
  if (!number) return std::move(number).error();
  // The test must come before the cast, which would otherwise change the number. 2147483648 raises
  // OverflowError here, while a small but unknown value such as 99 passes and is left for the
  // caller to reject with ValueError.
  if (*number < std::numeric_limits<std::int32_t>::min() || *number > std::numeric_limits<std::int32_t>::max())
    return pending(PyExc::OverflowError, "signed integer is greater than maximum");
  return std::optional<std::int32_t>(static_cast<std::int32_t>(*number));
}

// Edits the live line under the exclusive claim. `edit` gets the line (a
// new empty one when the owner has none) and returns false to write
// nothing; with `skip_when_absent` an owner without a line is left alone.
template <class Edit>
Status edit_line(const FormatViewPayload& self, bool skip_when_absent, Edit edit) {
  // One exclusive claim covers the read, the edit and the write, so the line cannot change between
  // being copied and being stored.
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  owners::PresentationState& state = presentation_state(self.presentation.get());
  Result<std::optional<dml::LineProperties>> line = line_owner(state, self.handle, self.kind);
  if (!line) return std::move(line).error();
  // Clearing a setting on an owner without a line ends here. Going on would store a new empty line
  // just to remove something from it.
  if (!*line && skip_when_absent) return {};
  // The callback works on a copy, so the document is untouched until the store below. Whatever the
  // callback leaves is stored, even when it returns early without a change.
  dml::LineProperties edited = line->value_or(dml::LineProperties{});
  edit(edited);
  return store_line_in_place(state, self.handle, self.kind, std::move(edited));
}

// --- LineFormat

PyResult line_fill(LineFormatPayload& self) {
  // This claim is on the view object's own borrow flag and lasts for the whole method. It is
  // separate from the claim on the presentation, which the helpers take for themselves.
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (Status checked = check_line(self); !checked) return std::move(checked).error();
  return new_fill_format(self, self.kind);
}

// Builds a colour view on the same owner and kind as this line. It doesn't look at the line
// itself, so it also works when the owner has no line yet.
PyResult line_color(LineFormatPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (Status checked = check_line(self); !checked) return std::move(checked).error();
  ColorFormatPayload colour;
  // Assigns just the shared base part: presentation, handle and kind. The fields that belong to
  // the colour view are set afterwards.
  static_cast<FormatViewPayload&>(colour) = self;
  colour.target = ColorTarget::FillForeground;
  // Lets a write through the colour view turn the line's fill solid, as the `color` property
  // promises.
  colour.solid_on_write = true;
  return new_color_format(std::move(colour));
}

// The end view is created whether or not the line or that end exists. Its properties then read
// None, and the first value assigned creates what is missing.
PyResult line_end(LineFormatPayload& self, bool tail) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (Status checked = check_line(self); !checked) return std::move(checked).error();
  LineEndFormatPayload payload;
  static_cast<FormatViewPayload&>(payload) = self;
  payload.tail = tail;
  PyRef object = new_object<LineEndFormatPayload>(line_end_format_class(), std::move(payload));
  if (!object) return error_set;
  return object;
}
PyResult line_head_end(LineFormatPayload& self) { return line_end(self, false); }
PyResult line_tail_end(LineFormatPayload& self) { return line_end(self, true); }

// A missing line and a line without a width both read as 0, so the caller cannot tell them apart
// by this property.
PyResult line_width(LineFormatPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (Status checked = check_line(self); !checked) return std::move(checked).error();
  auto line = read_line(self);
  if (!line) return std::move(line).error();
  return to_py_length(*line && (*line)->w ? static_cast<std::int64_t>(*(*line)->w) : 0);
}

// None is treated as 0: it stores an explicit width of 0 and does not remove the width.
Status set_line_width(LineFormatPayload& self, PyObject* value) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  std::int64_t width = 0;
  if (value != Py_None) {
    Result<std::int64_t> number = arg_i64(value, "value");
    if (!number) return std::move(number).error();
    width = *number;
  }
  if (Status checked = check_line(self); !checked) return checked;
  // The bounds must be checked before the cast to an unsigned 32-bit number below, where -1 would
  // turn into 4294967295. Both 0 and kMaxLineWidth are accepted.
  if (width < 0 || width > dml::kMaxLineWidth)
    return pending(PyExc::ValueError, "line width must be between 0 and " + std::to_string(dml::kMaxLineWidth) +
                                          " EMU, got " + std::to_string(width));
  // Passing false means that an owner without a line gets one, even when the width is 0.
  return edit_line(self, false, [&](dml::LineProperties& line) { line.w = static_cast<std::uint32_t>(width); });
}

// Returns None in four cases: no line, no dash, a dash that is not a preset, and a preset without
// a row in kDashes.
PyResult line_dash_style(LineFormatPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (Status checked = check_line(self); !checked) return std::move(checked).error();
  auto line = read_line(self);
  if (!line) return std::move(line).error();
  if (!*line || !(*line)->dash) return py_none();
  const auto* preset = std::get_if<dml::PresetDash>(&*(*line)->dash);
  if (preset == nullptr) return py_none();
  for (const DashRow& row : kDashes)
    if (row.dash == preset->val) return to_py_dml_enum("MSO_LINE_DASH_STYLE", row.value);
  return py_none();
}

// Checks run in a fixed order: conversion of the argument, then the view, then the dash value. All
// of them come before edit_line, so a rejected value leaves the document as it was.
Status set_line_dash_style(LineFormatPayload& self, PyObject* value) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::optional<std::int32_t>> number = optional_i32(value);
  if (!number) return std::move(number).error();
  if (Status checked = check_line(self); !checked) return checked;
  // Stays empty only for None, since a number without a row returns an error below. From there on,
  // an empty dash means removal.
  std::optional<dml::PresetLineDash> dash;
  if (*number) {
    for (const DashRow& row : kDashes)
      if (row.value == **number) dash = row.dash;
    if (!dash)
      return pending(PyExc::ValueError, "dash style must be an MSO_LINE_DASH_STYLE member other than DASH_STYLE_MIXED");
  }
  // Removal skips an owner without a line, while setting a dash creates the line.
  return edit_line(self, !dash, [&](dml::LineProperties& line) {
    if (!dash) {
      line.dash.reset();
      return;
    }
    // An existing preset gets just a new value, so its other two members survive the change.
    // Replacing the whole dash here would drop them.
    if (line.dash)
      if (auto* preset = std::get_if<dml::PresetDash>(&*line.dash)) {
        preset->val = *dash;
        return;
      }
    // Reached when there is no dash or a custom one. The custom dash is replaced as a whole,
    // because a line holds one kind of dash at a time.
    line.dash = dml::LineDash{dml::PresetDash{*dash, {}, {}}};
  });
}

// --- LineEndFormat

std::string_view end_suffix(const LineEndFormatPayload& self) {
  return self.tail ? ".line.tail_end" : ".line.head_end";
}

// Returns a reference into `line`, so an assignment through it changes that line. The reference
// must not outlive the line it was taken from.
std::optional<dml::LineEnd>& end_of(dml::LineProperties& line, bool tail) { return tail ? line.tail_end : line.head_end; }

// Tells the shared reader and writer which attribute of an end is meant, so that claims, checks
// and clean-up are written once for all three.
enum class EndField : std::uint8_t { Type, Width, Length };

// None stands for a missing line, a missing end or a missing attribute. An end whose type is
// LineEndType::None is different: it reads as the member with value 1.
PyResult read_end_field(LineEndFormatPayload& self, EndField field) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (Status checked = check_view_claimed(self.presentation.get(), self.handle, "line end", end_suffix(self)); !checked)
    return std::move(checked).error();
  auto line = read_line(self);
  if (!line) return std::move(line).error();
  if (!*line) return py_none();
  const std::optional<dml::LineEnd>& end = end_of(**line, self.tail);
  if (!end) return py_none();
  switch (field) {
    case EndField::Type:
      return end->type ? to_py_dml_enum("MSO_ARROWHEAD_STYLE", value_of(kEndTypes, *end->type)) : py_none();
    case EndField::Width:
      return end->w ? to_py_dml_enum("MSO_ARROWHEAD_WIDTH", value_of(kEndSizes, *end->w)) : py_none();
    case EndField::Length:
      return end->len ? to_py_dml_enum("MSO_ARROWHEAD_LENGTH", value_of(kEndSizes, *end->len)) : py_none();
  }
  return py_none();
}

// Validates the number, then edits one attribute of one end and drops the end if nothing is left
// in it. Assigning None to an owner without a line changes nothing.
Status write_end_field(LineEndFormatPayload& self, PyObject* value, EndField field) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::optional<std::int32_t>> number = optional_i32(value);
  if (!number) return std::move(number).error();
  if (*number) {
    // These ranges match the table sizes and keep the `*v - 1` lookups below in bounds. The limit
    // depends on the field: 4 is Stealth as a type but is refused as a width or length.
    if (field == EndField::Type && (**number < 1 || **number > 6))
      return pending(PyExc::ValueError, "line end type must be an MSO_ARROWHEAD_STYLE member");
    if (field != EndField::Type && (**number < 1 || **number > 3))
      return pending(PyExc::ValueError, std::string("line end size must be an ") +
                                            (field == EndField::Width ? "MSO_ARROWHEAD_WIDTH" : "MSO_ARROWHEAD_LENGTH") +
                                            " member");
  }
  if (Status checked = check_view_claimed(self.presentation.get(), self.handle, "line end", end_suffix(self)); !checked)
    return checked;
  return edit_line(self, !*number, [&](dml::LineProperties& line) {
    std::optional<dml::LineEnd>& end = end_of(line, self.tail);
    // The line exists but this end does not, so there is nothing to clear. The line is written
    // back unchanged.
    if (!end && !*number) return;
    if (!end) end.emplace();
    const std::optional<std::int32_t> v = *number;
    switch (field) {
      case EndField::Type:
        // Value 2 picks index 1, Triangle. Without a value the attribute becomes absent, which is
        // not the same as writing LineEndType::None.
        end->type = v ? std::optional(kEndTypes[*v - 1]) : std::nullopt;
        break;
      case EndField::Width:
        end->w = v ? std::optional(kEndSizes[*v - 1]) : std::nullopt;
        break;
      case EndField::Length:
        end->len = v ? std::optional(kEndSizes[*v - 1]) : std::nullopt;
        break;
    }
    // Clearing the last of the three attributes removes the end, unless it still carries other
    // attributes or fragments, which would be lost with it. The line itself stays, even if it is
    // now empty.
    if (!end->type && !end->w && !end->len && end->attributes.empty() && end->fragments.empty()) end.reset();
  });
}

// The class definition below takes functions as template arguments, so each property needs a
// function of its own that fixes the field.
PyResult end_type(LineEndFormatPayload& self) { return read_end_field(self, EndField::Type); }
PyResult end_width(LineEndFormatPayload& self) { return read_end_field(self, EndField::Width); }
PyResult end_length(LineEndFormatPayload& self) { return read_end_field(self, EndField::Length); }
// Setter counterparts of the three getters, with None passed on as a request to remove the
// attribute.
Status set_end_type(LineEndFormatPayload& self, PyObject* v) { return write_end_field(self, v, EndField::Type); }
Status set_end_width(LineEndFormatPayload& self, PyObject* v) { return write_end_field(self, v, EndField::Width); }
Status set_end_length(LineEndFormatPayload& self, PyObject* v) { return write_end_field(self, v, EndField::Length); }

}  // namespace

// The definition is built on the first call and kept in a function-local static, so later calls
// return the same object and the reference stays valid.
const ClassDef& line_format_class() {
  static const ClassDef def =
      Class<LineFormatPayload>("LineFormat",
                               "A live view of the outline of one shape, picture, or connector, or of one\n"
          "table cell border. Read `width`, `dash_style`, `color` and the line ends; `fill` gives the line's "
          "fill.")
          .getter<&line_fill>("fill", "The fill of the line as a live `FillFormat` (solid, gradient, pattern or none).")
          .getter<&line_color>("color", "Returns the line colour. Setting its `rgb` makes the line fill solid. A live `ColorFormat`.")
          .property<&line_width, &set_line_width>("width", "The line width as a `Length` in EMU (12700 per point; use `kavlo.util.Pt`), 0 when not set. A value "
              "below 0 or above the largest width raises `ValueError`.")
          .property<&line_dash_style, &set_line_dash_style>(
              "dash_style",
              "Returns the preset dash, or `None` without one or with a custom dash.\n\n"
                  "Writes `a:prstDash`. `None` removes a preset or custom dash. Takes an `MSO_LINE_DASH_STYLE` member; "
                  "another value raises `ValueError`.")
          .getter<&line_head_end>("head_end", "Returns the `a:headEnd`, the end at the first point of the line. A live `LineEndFormat`.")
          .getter<&line_tail_end>("tail_end", "Returns the `a:tailEnd`, the end at the last point of the line. A live `LineEndFormat`.")
          .build();
  return def;
}

// Built once on first use, like the LineFormat class. line_end passes it to new_object for both
// ends, and the payload's `tail` flag tells them apart.
const ClassDef& line_end_format_class() {
  static const ClassDef def =
      Class<LineEndFormatPayload>("LineEndFormat",
                                  "A live view of one end of a line, its `a:headEnd` or `a:tailEnd`.\n"
                                  "\n"
                                  "Each property is `None` when its attribute is absent, and assigning `None`\n"
                                  "removes the attribute. An end left with no attribute is removed; an `a:ln`\n"
                                  "left empty is kept.")
          .property<&end_type, &set_end_type>("type",
                                              "Writes `type`. `NONE` writes `type=\"none\"`, as PowerPoint scripting does.\n\n"
              "The arrowhead style as an `MSO_ARROWHEAD_STYLE` member, or `None`. Another value raises "
              "`ValueError`.")
          .property<&end_width, &set_end_width>("width", "The arrowhead width as an `MSO_ARROWHEAD_WIDTH` member, or `None`. Another value raises "
              "`ValueError`.")
          .property<&end_length, &set_end_length>("length", "The arrowhead length as an `MSO_ARROWHEAD_LENGTH` member, or `None`. Another value raises "
              "`ValueError`.")
          .build();
  return def;
}

// Doesn't check the handle or look for a line: the methods of the view do that on each access.
// `kind` decides which line of the owner they work on, so it must fit the handle.
PyResult make_line_format(PyObject* presentation, ElementHandle handle, FormatOwnerKind kind) {
  LineFormatPayload payload;
  payload.presentation = PyRef::borrow(presentation);
  payload.handle = std::move(handle);
  payload.kind = kind;
  PyRef object = new_object<LineFormatPayload>(line_format_class(), std::move(payload));
  if (!object) return error_set;
  return object;
}

}  // namespace kavlo::py
