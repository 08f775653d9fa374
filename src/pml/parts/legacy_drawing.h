// The legacy (VML) drawing of a slide, layout or master, as far as drawing
// needs it: the preview picture each VML shape shows, by shape id. Older
// decks keep the previews of their OLE objects there (p:oleObj spid names
// the shape).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kavlo::pml {

// Shape id (v:shape id) -> relationship id of its picture (the o:relid of
// its v:imagedata, in the drawing part's own relationships). The walk is
// lenient and ends at the first fault of the markup, keeping what it found
// before; shapes without a picture are left out.
std::map<std::string, std::string, std::less<>> read_legacy_drawing_pictures(std::string_view vml);

}  // namespace kavlo::pml
