/*
 * Checks the PDF syntax layer from single tokens up to whole files, mostly by comparing exact
 * bytes. Numbers, names, strings and dictionaries are checked alone, compression by inflating with
 * zlib itself, and then ObjectWriter, which appends to a string the test owns. Its calls run in a
 * fixed order: objects first, then finish for the cross-reference table and trailer, and
 * join_shared_streams last where stream data was kept apart.
 */
#include "pdf/syntax.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>

namespace kavlo::pdf::detail {
namespace {

TEST(PdfRealNumbers, SinglePrecisionShortestText) {
  struct Case {
    double value;
    const char* text;
  };
  // Values are rounded to a 32-bit float before the shortest text is chosen, so 1.0 / 3 gives
  // 0.33333334 and not more digits. 1e-7 is spelled out because PDF reals have no exponent form,
  // and 2147483520 is the largest float below 2^31.
  const Case cases[] = {
      {0, "0"},          {-0.0, "0"},        {700, "700"},         {-12.5, "-12.5"},   {0.1, "0.1"},
      {1.0 / 3, "0.33333334"}, {0.21255656, "0.21255656"}, {1e-7, "0.0000001"}, {2147483520.0, "2147483520"},
      {std::numeric_limits<double>::quiet_NaN(), "0"}, {792, "792"}, {595.276, "595.276"},
      // beyond the 32-bit range: held at its ends, never a longer integer
      {1e12, "2147483647"}, {-1e12, "-2147483648"}, {19922484391254687744.0, "2147483647"},
      {2147483648.0, "2147483647"}, {-2147483648.0, "-2147483648"}, {-2147483520.0, "-2147483520"},
      {1e300, "2147483647"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_real(c.value), c.text) << c.value;
}

TEST(PdfTokens, NamesAndStrings) {
  EXPECT_EQ(pdf_name("Im0_1"), "/Im0_1");
  EXPECT_EQ(pdf_name("a b#(c)"), "/a#20b#23#28c#29");
  EXPECT_EQ(literal_string("a(b)\\c\n\x01\xFF"), "(a\\(b\\)\\\\c\\n\\001\\377)");
  EXPECT_EQ(text_string("Untitled document"), "(Untitled document)");
  // Text outside ASCII becomes UTF-16BE in hex after the FEFF mark: U+00E9 is 00E9, and U+1F600
  // takes the surrogate pair D83D DE00.
  EXPECT_EQ(text_string("\xC3\xA9\xF0\x9F\x98\x80"), "<FEFF00E9D83DDE00>");
}

TEST(PdfDictionaries, OneEntryPerLineIndentedByLevel) {
  Dict inner;
  inner.add("Marked", "true");
  Dict outer;
  outer.add("Type", "/Catalog").add("MarkInfo", inner);
  EXPECT_EQ(outer.render(), "<<\n  /Type /Catalog\n  /MarkInfo <<\n    /Marked true\n  >>\n>>");
}

// Streams are zlib data (a zlib header, deflate data and the checksum that
// zlib itself checks) that inflate back to the input, whatever its size, and
// compressible content is compressed.
TEST(PdfStreamCompression, ZlibDataThatInflatesBackToTheInput) {
  std::mt19937 random(86);
  std::string noise(300000, '\0');  // compresses to more than one output buffer
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  std::string content;
  while (content.size() < 5000000) content += "q\n0 0 0 rg\nBT\n/F0 18 Tf\n1 0 0 -1 7.2 20.7 Tm\n[<0001> 0] TJ\nET\nQ\n";
  const std::string cases[] = {"", "q\nQ\n", noise, content, content + noise};
  for (const std::string& input : cases) {
    const std::string out = deflate(input);
    // Two header bytes and four of Adler-32 checksum are the least a zlib stream can hold, so
    // out[0] and out[1] below exist even for empty input.
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(static_cast<unsigned char>(out[0]) & 0x0F, 8) << input.size();  // deflate
    EXPECT_EQ(((static_cast<unsigned char>(out[0]) << 8) | static_cast<unsigned char>(out[1])) % 31, 0);
    if (input.size() == content.size()) {
      EXPECT_LT(out.size(), input.size() / 50);
    }
    // uncompress reads size as the room it has and writes back the length it produced; the room is
    // exactly the input size, so longer output fails with Z_BUF_ERROR.
    uLongf size = static_cast<uLongf>(input.size());
    std::string back(input.size() + 1, '\0');
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &size, reinterpret_cast<const Bytef*>(out.data()),
                         static_cast<uLong>(out.size())),
              Z_OK);
    back.resize(size);
    EXPECT_EQ(back, input);
  }
}

TEST(PdfCrossReference, TwentyByteEntriesAndFreeList) {
  std::string out = "%PDF-1.7\n";
  ObjectWriter writer(out);
  writer.object(1, "<<>>");
  writer.object(3, "[]");
  Dict rest;
  rest.add("Root", reference(1));
  writer.finish(rest);
  const auto xref = out.find("xref\n0 4\n");
  ASSERT_NE(xref, std::string::npos);
  const std::string table = out.substr(xref + 9, 80);
  // Object 2 was never written, so it is free: entry 0 points to it and it points back to 0,
  // closing the free list. Object 1 starts at 9, after the header line, and takes 20 bytes, which
  // puts object 3 at 29.
  EXPECT_EQ(table.substr(0, 20), "0000000002 65535 f \n");
  EXPECT_EQ(table.substr(20, 20), "0000000009 00000 n \n");
  EXPECT_EQ(table.substr(40, 20), "0000000000 00000 f \n");
  EXPECT_EQ(table.substr(60, 20), "0000000029 00000 n \n");
  EXPECT_NE(out.find("trailer\n<<\n  /Size 4\n  /Root 1 0 R\n>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n"),
            std::string::npos);
}

// A stream whose data is kept apart until the file is joined gives the file
// a stream written in place gives, offsets and cross-reference included,
// and a position taken before joining is found after it.
TEST(PdfCrossReference, SharedStreamsJoinIntoTheSameFile) {
  const std::string first(70000, 'j'), second = "\xFF\xD8 picture";
  auto write = [&](bool shared, std::size_t* marker) {
    std::string out = "%PDF-1.7\n";
    ObjectWriter writer(out);
    Dict d;
    d.add("Filter", "/DCTDecode");
    writer.object(1, "<<>>");
    if (shared) {
      writer.shared_stream_object(2, d, base::SharedBytes(first));
      writer.shared_stream_object(4, d, base::SharedBytes(std::string()));
      writer.shared_stream_object(5, d, base::SharedBytes(second));
    } else {
      writer.stream_object(2, d, first);
      writer.stream_object(4, d, "");
      writer.stream_object(5, d, second);
    }
    // With shared streams this is a position in text that still lacks their bytes, so
    // joined_position has to translate it.
    const std::size_t mark = out.size();
    writer.object(6, "(mark)");
    Dict rest;
    rest.add("Root", reference(1));
    writer.finish(rest);
    if (marker) *marker = writer.joined_position(mark);
    writer.join_shared_streams();
    return out;
  };
  std::size_t marker = 0;
  const std::string joined = write(true, &marker);
  EXPECT_EQ(joined, write(false, nullptr));
  EXPECT_EQ(joined.compare(marker, 6, "6 0 ob"), 0);
}

}  // namespace
}  // namespace kavlo::pdf::detail
