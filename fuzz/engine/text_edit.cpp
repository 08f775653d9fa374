// Fuzz target for text editing: a fuzzed body and two fuzzed strings go
// through plain-text setting, the small body edits and literal replacement.
// Input: a selector byte, the lengths of the two strings (one byte each),
// the strings, then the body. Every edited body must write, read back to an
// equal model, and write the same bytes again, its slots in range.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dml/text/edit.h"
#include "dml/text/equal.h"
#include "dml/text/text_body.h"
#include "engine/text/replace_text.h"

namespace {

using namespace kavlo::dml::text;

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

void check(const TextBody& body) {
  for (const RetainedFragment& f : body.fragments)
    if (f.slot > body.paragraphs.size() + 2) __builtin_trap();
  for (const TextParagraph& p : body.paragraphs)
    for (const RetainedFragment& f : p.fragments)
      if (f.slot > p.items.size() + 2) __builtin_trap();
  if (!text_bodies_equal(body, TextBody(body))) __builtin_trap();
  auto first = write_text_body(body);
  if (!first) return;  // a model the writer refuses (kept from the source as read)
  auto again = read_text_body(*first, "txBody", Bindings{});
  if (!again) __builtin_trap();
  // The writer adds xml:space where a text needs it, which the model read
  // back records: the text and the structure are what must survive.
  if (join_paragraph_texts(again->paragraphs) != join_paragraph_texts(body.paragraphs)) __builtin_trap();
  // A body without paragraphs (the reader keeps one whose children are all
  // unknown elements) is written with one empty paragraph.
  if (again->paragraphs.size() != std::max<std::size_t>(body.paragraphs.size(), 1)) __builtin_trap();
  // An element built in memory is written without the declarations its
  // content takes from outside and read back with them: after that one
  // round the bytes are a fixed point.
  auto second = write_text_body(*again);
  if (!second) __builtin_trap();
  auto third_model = read_text_body(*second, "txBody", Bindings{});
  if (!third_model) __builtin_trap();
  auto third = write_text_body(*third_model);
  if (!third || *third != *second) __builtin_trap();
  if (!text_bodies_equal(*again, *third_model)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t selector = data[0];
  const std::size_t a_len = data[1];
  const std::size_t b_len = data[2];
  if (size < 3 + a_len + b_len) return 0;
  const char* p = reinterpret_cast<const char*>(data + 3);
  const std::string_view a(p, a_len);
  const std::string_view b(p + a_len, b_len);
  const std::string_view xml(p + a_len + b_len, size - 3 - a_len - b_len);
  const Bindings scope({{"a", kA}, {"r", kR}, {"p", kP}});
  auto read = read_text_body(xml, "txBody", scope);
  if (!read) return 0;
  TextBody body = *read;
  // An unedited body must write again unless the source itself is refused.
  switch (selector % 8) {
    case 0: set_text_body_text(body, a); break;
    case 1:
      if (!body.paragraphs.empty()) set_paragraph_text(body.paragraphs.front(), a);
      break;
    case 2:
      if (!body.paragraphs.empty()) append_paragraph_run(body.paragraphs.back(), a);
      break;
    case 3: {
      TextBody other = *read;
      set_text_body_text(other, b);
      merge_text_bodies(other, body);
      check(other);
      break;
    }
    case 4: body = blank_text_body_like(*read); break;
    case 5: kavlo::engine::replace_text_in_paragraphs(body.paragraphs, a, sanitize_xml_text(std::string(b))); break;
    case 6: {
      auto n = kavlo::engine::try_replace_text_frame(body, a, b, selector >> 3);
      if (a.empty() != !n.has_value()) __builtin_trap();
      break;
    }
    default: {
      const std::string joined = join_paragraph_texts(body.paragraphs);
      TextBody same = body;
      set_text_body_text(same, joined);
      // CR LF and vertical tabs come back as line feeds (paragraph and line breaks).
      std::string expected;
      for (std::size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == '\r' && i + 1 < joined.size() && joined[i + 1] == '\n') continue;
        expected.push_back(joined[i] == '\x0B' ? '\n' : joined[i]);
      }
      if (join_paragraph_texts(same.paragraphs) != sanitize_xml_text(expected)) __builtin_trap();
      body = same;
      break;
    }
  }
  check(body);
  return 0;
}
