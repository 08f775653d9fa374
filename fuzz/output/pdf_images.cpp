// Fuzz target for the image objects of PDF output: the first byte picks the
// content type, the rest is an edit header and the picture (see
// hostile_picture.h: any declared size, chunk CRCs made right, data cut
// short). The picture is prepared as an image and written as the one
// picture of a one-page document. Nothing may crash, and a picture that
// cannot be embedded must come back as a diagnostic.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostile_picture.h"
#include "pdf/images.h"
#include "pdf/pdf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kTypes[] = {"image/png", "image/jpeg", "image/gif", "image/bmp", "image/tiff", ""};
  const std::string type = kTypes[data[0] % 6];
  kavlo::fuzz::ByteCursor in{data, size, 1};
  const std::string bytes = kavlo::fuzz::hostile_picture(in);
  const auto prepared = kavlo::pdf::detail::prepare_image(bytes, type);
  if (prepared) {
    const std::uint64_t pixels = std::uint64_t{prepared->width} * prepared->height;
    if (pixels == 0 || pixels > 16'777'216) std::abort();
    if (!prepared->is_jpeg && prepared->alpha && prepared->alpha->size() != pixels) std::abort();
  }
  auto page = std::make_shared<kavlo::scene::PageModel>();
  page->width = page->height = 100;
  page->items.push_back(kavlo::scene::PageItem{
      kavlo::scene::Image{kavlo::base::SharedBytes(bytes), type, {10, 10, 50, 50}, {}, std::nullopt}});
  kavlo::scene::RenderedDocument document;
  document.pages = {page};
  std::vector<std::string> diagnostics;
  const auto pdf = kavlo::pdf::write_pdf_document(document, kavlo::pdf::PdfProfile::Plain, &diagnostics);
  if (!pdf || !pdf->starts_with("%PDF-1.7\n")) std::abort();
  if (!prepared && !bytes.empty() && diagnostics.empty()) std::abort();
  return 0;
}
