// Fuzz target for bounded decoding of BMP pictures: the input is taken as
// BMP whatever its first bytes say (see picture_decode.h for what is checked).
#include "picture_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavlo::fuzz::check_bounded_decode(data, size, kavlo::media::ImageFormat::Bmp);
  return 0;
}
