/*
 * Checks and dry-runs a diagram's instruction tree without changing it; each check walks the tree
 * on its own and stops at its first failure. The dry run, evaluate_smartart_program, first
 * collects the variables into a map and then lets an Evaluator walk the program, repeating the
 * body of each forEach and following one branch of each choose. Both passes charge the same work
 * counter, which is what holds nested iterations in check. The variable map holds views into the
 * tree's strings, so the tree must stay alive and unmodified while the map is in use. The digest
 * is a separate walk that serialises the tree into SHA-256 and takes no part in the evaluation.
 */
#include "smartart/program.h"


#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "base/number_text.h"
#include "base/sha256.h"

namespace kavlo::smartart {

namespace {

using K = DiagramInstructionKind;


// A decimal number in the usual syntax, the whole text.
std::optional<double> parse_number(std::string_view text) { return base::parse_xsd_double(text); }

// An optional "+" or "-" and at least one digit, within the 64-bit range.
std::optional<std::int64_t> parse_signed(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  // Requiring digits here refuses a second sign such as "+-5", as well as spaces and an empty
  // remainder after a lone sign.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // The minus is put back before conversion so that -9223372036854775808 parses; its digits alone
  // exceed the positive range. A plus is left off because std::from_chars does not accept one.
  std::string signed_text = negative ? "-" + std::string(text) : std::string(text);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

// Charges one step before the step is carried out. The comparison uses the value from before the
// increment, so a bound of N lets exactly N steps pass and refuses the next one. The counter
// belongs to the caller and is never reset here.
ProgramResult<void> work_step(std::uint64_t& work, std::string_view step) {
  // Tested before the increment, because an unsigned counter at its maximum would wrap to 0 and
  // hand out the whole budget again.
  if (work == std::numeric_limits<std::uint64_t>::max())
    return std::unexpected(std::string("SmartArt interpreter work counter overflow"));
  if (work++ >= kMaxSmartArtProgramWork)
    return std::unexpected("SmartArt interpreter " + std::string(step) + " exceeds total work bound " +
                           std::to_string(kMaxSmartArtProgramWork));
  return {};
}

// Unlike work_step this sets no limit of its own beyond the 64-bit range; the counters only record
// what was executed.
ProgramResult<void> counter_step(std::uint64_t& counter, std::string_view name) {
  if (counter == std::numeric_limits<std::uint64_t>::max())
    return std::unexpected("SmartArt " + std::string(name) + " counter overflow");
  ++counter;
  return {};
}

// A linear search in stored order, so the first of two equal names wins. The pointer refers into
// `attributes` and is valid only as long as they are.
const std::string* attribute_in(const InstructionAttributes& attributes, std::string_view name) {
  for (const auto& [key, value] : attributes)
    if (key == name) return &value;
  return nullptr;
}

// The attribute names each kind allows.
std::span<const std::string_view> allowed_attributes(K kind) {
  // The arrays are static because the function returns a span over them, which would dangle if
  // they lived on the stack.
  static constexpr std::array<std::string_view, 3> kLayoutNode{"name", "styleLbl", "moveWith"};
  static constexpr std::array<std::string_view, 2> kAlg{"type", "rev"};
  static constexpr std::array<std::string_view, 2> kParam{"type", "val"};
  static constexpr std::array<std::string_view, 10> kConstr{"fact",       "for",     "forName", "op",   "ptType",
                                                            "refFor",     "refForName", "refType", "type", "val"};
  static constexpr std::array<std::string_view, 7> kRule{"fact", "for", "forName", "max", "op", "type", "val"};
  static constexpr std::array<std::string_view, 8> kForEach{"axis", "cnt", "hideLastTrans", "name",
                                                            "ptType", "ref", "st",          "step"};
  static constexpr std::array<std::string_view, 7> kIf{"arg", "axis", "func", "name", "op", "ptType", "val"};
  static constexpr std::array<std::string_view, 6> kShape{"blip", "hideGeom", "lkTxEntry", "rot", "type", "zOrderOff"};
  static constexpr std::array<std::string_view, 5> kPresOf{"axis", "cnt", "ptType", "st", "step"};
  static constexpr std::array<std::string_view, 1> kVariable{"val"};
  static constexpr std::array<std::string_view, 2> kAdj{"idx", "val"};
  // PowerPoint names every choose and else of its definitions ("Name0").
  static constexpr std::array<std::string_view, 1> kBranch{"name"};
  switch (kind) {
    case K::LayoutNode: return kLayoutNode;
    case K::Algorithm: return kAlg;
    case K::Parameter: return kParam;
    case K::Constraint: return kConstr;
    case K::Rule: return kRule;
    case K::ForEach: return kForEach;
    case K::If: return kIf;
    case K::Shape: return kShape;
    case K::PresentationOf: return kPresOf;
    case K::Variable: return kVariable;
    case K::Adjust: return kAdj;
    case K::Choose:
    case K::Else: return kBranch;
    default: break;
  }
  // Reached by the list kinds (constrLst, ruleLst, varLst, adjLst) and by Unsupported. The empty
  // span means that no attribute at all is accepted on them.
  return {};
}

// An absent `val` passes. "INF" is let through by its text before parsing, because
// read_numeric_attribute refuses whatever is not finite.
ProgramResult<void> check_value(const InstructionAttributes& attributes) {
  const std::string* val = attribute_in(attributes, "val");
  if (val == nullptr || *val == "INF") return {};
  auto read = read_numeric_attribute(attributes, "val");
  if (!read) return std::unexpected(std::move(read.error()));
  return {};
}

// A rule's factor and maximum: PowerPoint writes "NaN" for one it leaves
// unset, which therefore counts as absent.
ProgramResult<void> check_rule_numbers(const InstructionAttributes& attributes) {
  // "NaN" is skipped for both names but "INF" only for the maximum: max="INF" passes while
  // fact="INF" goes on to read_numeric_attribute and fails. `val` is left to check_value, which
  // has no exception for "NaN".
  for (std::string_view name : {"fact", "max"}) {
    const std::string* value = attribute_in(attributes, name);
    if (value == nullptr || *value == "NaN" || (name == "max" && *value == "INF")) continue;
    auto read = read_numeric_attribute(attributes, name);
    if (!read) return std::unexpected(std::move(read.error()));
  }
  return check_value(attributes);
}

// The state of one evaluation. Apart from the node count it holds references to the caller's
// objects, so it must not outlive the call that builds it, and the counts reached so far stay with
// the caller even when the evaluation fails.
struct Evaluator {
  std::uint64_t node_count;
  const VariableMap& variables;
  EvaluationCounters& counters;
  std::uint64_t& work;

  // Runs the children in document order, one level deeper than `instruction`, and passes the first
  // failure straight up.
  ProgramResult<void> children(const Instruction& instruction, std::size_t depth) {
    for (const Instruction& child : instruction.children)
      if (auto done = evaluate(child, depth + 1); !done) return done;
    return {};
  }

  // Checks depth and work first, so that every visit is charged whatever its kind. Only
  // instructions that are actually reached are examined: the body of a forEach with no iterations,
  // or a branch not taken, can hold an unsupported algorithm without failing here.
  ProgramResult<void> evaluate(const Instruction& instruction, std::size_t depth) {
    if (depth > kMaxSmartArtInstructionDepth)
      return std::unexpected("SmartArt evaluation exceeds depth bound " + std::to_string(kMaxSmartArtInstructionDepth));
    if (auto step = work_step(work, "instruction evaluation"); !step) return step;
    switch (instruction.kind) {
      case K::LayoutNode:
        if (auto c = counter_step(counters.layout_nodes, "layout-node"); !c) return c;
        return children(instruction, depth);
      case K::Algorithm: {
        const std::string* type = instruction_attribute(instruction, "type");
        if (type == nullptr) return std::unexpected(std::string("SmartArt algorithm has no type"));
        static constexpr std::array<std::string_view, 9> kTypes{"sp",      "tx",        "lin",      "conn",     "pyra",
                                                                "cycle",   "hierRoot",  "composite", "hierChild"};
        if (std::find(kTypes.begin(), kTypes.end(), *type) == kTypes.end())
          return std::unexpected("unsupported SmartArt algorithm " + backquoted(*type));
        if (auto c = counter_step(counters.algorithms, "algorithm"); !c) return c;
        return children(instruction, depth);
      }
      case K::Constraint: {
        // A factor must be finite when it is present. The value read is discarded, since the dry
        // run needs only to know that it can be read. The error is moved into a new result because
        // the two result types differ.
        if (auto fact = read_numeric_attribute(instruction.attributes, "fact"); !fact)
          return std::unexpected(std::move(fact.error()));
        if (auto value = check_value(instruction.attributes); !value) return value;
        if (auto c = counter_step(counters.constraints, "constraint"); !c) return c;
        return children(instruction, depth);
      }
      case K::Rule:
        if (auto numbers = check_rule_numbers(instruction.attributes); !numbers) return numbers;
        if (auto c = counter_step(counters.rules, "rule"); !c) return c;
        return children(instruction, depth);
      case K::Shape:
        if (auto c = counter_step(counters.shapes, "generated-shape"); !c) return c;
        return children(instruction, depth);
      case K::PresentationOf:
        if (auto c = counter_step(counters.presentation_mappings, "presentation-mapping"); !c) return c;
        return children(instruction, depth);
      case K::ForEach: {
        auto count = iterate_smartart_axis(instruction.attributes, node_count);
        if (!count) return std::unexpected(std::move(count.error()));
        // Bounds a single forEach. The work bound alone would not do, because a forEach without
        // children charges no step per iteration and would spin through the whole count. Nested
        // loops multiply, for instance 100 times 100 visits of an inner child, and those are
        // caught by work_step.
        if (*count > kMaxSmartArtIterations)
          return std::unexpected("SmartArt iteration exceeds bound " + std::to_string(kMaxSmartArtIterations));
        // Each iteration runs the same children with the same node count and variables; no current
        // node is carried along. Repeating them matters for the counters: three iterations over
        // one shape add 3 to `shapes`.
        for (std::uint64_t i = 0; i < *count; ++i)
          if (auto done = children(instruction, depth); !done) return done;
        return {};
      }
      case K::Choose:
        // Branches are tried in document order and the first that applies ends the loop. Later
        // siblings are not looked at, so a stray child is reported only when no branch before it
        // was taken.
        for (const Instruction& branch : instruction.children) {
          if (branch.kind == K::If) {
            // The condition is charged before it is tested, so conditions that turn out false also
            // use up the budget. An else has no condition and is not charged.
            if (auto step = work_step(work, "condition evaluation"); !step) return step;
            if (auto c = counter_step(counters.conditions, "condition"); !c) return c;
            auto holds = evaluate_smartart_condition(branch.attributes, node_count, variables);
            if (!holds) return std::unexpected(std::move(holds.error()));
            // The branch's children run at the depth they would have directly under the choose:
            // the if or else adds no level here, though it does in check_instruction_attributes
            // and collect_smartart_variables.
            if (*holds) return children(branch, depth);
          } else if (branch.kind == K::Else) {
            return children(branch, depth);
          } else {
            return std::unexpected(std::string("SmartArt choose contains a non-branch child"));
          }
        }
        // A choose without an else fails when none of its conditions holds; it is not treated as
        // an empty result.
        return std::unexpected(std::string("SmartArt choose has no matching branch"));
      case K::If:
      // The Choose case opens its branches itself and never passes them to evaluate, so arriving
      // here means that the if or else stands under some other parent or is the root.
      case K::Else: return std::unexpected(std::string("SmartArt branch instruction occurs outside choose"));
      case K::Unsupported: return std::unexpected("unsupported SmartArt instruction " + backquoted(instruction.name));
      // Lists, parameters, variables and adjustments have no counter, but each visit has been
      // charged as work and their children are still walked.
      default: return children(instruction, depth);
    }
  }
};

// Feeds the canonical serialisation into a running digest.
class CanonicalHash {
 public:
  // Writes eight bytes, lowest first, by shifting, so the digest does not depend on the machine's
  // byte order. The value 258 becomes 2, 1 and six zero bytes.
  void count(std::uint64_t value) {
    std::array<char, 8> bytes{};
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    hash_.update(std::string_view(bytes.data(), bytes.size()));
  }
  // The length goes first so that neighbouring texts cannot run together: "ab" then "c" hashes
  // differently from "a" then "bc".
  void text(std::string_view value) {
    count(value.size());
    hash_.update(value);
  }
  // The order of the writes (kind, attribute count, attributes, child count, children) is part of
  // the digest. Changing it, or a word from instruction_kind_word, changes every digest and makes
  // the pinned ones fail to match.
  void instruction(const Instruction& node) {
    std::string kind(instruction_kind_word(node.kind));
    // For these two kinds the kind word alone does not tell which one it is, since the name is
    // kept in the instruction itself. Without it, two variables of different names but equal
    // values would hash alike.
    if (node.kind == K::Variable || node.kind == K::Unsupported) kind += ":" + node.name;
    text(kind);
    // Sorts pointers, not the attributes, because the tree is const and the strings need no
    // copying. Comparing whole pairs orders by name, then value, so that even repeated names come
    // out in one fixed order.
    std::vector<const std::pair<std::string, std::string>*> sorted;
    for (const auto& attribute : node.attributes) sorted.push_back(&attribute);
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return *a < *b; });
    count(sorted.size());
    for (const auto* attribute : sorted) {
      text(attribute->first);
      text(attribute->second);
    }
    count(node.children.size());
    for (const Instruction& child : node.children) instruction(child);
  }
  std::string hex() { return base::lower_hex(hash_.finish()); }

 private:
  base::Sha256 hash_;
};

}  // namespace

// These words serve both the messages and the digest, so rewording one for the sake of a message
// would also change the digests.
std::string_view instruction_kind_word(DiagramInstructionKind kind) {
  switch (kind) {
    case K::LayoutNode: return "layoutNode";
    case K::Algorithm: return "alg";
    case K::Parameter: return "param";
    case K::ConstraintList: return "constrLst";
    case K::Constraint: return "constr";
    case K::RuleList: return "ruleLst";
    case K::Rule: return "rule";
    case K::ForEach: return "forEach";
    case K::Choose: return "choose";
    case K::If: return "if";
    case K::Else: return "else";
    case K::Shape: return "shape";
    case K::PresentationOf: return "presOf";
    case K::VariableList: return "varLst";
    case K::Variable: return "variable";
    case K::AdjustList: return "adjLst";
    case K::Adjust: return "adj";
    case K::Unsupported: break;
  }
  return "unsupported";
}

const std::string* instruction_attribute(const Instruction& instruction, std::string_view name) {
  return attribute_in(instruction.attributes, name);
}

// Descends through the whole tree, including bodies and branches that an evaluation for a given
// node count would pass over. The depth is tested before anything else, and a depth equal to the
// bound is still accepted.
ProgramResult<void> check_instruction_attributes(const Instruction& instruction, std::size_t depth) {
  if (depth > kMaxSmartArtInstructionDepth)
    return std::unexpected("SmartArt instruction tree exceeds depth bound " + std::to_string(kMaxSmartArtInstructionDepth));
  if (instruction.kind == K::Unsupported)
    return std::unexpected("unsupported SmartArt instruction " + backquoted(instruction.name));
  const auto allowed = allowed_attributes(instruction.kind);
  for (const auto& [name, value] : instruction.attributes)
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
      return std::unexpected("unsupported SmartArt " + backquoted(instruction_kind_word(instruction.kind)) +
                             " attribute " + backquoted(name));
  for (const Instruction& child : instruction.children)
    if (auto checked = check_instruction_attributes(child, depth + 1); !checked) return checked;
  return {};
}

// `inside_algorithm` says whether the direct parent is an algorithm. It matters only for a
// parameter; an algorithm node is checked in full whatever the flag says.
ProgramResult<void> check_algorithm_parameters(const Instruction& instruction, bool inside_algorithm) {
  if (instruction.kind == K::Algorithm) {
    const std::string* type = instruction_attribute(instruction, "type");
    const std::string algorithm = type ? *type : "unknown";
    // The set belongs to one algorithm, so two algorithms may both use a parameter type but one
    // may not give it twice, even with equal values.
    std::set<std::string> seen;
    for (const Instruction& child : instruction.children) {
      if (child.kind != K::Parameter)
        return std::unexpected("SmartArt " + backquoted(algorithm) + " algorithm contains non-parameter child " +
                               backquoted(instruction_kind_word(child.kind)));
      const std::string* parameter = instruction_attribute(child, "type");
      if (parameter == nullptr) return std::unexpected("SmartArt " + backquoted(algorithm) + " parameter has no type");
      if (instruction_attribute(child, "val") == nullptr)
        return std::unexpected("SmartArt " + backquoted(algorithm) + " parameter " + backquoted(*parameter) + " has no value");
      if (!seen.insert(*parameter).second)
        return std::unexpected("SmartArt " + backquoted(algorithm) + " has duplicate parameter " + backquoted(*parameter));
    }
    // The children are known to be parameters by now, so they are told that they stand inside an
    // algorithm. Their own children get false again, which refuses a parameter nested in a
    // parameter.
    for (const Instruction& child : instruction.children)
      if (auto checked = check_algorithm_parameters(child, true); !checked) return checked;
    return {};
  }
  if (instruction.kind == K::Parameter && !inside_algorithm)
    return std::unexpected(std::string("SmartArt parameter occurs outside its owning algorithm"));
  for (const Instruction& child : instruction.children)
    if (auto checked = check_algorithm_parameters(child, false); !checked) return checked;
  return {};
}

// Gathers variables from the whole tree into one flat map with no scopes. `depth` and `work` come
// from the caller, so this pass uses up part of the budget that the evaluation has left.
ProgramResult<void> collect_smartart_variables(const Instruction& instruction, VariableMap& variables,
                                               std::size_t depth, std::uint64_t& work) {
  if (depth > kMaxSmartArtInstructionDepth)
    return std::unexpected("SmartArt variable collection exceeds depth bound " + std::to_string(kMaxSmartArtInstructionDepth));
  if (auto step = work_step(work, "variable collection"); !step) return step;
  // Assignment lets the later of two equally named variables in document order win. A variable
  // without `val` adds nothing and does not erase an earlier value.
  if (instruction.kind == K::Variable)
    if (const std::string* value = instruction_attribute(instruction, "val")) variables[instruction.name] = *value;
  for (const Instruction& child : instruction.children)
    if (auto done = collect_smartart_variables(child, variables, depth + 1, work); !done) return done;
  return {};
}

ProgramResult<void> evaluate_layout_program(const Instruction& instruction, std::uint64_t node_count,
                                            const VariableMap& variables, std::size_t depth,
                                            EvaluationCounters& counters, std::uint64_t& work) {
  Evaluator evaluator{node_count, variables, counters, work};
  return evaluator.evaluate(instruction, depth);
}

ProgramResult<std::optional<double>> read_numeric_attribute(const InstructionAttributes& attributes,
                                                            std::string_view name) {
  const std::string* value = attribute_in(attributes, name);
  if (value == nullptr) return std::optional<double>();
  const std::optional<double> number = parse_number(*value);
  if (!number) return std::unexpected("SmartArt " + backquoted(name) + " is not numeric");
  // The XSD double syntax also covers INF and NaN. Callers that permit those words therefore test
  // the text before coming here.
  if (!std::isfinite(*number)) return std::unexpected("SmartArt " + backquoted(name) + " is not finite");
  return number;
}

// Works from the node count alone, without a current node. The `var` function compares texts, the
// others compare whole numbers, and each has its own set of operators. A missing `op` means "equ".
ProgramResult<bool> evaluate_smartart_condition(const InstructionAttributes& attributes, std::uint64_t node_count,
                                                const VariableMap& variables) {
  const std::string* func = attribute_in(attributes, "func");
  if (func == nullptr) return std::unexpected(std::string("SmartArt condition has no function"));
  const std::string* val_attribute = attribute_in(attributes, "val");
  const std::string_view val = val_attribute ? std::string_view(*val_attribute) : std::string_view();
  const std::string* op_attribute = attribute_in(attributes, "op");
  const std::string_view op = op_attribute ? std::string_view(*op_attribute) : std::string_view("equ");
  if (*func == "var") {
    const std::string* arg = attribute_in(attributes, "arg");
    if (arg == nullptr) return std::unexpected(std::string("SmartArt variable condition has no argument"));
    const auto found = variables.find(*arg);
    // An undefined variable reads as empty text, just as a missing `val` does. The condition
    // therefore holds when both are absent, and fails without an error when `val` asks for "norm"
    // and the variable is not set.
    const std::string_view value = found == variables.end() ? std::string_view() : found->second;
    if (op != "equ") return std::unexpected("unsupported SmartArt string condition operator " + backquoted(op));
    return value == val;
  }
  // The answer for `pos`, `depth` and `maxDepth`, which are accepted below without being measured:
  // a test such as pos equ 1 holds and pos gt 1 does not.
  std::int64_t measured = 1;
  if (*func == "cnt") {
    const std::string* axis_attribute = attribute_in(attributes, "axis");
    const std::string_view axis = axis_attribute ? std::string_view(*axis_attribute) : std::string_view("ch");
    // The comparison below is signed, so the count is capped at the largest signed value before
    // the cast. For "ch ch" a count of 5 measures 4, and 0 is handled apart because the unsigned
    // subtraction would wrap.
    const std::uint64_t capped = std::min<std::uint64_t>(node_count, std::numeric_limits<std::int64_t>::max());
    if (axis == "ch" || axis == "par ch")
      measured = static_cast<std::int64_t>(capped);
    else if (axis == "self")
      measured = 1;
    else if (axis == "ch ch")
      measured = capped == 0 ? 0 : static_cast<std::int64_t>(capped - 1);
    else
      return std::unexpected("unsupported SmartArt count axis " + backquoted(axis));
  } else if (*func != "pos" && *func != "depth" && *func != "maxDepth") {
    return std::unexpected("unsupported SmartArt condition function " + backquoted(*func));
  }
  // An absent `val` is empty text at this point and fails here, so a numeric condition must state
  // the number it compares with.
  const std::optional<std::int64_t> parsed = parse_signed(val);
  if (!parsed) return std::unexpected(std::string("SmartArt condition value is invalid"));
  const std::int64_t wanted = *parsed;
  if (op == "equ") return measured == wanted;
  if (op == "gt") return measured > wanted;
  if (op == "lt") return measured < wanted;
  if (op == "gte") return measured >= wanted;
  if (op == "lte") return measured <= wanted;
  return std::unexpected("unsupported SmartArt numeric condition operator " + backquoted(op));
}

ProgramResult<std::uint64_t> iterate_smartart_axis(const InstructionAttributes& attributes, std::uint64_t node_count) {
  // A forEach with `ref` runs once, and its axis and `cnt` are not read, not even to check them.
  if (attribute_in(attributes, "ref") != nullptr) return std::uint64_t{1};
  const std::string* axis_attribute = attribute_in(attributes, "axis");
  const std::string_view axis = axis_attribute ? std::string_view(*axis_attribute) : std::string_view("self");
  // Only "ch" and "followSib" depend on the node count. With 5 nodes they give 5 and 4, with none
  // both give 0, while the remaining accepted axes give 1 even for an empty diagram.
  std::uint64_t count = 0;
  if (axis == "ch")
    count = node_count;
  else if (axis == "self" || axis == "ch ch" || axis == "par ch" || axis == "root des")
    count = 1;
  else if (axis == "followSib")
    count = node_count == 0 ? 0 : node_count - 1;
  else
    return std::unexpected("unsupported SmartArt iteration axis " + backquoted(axis));
  // `cnt` may be a list with one entry per axis step; only its first entry is used, and it can
  // lower the count but not raise it. With 5 nodes on "ch", cnt "3 1" gives 3 and cnt "9" leaves
  // 5. Blank text sets no cap.
  if (const std::string* cnt = attribute_in(attributes, "cnt")) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::string_view text = *cnt;
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    std::size_t run = 0;
    while (run < text.size() && !space(text[run])) ++run;
    text = text.substr(0, run);
    if (!text.empty()) {
      // std::from_chars takes no leading plus, so one is removed. The test after the conversion
      // then refuses a lone "+", a minus, trailing characters and a number too large for 64 bits.
      if (text.front() == '+') text.remove_prefix(1);
      std::uint64_t cap = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), cap);
      if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())) || ec != std::errc() ||
          end != text.data() + text.size())
        return std::unexpected(std::string("SmartArt iteration count is invalid"));
      count = std::min(count, cap);
    }
  }
  return count;
}

// The variables must all be known before evaluation starts, because a condition may name one that
// is declared later in the tree. Depth starts at 0 for each pass, but `work` carries on from the
// first into the second.
ProgramResult<EvaluationCounters> evaluate_smartart_program(const Instruction& root, std::uint64_t node_count) {
  VariableMap variables;
  std::uint64_t work = 0;
  if (auto collected = collect_smartart_variables(root, variables, 0, work); !collected)
    return std::unexpected(std::move(collected.error()));
  EvaluationCounters counters;
  if (auto evaluated = evaluate_layout_program(root, node_count, variables, 0, counters, work); !evaluated)
    return std::unexpected(std::move(evaluated.error()));
  return counters;
}

std::string layout_program_digest(const Instruction& root) {
  CanonicalHash hash;
  hash.instruction(root);
  return hash.hex();
}

// The renderer also asks this, to decide whether a frame's cached drawing goes before generation.
// Adding a digest for a family therefore changes the order in which its frames are tried.
std::optional<std::string_view> pinned_program_digest(LayoutFamilyKind family) {
  // Digests of the canonical programs of genuine built-in definitions:
  // list1 as PowerPoint stores it in decks, matrix1 likewise. No genuine
  // definition of the other built-in layouts was at hand to pin.
  switch (family) {
    case LayoutFamilyKind::List1: return "425a016702111e3f1b96062b3379f0fca3256e2883804be23f65625fb1e3346f";
    case LayoutFamilyKind::Matrix1: return "699c77c4c547e77d3655a7b18dca248fb2bc769fb8e335a298aecb9b1be6a0fc";
    default: break;
  }
  return std::nullopt;
}

// A family without a pinned digest fails here; having nothing to compare with does not count as a
// match. The message gives both digests, so the one found can be read from a failure.
ProgramResult<void> check_layout_program_identity(const LayoutFamily& family, const Instruction& root) {
  const std::optional<std::string_view> pinned = pinned_program_digest(family.kind);
  if (!pinned) return std::unexpected(std::string("unsupported readable SmartArt semantic profile family"));
  const std::string found = layout_program_digest(root);
  if (found != *pinned)
    return std::unexpected("SmartArt " + backquoted(family.name()) +
                           " instruction semantics do not match the exact supported profile: expected " +
                           std::string(*pinned) + ", found " + found);
  return {};
}

// Searches with an explicit stack and returns a pointer into `root`, which the caller must keep
// alive. Only the first node of that name is judged: if its style or shape is wrong, a later node
// of the same name is not tried.
ProgramResult<const Instruction*> check_layout_ownership(const Instruction& root, std::string_view name,
                                                         std::optional<std::string_view> style_label) {
  std::vector<const Instruction*> stack{&root};
  const Instruction* found = nullptr;
  while (!stack.empty() && found == nullptr) {
    const Instruction* at = stack.back();
    stack.pop_back();
    if (at->kind == K::LayoutNode) {
      const std::string* own = instruction_attribute(*at, "name");
      if (own && *own == name) {
        found = at;
        break;
      }
    }
    // Pushed in reverse so that the first child is popped first, which gives document order.
    for (auto child = at->children.rbegin(); child != at->children.rend(); ++child) stack.push_back(&*child);
  }
  if (found == nullptr) return std::unexpected("SmartArt layout is missing owned node " + backquoted(name));
  // Without a style label any style is accepted, including none. With one, a node that has no
  // styleLbl fails.
  if (style_label) {
    const std::string* style = instruction_attribute(*found, "styleLbl");
    if (style == nullptr || *style != *style_label)
      return std::unexpected("SmartArt layout node " + backquoted(name) + " has unexpected style ownership");
  }
  // Only the node's own children count; a shape inside a nested layoutNode or under a choose does
  // not satisfy this.
  if (std::none_of(found->children.begin(), found->children.end(),
                   [](const Instruction& child) { return child.kind == K::Shape; }))
    return std::unexpected("SmartArt layout node " + backquoted(name) + " has no direct shape");
  return found;
}

}  // namespace kavlo::smartart
