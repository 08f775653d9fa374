/*
 * Feeds giflib and libtiff from memory through C callbacks. Each open function hands the library
 * the address of the caller's MemoryInput, and every read or seek moves the position stored there.
 * Two open handles therefore must not share one input. The deleters end the library's state but
 * leave the bytes to their owner.
 */
#include "media/memory_codecs.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/limits.h"

namespace kavlo::media::codec {

namespace {

// Gives what is left when asked for more: with 10 bytes and the position at 8, a request for 5
// copies 2. The first test also keeps the subtraction from wrapping after a seek past the end.
std::size_t read_into(MemoryInput& input, void* out, std::uint64_t wanted) {
  if (input.at >= input.bytes.size()) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(wanted, input.bytes.size() - input.at);
  std::memcpy(out, input.bytes.data() + input.at, static_cast<std::size_t>(n));
  input.at += n;
  return static_cast<std::size_t>(n);
}

int gif_read(GifFileType* gif, GifByteType* out, int wanted) {
  // A negative count would become a huge unsigned one in the cast below.
  if (wanted <= 0) return 0;
  return static_cast<int>(read_into(*static_cast<MemoryInput*>(gif->UserData), out, static_cast<std::uint64_t>(wanted)));
}

tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t wanted) {
  if (wanted <= 0) return 0;
  return static_cast<tmsize_t>(read_into(*static_cast<MemoryInput*>(handle), out, static_cast<std::uint64_t>(wanted)));
}

// The handle is opened for reading, so a write reports that nothing was stored.
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* input = static_cast<MemoryInput*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = input->at;
  else if (whence == SEEK_END) base = input->bytes.size();
  else if (whence != SEEK_SET) return static_cast<toff_t>(-1);
  // Offsets are unsigned; a move "backwards" wraps, so test the sum.
  const std::uint64_t target = base + offset;
  if (target < base && whence != SEEK_SET) return static_cast<toff_t>(-1);
  input->at = target;
  return target;
}

// Nothing to release: the input belongs to the caller.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<MemoryInput*>(handle)->bytes.size(); }
// Zero tells libtiff that no mapping is available, which leaves it the read procedure.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

// Reports nothing and stops libtiff from calling the process-wide handlers.
int tiff_quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

void GifClose::operator()(GifFileType* gif) const {
  // A deleter has no way to return the code, so it is dropped.
  int error = 0;
  DGifCloseFile(gif, &error);
}

GifHandle open_gif(MemoryInput& input) {
  int error = 0;
  return GifHandle(DGifOpen(&input, gif_read, &error));
}

void TiffClose::operator()(TIFF* tif) const { TIFFClose(tif); }

TiffHandle open_tiff(MemoryInput& input) {
  // The options are copied into the handle when it opens.
  const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  // A directory declaring enormous sizes then fails inside libtiff instead of reserving that much
  // memory at once.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(base::kMaxTiffSingleAllocation));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_quiet, nullptr);
  // "m": read through the procedures above, never map.
  return TiffHandle(TIFFClientOpenExt("picture", "rm", &input, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                                      tiff_map, tiff_unmap, options.get()));
}

}  // namespace kavlo::media::codec
