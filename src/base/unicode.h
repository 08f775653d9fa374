// Unicode character classes the library needs beyond UTF-8 itself. The
// tables are generated from ICU by tools/gen/gen_unicode_tables.sh.
#pragma once

namespace kavlo::base {

// Whether messages show `c` as a \u{...} escape rather than as itself: the
// general categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs (U+0020 excepted),
// and every Grapheme_Extend character, as of Unicode 15.0.
bool escaped_in_messages(char32_t c);

}  // namespace kavlo::base
