// The readers of the timing model: p:timing, time-node lists, each kind of
// time node, common time nodes, conditions and targets. Each takes the text
// of one element and the namespace scope of its parent.
#pragma once

#include <string_view>
#include <vector>

#include "timing/error.h"
#include "timing/model.h"
#include "xml/namespace.h"

namespace kavlo::timing {

// One p:timing element (its whole text) in the scope of its parent.
TimingResult<SlideTiming> read_timing(std::string_view source, const xml::NamespaceFrame& parent_scope);
// The same with the bindings recorded in the model, when the caller holds
// them rather than a frame.
TimingResult<SlideTiming> read_timing(std::string_view source, const pml::NamespaceBindings& parent_bindings);

// One time-node list ("tnLst" or "childTnLst"), read without recursion; the
// nesting of time nodes is bounded at base::kMaxTimeNodeNesting.
TimingResult<std::vector<TimeNode>> read_time_node(std::string_view list, const xml::NamespaceFrame& parent_scope,
                                                  std::string_view list_name);

// One time-node element: its kind read from its text (which holds no child
// time nodes when the tree reader hands it over); `own_scope` resolves its
// prefix, `parent_scope` is what the kind readers open it in.
TimingResult<TimeNode> read_time_node_variant(std::string_view text, const xml::NamespaceFrame& parent_scope,
                                              const xml::NamespaceFrame& own_scope);

TimingResult<CommonTimeNode> read_common_time_node(std::string_view text, const xml::NamespaceFrame& parent_scope);
TimingResult<std::vector<TimeCondition>> read_conditions(std::string_view text, const xml::NamespaceFrame& parent_scope,
                                                        std::string_view list_name);
TimingResult<TimingTarget> read_target_element(std::string_view text, const xml::NamespaceFrame& parent_scope);
TimingResult<BuildParagraph> read_build_paragraph(const xml::Event& tag);

// Whether `child` may stand in `parent` on the way to a time node.
bool time_node_child_allowed(std::string_view parent, std::string_view child);

}  // namespace kavlo::timing
