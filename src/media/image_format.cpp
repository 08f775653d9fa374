/*
 * Recognises a picture's format from its leading bytes, falls back to the file extension when they
 * say nothing, and maps a format to its name, content type and usual extension. Fixed signatures
 * are tried first, then a scan for an SVG root element, then the EMF and WMF headers. The SVG scan
 * passes one position by reference through its skipping helpers, each of which returns false to
 * end the scan as not SVG.
 */
#include "media/image_format.h"

#include <cstddef>

#include "base/ascii.h"
#include "media/byte_order.h"
#include "media/names.h"

namespace kavlo::media {

namespace {

using detail::le32;

// The result is unsigned even where char is signed; the caller has checked the size.
std::uint8_t byte_at(std::string_view b, std::size_t at) { return static_cast<std::uint8_t>(b[at]); }

// Form feed is accepted as well, although XML's own white space doesn't include it.
bool is_svg_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Skips the white space at `i`; false when a control byte other than white
// space stands there (no text of an XML document starts that way).
bool skip_space(std::string_view b, std::size_t& i) {
  while (i < b.size() && is_svg_space(b[i])) ++i;
  // '!' directly follows the space character, so this catches every lower byte left after the
  // loop. The cast keeps UTF-8 bytes from 0x80 up from comparing as negative. Reaching the end of
  // the input is no failure here.
  return !(i < b.size() && static_cast<unsigned char>(b[i]) < '!');
}

// Moves `i` past the first `close` found from `from`; false when none is.
bool skip_past(std::string_view b, std::size_t from, std::string_view close, std::size_t& i) {
  // A start past the end simply finds nothing, so callers need not check `from`.
  const std::size_t at = b.find(close, from);
  if (at == std::string_view::npos) return false;
  i = at + close.size();
  return true;
}

// A document type declaration from `i` ("<!DOCTYPE"): ends at the first ">"
// outside quotes and outside the bracketed internal subset; comments and
// processing instructions are skipped whole. False when it does not end.
bool skip_doctype(std::string_view b, std::size_t& i) {
  // Counts open brackets of the internal subset.
  std::size_t depth = 0;
  std::size_t at = i + 9;
  while (at < b.size()) {
    const char c = b[at];
    if (c == '"' || c == '\'') {
      // Only the same quote character closes the literal; any '>' or bracket inside it is passed
      // over.
      const std::size_t end = b.find(c, at + 1);
      if (end == std::string_view::npos) return false;
      at = end + 1;
    } else if (b.compare(at, 4, "<!--") == 0) {
      // Comments are skipped whole because an apostrophe in one would otherwise open a quote. `at`
      // may be both source and target, since the start is passed by value.
      if (!skip_past(b, at + 2, "-->", at)) return false;
    } else if (b.compare(at, 2, "<?") == 0) {
      if (!skip_past(b, at + 2, "?>", at)) return false;
    } else if (c == '[') {
      ++depth;
      ++at;
    } else if (c == ']') {
      // A stray ']' at depth 0 is ignored, which keeps the unsigned count from wrapping.
      if (depth > 0) --depth;
      ++at;
    } else if (c == '>' && depth == 0) {
      // Inside the brackets a '>' ends just an inner declaration, such as an ENTITY, and falls to
      // the last branch.
      i = at + 1;
      return true;
    } else {
      ++at;
    }
  }
  return false;
}

// True when the first element, after an optional byte order mark and the prolog, is an unprefixed,
// lower-case svg.
bool looks_like_svg(std::string_view b) {
  std::size_t i = 0;
  if (b.size() >= 3 && b.starts_with("\xEF\xBB\xBF")) i = 3;
  if (!skip_space(b, i)) return false;
  for (;;) {
    const std::string_view rest = b.substr(i);
    bool skipped = false;
    if (rest.starts_with("<?")) {
      if (!skip_past(b, i + 2, "?>", i)) return false;
      skipped = true;
    } else if (rest.starts_with("<!--")) {
      // Searched from just after "<!", so "<!-->" closes itself.
      if (!skip_past(b, i + 2, "-->", i)) return false;
      skipped = true;
    } else if (rest.starts_with("<!DOCTYPE")) {
      if (!skip_doctype(b, i)) return false;
      skipped = true;
    }
    // Every further round has moved `i` past a complete construct, so the loop must end.
    if (!skipped) break;
    if (!skip_space(b, i)) return false;
  }
  const std::string_view rest = b.substr(i);
  // Five bytes are needed because the character after the name decides: it keeps out longer names
  // that merely begin with "svg".
  if (!rest.starts_with("<svg") || rest.size() < 5) return false;
  const char next = rest[4];
  return next == '>' || is_svg_space(next) || rest.substr(4).starts_with("/>");
}

}  // namespace

std::optional<ImageFormat> sniff_image_format(std::string_view b) {
  if (b.size() < 2) return std::nullopt;
  if (b.starts_with("\x89PNG\r\n\x1A\n")) return ImageFormat::Png;
  if (b.starts_with("\xFF\xD8")) return ImageFormat::Jpeg;
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return ImageFormat::Gif;
  if (b.starts_with("BM")) return ImageFormat::Bmp;
  // Both literals contain a NUL, hence the explicit lengths. '*' is 42, so BigTIFF with its 43 is
  // not matched.
  if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4)))
    return ImageFormat::Tiff;
  // The size test comes first because substr throws when its start lies past the end.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return ImageFormat::WebP;
  if (looks_like_svg(b)) return ImageFormat::Svg;
  // The first record has type 1, and the signature stands at offset 40, so 44 bytes are needed.
  if (b.size() >= 44 && le32(b, 0) == 1 && b.substr(40, 4) == " EMF") return ImageFormat::Emf;
  // The key of a placeable metafile header, stored as D7 CD C6 9A.
  if (b.size() >= 4 && le32(b, 0) == 0x9AC6CDD7u) return ImageFormat::Wmf;
  // A bare WMF header has no signature, so its fields are tested: type 1 or 2, a header of 9
  // words, and version 0x0100 or 0x0300.
  if (b.size() >= 6 && (byte_at(b, 0) == 1 || byte_at(b, 0) == 2) && byte_at(b, 1) == 0 && byte_at(b, 2) == 9 &&
      byte_at(b, 3) == 0 && byte_at(b, 4) == 0 && (byte_at(b, 5) == 1 || byte_at(b, 5) == 3))
    return ImageFormat::Wmf;
  return std::nullopt;
}

// Expects the extension without its dot: ".png" gives none.
std::optional<ImageFormat> image_format_from_extension(std::string_view e) {
  using base::ascii_iequals;
  if (ascii_iequals(e, "png")) return ImageFormat::Png;
  if (ascii_iequals(e, "jpg") || ascii_iequals(e, "jpeg")) return ImageFormat::Jpeg;
  if (ascii_iequals(e, "gif")) return ImageFormat::Gif;
  if (ascii_iequals(e, "bmp")) return ImageFormat::Bmp;
  if (ascii_iequals(e, "tif") || ascii_iequals(e, "tiff")) return ImageFormat::Tiff;
  if (ascii_iequals(e, "webp")) return ImageFormat::WebP;
  if (ascii_iequals(e, "svg")) return ImageFormat::Svg;
  if (ascii_iequals(e, "emf")) return ImageFormat::Emf;
  // A wmz file is a gzip-compressed WMF, so its raw bytes would not be sniffed as one.
  if (ascii_iequals(e, "wmf") || ascii_iequals(e, "wmz")) return ImageFormat::Wmf;
  return std::nullopt;
}

// Content wins over the name: PNG bytes with the extension "jpg" give Png. Empty input leaves the
// decision to the extension.
std::optional<ImageFormat> identify_image_format(std::string_view bytes, std::string_view extension) {
  if (auto format = sniff_image_format(bytes)) return format;
  return image_format_from_extension(extension);
}

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a format is added. A value outside the enumerators gives an empty view.
std::string_view image_format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "Png";
    case ImageFormat::Jpeg: return "Jpeg";
    case ImageFormat::Gif: return "Gif";
    case ImageFormat::Bmp: return "Bmp";
    case ImageFormat::Tiff: return "Tiff";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Svg: return "Svg";
    case ImageFormat::Emf: return "Emf";
    case ImageFormat::Wmf: return "Wmf";
  }
  return {};
}

std::string_view image_content_type(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return kPngContentType;
    case ImageFormat::Jpeg: return kJpegContentType;
    case ImageFormat::Gif: return kGifContentType;
    case ImageFormat::Bmp: return kBmpContentType;
    case ImageFormat::Tiff: return kTiffContentType;
    case ImageFormat::WebP: return kWebPContentType;
    case ImageFormat::Svg: return kSvgContentType;
    case ImageFormat::Emf: return kEmfContentType;
    case ImageFormat::Wmf: return kWmfContentType;
  }
  return {};
}

// One spelling per format, without a dot: "jpg" read above comes back as "jpeg".
// image_format_from_extension accepts each of these and gives the same format again.
std::string_view image_extension(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "png";
    case ImageFormat::Jpeg: return "jpeg";
    case ImageFormat::Gif: return "gif";
    case ImageFormat::Bmp: return "bmp";
    case ImageFormat::Tiff: return "tiff";
    case ImageFormat::WebP: return "webp";
    case ImageFormat::Svg: return "svg";
    case ImageFormat::Emf: return "emf";
    case ImageFormat::Wmf: return "wmf";
  }
  return {};
}

}  // namespace kavlo::media
