// The quoted debug form of a text, as error displays and debug strings show it.
#pragma once

#include <string>
#include <string_view>

namespace kavlo::base {

// `text` in double quotes with backslash escapes for the quotation mark, the
// backslash and control characters: \t, \n, \r and \0 by name, the other C0
// controls, DEL and the C1 controls (U+0080 to U+009F) as \u{hex} in
// lowercase without leading zeros. Every other byte stays as it is.
std::string debug_quoted(std::string_view text);
// The same, appended to `out`.
void append_debug_quoted(std::string& out, std::string_view text);
// `text` with its control characters escaped as debug_quoted escapes them,
// without the surrounding quotes and leaving quotation marks and
// backslashes as they are: for outside text embedded in a message.
std::string debug_escaped(std::string_view text);

}  // namespace kavlo::base
