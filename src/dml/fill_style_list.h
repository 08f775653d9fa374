// The fill style lists of a theme's format scheme (a:fillStyleLst and
// a:bgFillStyleLst): the fills in order, every other child kept with the
// number of fills before it as its slot, every attribute of the list kept.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "dml/error.h"
#include "dml/fill.h"
#include "dml/retained.h"

namespace kavlo::dml {

struct FillStyleList {
  Attributes attributes;
  std::vector<FillChoice> fills;
  Fragments fragments;  // slot = fills before the fragment
  bool operator==(const FillStyleList&) const = default;
};

using FillStyleListError = DrawingError;

inline std::string format_fill_style_list_error(const FillStyleListError& e) { return format_drawing_error(e); }

template <class T>
using FillStyleListResult = std::expected<T, FillStyleListError>;

// `start` was just returned by `reader`; reads the list through its end tag.
// `local_name` is "fillStyleLst" or "bgFillStyleLst".
FillStyleListResult<FillStyleList> read_fill_style_list(xml::Reader& reader, const xml::Event& start,
                                                        std::string_view local_name);
// The error the theme reader gives when a:fmtScheme lacks one of its four lists.
FillStyleListError missing_style_list(std::string_view local_name);
// Appends the list as "a:" + local_name. On failure `out` is left as it was.
FillStyleListResult<void> write_fill_style_list(std::string& out, const FillStyleList& list,
                                                std::string_view local_name);

}  // namespace kavlo::dml
