// Whether the renderer can use a font file at all, asked before the file is
// embedded into a deck and before a deck's embedded faces join a render: a
// face the renderer cannot load would otherwise fail every later render.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavlo::text {

// Why the renderer cannot use `file`: the first face of it that fails, the
// text naming the table at fault (for example "face 0: the hhea table is
// missing or malformed"); none when every face loads. The faces are read
// with the renderer's own face reader and face loader; the glyph tables a
// drawn face needs (glyf and loca of a TrueType face, hmtx, post) are
// checked for consistency as well.
std::optional<std::string> unusable_face_reason(std::string_view file);

}  // namespace kavlo::text
