// Inherited text formatting written out explicitly: a local text-property
// element laid over the element it inherits from.
//
// The merge works on XML, so retained attributes and children take part
// like typed ones: every value the local element states stands, every
// value only the inherited one states is added (children in schema order),
// paragraph and run defaults and extension lists merge recursively, and
// namespace declarations are carried where the added content needs them.
// Where the result could not say what the inherited element said, the merge
// fails with "DrawingML inherit text properties has invalid @{}: {}".
#pragma once

#include <string>
#include <string_view>

#include "dml/text/error.h"
#include "dml/text/model.h"

namespace kavlo::dml::text {

// Merges the element `local` (in scope `local_scope`) over `inherited`.
TextResult<std::string> merge_inherited_text_properties(std::string_view local, const Bindings& local_scope,
                                                        std::string_view inherited, const Bindings& inherited_scope);

// Every level of the result states, in rising precedence: the inherited
// defaults, the inherited level, the local defaults, the local level.
TextResult<ListStyle> merge_list_styles(const ListStyle& local, const ListStyle& inherited);

TextResult<RunProperties> merge_inherited_run_properties(const RunProperties& local, const RunProperties& inherited);

// `overlay` laid over `base` through the XML merge, read back in the
// overlay's scope.
TextResult<ParagraphProperties> merge_paragraph_properties(const ParagraphProperties& overlay,
                                                           const ParagraphProperties& base);

}  // namespace kavlo::dml::text
