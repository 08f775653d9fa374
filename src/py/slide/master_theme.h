// SlideMaster.theme and the theme views: Theme (name), ThemeColors (the
// twelve colour-scheme slots) and ThemeFonts / ThemeFontSet (the major and
// minor typefaces). Each view keeps the master's part name and reads the
// theme afresh on every access.
#pragma once

#include "py/binding/binding.h"
#include "py/slide/slide.h"

namespace kavlo::py {

PyResult slide_master_theme(SlideMasterPayload& self);

}  // namespace kavlo::py
