// The vocabulary of the semantic export: the link schemes it writes.
#pragma once

#include <string_view>

namespace kavlo::semantic {

// The starts of the external link destinations the export keeps, compared
// ignoring ASCII case.
inline constexpr std::string_view kSafeLinkSchemes[] = {"http://", "https://", "mailto:", "tel:"};

}  // namespace kavlo::semantic
