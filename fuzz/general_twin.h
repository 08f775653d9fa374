// The "general twin" of an XML input, for fuzz targets whose readers type
// plain forms straight from their bytes: the same document with every
// attribute value quoted the other way (a value holding the other quote is
// left as it is). The twin has the same length, the same meaning and the
// same offsets, but the byte walks keyed on `name="value"` do not take it,
// so it is read the general way; both readings must give the same model, or
// the same error text.
//
// The values are found by the XML reader itself, so the twin's tags are
// those of the input; everything from the reader's first error on is left
// as it was.
#pragma once

#include <string>
#include <string_view>

#include "xml/reader.h"

namespace kavlo_fuzz {

inline std::string general_twin(std::string_view input) {
  std::string out(input);
  kavlo::xml::Reader reader(input);
  for (;;) {
    auto event = reader.next();
    if (!event || event->kind == kavlo::xml::EventKind::Eof) break;
    if (!event->is_element()) continue;
    auto cursor = event->attributes(false);
    for (;;) {
      auto attribute = cursor.next();
      if (!attribute || !*attribute) break;
      const auto& a = **attribute;
      const char other = a.quote == '"' ? '\'' : '"';
      if (a.value.find(other) != std::string_view::npos) continue;
      const std::size_t open = event->offset_of(a.value) - 1;
      const std::size_t close = open + 1 + a.value.size();
      if (close >= out.size() || out[open] != a.quote || out[close] != a.quote) continue;
      out[open] = other;
      out[close] = other;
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
