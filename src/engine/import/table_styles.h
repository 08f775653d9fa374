// The table styles of imported slides: every style the carried parts' tables
// use is made available in the destination's table-style list (an identical
// destination style reused, a new one appended, under a fresh id when its
// own id names a different destination style), with the pictures it
// embeds, and the carried parts' references rewritten to the destination
// ids. Tables that relied on the source list's default name it explicitly.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/document/error.h"
#include "engine/document/part_closure.h"
#include "engine/document/presentation.h"
#include "engine/import/classify.h"
#include "opc/package.h"

namespace kavlo::engine {

inline constexpr std::string_view kImportTableStylesLabel = "import table styles";
// The id of the style written for tables that have none anywhere.
inline constexpr std::string_view kZeroTableStyleId = "{00000000-0000-4000-8000-000000000000}";

// A table's style reference: its a:tableStyleId text, or none.
using TableStyleRef = std::optional<std::string>;
// Ordered: none first, then ids by their bytes.
using TableStyleRefSet = std::set<TableStyleRef>;
using StyleRenameMap = std::map<TableStyleRef, std::string>;

// The style references of the tables of a slide, layout, master or notes
// slide part (groups entered, alternate content not), added to `refs`. With
// `renames`, the part's bytes with every reference that the map changes
// rewritten in place (a table without a:tblPr or a:tableStyleId gets them);
// otherwise, or when nothing changes, the bytes as stored. Parts of other
// content types pass unchanged and add nothing.
std::expected<std::string, KavloError> scan_table_style_references(const opc::Package& package,
                                                                   const std::string& part, TableStyleRefSet& refs,
                                                                   const StyleRenameMap* renames);

// The table-style stage of a slide import: makes the styles the `carried`
// parts of `source_package` use available in `destination` and rewrites
// those parts (in `source_package`) to the destination ids. `image_map`
// (source image part to destination part) is shared with the rest of the
// import. Returns the renames made; empty when no carried part has a table.
std::expected<StyleRenameMap, KavloError> import_table_styles(Presentation& destination,
                                                              std::string_view source_main_part,
                                                              opc::Package& source_package,
                                                              const PartNameSet& carried, PartNameMap& image_map);

// `style` (one a:tblStyle element) with its root's unprefixed styleId value
// replaced by `id`.
xml::XmlResult<std::string> normalise_table_style_id(std::string_view style, std::string_view id);

// "{00000000-0000-4000-8001-" + `counter` as 12 upper-case hexadecimal
// digits + "}", the first such id from `counter` on that `used` does not
// hold; `counter` is left past it.
std::string next_free_table_style_id(std::uint64_t& counter, const std::unordered_set<std::string>& used);

// The table-style list part of a deck, through its presentation part's one
// tableStyles relationship; none without one.
std::expected<std::optional<std::string>, KavloError> table_styles_part_of(const opc::Package& package,
                                                                          std::string_view main_part);

}  // namespace kavlo::engine
