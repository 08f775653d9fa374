// Device-independent bitmaps as metafile records carry them: a bitmap
// information header (core, info, V4 or V5), its colour table or masks and
// the pixel bits, read into straight RGBA; and pixels written back as a PNG
// file for the outputs that take encoded pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "metafile/display_list.h"

namespace kavlo::metafile {

// The bitmap of `info` (header and colour table) and `bits`: every depth the
// format allows (1, 4, 8, 16, 24, 32 bits a pixel), uncompressed, with bit
// fields, RLE4 or RLE8, or an embedded JPEG or PNG file. `palette` is the
// logical palette that colour indexes name when `palette_indexes` says the
// colour table holds indexes into it. None, with `problem` set, when the
// header is not one of the known sizes, the sizes do not fit the bytes, or
// the bitmap is larger than the picture bounds allow. A 32-bit bitmap keeps
// its fourth byte as alpha only with `use_alpha` (an alpha blend), as that
// byte means nothing to other records.
std::optional<Bitmap> read_dib(std::string_view info, std::string_view bits, bool palette_indexes,
                               std::span<const Color> palette, bool use_alpha, std::string& problem);

// The length of a packed bitmap's header and colour table (where its bits
// start); none when the header cannot be read.
std::optional<std::size_t> dib_header_length(std::string_view info, bool palette_indexes);

// A PNG file of the pixels (8-bit RGBA, or RGB when every pixel is opaque).
std::string encode_png(const Pixels& pixels);

}  // namespace kavlo::metafile
