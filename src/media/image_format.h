// Image formats recognised by content (the leading signature) or, where a
// name is all there is, by file extension. Both are pure and total: bytes or
// names they do not recognise give none, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavlo::media {

// In the order the signatures are tested; callers may switch on the index.
enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, Bmp, Tiff, WebP, Svg, Emf, Wmf };

// The format recognised from the first bytes: the fixed signatures of PNG,
// JPEG, GIF, BMP, TIFF and WebP, SVG text (an svg root element after an
// optional byte-order mark, white space, declarations, comments and a
// document type declaration), an enhanced metafile header, or a placeable or
// standard Windows metafile header. None for anything else.
std::optional<ImageFormat> sniff_image_format(std::string_view bytes);

// The format an extension (without the dot) names, ASCII case ignored: png,
// jpg, jpeg, gif, bmp, tif, tiff, webp, svg, emf, wmf, wmz. None otherwise.
std::optional<ImageFormat> image_format_from_extension(std::string_view extension);

// The format of picture bytes being stored: by signature, else by the
// extension of their name. None when neither identifies them: such bytes
// are refused, never labelled as some default format.
std::optional<ImageFormat> identify_image_format(std::string_view bytes, std::string_view extension);

// "Png", "Jpeg", ... as the members are named.
std::string_view image_format_name(ImageFormat format);

// The content type stored for a part of this format: "image/png",
// "image/jpeg", "image/gif", "image/bmp", "image/tiff", "image/webp",
// "image/svg+xml", "image/emf", "image/wmf".
std::string_view image_content_type(ImageFormat format);

// The extension a new part of this format gets: "png", "jpeg", "gif", "bmp",
// "tiff", "webp", "svg", "emf", "wmf".
std::string_view image_extension(ImageFormat format);

// The poster a media shape shows when its caller gives none: a 1 x 1 PNG of
// one black pixel (8-bit greyscale), 67 bytes, named "poster.png".
inline constexpr std::string_view kDefaultPosterPng{
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x00"
    "\x00\x00\x00\x3A\x7E\x9B\x55\x00\x00\x00\x0A\x49\x44\x41\x54\x78\xDA\x63\x60\x00\x00\x00\x02\x00\x01"
    "\xE5\x27\xDE\xFC\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
    67};
inline constexpr std::string_view kDefaultPosterName = "poster.png";

}  // namespace kavlo::media
