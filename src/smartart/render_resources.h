// The render inputs of one source part of a page (a slide, its layout or
// its master): its SmartArt diagrams with their parts read, its external
// hyperlinks, its charts read or reported, and its images checked against
// the render limits and entered, once per distinct content, in an image
// cache the three parts of a page share. Resolution never fails as a whole:
// every problem stays with the entry it concerns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "chart/model.h"
#include "opc/package.h"
#include "pml/shape_tree/shape_tree.h"
#include "smartart/image_probes.h"
#include "smartart/resources.h"

namespace kavlo::smartart {

// The standard 64-bit FNV-1a digest of `bytes`: an image's cache key.
std::uint64_t image_key(std::string_view bytes);

struct CachedImage {
  std::string bytes;
  std::string content_type;
};
// By image key; the caller owns it for one render and shares it between the
// parts of a page. Two images of one digest are one entry.
using ImageCache = std::unordered_map<std::uint64_t, CachedImage>;

// What became of a chart relationship.
struct ChartLoaded {
  std::shared_ptr<const chart::ChartSpace> chart;
};
struct ChartExternal {
  std::string target;  // as written
};
struct ChartMissing {
  std::string part_name;  // resolved
};
struct ChartInvalid {
  std::string message;  // the chart reader's
};
using ChartOutcome = std::variant<ChartLoaded, ChartExternal, ChartMissing, ChartInvalid>;

struct RenderResources {
  std::unordered_map<std::string, std::uint64_t> images;       // relationship id -> image key
  std::unordered_map<std::string, std::string> image_errors;   // relationship id -> limit message
  std::unordered_map<std::string, std::string> hyperlinks;     // external ones: id -> target as written
  std::unordered_map<std::string, ChartOutcome> charts;        // relationship id -> outcome
  SmartArtPartsMap diagrams;                                   // data relationship id -> parts
};

// Resolves the render inputs of `source_part`, whose shape tree is `tree`.
// An image relationship (internal, its part present) is accepted when its
// content type fits its format (PNG "image/png", JPEG "image/jpeg" or
// "image/jpg", case ignored), it is within the limits ("exceeds the 16 MiB
// encoded-image render limit", "has dimensions that overflow the
// decoded-image size", "exceeds the 64 MiB decoded-image render limit" go
// to image_errors), a PNG's image data inflates to exactly the rows its
// header describes, and `probe` (when given) says that it draws; every
// other image is left out of both maps. Hyperlinks: external ones only;
// a later relationship of an id already entered replaces it.
RenderResources resolve_render_resources(const opc::Package& package, std::string_view source_part,
                                         const pml::GroupShape& tree, ImageCache& cache,
                                         const ImageRenderProbe& probe = {});

}  // namespace kavlo::smartart
