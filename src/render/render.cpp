#include "render/render.h"

namespace kavlo::render {

// Placeholder until page rendering lands.
std::expected<scene::RenderedDocument, RenderError> render_document(const RenderInput&, text::FontDatabase&,
                                                                    const std::vector<PageDirectionLists>*,
                                                                    std::uint64_t) {
  return std::unexpected(TextLayoutFailed{"page rendering is not built yet"});
}

}  // namespace kavlo::render
