// Fuzz target for the drawing of shapes over a chart: any input either reads
// into shapes with their messages or fails with a message; every shape read
// stands on a frame with an offset inside the chart space and a size that is
// not negative.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scene/chart_user_shapes.h"

namespace {

const kavlo::dml::Transform2D* user_shape_frame(const kavlo::pml::ShapeTreeChild& child) {
  using Kind = kavlo::pml::ShapeTreeChildKind;
  const std::optional<kavlo::dml::Transform2D>* own = nullptr;
  switch (child.kind()) {
    case Kind::Shape: own = &child.get<kavlo::pml::ShapeElement>()->shape_properties.content().transform; break;
    case Kind::Picture: own = &child.get<kavlo::pml::Picture>()->shape_properties.content().transform; break;
    case Kind::Connector: own = &child.get<kavlo::pml::Connector>()->shape_properties.content().transform; break;
    case Kind::GraphicFrame: return &child.get<kavlo::pml::GraphicFrame>()->transform.get();
    case Kind::Group: {
      const auto& t = child.get<kavlo::pml::GroupShape>()->properties.transform;
      return t ? &t->get() : nullptr;
    }
    case Kind::AlternateContent: return nullptr;
  }
  return own && *own ? &**own : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::int64_t kWidth = 6096000, kHeight = 4064000;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto shapes = kavlo::scene::read_chart_user_shapes(input, kWidth, kHeight);
  if (!shapes) {
    if (shapes.error().empty()) __builtin_trap();  // a failure says why
    return 0;
  }
  for (const auto& child : shapes->shapes) {
    const kavlo::dml::Transform2D* frame = user_shape_frame(child);
    if (!frame || !frame->off || !frame->ext) __builtin_trap();  // every shape stands on its anchor
    if (frame->off->first < 0 || frame->off->first > kWidth || frame->off->second < 0 ||
        frame->off->second > kHeight || frame->ext->first < 0 || frame->ext->second < 0)
      __builtin_trap();
  }
  return 0;
}
