// The one reader of Windows metafiles (placeable and standard WMF) and
// enhanced metafiles (EMF, with the EMF+ records of dual files skipped in
// favour of the EMF records beside them): each record is played against a
// device context of kavlo's own (mapping modes, window and viewport, world
// transforms, saved states, objects, paths and clips) and what it draws is
// kept as a display list (display_list.h).
//
// Every record's sizes are checked against the record and the bytes before
// use, and every loop runs over the bytes there are. The limits of
// base/limits.h bound the records, one record's size, the objects table, the
// saved states, the path and the display list. A damaged record ends the
// picture with one diagnostic; what was drawn before it stays. Nothing is
// shared between calls.
#pragma once

#include <string_view>

#include "media/image_format.h"
#include "metafile/display_list.h"

namespace kavlo::metafile {

// The picture of `bytes` read as `format` (Wmf or Emf; any other format
// gives an empty picture with a diagnostic).
Picture read_metafile(std::string_view bytes, media::ImageFormat format);

}  // namespace kavlo::metafile
