// The layout program of a diagram (the instruction tree projected from its
// layout definition's layoutNode) and what is checked of it before a
// diagram is generated: the attribute sets allowed per kind and the depth
// bound, the parameters of algorithms, a bounded evaluation of the program
// over the diagram's node count, the identity of the program (a SHA-256
// digest of its canonical serialisation compared with the digest pinned for
// the built-in layout), and the named layout nodes a generator relies on.
//
// Every check only reads the program and returns its first failure as a
// message text, which becomes the reason the diagram is not generated.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/limits.h"
#include "smartart/diagram_parts.h"

namespace kavlo::smartart {

using Instruction = DiagramRenderInstruction;
template <class T>
using ProgramResult = std::expected<T, std::string>;

using base::kMaxSmartArtInstructionDepth;
using base::kMaxSmartArtIterations;
using base::kMaxSmartArtProgramWork;

// The text in backquotes, as messages name ids and values.
inline std::string backquoted(std::string_view text) { return "`" + std::string(text) + "`"; }

// The element name of a kind ("layoutNode", "alg", ..., "unsupported").
std::string_view instruction_kind_word(DiagramInstructionKind kind);

// The first attribute of that exact name, or null.
const std::string* instruction_attribute(const Instruction& instruction, std::string_view name);

ProgramResult<void> check_instruction_attributes(const Instruction& instruction, std::size_t depth = 0);
ProgramResult<void> check_algorithm_parameters(const Instruction& instruction, bool inside_algorithm = false);

// What one evaluation executed.
struct EvaluationCounters {
  std::uint64_t layout_nodes = 0;
  std::uint64_t shapes = 0;
  std::uint64_t presentation_mappings = 0;
  std::uint64_t algorithms = 0;
  std::uint64_t constraints = 0;
  std::uint64_t rules = 0;
  std::uint64_t conditions = 0;
};

// Variable name -> value, borrowed from the program.
using VariableMap = std::unordered_map<std::string_view, std::string_view>;

ProgramResult<void> collect_smartart_variables(const Instruction& instruction, VariableMap& variables,
                                               std::size_t depth, std::uint64_t& work);
ProgramResult<void> evaluate_layout_program(const Instruction& instruction, std::uint64_t node_count,
                                            const VariableMap& variables, std::size_t depth,
                                            EvaluationCounters& counters, std::uint64_t& work);
ProgramResult<bool> evaluate_smartart_condition(const InstructionAttributes& attributes, std::uint64_t node_count,
                                                const VariableMap& variables);
ProgramResult<std::uint64_t> iterate_smartart_axis(const InstructionAttributes& attributes, std::uint64_t node_count);
// Absent, a finite number, or "SmartArt `{}` is not numeric" / "... is not finite".
ProgramResult<std::optional<double>> read_numeric_attribute(const InstructionAttributes& attributes,
                                                            std::string_view name);
// The variables, then the program, within the work bound shared by both.
ProgramResult<EvaluationCounters> evaluate_smartart_program(const Instruction& root, std::uint64_t node_count);

// SHA-256 of the canonical serialisation of the program, as 64 lowercase
// hexadecimal digits. The serialisation writes each instruction's kind, its
// attributes sorted by name and value, and its children in order, every
// text and count with an explicit length, so that attribute order and the
// form of the XML do not matter.
std::string layout_program_digest(const Instruction& root);

// The digest pinned for a family, or none for a family whose genuine
// definition was not at hand to pin.
std::optional<std::string_view> pinned_program_digest(LayoutFamilyKind family);

ProgramResult<void> check_layout_program_identity(const LayoutFamily& family, const Instruction& root);

// The first layoutNode named `name` (depth first, document order); with a
// style label, its styleLbl must equal it; it must have a direct shape.
ProgramResult<const Instruction*> check_layout_ownership(const Instruction& root, std::string_view name,
                                                         std::optional<std::string_view> style_label);

}  // namespace kavlo::smartart
