// Font: the character formatting of one run-properties record (a run's
// a:rPr or a paragraph's a:pPr/a:defRPr). Every setter converts its value
// first, then changes a copy of the record and writes it in place only when
// it differs.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/number_text.h"
#include "dml/text/edit.h"
#include "dml/text/properties/highlight.h"
#include "py/binding/convert.h"
#include "py/text/text.h"

namespace kavlo::py {

namespace {

// The common path of the getters that return a plain value. An absent record reads None, so `get`
// runs only on a real record. It receives a reference into the local copy and must return a
// finished Python object, not anything that points into the record.
template <class Get>
PyResult read_font(FontPayload& self, Get get) {
  Result<std::optional<dt::RunProperties>> record = read_font_record(self);
  if (!record) return std::move(record).error();
  if (!*record) return py_none();
  return get(**record);
}

// Keeps the three states apart: an unset attribute is None, inherited, and differs from a stored
// False.
PyResult tri_state(const std::optional<bool>& value) {
  if (!value) return py_none();
  return to_python(*value);
}

// --- the boolean attributes

using FlagSlot = std::optional<bool> dt::RunProperties::*;

// The attribute is chosen at compile time by a pointer to member, so one function body serves
// bold, italic, all_caps and small_caps.
template <FlagSlot Slot>
PyResult font_flag(FontPayload& self) {
  return read_font(self, [](const dt::RunProperties& r) { return tri_state(r.*Slot); });
}

// Bound for bold and italic only. The two capitals flags depend on each other and have setters of
// their own.
template <FlagSlot Slot>
Status set_font_flag(FontPayload& self, PyObject* value) {
  // The value is converted before the edit begins, so a wrong type raises without the record being
  // looked at. An empty optional, from None, clears the attribute.
  Result<std::optional<bool>> flag = arg_optional_bool(value, "value");
  if (!flag) return std::move(flag).error();
  return edit_font_record(self, [&](dt::RunProperties& r) -> Status {
    r.*Slot = *flag;
    return {};
  });
}

// cap: "none" is stored as both tri-states false, so that what is written
// reads back as what the record holds.
void normalise_caps(dt::RunProperties& r) {
  // Unset and false differ here: comparing an empty optional with false gives false, while
  // `!r.all_caps` asks whether it is unset. So (false, unset) and (unset, false) both become
  // (false, false), whereas (false, true) still means small capitals and stays as it is.
  const bool writes_none = r.all_caps == false ? r.small_caps != true : (!r.all_caps && r.small_caps == false);
  if (writes_none) {
    r.all_caps = false;
    r.small_caps = false;
  }
}

Status set_font_all_caps(FontPayload& self, PyObject* value) {
  Result<std::optional<bool>> flag = arg_optional_bool(value, "value");
  if (!flag) return std::move(flag).error();
  return edit_font_record(self, [&](dt::RunProperties& r) -> Status {
    r.all_caps = *flag;
    // `*flag` is itself an optional, so this asks whether a value was given and not whether it is
    // true. True and False both clear `small_caps`; for False, `normalise_caps` then sets both
    // flags to false.
    if (*flag) r.small_caps.reset();
    normalise_caps(r);
    return {};
  });
}

Status set_font_small_caps(FontPayload& self, PyObject* value) {
  Result<std::optional<bool>> flag = arg_optional_bool(value, "value");
  if (!flag) return std::move(flag).error();
  // The mirror of the all_caps edit. The order matters: the flag is set, the other one is cleared,
  // and only then does `normalise_caps` judge the pair.
  return edit_font_record(self, [&](dt::RunProperties& r) -> Status {
    r.small_caps = *flag;
    if (*flag) r.all_caps.reset();
    normalise_caps(r);
    return {};
  });
}

PyResult font_strike(FontPayload& self) {
  return read_font(self, [](const dt::RunProperties& r) -> PyResult {
    if (!r.strike) return py_none();
    // Single and double strikes both read True, so the kind of strike cannot be seen from Python.
    return to_python(*r.strike != dt::StrikeKind::NoStrike);
  });
}

Status set_font_strike(FontPayload& self, PyObject* value) {
  Result<std::optional<bool>> flag = arg_optional_bool(value, "value");
  if (!flag) return std::move(flag).error();
  return edit_font_record(self, [&](dt::RunProperties& r) -> Status {
    if (!*flag) {
      r.strike.reset();
    } else if (!**flag) {
      r.strike = dt::StrikeKind::NoStrike;
    } else if (r.strike != dt::StrikeKind::DblStrike) {
      r.strike = dt::StrikeKind::SngStrike;
    }
    return {};
  });
}

PyResult font_underline(FontPayload& self) {
  return read_font(self, [](const dt::RunProperties& r) -> PyResult {
    if (!r.underline) return py_none();
    // The two common styles read as plain booleans. Any other style goes through its numeric value
    // to the Python enumeration, so the numbers of `UnderlineKind` have to agree with the members
    // there.
    if (*r.underline == dt::UnderlineKind::None) return to_python(false);
    if (*r.underline == dt::UnderlineKind::Sng) return to_python(true);
    return to_py_text_enum("MSO_TEXT_UNDERLINE_TYPE", static_cast<int>(*r.underline));
  });
}

Status set_font_underline(FontPayload& self, PyObject* value) {
  std::optional<dt::UnderlineKind> kind;
  // This test must come first. A Python bool is also an integer, so True and False would pass
  // `PyNumber_Index` below as 1 and 0 and be taken for enumeration values.
  if (PyBool_Check(value)) {
    kind = value == Py_True ? dt::UnderlineKind::Sng : dt::UnderlineKind::None;
  } else if (value != Py_None) {
    // `PyNumber_Index` takes integers and integer enumeration members but refuses a float instead
    // of cutting it.
    PyRef index = PyRef::steal(PyNumber_Index(value));
    if (!index) return error_set;
    const long long n = PyLong_AsLongLong(index.get());
    // -1 is both a possible value and the error result of the conversion, so the Python error
    // state has to decide which it is.
    if (n == -1 && PyErr_Occurred()) return error_set;
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
      return pending(PyExc::OverflowError, "out of range integral type conversion attempted");
    // Inside the 32-bit range but outside 0 to 17 is a ValueError; beyond 32 bits was an
    // OverflowError above. The cast below relies on these limits to yield a known style.
    if (n < 0 || n > 17)
      return pending(PyExc::ValueError, "underline must be True, False, None, or an MSO_UNDERLINE member");
    kind = static_cast<dt::UnderlineKind>(n);
  }
  return edit_font_record(self, [&](dt::RunProperties& r) -> Status {
    r.underline = kind;
    return {};
  });
}

// --- size, spacing, baseline

PyResult font_size(FontPayload& self) {
  return read_font(self, [](const dt::RunProperties& r) -> PyResult {
    if (!r.size) return py_none();
    // The record holds hundredths of a point, and 12700 EMU to the point makes 127 EMU for each. A
    // stored 1800 gives 228600 EMU, which is 18 points. The value is widened before the
    // multiplication so that the product cannot overflow 32 bits.
    return to_py_length(static_cast<std::int64_t>(*r.size) * 127);
  });
}

Status set_font_size(FontPayload& self, PyObject* value) {
  Result<std::optional<std::int64_t>> emu = arg_optional_i64(value, "value");
  if (!emu) return std::move(emu).error();
  std::optional<std::int32_t> hundredths;
  if (*emu) {
    // Rounded down: a floor division for negative values too.
    const std::int64_t q = **emu / 127 - ((**emu % 127) < 0 ? 1 : 0);
    // The limits are in hundredths of a point: 100 is 1 point and 400000 is 4000. `Pt(12)` is
    // 152400 EMU and gives 1200, while a bare 12 gives 0 and is refused with the hint about units.
    // The check also makes the cast to 32 bits lossless.
    if (q < 100 || q > 400000)
      return pending(PyExc::ValueError, "font size must be from 1 to 4000 points, got " + std::to_string(**emu) +
                                            " EMU (a bare number is a length in EMU; use kavlo.util.Pt(12) or "
                                            "kavlo.util.Inches(0.5))");
    hundredths = static_cast<std::int32_t>(q);
  }
  return edit_font_record(self, [&](dt::RunProperties& r) -> Status {
    r.size = hundredths;
    return {};
  });
}

// A measure text of spc as EMU.
Result<std::int64_t> spacing_measure_emu(std::string_view text) {
  // The text is split at its first ASCII letter: "1.5pt" gives the number "1.5" and the unit "pt".
  // An exponent is therefore not read as part of the number, since "1e3pt" would split into "1"
  // and "e3pt".
  std::size_t split = 0;
  while (split < text.size() && !((text[split] >= 'A' && text[split] <= 'Z') || (text[split] >= 'a' && text[split] <= 'z')))
    ++split;
  const std::string_view unit = text.substr(split);
  const std::optional<double> per = base::emu_per_length_unit(unit);
  // The unit is judged before the number, so a text that is wrong in both reports its unit.
  if (!per) {
    std::string quoted = "\"";
    for (char c : unit) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return pending(PyExc::ValueError, "unsupported character spacing unit " + quoted + "\"");
  }
  const std::optional<double> value = base::parse_plain_decimal(text.substr(0, split));
  if (!value) return pending(PyExc::ValueError, "invalid character spacing measure");
  // The product is a double and is brought to a whole EMU here. A result that has no valid EMU
  // value becomes a ValueError in place of a wrapped number.
  const std::optional<std::int64_t> emu = base::nearest_emu(*value * *per);
  if (!emu) return pending(PyExc::ValueError, "character spacing measure is outside the Length range");
  return *emu;
}

PyResult font_spacing(FontPayload& self) {
  return read_font(self, [](const dt::RunProperties& r) -> PyResult {
    if (!r.rare->spacing) return py_none();
    // Spacing is held either as hundredths of a point or as a text with a unit. The setter below
    // writes the first form; the second is still read, by way of `spacing_measure_emu`.
    if (const auto* points = std::get_if<dt::RunSpacingPoints>(&*r.rare->spacing))
      return to_py_length(static_cast<std::int64_t>(points->value) * 127);
    // `std::get` without a test relies on there being just these two forms. A third alternative
    // would make it throw, so it would need a branch of its own here.
    Result<std::int64_t> emu = spacing_measure_emu(std::get<dt::RunSpacingMeasure>(*r.rare->spacing).value);
    if (!emu) return std::move(emu).error();
    return to_py_length(*emu);
  });
}

Status set_font_spacing(FontPayload& self, PyObject* value) {
  std::optional<std::int32_t> hundredths;
  // Refused ahead of the integer conversion, which would accept True as 1 and False as 0. False
  // would then be stored as a spacing of zero.
  if (PyBool_Check(value))
    return pending(PyExc::TypeError, "character spacing rejects bool as EMU; use kavlo.util.Pt(2)");
  if (value != Py_None) {
    PyRef index = PyRef::steal(PyNumber_Index(value));
    if (!index) return error_set;
    const long long emu = PyLong_AsLongLong(index.get());
    if (emu == -1 && PyErr_Occurred()) return error_set;
    // The stored unit is 127 EMU, so a value from 1 to 126 either way would be cut to zero and the
    // request lost without notice. Zero itself is a valid spacing and passes.
    if (emu != 0 && emu >= -126 && emu <= 126)
      return pending(PyExc::ValueError,
                     "character spacing bare int is EMU; storage is 0.01 point; use kavlo.util.Pt(2), with signed "
                     "Length values supported");
    // 4000 points are 50800000 EMU. The extra 126 is the largest remainder that the division below
    // still cuts away, so 50800126 gives 400000, exactly the limit.
    if (emu > 50800126 || emu < -50800126)
      return pending(PyExc::ValueError, "character spacing must be from -4000 to 4000 points");
    // This division cuts toward zero, unlike the rounding down in `set_font_size`, so positive and
    // negative spacings behave alike: 25400 gives 200 and -25400 gives -200.
    hundredths = static_cast<std::int32_t>(emu / 127);
  }
  return edit_font_record(self, [&](dt::RunProperties& r) -> Status {
    if (hundredths) {
      // Writes the points form whatever was there, so a spacing held as a text with a unit is
      // replaced. `rare` is read through `->` in the getters and changed through `edit()`.
      r.rare.edit().spacing = dt::RunSpacing{dt::RunSpacingPoints{*hundredths}};
    } else {
      r.rare.edit().spacing.reset();
    }
    return {};
  });
}

// The shortest decimal that reads back to `value`, without an exponent or a
// trailing ".0"; NaN, inf and -inf spelled so.
std::string plain_decimal(double value) {
  // NaN and the infinities are spelled out here, before the digits are produced. Both can reach
  // this function, since the baseline setter prints the value it refuses.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[400];
  // Fixed notation without a precision gives the fewest digits that read back to the same double,
  // so 1.5 prints as "1.5" and 2.0 as "2". The 400 characters hold the longest such result, a
  // little over 300; the error branch below is a fallback.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return std::to_string(value);
  std::string text(buffer, end);
  // The shortest round-trip form may still be scientific for tiny values;
  // fixed notation with the shortest digits avoids that.
  return text;
}

PyResult font_baseline(FontPayload& self) {
  return read_font(self, [](const dt::RunProperties& r) -> PyResult {
    if (!r.rare->baseline) return py_none();
    // The baseline is kept as text and parsed on each read. A text that is no number raises
    // ValueError on reading, so it is not mistaken for an inherited baseline.
    const std::optional<double> fraction = base::parse_percentage(*r.rare->baseline);
    if (!fraction) return pending(PyExc::ValueError, "baseline \"" + *r.rare->baseline + "\" is not a number");
    return to_python(*fraction);
  });
}

Status set_font_baseline(FontPayload& self, PyObject* value) {
  std::optional<std::string> stored;
  if (value != Py_None) {
    // Text and bytes are turned away first, so they get the same wording as the other argument
    // type errors. Other objects are left to `PyFloat_AsDouble`, which also accepts integers.
    if (PyUnicode_Check(value) || PyBytes_Check(value))
      return argument_type_error("value", "a real number", value);
    const double number = PyFloat_AsDouble(value);
    // -1.0 is a valid baseline as well as the error result of the conversion, so the Python error
    // state must be asked too.
    if (number == -1.0 && PyErr_Occurred()) return error_set;
    // NaN needs its own test because it compares false with both limits. The infinities fail the
    // limits in the ordinary way.
    if (std::isnan(number) || number > 1.0 || number < -1.0)
      return pending(PyExc::ValueError, "baseline must be from -1.0 to 1.0, got " + plain_decimal(number));
    // Stored in 1/100000 of the font size, cut toward zero: 0.3 becomes "30000" and -0.25 becomes
    // "-25000". The range check above keeps the product well inside the integer type.
    stored = std::to_string(static_cast<std::int64_t>(number * 100000));
  }
  return edit_font_record(self, [&](dt::RunProperties& r) -> Status {
    r.rare.edit().baseline = stored;
    return {};
  });
}

// --- typefaces and language

using FaceSlot = base::Box<dt::TextFont> dt::RarelySetRunProperties::*;

// One rule for the Latin, East Asian and complex-script names: a name must have at least one
// character and hold none that XML 1.0 cannot carry.
bool typeface_allowed(std::string_view text) {
  return !text.empty() && !forbidden_xml_character("font typeface", text);
}

// As with the flags, a pointer to member picks the typeface, here one inside the rarely set
// properties. An empty box means that the typeface is inherited.
template <FaceSlot Slot>
PyResult font_face(FontPayload& self) {
  return read_font(self, [](const dt::RunProperties& r) -> PyResult {
    if (!(r.rare.get().*Slot)) return py_none();
    return to_python((r.rare.get().*Slot)->typeface);
  });
}

template <FaceSlot Slot>
Status set_font_face(FontPayload& self, PyObject* value) {
  Result<std::optional<std::string>> face = arg_optional_str(value, "value");
  if (!face) return std::move(face).error();
  if (*face && !typeface_allowed(**face)) return pending(PyExc::ValueError, "font name must not be empty");
  return edit_font_record(self, [&](dt::RunProperties& r) -> Status {
    // The reference points into the part that `edit()` opened for change, so it is good only
    // inside this edit.
    base::Box<dt::TextFont>& slot = r.rare.edit().*Slot;
    if (!*face) {
      slot.reset();
    } else if (slot) {
      slot->typeface = **face;
    } else {
      slot = dt::TextFont{**face, {}};
    }
    return {};
  });
}

std::optional<std::string> language_of(const dt::RunProperties& r) {
  // The language has no field of its own in the record; it is looked up by name among the retained
  // attributes, and the first match counts.
  for (const auto& [name, value] : r.retained_attributes)
    if (name == "lang") return value;
  return std::nullopt;
}

PyResult font_language(FontPayload& self) {
  return read_font(self, [](const dt::RunProperties& r) -> PyResult { return to_python(language_of(r)); });
}

std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  // The bytes are read as unsigned so that those from 0x80 up, the parts of longer UTF-8
  // characters, reach the last branch and are copied whole. As signed values they could be
  // negative and would be escaped as control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// The last step of both the `language` and the `language_id` setter. Each checks its tag first, as
// nothing is checked here.
Status store_language(FontPayload& self, std::optional<std::string> tag) {
  return edit_font_record(self, [&](dt::RunProperties& r) -> Status {
    dt::set_run_language(r, tag);
    return {};
  });
}

Status set_font_language(FontPayload& self, PyObject* value) {
  Result<std::optional<std::string>> tag = arg_optional_str(value, "value");
  if (!tag) return std::move(tag).error();
  if (*tag) {
    // Only the characters are checked: ASCII letters, digits and hyphens, with at least one
    // present. "en-US" passes and "en_US" is refused, but whether the language exists is not
    // asked.
    bool ok = !(*tag)->empty();
    for (char c : **tag)
      ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    if (!ok) return pending(PyExc::ValueError, "language must be a tag such as \"en-US\", got " + quoted_literal(**tag));
  }
  return store_language(self, std::move(*tag));
}

// Calls a one-argument helper of the Python module that maps between tags and language members. An
// exception raised there goes to the caller unchanged.
PyResult call_lang(const char* function, PyObject* argument) {
  PyRef module = PyRef::steal(PyImport_ImportModule("kavlo.enum.lang"));
  if (!module) return error_set;
  PyRef callable = PyRef::steal(PyObject_GetAttrString(module.get(), function));
  if (!callable) return error_set;
  PyRef result = PyRef::steal(PyObject_CallFunctionObjArgs(callable.get(), argument, nullptr));
  if (!result) return error_set;
  return result;
}

PyResult font_language_id(FontPayload& self) {
  Result<std::optional<dt::RunProperties>> record = read_font_record(self);
  if (!record) return std::move(record).error();
  std::optional<std::string> tag;
  // A missing record and a record without a language both leave the tag empty. The helper is still
  // called, with None, so what an unset language reads as is decided in Python.
  if (*record) tag = language_of(**record);
  PyRef argument = to_python(tag);
  if (!argument) return error_set;
  return call_lang("_from_tag", argument.get());
}

Status set_font_language_id(FontPayload& self, PyObject* value) {
  // The handle is checked before the helper runs, so a view that is no longer valid is reported
  // ahead of a bad value. The edit at the end does its own check, which matters because Python
  // code runs in between.
  if (Status checked = check_text_handle(self, "font", ".font"); !checked) return std::move(checked).error();
  PyResult tag_object = call_lang("_to_tag", value);
  if (!tag_object) return std::move(tag_object).error();
  std::optional<std::string> tag;
  if (tag_object->get() != Py_None) {
    // What comes back is the result of Python code and not the caller's argument, so its type is
    // tested before it is read as text.
    if (!PyUnicode_Check(tag_object->get())) return argument_type_error("value", "str", tag_object->get());
    Result<std::string> text = arg_str(tag_object->get(), "value");
    if (!text) return std::move(text).error();
    // Refused as a bullet text is: the tag could never be written.
    if (auto refused = forbidden_xml_character("language_id", *text)) return pending(PyExc::ValueError, *refused);
    tag = std::move(*text);
  }
  return store_language(self, std::move(tag));
}

// --- colour and highlight

Result<std::optional<RgbValue>> colour_argument(PyObject* value, std::string_view label) {
  // None becomes an empty optional, which the setters take as the request to remove the colour.
  if (value == Py_None) return std::optional<RgbValue>{};
  Result<RgbValue> rgb = extract_rgb_argument(value, label);
  if (!rgb) return std::move(rgb).error();
  return std::optional<RgbValue>{*rgb};
}

// The colour with new channels: an sRGB colour keeps its transforms and
// retained items, anything else becomes a bare sRGB colour.
dml::ColorChoice recoloured(const dml::ColorChoice* current, const RgbValue& rgb) {
  const dml::Rgb channels{rgb.red, rgb.green, rgb.blue};
  // Keeps more than the channels when it can: an sRGB colour with a transform such as a
  // transparency stays so with its new red, green and blue. A theme colour shares no channels with
  // the new value and is replaced whole.
  if (current != nullptr && std::holds_alternative<dml::RgbColor>(current->value)) {
    dml::ColorChoice kept = *current;
    std::get<dml::RgbColor>(kept.value).rgb = channels;
    return kept;
  }
  dml::ColorChoice fresh;
  fresh.value = dml::RgbColor{channels};
  return fresh;
}

Status set_font_color(FontPayload& self, PyObject* value) {
  Result<std::optional<RgbValue>> rgb = colour_argument(value, "Font.color");
  if (!rgb) return std::move(rgb).error();
  return edit_font_record(self, [&](dt::RunProperties& r) -> Status {
    base::Box<dt::FillChoice>& fill = r.rare.edit().fill;
    // None removes whatever fill there is, a gradient or picture as well as a solid colour, so
    // that the text inherits its fill again.
    if (!*rgb) {
      fill.reset();
      return {};
    }
    auto* solid = fill ? std::get_if<dml::FillColor>(&*fill) : nullptr;
    // A solid fill stays in place and takes the new colour, built from its old one if it has one.
    // Any other fill, or none, gives way to a new solid fill.
    if (solid) {
      solid->color = recoloured(solid->color ? &*solid->color : nullptr, **rgb);
    } else {
      dml::FillColor fresh;
      fresh.color = recoloured(nullptr, **rgb);
      fill = dt::FillChoice{std::move(fresh)};
    }
    return {};
  });
}

// Proves `trial`, the record `r` with a new highlight, writable and makes
// it the record.
Status take_highlight_trial(dt::RunProperties& r, dt::RunProperties trial) {
  // The writer patches a highlight read from a file and refuses a change
  // that would drop content the model does not carry.
  std::string scratch;
  // The written text is thrown away; what counts is whether the writer accepts the record. The
  // record is replaced only after that, so a refused highlight surfaces as a ValueError at the
  // assignment and not later when the document is saved.
  if (auto written = dt::write_highlight(scratch, trial); !written)
    return pending(PyExc::ValueError, "Font.highlight: " + dt::format_text_error(written.error()));
  r = std::move(trial);
  return {};
}

// `label` is the property name the caller used, so that a bad colour is reported under that name.
Status set_font_highlight(FontPayload& self, PyObject* value, std::string_view label) {
  Result<std::optional<RgbValue>> rgb = colour_argument(value, label);
  if (!rgb) return std::move(rgb).error();
  return edit_font_record(self, [&](dt::RunProperties& r) -> Status {
    // The new highlight goes into a copy, because `r` must stay as it was if the writer refuses.
    // The old highlight is read from `r` to keep the extras of an sRGB colour.
    dt::RunProperties trial = r;
    if (*rgb) {
      trial.rare.edit().highlight = recoloured(r.rare->highlight ? &*r.rare->highlight : nullptr, **rgb);
    } else {
      trial.rare.edit().highlight.reset();
    }
    return take_highlight_trial(r, std::move(trial));
  });
}

Status set_font_highlight_member(FontPayload& self, PyObject* value) {
  return set_font_highlight(self, value, "Font.highlight");
}
Status set_font_highlight_color(FontPayload& self, PyObject* value) {
  return set_font_highlight(self, value, "Font.highlight_color");
}

PyResult font_color(FontPayload& self) {
  // No colour is read here. The result is a live view that looks up its colour when asked, so this
  // check is what makes an outdated font fail at once and not at the first use of the view.
  if (Status checked = check_text_handle(self, "font", ".font"); !checked) return std::move(checked).error();
  return make_font_colour(self, FontColourTarget::Colour);
}

PyResult font_highlight(FontPayload& self) {
  if (Status checked = check_text_handle(self, "font", ".font"); !checked) return std::move(checked).error();
  return make_font_colour(self, FontColourTarget::Highlight);
}

}  // namespace

// The colour a font colour view reads: the solid fill's colour or the
// highlight; none when absent or of another kind.
Result<std::optional<dml::ColorChoice>> read_font_colour(const TextView& font, FontColourTarget target) {
  // Unlike the setters that take an `RGBColor`, this gives the colour in whatever kind it has,
  // theme colours included, as a copy of what the record holds.
  Result<std::optional<dt::RunProperties>> record = read_font_record(font);
  if (!record) return std::move(record).error();
  if (!*record) return std::optional<dml::ColorChoice>{};
  const dt::RunProperties& r = **record;
  if (target == FontColourTarget::Highlight) return r.rare->highlight.to_optional();
  // A gradient or other fill that is not solid has no single colour, so it reads as none. A solid
  // fill without a colour does too, through the empty optional returned at the end.
  const auto* solid = r.rare->fill ? std::get_if<dml::FillColor>(&*r.rare->fill) : nullptr;
  if (!solid) return std::optional<dml::ColorChoice>{};
  return solid->color;
}

// Stores the given colour exactly as it is. Nothing is merged with the old colour as `recoloured`
// does, so a caller that wants to keep transforms must have them in `colour` already.
Status store_font_colour(const TextView& font, FontColourTarget target, std::optional<dml::ColorChoice> colour) {
  if (target == FontColourTarget::Highlight) {
    return edit_font_record(font, [&](dt::RunProperties& r) -> Status {
      // The highlight takes the same trial route as `set_font_highlight`; the fill below is
      // changed directly, without a trial write.
      dt::RunProperties trial = r;
      trial.rare.edit().highlight = colour;
      return take_highlight_trial(r, std::move(trial));
    });
  }
  return edit_font_record(font, [&](dt::RunProperties& r) -> Status {
    base::Box<dt::FillChoice>& fill = r.rare.edit().fill;
    if (!colour) {
      fill.reset();
      return {};
    }
    // A solid fill keeps everything but its colour; any other fill gives way
    // to a new solid fill.
    if (auto* solid = fill ? std::get_if<dml::FillColor>(&*fill) : nullptr) {
      solid->color = *colour;
    } else {
      dml::FillColor fresh;
      fresh.color = *colour;
      fill = dt::FillChoice{std::move(fresh)};
    }
    return {};
  });
}

const ClassDef& font_class() {
  using P = FontPayload;
  using R = dt::RunProperties;
  using Rare = dt::RarelySetRunProperties;
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. `highlight` and `highlight_color` share one getter and differ only in the name their
  // setters report. The capitals pair the general flag getter with setters of their own.
  static const ClassDef def =
      Class<P>("Font", "The character formatting of a run or paragraph, read and written live: typeface, size, bold, "
          "italic, underline, colour and the rest.\n\n"
          "Every property reads `None` when the formatting is inherited from the paragraph, layout or master, "
          "and assigning `None` makes it inherit again. `size` and `spacing` are `Length` values in EMU: use "
          "`kavlo.util.Pt`, as in `font.size = Pt(12)` (a bare 12 would mean 12 EMU).")
          .property<&font_flag<&R::bold>, &set_font_flag<&R::bold>>("bold", "Whether the text is bold, or `None` to inherit.")
          .property<&font_flag<&R::italic>, &set_font_flag<&R::italic>>("italic", "Whether the text is italic, or `None` to inherit.")
          .property<&font_underline, &set_font_underline>("underline", "Whether the text is underlined: `True` for a single line, `False` for none, an `MSO_UNDERLINE` "
              "member for another style, or `None` to inherit. Another value raises `ValueError`.")
          .property<&font_strike, &set_font_strike>("strike", "Whether the text is struck through, or `None` to inherit.")
          .property<&font_flag<&R::all_caps>, &set_font_all_caps>("all_caps", "Whether the text shows in capitals, or `None` to inherit.")
          .property<&font_flag<&R::small_caps>, &set_font_small_caps>("small_caps", "Whether the text shows in small capitals, or `None` to inherit.")
          .property<&font_size, &set_font_size>("size", "The font size as a `Length` in EMU (12700 per point), or `None` to inherit. Assign `Pt(12)` for 12 "
              "points; a size outside 1 to 4000 points raises `ValueError`, whose message says the unit.")
          .property<&font_spacing, &set_font_spacing>(
              "spacing", "The character spacing as a `Length`, positive to expand and negative\n"
                  "to condense, or `None` to inherit. A value outside -4000 to 4000 points raises `ValueError`; a "
                  "`bool` raises `TypeError`.")
          .property<&font_baseline, &set_font_baseline>(
              "baseline",
              "The vertical offset as a fraction of the font size: positive raises\n"
                  "the text (0.3 is PowerPoint's superscript), negative lowers it (-0.25\n"
                  "is its subscript), and `None` inherits. A value outside -1.0 to 1.0 raises `ValueError`.")
          .property<&font_face<&Rare::latin>, &set_font_face<&Rare::latin>>("name", "The Latin typeface, such as \"Calibri\", or `None` to inherit.")
          .property<&font_face<&Rare::east_asian>, &set_font_face<&Rare::east_asian>>(
              "east_asian_name", "The East Asian typeface (`a:ea`), or `None` to inherit.")
          .property<&font_face<&Rare::complex_script>, &set_font_face<&Rare::complex_script>>(
              "complex_script_name",
              "The complex-script typeface (`a:cs`), used for Arabic, Hebrew, Thai\nand other complex scripts, or "
              "`None` to inherit.")
          .property<&font_language, &set_font_language>(
              "language",
              "The language tag of the text, such as `en-US` or `fr-FR`, which\n"
                  "proofing and hyphenation use, or `None` to inherit. A value that is no language tag raises "
                  "`ValueError`.")
          .property<&font_language_id, &set_font_language_id>("language_id", "The language of the text as an `MSO_LANGUAGE_ID` member, or `None` to inherit.")
          .property<&font_color, &set_font_color>("color", "The text colour as a live `ColorFormat`: set its `rgb` or `theme_color`. Assigning an `RGBColor` "
              "sets the colour and `None` makes it inherit.")
          .property<&font_highlight, &set_font_highlight_member>("highlight", "The highlight colour behind the text as a live `ColorFormat`. Assigning an `RGBColor` sets it and "
              "`None` removes it.")
          .property<&font_highlight, &set_font_highlight_color>("highlight_color", "The highlight colour, as `highlight`: assigning an `RGBColor` sets it and `None` removes it.")
          .build();
  return def;
}

}  // namespace kavlo::py
