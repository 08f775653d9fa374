// The exact form a layout program must have before it is generated: the
// profile check (every instruction's semantics as the family's built-in
// definition has them: layout-node names and styles, algorithms with their
// parameters, constraints, rules, iterations, conditions, shapes,
// presentation mappings, variables and adjustments, each for its owner) and
// the topology walk (which kind may stand under which, the ordered children
// of every instruction, and each layout node's exact profile: its name, its
// owner, its children and how many constraints, rules, variables and
// adjustments it owns). Both run before the program's pinned digest is
// compared, so that a program that differs says precisely where.
//
// The tables of list1 and matrix1 are those of the genuine definitions as
// PowerPoint stores them in decks; they also take the forms PowerPoint
// writes there: choose, if, else and forEach carry generated names
// ("Name3"), hideGeom and bulletEnabled read "1" for true, the variable
// dir has no value, a rule's unset factor and maximum read "NaN", an adjLst
// may be empty, and a few constraints name no factor. hierarchy1,
// CircleRelationship and pyramid1 follow the built-in definitions' forms
// as kavlo knows them, names of iterations and conditions included; cycle1
// has a compatibility profile of its own instead (generate.h).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "smartart/program.h"

namespace kavlo::smartart {

// Every instruction against the family's exact profile; `node_count` is the
// graph's, for the iteration counts. Called with the program root.
ProgramResult<void> check_exact_layout_profile(const LayoutFamily& family, const Instruction& root,
                                               std::uint64_t node_count);

// The topology walk from `instruction` under `parent` (none for the root,
// whose parent word is "ROOT"), adding the key of every accepted layout
// node (owner, NUL, name) to `profiles`.
ProgramResult<void> walk_layout_topology(const LayoutFamily& family, const Instruction& instruction,
                                         const Instruction* parent, const std::string& owner,
                                         const std::string& path, std::set<std::string>& profiles);

// The walk over the root, then exactly the family's number of layout-node
// profiles (list1 7, hierarchy1 24, CircleRelationship 25, matrix1 11,
// pyramid1 6).
ProgramResult<void> check_layout_topology(const LayoutFamily& family, const Instruction& root);

}  // namespace kavlo::smartart
