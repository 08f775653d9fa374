// Fuzz target for the geometry readers, writers and evaluation.
//
// The first four input bytes pick the size (two 16-bit values; 0xFFFF gives
// a huge or non-finite size), the rest is read as a:custGeom and as
// a:prstGeom. Whatever reads must write, read back equal and write the same
// text again; a custom geometry is evaluated at the fuzzed size, a preset
// with its adjustments through the table, with its connection sites.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "dml/geometry/adjustments.h"
#include "dml/geometry/writer.h"

namespace geo = kavlo::dml::geometry;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

namespace {

double size_of(std::uint16_t v) {
  if (v == 0xFFFF) return std::numeric_limits<double>::infinity();
  if (v == 0xFFFE) return 1e300;
  if (v >= 0xF000) return -static_cast<double>(v - 0xF000);
  return static_cast<double>(v) * 0.5;
}

template <class Model>
void round_trip(const Model& model, geo::GeometryResult<Model> (*read)(std::string_view),
                geo::GeometryResult<std::string> (*write)(const Model&)) {
  auto text = write(model);
  CHECK(text.has_value());
  auto again = read(*text);
  CHECK(again.has_value());
  CHECK(*again == model);
  auto text2 = write(*again);
  CHECK(text2.has_value() && *text2 == *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const double w = size_of(static_cast<std::uint16_t>(data[0] | data[1] << 8));
  const double h = size_of(static_cast<std::uint16_t>(data[2] | data[3] << 8));
  std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);

  if (auto custom = geo::read_custom_geometry(text)) {
    round_trip<geo::CustomGeometry>(*custom, geo::read_custom_geometry, geo::write_custom_geometry);
    auto evaluated = geo::evaluate_geometry_paths(*custom, {}, geo::Size{w, h}, geo::Size{w, h});
    if (evaluated) {
      for (const auto& path : evaluated->paths) {
        CHECK(path.size() <= geo::kMaxSegments);
        for (const auto& s : path)
          for (const auto& p : s.points) CHECK(std::isfinite(p.x) && std::isfinite(p.y));
      }
    } else {
      CHECK(!geo::format_geometry_error(evaluated.error()).empty());
    }
  }
  if (auto preset = geo::read_preset_geometry(text)) {
    round_trip<geo::PresetGeometry>(*preset, geo::read_preset_geometry, geo::write_preset_geometry);
    (void)geo::preset_connection_sites(*preset, w, h);
    if (geo::preset_geometry_xml(preset->prst)) (void)geo::evaluate_preset_geometry(*preset, w, h);
  }
  return 0;
}
