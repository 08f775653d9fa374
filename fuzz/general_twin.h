// The "general twin" of an XML input, for fuzz targets whose readers must
// not depend on how a file is written: the same document with every
// attribute value quoted the other way (a value holding the other quote is
// left as it is). The twin has the same length, the same meaning and the
// same offsets, so both must read to the same model, or the same error
// text.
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

// The input with a space written before the ">" of every end tag the XML
// reader meets before its first error: it means the same as the input, so
// it must read to the same outcome. Offsets after the first end tag move,
// so only the outcome is compared (see `without_offsets`).
inline std::string spaced_end_tags(std::string_view input) {
  std::string out;
  out.reserve(input.size() + input.size() / 8);
  std::size_t copied = 0;
  kavlo::xml::Reader reader(input);
  for (;;) {
    auto event = reader.next();
    if (!event || event->kind == kavlo::xml::EventKind::Eof) break;
    if (event->kind != kavlo::xml::EventKind::EndTag) continue;
    const std::size_t gt = event->end - 1;
    if (input[gt] != '>') continue;
    out.append(input.substr(copied, gt - copied));
    out += ' ';
    copied = gt;
  }
  out.append(input.substr(copied));
  return out;
}

// `text` with every " >" written ">" and every run of digits dropped: the
// outcomes of an input and of its spaced twin compared without the end
// tags' spacing and the offsets it moves.
inline std::string without_offsets(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == '>') continue;
    if (text[i] >= '0' && text[i] <= '9') continue;
    out += text[i];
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
