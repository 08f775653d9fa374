// Error handling shared by every use of libjpeg and libpng. Both libraries
// report a failure by calling a handler that must not return: ours jump back
// to the setjmp point of the call that ran the library, whose frames hold no
// objects with destructors. Warnings and messages are dropped.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

namespace kavlo::media::codec {

// A libjpeg error manager with the jump target of its run; the manager comes
// first so libjpeg's pointer to it is a pointer to the whole record.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] inline void jpeg_fail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
inline void jpeg_quiet_message(j_common_ptr, int) {}
inline void jpeg_quiet_output(j_common_ptr) {}

[[noreturn]] inline void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
inline void png_quiet(png_structp, png_const_charp) {}

}  // namespace kavlo::media::codec
