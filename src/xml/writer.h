// XML event writer: re-emits captured events unchanged and composes new
// markup with the escaping that survives a reload.
#pragma once

#include <string>
#include <string_view>

#include "xml/reader.h"

namespace kavlo::xml {

// What an escaping turns into references besides "&", "<" and ">", which it
// always writes as entity references. Flags combine with "|".
enum EscapeExtra : unsigned {
  kEscapeQuotes = 1u,               // '"' as "&quot;", "'" as "&apos;"
  kEscapeCarriageReturn = 2u,       // carriage return as "&#13;"
  kEscapeTabAndLineFeed = 4u,       // tab as "&#9;", line feed as "&#10;"
};

// Appends `text` escaped: "&", "<", ">" and what `extra` names as
// references, every other byte as it is.
void append_escaped(std::string& out, std::string_view text, unsigned extra);
// The same as a new string.
std::string escaped(std::string_view text, unsigned extra);

// Appends `value` escaped for a double-quoted attribute: the five special
// characters as entity references, tab, line feed and carriage return as
// character references (a reader would turn literal ones into spaces).
inline void append_attribute_escaped(std::string& out, std::string_view value) {
  append_escaped(out, value, kEscapeQuotes | kEscapeCarriageReturn | kEscapeTabAndLineFeed);
}
// Appends `text` escaped for character data: "&", "<" and ">" as entity
// references, carriage return as a character reference (a reader would turn
// a literal one into a line feed).
inline void append_text_escaped(std::string& out, std::string_view text) {
  append_escaped(out, text, kEscapeCarriageReturn);
}
// Appends ` name="value"`, the value escaped by append_attribute_escaped.
void append_attribute(std::string& out, std::string_view name, std::string_view value);
// Appends "</name>".
void append_end_tag(std::string& out, std::string_view name);

class XmlWriter {
 public:
  XmlWriter() = default;
  explicit XmlWriter(std::string initial) : out_(std::move(initial)) {}

  // A captured event, byte for byte.
  void event(const Event& e) { out_.append(e.raw); }
  void raw(std::string_view bytes) { out_.append(bytes); }

  // `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>` followed by CR LF.
  void declaration_standalone();
  // "<name"; finish it with attribute() calls and then close_start() or close_empty().
  void open_start(std::string_view name);
  void attribute(std::string_view name, std::string_view value);
  void close_start() { out_.push_back('>'); }
  void close_empty() { out_.append("/>"); }
  void end(std::string_view name) { append_end_tag(out_, name); }
  void text(std::string_view text) { append_text_escaped(out_, text); }

  const std::string& buffer() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace kavlo::xml
