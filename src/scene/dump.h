// A readable text form of a scene, one line per background, item and
// diagnostic, for tests and for looking at what a page resolved to.
// Numbers are shown with two decimals.
#pragma once

#include <string>

#include "scene/scene.h"

namespace kavlo::scene {

std::string dump_scene(const SlideScene& scene);

}  // namespace kavlo::scene
