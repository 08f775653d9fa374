// Fuzz target for painting hostile pictures: the first byte picks the
// content type (bit 0: JPEG, else PNG) and how the picture is stretched;
// the rest is an edit header and the picture (see hostile_picture.h: any
// declared size, chunk CRCs made right, data cut short). Decoding stays
// within its bounds and the pixel budget, and painting ends with the page's
// pixmap.
#include <cstdint>
#include <string>

#include "hostile_picture.h"
#include "raster/raster.h"
#include "scene/page_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavlo;
  if (size == 0) return 0;
  const std::uint8_t head = data[0];
  fuzz::ByteCursor in{data, size, 1};
  scene::PageModel page;
  page.width = 24;
  page.height = 16;
  scene::Image image;
  image.data = base::SharedBytes(fuzz::hostile_picture(in));
  image.content_type = head & 1 ? "image/jpeg" : "image/png";
  image.rect = {static_cast<double>(head >> 5) - 2, 1, 20.0 + (head >> 1 & 15), 12};
  page.items.push_back(scene::PageItem{image});
  raster::PixelBudget budget;
  {
    auto pixmap = raster::rasterize_page(page, {}, head & 2, 72, budget);
    if (!pixmap || pixmap->width() != 24 || pixmap->height() != 16) __builtin_trap();
  }
  if (budget.used() != 0) __builtin_trap();
  return 0;
}
