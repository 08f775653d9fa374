// The "general twin" of an XML input, for fuzz targets whose readers type
// plain forms straight from their bytes: the same document with every
// attribute value quoted the other way (a value holding the other quote is
// left as it is). The twin has the same length, the same meaning and the
// same offsets, but the byte walks keyed on `name="value"` do not take it,
// so it is read the general way; both readings must give the same model, or
// the same error text.
//
// Comments, CDATA sections, processing instructions and declarations are
// left untouched; inside a tag only a quote that follows `=` (white space
// allowed between) starts a value. The scan stops at the first value with
// no closing quote, leaving the rest as it was: the reader refuses there.
#pragma once

#include <string>
#include <string_view>

namespace kavlo_fuzz {

inline std::string general_twin(std::string_view input) {
  std::string out(input);
  const std::size_t n = out.size();
  auto skip_past = [&](std::size_t from, std::string_view end) {
    const auto at = out.find(end, from);
    return at == std::string::npos ? n : at + end.size();
  };
  std::size_t i = 0;
  while (i < n) {
    if (out[i] != '<') {
      ++i;
      continue;
    }
    const std::string_view rest = std::string_view(out).substr(i);
    if (rest.starts_with("<!--")) {
      i = skip_past(i + 4, "-->");
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      i = skip_past(i + 9, "]]>");
      continue;
    }
    if (rest.starts_with("<?")) {
      i = skip_past(i + 2, "?>");
      continue;
    }
    if (rest.starts_with("<!")) {
      i = skip_past(i + 2, ">");
      continue;
    }
    // A tag: up to its '>' outside values.
    ++i;
    bool after_equals = false;
    while (i < n && out[i] != '>' && out[i] != '<') {
      const char c = out[i];
      if (c == '=') {
        after_equals = true;
        ++i;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i;
        continue;
      }
      if ((c == '"' || c == '\'') && after_equals) {
        const auto close = out.find(c, i + 1);
        if (close == std::string::npos) return out;
        const char other = c == '"' ? '\'' : '"';
        if (out.find(other, i + 1) > close) {
          out[i] = other;
          out[close] = other;
        }
        i = close + 1;
        after_equals = false;
        continue;
      }
      after_equals = false;
      ++i;
    }
  }
  return out;
}

// Text compared across the two readings: either quote reads as the other,
// so retained source text quoted either way compares equal.
inline std::string quotes_folded(std::string text) {
  for (char& c : text)
    if (c == '\'') c = '"';
  return text;
}

}  // namespace kavlo_fuzz
