// Fuzz target for the metafile reader: the first byte's low bit picks EMF or
// WMF, the rest is the picture. Reading always ends with a picture (empty or
// not) and at most two diagnostics (the damage and the records not drawn);
// every item names a clip that exists; every decoded bitmap holds its
// pixels; the picture then draws as page items with the built-in faces,
// inside the frame it was given. Built with KAVLO_FUZZ_READER_ONLY it checks
// the reader alone, for a build of the metafile room by itself.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "metafile/dib.h"
#include "metafile/reader.h"
#ifndef KAVLO_FUZZ_READER_ONLY
#include "render/metafile_drawing.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavlo;
  if (size == 0) return 0;
  const media::ImageFormat format = (data[0] & 1) ? media::ImageFormat::Wmf : media::ImageFormat::Emf;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const metafile::Picture picture = metafile::read_metafile(bytes, format);
  if (picture.diagnostics.size() > 2) __builtin_trap();
  for (const auto& item : picture.items) {
    const std::uint32_t clip = std::visit([](const auto& i) { return i.clip; }, item);
    if (clip > picture.clips.size()) __builtin_trap();
    if (const auto* bitmap = std::get_if<metafile::BitmapItem>(&item))
      if (const auto* px = std::get_if<metafile::Pixels>(&bitmap->bitmap))
        if (px->rgba.size() != std::size_t{px->width} * px->height * 4) __builtin_trap();
  }
#ifndef KAVLO_FUZZ_READER_ONLY
  static text::FontDatabase fonts = std::move(*text::build_font_database({}, {}));
  text::LayoutWorkspace workspace;
  std::vector<std::string> notes;
  const auto items = render::metafile_page_items(picture, {10, 10, 200, 100}, fonts, workspace, notes);
  if (items.size() > 1) __builtin_trap();
#endif
  return 0;
}
