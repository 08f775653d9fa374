/*
 * Finds grapheme and line break boundaries in UTF-8 text through ICU break iterators, and answers
 * character questions from ICU's property tables. Both boundary functions take an iterator from
 * the workspace's parts, run it over a converted form of the text and translate its positions back
 * to byte offsets. ICU failures raise no error here: segmentation falls back to one undivided
 * piece, and upper-casing returns its input.
 */
#include "text/segmentation.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>
#include <memory>

#include "text/workspace_parts.h"

namespace kavlo::text {
namespace {

// The boundaries a break iterator reports over UTF-8 text, as byte offsets,
// into `out`.
void boundaries(std::string_view text, icu::BreakIterator* it, LayoutWorkspace::Parts& parts,
                std::vector<std::size_t>& out) {
  out.clear();
  if (text.empty()) return;
  UText* ut = it ? parts.utf16_text(text) : nullptr;
  UErrorCode status = U_ZERO_ERROR;
  if (ut) it->setText(ut, status);
  // Without an iterator, or when setText fails, "abc" gives 0 and 3: one cluster, or a single
  // break at the end.
  if (!ut || U_FAILURE(status)) {
    out.assign({0, text.size()});
    return;
  }
  const std::vector<std::uint32_t>& byte_of_unit = parts.byte_of_unit;
  // The iterator's positions count units of the converted text, so each one is an index into
  // byte_of_unit and not itself a byte offset.
  for (std::int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next())
    out.push_back(byte_of_unit[std::size_t(p)]);
  // Both ends are present whatever the iterator reported. The empty case is tested first because
  // front() needs an element, and the insertion makes back() valid below.
  if (out.empty() || out.front() != 0) out.insert(out.begin(), 0);
  if (out.back() != text.size()) out.push_back(text.size());
}

}  // namespace

void grapheme_boundaries(std::string_view text, LayoutWorkspace& workspace, std::vector<std::size_t>& out) {
  // For empty text boundaries() leaves the list empty, but the clusters must still start with 0.
  if (text.empty()) {
    out.assign({0});
    return;
  }
  LayoutWorkspace::Parts& parts = workspace.parts();
  boundaries(text, parts.graphemes(), parts, out);
}

std::vector<std::size_t> grapheme_boundaries(std::string_view text, LayoutWorkspace& workspace) {
  std::vector<std::size_t> out;
  grapheme_boundaries(text, workspace, out);
  return out;
}

void line_break_positions(std::string_view text, LayoutWorkspace& workspace, std::vector<std::size_t>& out) {
  LayoutWorkspace::Parts& parts = workspace.parts();
  boundaries(text, parts.lines(), parts, out);
  if (!out.empty()) out.erase(out.begin());  // the start is no break position
}

std::vector<std::size_t> line_break_positions(std::string_view text, LayoutWorkspace& workspace) {
  std::vector<std::size_t> out;
  line_break_positions(text, workspace, out);
  return out;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC); }
bool is_lowercase(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_LOWERCASE); }
bool is_strong_right_to_left(char32_t c) {
  const auto d = u_charDirection(UChar32(c));
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

std::string unicode_upper(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map(ucasemap_open("", 0, &status), ucasemap_close);
  if (U_FAILURE(status) || text.size() > std::size_t(INT32_MAX / 3)) return std::string(text);
  // Upper-casing grows UTF-8 by at most a factor of three (ΐ becomes three
  // characters of two bytes each).
  std::string out(text.size() * 3 + 4, '\0');
  // The returned length counts only the bytes of the result, so the oversized buffer is cut down
  // to it below.
  const std::int32_t n = ucasemap_utf8ToUpper(map.get(), out.data(), std::int32_t(out.size()), text.data(),
                                              std::int32_t(text.size()), &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(std::size_t(n));
  return out;
}

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  // next_character moves pos itself, so the loop header advances only the count.
  for (std::size_t pos = 0; pos < text.size(); ++count) next_character(text, pos);
  return count;
}

}  // namespace kavlo::text
