// WMF and EMF pictures drawn as page items: the metafile reader's display
// list mapped from the picture's bounds onto a rectangle, its paths as
// paths (hatches as clipped lines, pattern brushes as tiled images), its
// text laid out by kavlo's own text layout (symbol faces through the
// symbol-font mapping of text runs), its bitmaps as pictures.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "media/image_format.h"

#include "media/picture_recolor.h"
#include "metafile/display_list.h"
#include "scene/page_model.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"

namespace kavlo::render {

// A picture read once for a render call: its display list, and the encoded
// file of each bitmap item and pattern fill (by item position; empty for
// the others), so that every drawing of one picture shares its images and
// an output writes each of them once.
struct PreparedMetafile {
  metafile::Picture picture;
  std::vector<base::SharedBytes> images;
};

// The metafile pictures a render call has read, by their bytes' buffer (the
// entry holds the bytes, so the buffer stays as it was).
class MetafileMemo {
 public:
  std::shared_ptr<const PreparedMetafile> get(const base::SharedBytes& bytes, media::ImageFormat format);

 private:
  struct Entry {
    base::SharedBytes bytes;
    std::shared_ptr<const PreparedMetafile> prepared;
  };
  std::map<std::pair<const char*, std::size_t>, Entry> entries_;
};

// The display list of `bytes` with its images encoded.
PreparedMetafile prepare_metafile(std::string_view bytes, media::ImageFormat format);

// The items of `picture` with its bounds mapped onto `dest`, clipped to it,
// every colour recoloured by the blip's effects (`recolor`: the picture's
// bitmaps carry them as pictures do). Text that cannot be laid out is left
// out with a diagnostic.
std::vector<scene::PageItem> metafile_page_items(const metafile::Picture& picture, const scene::PageRect& dest,
                                                 text::FontDatabase& fonts, text::LayoutWorkspace& workspace,
                                                 std::vector<std::string>& diagnostics,
                                                 const media::PictureRecolor& recolor = {});
// The same for a prepared picture, whose images it shares.
std::vector<scene::PageItem> metafile_page_items(const PreparedMetafile& prepared, const scene::PageRect& dest,
                                                 text::FontDatabase& fonts, text::LayoutWorkspace& workspace,
                                                 std::vector<std::string>& diagnostics,
                                                 const media::PictureRecolor& recolor = {});

}  // namespace kavlo::render
