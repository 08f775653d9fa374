// A readable text form of a scene, one line per background, item and
// diagnostic, for tests and for looking at what a page resolved to.
// Numbers are shown with two decimals.
#pragma once

#include <string>
#include <vector>

#include "scene/page_model.h"
#include "scene/scene.h"

namespace kavlo::scene {

std::string dump_scene(const SlideScene& scene);

// A page model, one line per page item, nested items indented two spaces
// deeper than their group; numbers in their shortest round-trip form.
std::string dump_page_model(const PageModel& page);

// Page items as dump_page_model writes them, starting at `indent` spaces.
void append_page_items_dump(std::string& out, const std::vector<PageItem>& items, int indent = 0);

}  // namespace kavlo::scene
