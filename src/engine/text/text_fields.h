// Fields added to the paragraphs of slide text: a:fld elements of the
// slide-number and date-time types, with generated ids unique in the
// package.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "engine/document/error.h"
#include "engine/document/field_ids.h"
#include "engine/document/presentation_fwd.h"

namespace kavlo::engine {

// Whether `type` is "slidenum", "datetime" or "datetime1" .. "datetime13",
// compared byte for byte.
bool is_supported_field_type(std::string_view type);

// The field-id counters of the package (as `collect_field_ids`) with every
// part's counters remembered for as long as its payload lives: a payload is
// scanned once, so a later request over a package that shares most payloads
// costs a lookup per part.
FieldIdAllocator collect_field_ids_indexed(const opc::Package& package);

// The field-id counters of every part as writing the document's models
// into its package (`materialize_document_parts`, keeping unchanged parts)
// would give them. When only slide and notes slide models differ from their
// parts, those are written alone and the package is not copied; otherwise
// the document is materialised. Fails as materialisation does.
std::expected<FieldIdAllocator, KavloError> collect_document_field_ids(const Presentation& document);

// Appends a field of `type` with the cached `text` (empty for none) to
// paragraph `paragraph` of the text body of the shape reached by `shapes`
// (indices through groups) on slide `slide`. The field takes a copy of the
// run properties of the paragraph's last item when that is a regular run,
// and the next id of `ids`. Errors, in the order checked:
// InvalidSlideMutation "add a field" with "field type {} is not supported,
// use slidenum or datetime1 to datetime13" or "invalid value: {label} holds
// U+XXXX ..."; "Paragraph.add_field" with "text owner path is absent",
// "owner has no text body" or "paragraph index is absent". Nothing changes
// on failure.
std::expected<void, KavloError> add_paragraph_field(Presentation& document, std::size_t slide,
                                                    std::span<const std::size_t> shapes, std::size_t paragraph,
                                                    std::string_view type, std::optional<std::string_view> text,
                                                    FieldIdAllocator& ids);

}  // namespace kavlo::engine
