// The default template deck: a complete presentation package with one slide
// master, eleven layouts, a notes master, two themes and no slides. A new
// presentation starts from it, and a deck that lacks a notes master borrows
// that master and its theme from it.
//
// The bytes are generated at build time by tools/make_template.py and
// compiled in as a constant.
#pragma once

#include <string_view>

namespace kavlo::engine {

// The ZIP archive of the template, valid for the life of the program.
std::string_view default_template_bytes();

}  // namespace kavlo::engine
