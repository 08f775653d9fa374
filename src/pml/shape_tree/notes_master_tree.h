// A notes master's shape tree baked into one notes slide's tree, for a notes
// slide that moves to a deck with another notes master: the master's
// placeholders lend their shape properties (and shape style) to the
// matching placeholders of the notes tree, the master's other shapes are
// copied in with fresh ids, the master's root attributes and retained
// content are carried over. Whatever cannot be merged without changing the
// meaning of what the notes tree already holds is refused, and the notes
// tree is then left as it was.
#pragma once

#include "pml/shape_tree/shape_tree.h"
#include "xml/helpers.h"

namespace kavlo::pml {

// Merges `master` (read only) into `notes`; on error `notes` is unchanged.
// Refusals are InvalidValue with a fixed sentence; errors of the tree
// writer, reader and property merge are passed through.
xml::XmlResult<void> import_notes_master_tree(GroupShape& notes, const GroupShape& master);

}  // namespace kavlo::pml
