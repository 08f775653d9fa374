// The showMasterSp flag of a notes slide's root: whether the notes master's
// shapes show on it. Notes slides keep their root attributes as written, so
// the flag is read from and set in that list.
#pragma once

#include <optional>

#include "pml/shape_tree/shape_tree.h"

namespace kavlo::pml {

// The first attribute named exactly "showMasterSp", trimmed of Unicode white
// space: "true" and "1" are true, "false" and "0" false; none when absent.
// InvalidValue "invalid notes showMasterSp Boolean" for any other value.
XmlResult<std::optional<bool>> read_show_master_shapes(const AttributeList& root_attributes);

// Drops every showMasterSp attribute, keeping the order of the others, and
// appends showMasterSp="0" last.
void hide_master_shapes(AttributeList& root_attributes);

}  // namespace kavlo::pml
