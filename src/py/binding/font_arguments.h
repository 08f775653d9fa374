// The font arguments of render and fit calls: `fonts` ((name, bytes)
// pairs), `font_dir` (one directory) and `font_dirs` (several), turned into
// the call's caller font list: the directories' fonts first, then the
// pairs. Absent when the arguments yield no font.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "py/binding/binding.h"
#include "text/fonts/font_directories.h"

namespace kavlo::py {

// `fonts` and `font_dir` converted, `font_dirs` kept as given (borrowed;
// null when omitted or None): what an entry holds between converting its
// arguments and reading the font directories.
struct ConvertedFontArguments {
  std::vector<text::CallerFont> pairs;
  std::optional<std::string> font_dir;
  PyObject* font_dirs = nullptr;
  bool fonts_given = false;
};

// TypeError naming `fonts` or `font_dir` for a value of the wrong form.
Result<ConvertedFontArguments> convert_font_arguments(PyObject* fonts, PyObject* font_dir, PyObject* font_dirs);

// The rest of parse_font_arguments, after the conversion; the errors below
// other than the two TypeErrors of the conversion.
Result<std::optional<std::vector<text::CallerFont>>> read_font_arguments(ConvertedFontArguments arguments);

// Converts the three arguments (null or None for an omitted one) and reads
// the directories with the interpreter lock released. Errors: TypeError
// naming `fonts` or `font_dir` for a value of the wrong form; ValueError
// "font_dir and font_dirs cannot be supplied together"; TypeError for a
// `font_dirs` that is a string or no sequence of paths; the OSError of the
// path's error kind for a directory that cannot be examined or is not one;
// KavloError "font parsing error: ..." for a file that cannot be read or
// parsed and for a font over 64 MiB.
Result<std::optional<std::vector<text::CallerFont>>> parse_font_arguments(PyObject* fonts, PyObject* font_dir,
                                                                          PyObject* font_dirs);

}  // namespace kavlo::py
