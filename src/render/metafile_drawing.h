// WMF and EMF pictures drawn as page items: the metafile reader's display
// list mapped from the picture's bounds onto a rectangle, its paths as
// paths (hatches as clipped lines, pattern brushes as tiled images), its
// text laid out by kavlo's own text layout (symbol faces through the
// symbol-font mapping of text runs), its bitmaps as pictures.
#pragma once

#include <string>
#include <vector>

#include "media/picture_recolor.h"
#include "metafile/display_list.h"
#include "scene/page_model.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"

namespace kavlo::render {

// The items of `picture` with its bounds mapped onto `dest`, clipped to it,
// every colour recoloured by the blip's effects (`recolor`: the picture's
// bitmaps carry them as pictures do). Text that cannot be laid out is left
// out with a diagnostic.
std::vector<scene::PageItem> metafile_page_items(const metafile::Picture& picture, const scene::PageRect& dest,
                                                 text::FontDatabase& fonts, text::LayoutWorkspace& workspace,
                                                 std::vector<std::string>& diagnostics,
                                                 const media::PictureRecolor& recolor = {});

}  // namespace kavlo::render
