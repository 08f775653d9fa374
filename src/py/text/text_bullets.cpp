// The bullet and numbering members of Paragraph: the bullet character or
// no bullet, the auto-number scheme and start, and the bullet's colour,
// size and typeface, each a part of the paragraph's bullet definition.
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/number_text.h"
#include "dml/text/properties/bullets.h"
#include "dml/text/edit.h"
#include "py/binding/convert.h"
#include "py/text/text.h"

namespace kavlo::py {

namespace {

// The definition of the record with `change` applied to a copy of it (an
// empty one when absent); a definition left with no part is dropped, and
// the retained bullet children it overrides with it.
Status change_bullets(dt::ParagraphProperties& properties, const std::function<Status(dt::Bullets&)>& change) {
  // Works on a copy, so an error from `change` returns with `properties` untouched. An absent
  // definition starts empty, which lets a setter add a first part without a case of its own.
  dt::Bullets bullets = properties.bullets.value_or(dt::Bullets{});
  if (Status done = change(bullets); !done) return done;
  std::optional<dt::Bullets> result;
  // A definition counts as present while at least one of its four parts is set. Resetting the
  // colour of a definition that holds nothing but a colour leaves `result` empty, so the paragraph
  // goes back to having no definition instead of keeping an empty one.
  if (bullets.bullet_colour || bullets.bullet_size || bullets.bullet_font || bullets.bullet_kind)
    result = std::move(bullets);
  dt::clear_bullet_definition(properties, std::move(result));
  return {};
}

// The route shared by the setters below that change one part. Two copies are in play:
// `edit_paragraph_record` hands over a copy of the paragraph record, and `change_bullets` copies
// the definition inside it. An error from `change` therefore passes out through both without a
// write.
Status edit_bullets(ParagraphPayload& self, const std::function<Status(dt::Bullets&)>& change) {
  return edit_paragraph_record(self,
                               [&](dt::ParagraphProperties& properties) { return change_bullets(properties, change); });
}

// Gives the definition as a copy that the caller may keep. `picture` is written only when the
// paragraph has a properties record, so a caller that passes it must set it to false beforehand.
Result<std::optional<dt::Bullets>> read_bullets(ParagraphPayload& self, bool* picture = nullptr) {
  Result<std::optional<dt::ParagraphProperties>> properties = read_paragraph_record(self);
  if (!properties) return std::move(properties).error();
  // A paragraph without a properties record is no error: it reads as having no definition, the
  // same as a record whose definition is absent.
  if (!*properties) return std::optional<dt::Bullets>{};
  if (picture) *picture = dt::has_retained_picture_bullet((*properties)->retained_children);
  return (*properties)->bullets.to_optional();
}

// --- bullet

PyResult paragraph_bullet(ParagraphPayload& self) {
  bool picture = false;
  Result<std::optional<dt::Bullets>> bullets = read_bullets(self, &picture);
  if (!bullets) return std::move(bullets).error();
  // A picture bullet is found among the retained children and not as a `bullet_kind`, so it has to
  // be asked for here. Without this test a paragraph with a picture bullet would read None, as if
  // it inherited.
  if (!*bullets || !(*bullets)->bullet_kind) return picture ? to_python(true) : py_none();
  const dt::BulletKind& kind = *(*bullets)->bullet_kind;
  if (const auto* character = std::get_if<dt::BulletCharacter>(&kind)) return to_python(character->character);
  // A character has been returned by now, so this gives True for an auto-number and False for what
  // is left, the explicit `BulletNone`.
  return to_python(std::holds_alternative<dt::BulletAutoNumber>(kind));
}

// `kind` left empty stands for None, inherit, while `BulletNone` is a stored choice of no bullet.
// The two must stay apart, because the getter reports the first as None and the second as False.
Status set_paragraph_bullet(ParagraphPayload& self, PyObject* value) {
  std::optional<dt::BulletKind> kind;
  // Booleans are sorted out before the text conversion. True is refused because it does not say
  // which character or scheme to use, although the getter returns True for numbered and picture
  // bullets.
  if (PyBool_Check(value)) {
    if (value == Py_True) return pending(PyExc::ValueError, "assign a bullet character, False for no bullet, or None");
    kind = dt::BulletNone{};
  } else if (value != Py_None) {
    Result<std::string> text = arg_str(value, "value");
    if (!text) return std::move(text).error();
    if (text->empty()) return pending(PyExc::ValueError, "bullet character must not be empty");
    // Refused before anything is looked up: the text could never be written.
    if (auto refused = forbidden_xml_character("bullet character", *text)) return pending(PyExc::ValueError, *refused);
    kind = dt::BulletCharacter{std::move(*text), {}};
  }
  // None drops the whole definition, so colour, size and typeface go along with the kind. The
  // other values go through `edit_bullets`, which leaves those three parts as they are.
  if (!kind) {
    return edit_paragraph_record(self, [](dt::ParagraphProperties& properties) -> Status {
      dt::clear_bullet_definition(properties, std::nullopt);
      return {};
    });
  }
  return edit_bullets(self, [&](dt::Bullets& bullets) -> Status {
    auto* old_character = bullets.bullet_kind ? std::get_if<dt::BulletCharacter>(&*bullets.bullet_kind) : nullptr;
    auto* new_character = std::get_if<dt::BulletCharacter>(&*kind);
    // Changing one character for another replaces just the text and keeps whatever else the
    // `BulletCharacter` holds. Any other change of kind, such as numbering to character, replaces
    // the whole kind, and a start number is lost with it.
    if (old_character && new_character) {
      old_character->character = new_character->character;
    } else {
      bullets.bullet_kind = *kind;
    }
    return {};
  });
}

// --- numbering

PyResult paragraph_auto_number(ParagraphPayload& self) {
  Result<std::optional<dt::Bullets>> bullets = read_bullets(self);
  if (!bullets) return std::move(bullets).error();
  // A character bullet, an explicit no bullet and an absent definition read None alike here;
  // `bullet` is the member that tells them apart.
  if (!*bullets || !(*bullets)->bullet_kind) return py_none();
  const auto* number = std::get_if<dt::BulletAutoNumber>(&*(*bullets)->bullet_kind);
  if (!number) return py_none();
  return to_python(dt::autonumber_scheme_name(number->scheme));
}

// The text as a double-quoted, escaped literal.
std::string quoted(std::string_view text) {
  // Escapes just the double quote and the backslash, so a"b becomes "a\"b". Other characters,
  // control characters included, pass through unchanged.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

Status set_paragraph_auto_number(ParagraphPayload& self, PyObject* value) {
  std::optional<dt::AutoNumberScheme> scheme;
  if (value != Py_None) {
    Result<std::string> text = arg_str(value, "value");
    if (!text) return std::move(text).error();
    // The parser reports an unknown token by a sentinel value and not by an error, so the result
    // must be compared before it is used. Otherwise the sentinel would be stored as a scheme.
    const dt::AutoNumberScheme parsed = dt::parse_autonumber_scheme(*text);
    if (parsed == dt::kUnknownAutoNumberScheme)
      return pending(PyExc::ValueError,
                     "auto number scheme must be an ST_TextAutonumberScheme token such as \"arabicPeriod\", got " +
                         quoted(*text));
    scheme = parsed;
  }
  return edit_bullets(self, [&](dt::Bullets& bullets) -> Status {
    auto* number = bullets.bullet_kind ? std::get_if<dt::BulletAutoNumber>(&*bullets.bullet_kind) : nullptr;
    // None takes away numbering and nothing else. If the paragraph has a character bullet or an
    // explicit no bullet, `number` is null and that choice stays.
    if (!scheme) {
      if (number) bullets.bullet_kind.reset();
    } else if (number) {
      // Only the scheme changes, so a list set to start at 5 still starts at 5 after going from
      // arabicPeriod to romanUcPeriod.
      number->scheme = *scheme;
    } else {
      // Numbering takes the place of a character bullet or an explicit no bullet, since a
      // definition holds one kind at a time. Colour, size and typeface are separate parts and
      // carry over to the numbers.
      dt::BulletAutoNumber fresh;
      fresh.scheme = *scheme;
      bullets.bullet_kind = std::move(fresh);
    }
    return {};
  });
}

PyResult paragraph_auto_number_start(ParagraphPayload& self) {
  Result<std::optional<dt::Bullets>> bullets = read_bullets(self);
  if (!bullets) return std::move(bullets).error();
  if (!*bullets || !(*bullets)->bullet_kind) return py_none();
  const auto* number = std::get_if<dt::BulletAutoNumber>(&*(*bullets)->bullet_kind);
  // None covers both a paragraph that is not numbered and one that is numbered without a stored
  // start.
  if (!number || !number->start_at) return py_none();
  return py_int(*number->start_at);
}

Status set_paragraph_auto_number_start(ParagraphPayload& self, PyObject* value) {
  std::optional<std::uint16_t> start;
  if (value != Py_None) {
    Result<std::int64_t> n = arg_i64(value, "value");
    if (!n) return std::move(n).error();
    // The two range checks raise different exceptions. A value that does not fit 16 unsigned bits,
    // such as -1 or 70000, is an OverflowError; one that fits but is not allowed, such as 0 or
    // 40000, is a ValueError. After both, the cast to `std::uint16_t` cannot lose anything.
    if (*n < 0 || *n > 65535) return pending(PyExc::OverflowError, "out of range integral type conversion attempted");
    if (*n < 1 || *n > 32767) return pending(PyExc::ValueError, "auto number start must be from 1 to 32767");
    start = static_cast<std::uint16_t>(*n);
    // The numbering is looked up only when a number is given. None skips this, so clearing the
    // start of an unnumbered paragraph raises no error about numbering.
    Result<std::optional<dt::Bullets>> bullets = read_bullets(self);
    if (!bullets) return std::move(bullets).error();
    const bool numbered = *bullets && (*bullets)->bullet_kind &&
                          std::holds_alternative<dt::BulletAutoNumber>(*(*bullets)->bullet_kind);
    if (!numbered) return pending(PyExc::ValueError, "the paragraph is not numbered, set auto_number first");
  }
  return edit_bullets(self, [&](dt::Bullets& bullets) -> Status {
    // The kind is tested again because the read above and this edit are separate calls, each with
    // its own claim on the presentation. An empty `start` removes the stored number.
    if (auto* number = bullets.bullet_kind ? std::get_if<dt::BulletAutoNumber>(&*bullets.bullet_kind) : nullptr)
      number->start_at = start;
    return {};
  });
}

// --- colour, size, typeface

PyResult paragraph_bullet_color(ParagraphPayload& self) {
  Result<std::optional<dt::Bullets>> bullets = read_bullets(self);
  if (!bullets) return std::move(bullets).error();
  if (!*bullets || !(*bullets)->bullet_colour) return py_none();
  // Only an sRGB colour can be given as an `RGBColor`. A bullet colour of another kind, such as a
  // theme colour, reads None even though the part is present.
  const auto* rgb = std::get_if<dml::RgbColor>(&(*bullets)->bullet_colour->colour.value);
  if (!rgb) return py_none();
  // The Python class is looked up on each read. A failing import, lookup or call has already set
  // the Python error, and `error_set` passes that on.
  PyRef module = PyRef::steal(PyImport_ImportModule("kavlo.dml.color"));
  if (!module) return error_set;
  PyRef cls = PyRef::steal(PyObject_GetAttrString(module.get(), "RGBColor"));
  if (!cls) return error_set;
  PyRef made = PyRef::steal(
      PyObject_CallFunction(cls.get(), "iii", int{rgb->rgb.red}, int{rgb->rgb.green}, int{rgb->rgb.blue}));
  if (!made) return error_set;
  return made;
}

Status set_paragraph_bullet_color(ParagraphPayload& self, PyObject* value) {
  std::optional<RgbValue> colour;
  if (value != Py_None) {
    Result<RgbValue> given = extract_rgb_argument(value, "bullet_color");
    if (!given) return std::move(given).error();
    colour = *given;
  }
  return edit_bullets(self, [&](dt::Bullets& bullets) -> Status {
    if (!colour) {
      bullets.bullet_colour.reset();
      return {};
    }
    const dml::Rgb rgb{colour->red, colour->green, colour->blue};
    // The part has to exist before its colour can be referred to, so an absent one is created
    // first.
    if (!bullets.bullet_colour) bullets.bullet_colour.emplace();
    dml::ColorChoice& choice = bullets.bullet_colour->colour;
    // An sRGB colour has just its channels replaced, which keeps anything else stored with it. A
    // colour of another kind is cleared to an empty choice first, so that nothing of it remains
    // beside the new sRGB value.
    if (auto* kept = std::get_if<dml::RgbColor>(&choice.value)) {
      kept->rgb = rgb;
    } else {
      choice = dml::ColorChoice{};
      choice.value = dml::RgbColor{rgb};
    }
    return {};
  });
}

PyResult paragraph_bullet_size(ParagraphPayload& self) {
  Result<std::optional<dt::Bullets>> bullets = read_bullets(self);
  if (!bullets) return std::move(bullets).error();
  if (!*bullets || !(*bullets)->bullet_size) return py_none();
  // A size may also be held in another form, such as points. That is no fraction of the text size,
  // so it reads None and not as an error.
  const auto* percent = std::get_if<dt::BulletSizePercent>(&(*bullets)->bullet_size->value);
  if (!percent) return py_none();
  const std::optional<double> fraction = base::parse_percentage(percent->value);
  if (!fraction) return pending(PyExc::ValueError, "bullet size " + percent->value + " is not a number");
  return to_python(*fraction);
}

Status set_paragraph_bullet_size(ParagraphPayload& self, PyObject* value) {
  std::optional<std::string> stored;
  if (value != Py_None) {
    Result<double> size = arg_f64(value, "value");
    if (!size) return std::move(size).error();
    // The finite test is needed because NaN compares false with both limits and would slip past
    // them into the integer cast, whose result would then be undefined.
    if (!std::isfinite(*size) || *size < 0.25 || *size > 4.0)
      return pending(PyExc::ValueError, "bullet size must be from 0.25 to 4.0");
    // The fraction is stored as a whole number of 1/100000, cut toward zero: 1.5 becomes "150000"
    // and 0.25 becomes "25000".
    stored = std::to_string(static_cast<std::int64_t>(*size * 100000));
  }
  return edit_bullets(self, [&](dt::Bullets& bullets) -> Status {
    if (stored) {
      // Assigns a whole new size, so a size held in points gives way to the percentage.
      bullets.bullet_size = dt::BulletSize{{}, dt::BulletSizePercent{*stored}};
    } else {
      bullets.bullet_size.reset();
    }
    return {};
  });
}

PyResult paragraph_bullet_font(ParagraphPayload& self) {
  Result<std::optional<dt::Bullets>> bullets = read_bullets(self);
  if (!bullets) return std::move(bullets).error();
  if (!*bullets || !(*bullets)->bullet_font) return py_none();
  return to_python((*bullets)->bullet_font->typeface);
}

Status set_paragraph_bullet_font(ParagraphPayload& self, PyObject* value) {
  std::optional<std::string> typeface;
  if (value != Py_None) {
    Result<std::string> text = arg_str(value, "value");
    if (!text) return std::move(text).error();
    if (text->empty() || forbidden_xml_character("font name", *text))
      return pending(PyExc::ValueError, "font name must not be empty");
    typeface = std::move(*text);
  }
  return edit_bullets(self, [&](dt::Bullets& bullets) -> Status {
    if (!typeface) {
      bullets.bullet_font.reset();
    } else if (bullets.bullet_font) {
      // An existing font keeps its other fields and takes the new typeface; only an absent one is
      // built from the name alone.
      bullets.bullet_font->typeface = *typeface;
    } else {
      bullets.bullet_font = dt::TextFont{*typeface, {}};
    }
    return {};
  });
}

}  // namespace

// Returns what the chained `property` calls give, so the caller can add further members to the
// same class. `bullet` and `bullet_char` are bound to the same getter and setter and cannot drift
// apart.
Class<ParagraphPayload>& add_paragraph_bullet_members(Class<ParagraphPayload>& cls) {
  return cls.property<&paragraph_bullet, &set_paragraph_bullet>("bullet", "The bullet character of the paragraph as a `str`, `True` for a numbered or picture bullet, `False` "
      "when it has explicitly no bullet, or `None` when it inherits. Assigning a `str` sets a bullet "
      "character, `False` removes the bullet and `None` inherits; `True` or an empty `str` raises "
      "`ValueError`.")
      .property<&paragraph_bullet, &set_paragraph_bullet>("bullet_char",
                                                          "Compatibility spelling for the same checked bullet choice. It reads and writes as `bullet` does.")
      .property<&paragraph_auto_number, &set_paragraph_auto_number>(
          "auto_number",
          "The auto-numbering scheme of a numbered paragraph, such as\n"
              "`arabicPeriod` (1. 2. 3.), `alphaLcParenR` (a) b) c)), or\n"
              "`romanUcPeriod` (I. II. III.), or `None` when the paragraph is not\n"
              "numbered. Assigning a scheme numbers the paragraph, keeping a start\n"
              "value already set, and `None` removes the numbering. An unknown scheme raises `ValueError`.")
      .property<&paragraph_auto_number_start, &set_paragraph_auto_number_start>(
          "auto_number_start",
          "The number of the first paragraph of an auto-numbered list, from 1\n"
              "to 32767, or `None` to start at 1. A value out of range raises `ValueError`; setting it on a "
              "paragraph that is not numbered raises `ValueError` too.")
      .property<&paragraph_bullet_color, &set_paragraph_bullet_color>(
          "bullet_color",
          "The sRGB colour of the bullet or number as an `RGBColor`, or `None`\nwhen it follows the text or uses "
          "another kind of colour.")
      .property<&paragraph_bullet_size, &set_paragraph_bullet_size>(
          "bullet_size",
          "The bullet or number size as a fraction of the text size, from 0.25\n"
              "to 4.0. `None` means no percentage value, including retained point-size\n"
              "values. Assigning `None` removes only the explicit size owner. A value out of range raises "
              "`ValueError`.")
      .property<&paragraph_bullet_font, &set_paragraph_bullet_font>(
          "bullet_font",
          "The typeface of a bullet character, such as `Wingdings`, or `None`\n"
              "when it follows the text. An empty name raises `ValueError`.");
}

}  // namespace kavlo::py
