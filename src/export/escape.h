// Escaping for the semantic export: text for HTML and for Markdown, line
// breaks, and the destinations of links.
//
// Characters that no HTML document may carry (C0 controls other than tab,
// line feed, form feed and carriage return, DEL, the C1 controls and the
// Unicode noncharacters) are written as U+FFFD by both text escapers: an
// HTML parser refuses them even as character references.
#pragma once

#include <string>
#include <string_view>

namespace kavlo::semantic {

// "&" "&amp;", "<" "&lt;", ">" "&gt;", '"' "&quot;", "'" "&#39;".
std::string escape_html_text(std::string_view text);
void append_html_text(std::string& out, std::string_view text);

// A backslash before each of \ ` * _ { } [ ] < > ( ) # ! | + - = ~ & .
std::string escape_markdown_punctuation(std::string_view text);

// Markdown inline text: the punctuation escaped, a carriage return written
// "&#13;". Spaces and tabs stay as they are (see protect_markdown_line_edges
// for where Markdown would lose them). With `keep_bars`, "|" is left for
// the caller (HTML cell content, whose bars all become "&#124;").
std::string escape_markdown_text(std::string_view text, bool keep_bars = false);

// Markdown drops the spaces and tabs at the start and end of a line: each
// of them, on every line of `text`, is written as "&#32;" or "&#9;".
std::string protect_markdown_line_edges(std::string_view text);

// Every line feed and vertical tab replaced by `replacement`.
std::string replace_line_breaks(std::string_view text, std::string_view replacement);

// Every `character` replaced by `replacement`.
std::string replace_char(std::string_view text, char character, std::string_view replacement);

// A link destination as written into a document: each byte a URL may not
// hold as it stands (space, '"', '<', '>', '\', '^', '`', '{', '|', '}', a
// '%' not followed by two hexadecimal digits, a '#' after the first) is
// percent-encoded. Other text, non-ASCII text included, stays.
std::string encode_link_destination(std::string_view target);

}  // namespace kavlo::semantic
