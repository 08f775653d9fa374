// UTF-16 documents transcoded to UTF-8, and the declaration that says so.
#include "xml/utf16.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/debug_text.h"

namespace kavlo::xml {
namespace {

// `text` (ASCII or UTF-8 given as code points) as UTF-16 units.
std::string utf16(const std::u32string& text, bool big_endian, bool bom) {
  std::string out;
  // Writes one 16-bit unit in the chosen byte order. Bits above the low sixteen are lost in the
  // casts, so larger code points have to be split before they get here.
  auto put = [&](char32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out.push_back(big_endian ? hi : lo);
    out.push_back(big_endian ? lo : hi);
  };
  // The mark goes through the same lambda as the text, so it comes out as FF FE in little-endian
  // and FE FF in big-endian order.
  if (bom) put(0xFEFF);
  for (char32_t c : text) {
    // Code points beyond 16 bits become a surrogate pair. For U+1F600 the offset is 0xF600; its
    // upper bits give 0x3D and so 0xD83D, its low ten bits give 0x200 and so 0xDE00.
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

TEST(Utf16Detect, FormsFromMarkOrZeroBytes) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<Utf16Form> form;
  };
  using namespace std::string_literals;
  // The s suffix is needed because the inputs contain zero bytes, at which a plain literal would
  // be cut short. In the expected form the first member is true for big-endian and the second is
  // the number of mark bytes to skip. A mark decides with two bytes alone, while three bytes
  // without a mark are too few even when a zero is among them.
  const std::vector<Case> cases = {
      {"little-endian mark", "\xFF\xFE<\0"s, Utf16Form{false, 2}},
      {"big-endian mark", "\xFE\xFF\0<"s, Utf16Form{true, 2}},
      {"marks alone", "\xFF\xFE"s, Utf16Form{false, 2}},
      {"little-endian without mark", "<\0?\0"s, Utf16Form{false, 0}},
      {"big-endian without mark", "\0<\0?"s, Utf16Form{true, 0}},
      {"UTF-8", "<?xml"s, std::nullopt},
      {"UTF-8 with its mark", "\xEF\xBB\xBF<a/>"s, std::nullopt},
      {"three bytes with zeros", "<\0?"s, std::nullopt},
      {"empty", ""s, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_utf16(c.bytes), c.form) << c.name;
}

TEST(Utf16Transcode, BothOrdersWithAndWithoutMark) {
  // The attribute holds characters of two, three and four UTF-8 bytes, and the last of them needs
  // a surrogate pair in UTF-16. The ASCII start matters as well: without a mark, detection has
  // only the zero bytes around the "<?" to go by.
  const std::u32string text = U"<?xml version=\"1.0\"?><a t=\"\u00E9\u20AC\U0001F600\"/>";
  const std::string utf8 = "<?xml version=\"1.0\"?><a t=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"/>";
  for (bool big : {false, true})
    for (bool bom : {false, true}) {
      const std::string bytes = utf16(text, big, bom);
      auto form = detect_utf16(bytes);
      ASSERT_TRUE(form) << big << bom;
      EXPECT_EQ(*form, (Utf16Form{big, bom ? 2u : 0u}));
      auto out = utf16_to_utf8(bytes, *form);
      ASSERT_TRUE(out) << out.error().message();
      EXPECT_EQ(*out, utf8) << big << bom;
    }
}

TEST(Utf16Transcode, BrokenUnitsAreXmlErrors) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    std::string bytes;
    Utf16Form form;
    std::string message;
  };
  // Positions count from the start of the input with the mark included: after FF FE and one whole
  // unit, the left-over byte is byte 4. Of two high surrogates in a row the first is reported,
  // although the second has a partner. One literal is split before its "a", which would otherwise
  // be read as a further digit of the hex escape.
  const std::vector<Case> cases = {
      {"odd length", "\xFF\xFE<\0a"s, {false, 2}, "ill-formed document: invalid UTF-16: odd number of bytes at byte 4"},
      {"lone high surrogate", "<\0\x00\xD8" "a\0"s, {false, 0},
       "ill-formed document: invalid UTF-16: unpaired surrogate U+D800 at byte 2"},
      {"high surrogate at the end", "\xFE\xFF\0<\xDB\xFF"s, {true, 2},
       "ill-formed document: invalid UTF-16: unpaired surrogate U+DBFF at byte 4"},
      {"lone low surrogate", "\xDC\x00\0<"s, {true, 0},
       "ill-formed document: invalid UTF-16: unpaired surrogate U+DC00 at byte 0"},
      {"two high surrogates", "\x00\xD8\x00\xD8\x00\xDC"s, {false, 0},
       "ill-formed document: invalid UTF-16: unpaired surrogate U+D800 at byte 0"},
  };
  for (const auto& c : cases) {
    // The form comes from the case and not from detect_utf16, so the decoder is tested apart from
    // the detection.
    auto out = utf16_to_utf8(c.bytes, c.form);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().code, XmlErrorCode::InvalidUtf16) << c.name;
    EXPECT_EQ(out.error().message(), c.message) << c.name;
  }
}

TEST(Utf16Declaration, EncodingSaysUtf8) {
  struct Case {
    std::string in, out;
  };
  // Just the value between the quotes changes, whatever encoding it named; the kind of quote and
  // the white space around "=" stay. Text that does not begin with a complete XML declaration is
  // left alone: a stylesheet instruction, a declaration after an element, or one that never
  // closes.
  const std::vector<Case> cases = {
      {R"(<?xml version="1.0" encoding="UTF-16" standalone="yes"?><a/>)",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><a/>)"},
      {"<?xml version='1.0' encoding = 'utf-16'?><a/>", "<?xml version='1.0' encoding = 'UTF-8'?><a/>"},
      {"<?xml version=\"1.0\"\r\n\tencoding=\"unicode\"?>", "<?xml version=\"1.0\"\r\n\tencoding=\"UTF-8\"?>"},
      {R"(<?xml version="1.0"?><a encoding="UTF-16"/>)", R"(<?xml version="1.0"?><a encoding="UTF-16"/>)"},
      {R"(<?xml-stylesheet encoding="x"?><a/>)", R"(<?xml-stylesheet encoding="x"?><a/>)"},
      {R"(<a/><?xml version="1.0" encoding="UTF-16"?>)", R"(<a/><?xml version="1.0" encoding="UTF-16"?>)"},
      {R"(<?xml version="1.0" encoding="UTF-16")", R"(<?xml version="1.0" encoding="UTF-16")"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The function edits its argument in place, so it works on a copy and the case keeps its input
    // for the failure message.
    std::string text = c.in;
    declare_utf8_encoding(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(Utf16Declaration, WholeDocument) {
  const std::u32string text = U"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<p:sld/>";
  auto out = transcode_utf16_document(utf16(text, true, true));
  // The result has two layers. The outer one is empty when the input is not UTF-16, as the last
  // check of this test shows, and the inner one holds the transcoded text, so both have to be
  // tested before the double dereference.
  ASSERT_TRUE(out && *out);
  EXPECT_EQ(**out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<p:sld/>");
  EXPECT_FALSE(transcode_utf16_document("<?xml version=\"1.0\"?><a/>"));
}

TEST(ErrorText, ControlBytesOfTheDocumentAreEscaped) {
  // The explicit length of 7 keeps the zero byte and what follows it. The message spells out the
  // control bytes but leaves the quote and the backslash as they are.
  const XmlError e = make_error(XmlErrorCode::AttributeMissingEquals, 3, std::string("a\0b\x01\x7F\"\\", 7));
  EXPECT_EQ(e.message(), "error while parsing attribute: attribute a\\0b\\u{1}\\u{7f}\"\\ has no = at byte 3");
  // C2 85 is the UTF-8 form of the control character U+0085, so the escaping looks at code points
  // and not at single bytes.
  EXPECT_EQ(base::debug_escaped("x\tC\xC2\x85"), "x\\tC\\u{85}");
}

}  // namespace
}  // namespace kavlo::xml
