/*
 * Decides whether a picture is visible by drawing the same small page twice, with and without it,
 * and comparing the encoded PNGs. The comparison repeats over several plain backgrounds, since a
 * picture can vanish against one of them.
 */
#include "engine/output/smartart_image_probe.h"

#include <memory>
#include <optional>
#include <string>

#include "raster/raster.h"
#include "scene/page_model.h"

namespace kavlo::engine {

namespace {

std::optional<std::string> probe_page(const smartart::ProbeBackground& background,
                                      const smartart::ImageProbeInput* image, double width, double height) {
  auto page = std::make_shared<scene::PageModel>();
  page->width = width;
  page->height = height;
  const scene::PageRect rect{0, 0, width, height};
  // The background goes in first, so the picture appended after it is painted on top.
  page->items.push_back(
      scene::PageItem{scene::SolidRect{rect, scene::ColorRgba{background.r, background.g, background.b, background.a}}});
  if (image != nullptr) {
    scene::Image item;
    item.data = base::SharedBytes(std::string(image->bytes));
    item.content_type = std::string(image->content_type);
    item.rect = rect;
    page->items.push_back(scene::PageItem{std::move(item)});
  }
  scene::RenderedDocument document;
  document.pages.push_back(std::move(page));
  return raster::render_page_png(document, 0, 72.0);
}

}  // namespace

bool image_changes_render(std::span<const smartart::ProbeBackground> backgrounds,
                          const smartart::ImageProbeInput& image) {
  for (const smartart::ProbeBackground& background : backgrounds) {
    const auto plain = probe_page(background, nullptr, image.width, image.height);
    const auto drawn = probe_page(background, &image, image.width, image.height);
    // Both drawings must succeed before they are compared; otherwise a picture that fails to draw
    // would differ from the plain page and count as a change. An all-black picture matches the
    // plain page over black but differs over white, so the loop goes on to the next background.
    if (plain && drawn && *plain != *drawn) return true;
  }
  return false;
}

smartart::ImageRenderProbe smartart_image_probe() {
  return [](const smartart::ImageProbeInput& image) { return image_changes_render(smartart::kProbeBackgrounds, image); };
}

}  // namespace kavlo::engine
