#include "smartart/profile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kavlo::smartart {

namespace {

using K = DiagramInstructionKind;
using Names = std::vector<std::string_view>;
using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

bool among(std::string_view value, const Names& names) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

bool is_list1(const LayoutFamily& family) { return family.kind == LayoutFamilyKind::List1; }

// --- Debug forms used in the messages

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string optional_debug(const std::string* value) { return value ? "Some(" + quoted(*value) + ")" : "None"; }

std::string pairs_debug(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out = "[";
  for (std::size_t i = 0; i < pairs.size(); ++i)
    out += (i ? ", (" : "(") + quoted(pairs[i].first) + ", " + quoted(pairs[i].second) + ")";
  return out + "]";
}

std::string_view kind_debug_name(K kind) {
  switch (kind) {
    case K::LayoutNode: return "LayoutNode";
    case K::Algorithm: return "Algorithm";
    case K::Parameter: return "Parameter";
    case K::ConstraintList: return "ConstraintList";
    case K::Constraint: return "Constraint";
    case K::RuleList: return "RuleList";
    case K::Rule: return "Rule";
    case K::ForEach: return "ForEach";
    case K::Choose: return "Choose";
    case K::If: return "Condition";
    case K::Else: return "Else";
    case K::Shape: return "Shape";
    case K::PresentationOf: return "PresentationOf";
    case K::VariableList: return "VariableList";
    case K::Variable: return "Variable";
    case K::AdjustList: return "AdjustmentList";
    case K::Adjust: return "Adjustment";
    case K::Unsupported: break;
  }
  return "Unsupported";
}

std::string instruction_debug(const Instruction& instruction) {
  std::string kind(kind_debug_name(instruction.kind));
  if (instruction.kind == K::Variable || instruction.kind == K::Unsupported) kind += "(" + quoted(instruction.name) + ")";
  std::string out = "DiagramRenderInstruction { kind: " + kind + ", attributes: " + pairs_debug(instruction.attributes) +
                    ", children: [";
  for (std::size_t i = 0; i < instruction.children.size(); ++i)
    out += (i ? ", " : "") + instruction_debug(instruction.children[i]);
  return out + "] }";
}

// The values of the named attributes, in that order, as a debug tuple.
std::string selector_debug(const Instruction& instruction, const Names& names) {
  std::string out = "(";
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i ? ", " : "") + optional_debug(instruction_attribute(instruction, names[i]));
  return out + ")";
}

// --- Attribute forms

// The attribute names sorted and joined with ",". PowerPoint's "NaN" for an
// unset factor or maximum counts as absent.
std::string field_set(const Instruction& instruction) {
  std::vector<std::string_view> names;
  for (const auto& [name, value] : instruction.attributes)
    if (!((name == "fact" || name == "max") && value == "NaN")) names.push_back(name);
  std::sort(names.begin(), names.end());
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + std::string(names[i]);
  return out;
}

// "name=value" sorted and joined with ","; hideGeom's "1" reads as "true".
std::string shape_signature(const Instruction& instruction) {
  std::vector<std::string> items;
  for (const auto& [name, value] : instruction.attributes)
    items.push_back(name + "=" + (name == "hideGeom" && value == "1" ? std::string("true") : value));
  std::sort(items.begin(), items.end());
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out;
}

// The instruction's attributes among `names` are exactly `wanted` (every
// other of them absent).
bool selector_is(const Instruction& instruction, const Names& names, const Pairs& wanted) {
  for (const std::string_view name : names) {
    const std::string* value = instruction_attribute(instruction, name);
    const auto want = std::find_if(wanted.begin(), wanted.end(), [&](const auto& p) { return p.first == name; });
    if (want == wanted.end() ? value != nullptr : (value == nullptr || *value != want->second)) return false;
  }
  return true;
}

ProgramResult<void> numeric(const Instruction& instruction, std::string_view name, bool infinite_allowed) {
  const std::string* value = instruction_attribute(instruction, name);
  if (value == nullptr || (infinite_allowed && *value == "INF")) return {};
  if (instruction.kind == K::Rule && name != "val" && *value == "NaN") return {};
  auto read = read_numeric_attribute(instruction.attributes, name);
  if (!read) return std::unexpected(std::move(read.error()));
  return {};
}

// --- The profile tables of the two families

struct AlgorithmForm {
  std::string_view type;
  std::vector<Pairs> parameter_lists;
  Names owners;
};

struct ConstraintValues {
  Names types;
  Names for_names;
  Names ops;
  Names pt_types;
  Names ref_fors;
  Names ref_for_names;
  Names ref_types;
};

struct FamilyProfile {
  Names names;
  Names styles;
  std::vector<AlgorithmForm> algorithms;
  Names field_sets;
  ConstraintValues constraint;
  std::map<std::string_view, Names> constraint_owners;  // owner -> types ("*" any)
};

const Names kMargins{"bMarg", "lMarg", "rMarg", "tMarg"};

const FamilyProfile& list1_profile() {
  static const FamilyProfile profile{
      {"linear", "childText", "parentLin", "parentText", "negativeSpace", "parentLeftMargin", "spaceBetweenRectangles"},
      {"node1", "conFgAcc1"},
      {{"sp", {{}}, {"negativeSpace", "parentLeftMargin", "spaceBetweenRectangles"}},
       {"tx",
        {{{"stBulletLvl", "1"}},
         {{"parTxLTRAlign", "l"}, {"parTxRTLAlign", "l"}},
         {{"parTxLTRAlign", "r"}, {"parTxRTLAlign", "r"}}},
        {"childText", "parentText"}},
       {"lin",
        {{{"linDir", "fromL"}, {"horzAlign", "l"}, {"nodeHorzAlign", "l"}},
         {{"linDir", "fromR"}, {"horzAlign", "r"}, {"nodeHorzAlign", "r"}},
         {{"linDir", "fromT"}, {"vertAlign", "mid"}, {"horzAlign", "l"}, {"nodeHorzAlign", "l"}},
         {{"linDir", "fromT"}, {"vertAlign", "mid"}, {"horzAlign", "r"}, {"nodeHorzAlign", "r"}}},
        {"linear", "parentLin"}}},
      // "type" alone: the margins of parentText and the height of
      // parentLeftMargin name no factor in the genuine definition.
      {"fact,for,forName,op,refFor,refForName,refType,type", "fact,for,forName,refFor,refForName,refType,type",
       "fact,for,forName,refType,type", "for,forName,refFor,refForName,refType,type", "for,forName,refType,type",
       "for,forName,type,val", "refType,type", "type,val", "type"},
      {{"h", "w", "bMarg", "lMarg", "rMarg", "tMarg", "secFontSz", "primFontSz"},
       {"childText", "negativeSpace", "parentLeftMargin", "parentLin", "parentText", "spaceBetweenRectangles"},
       {"gte", "lte"},
       {},
       {"ch", "des"},
       {"childText", "parentText"},
       {"h", "lMarg", "primFontSz", "w"}},
      {{"linear", {"*"}}, {"childText", {"secFontSz"}}, {"parentText", {"tMarg", "bMarg"}},
       {"parentLeftMargin", {"h"}}},
  };
  return profile;
}

const Names kTiles{"tile1", "tile2", "tile3", "tile4"};
const Names kTileTexts{"tile1text", "tile2text", "tile3text", "tile4text"};

const FamilyProfile& matrix1_profile() {
  static const FamilyProfile profile{
      {"matrix", "diagram", "centerTile", "tile1", "tile2", "tile3", "tile4", "tile1text", "tile2text", "tile3text",
       "tile4text"},
      {"fgShp", "node1"},
      {{"sp", {{}}, kTiles},
       {"tx",
        {{}, {{"txAnchorVert", "t"}, {"parTxLTRAlign", "l"}, {"parTxRTLAlign", "r"}}},
        {"centerTile", "tile1text", "tile2text", "tile3text", "tile4text"}},
       {"composite", {{}}, {"matrix", "diagram"}}},
      // "for,forName,type" and "for,forName,refType,type": the genuine
      // definition places the tiles' outer edges and the matrix's size
      // without a factor.
      {"fact,for,forName,refFor,refForName,refType,type", "fact,for,forName,refType,type", "fact,refType,type",
       "for,forName,refFor,refForName,refType,type", "for,forName,type,val", "for,op,ptType,type,val",
       "for,forName,type", "for,forName,refType,type"},
      {{"b", "h", "l", "r", "t", "w", "ctrX", "ctrY", "bMarg", "lMarg", "rMarg", "tMarg", "primFontSz"},
       {"centerTile", "matrix", "tile1", "tile2", "tile3", "tile4", "tile1text", "tile2text", "tile3text", "tile4text"},
       {"equ"},
       {"node"},
       {"ch"},
       kTiles,
       {"b", "h", "l", "primFontSz", "r", "t", "w"}},
      {{"diagram", {"w", "h", "ctrX", "ctrY", "primFontSz"}},
       {"matrix", {"b", "h", "l", "r", "t", "w"}},
       {"centerTile", kMargins}},
  };
  return profile;
}

const FamilyProfile* profile_of(const LayoutFamily& family) {
  if (family.kind == LayoutFamilyKind::List1) return &list1_profile();
  if (family.kind == LayoutFamilyKind::Matrix1) return &matrix1_profile();
  return nullptr;
}

// --- The profile check, one instruction at a time

struct ProfileCheck {
  const LayoutFamily& family;
  const FamilyProfile& profile;
  std::uint64_t node_count;

  std::string prefix() const { return "unsupported SmartArt " + backquoted(family.name()) + " "; }

  ProgramResult<void> layout_node(const Instruction& node) const {
    const std::string* name = instruction_attribute(node, "name");
    const std::string* style = instruction_attribute(node, "styleLbl");
    const std::string* move_with = instruction_attribute(node, "moveWith");
    if ((name && !among(*name, profile.names)) || (style && !among(*style, profile.styles)) || move_with)
      return std::unexpected(prefix() + "layout-node ownership name=" + optional_debug(name) +
                             " style=" + optional_debug(style) + " moveWith=" + optional_debug(move_with));
    return {};
  }

  ProgramResult<void> algorithm(const Instruction& alg, const std::string& owner, const std::string& path) const {
    const std::string* type = instruction_attribute(alg, "type");
    if (type == nullptr) return std::unexpected(std::string("SmartArt algorithm has no type"));
    if (alg.attributes.size() != 1) return std::unexpected(prefix() + "algorithm attributes");
    std::vector<std::pair<std::string, std::string>> parameters;
    for (const Instruction& child : alg.children) {
      if (child.kind != K::Parameter) continue;
      const std::string* parameter = instruction_attribute(child, "type");
      if (parameter == nullptr) return std::unexpected(std::string("SmartArt parameter has no type"));
      const std::string* value = instruction_attribute(child, "val");
      if (value == nullptr) return std::unexpected(std::string("SmartArt parameter has no value"));
      parameters.emplace_back(*parameter, *value);
    }
    const AlgorithmForm* form = nullptr;
    for (const AlgorithmForm& candidate : profile.algorithms)
      if (candidate.type == *type) form = &candidate;
    const bool listed =
        form != nullptr && std::any_of(form->parameter_lists.begin(), form->parameter_lists.end(), [&](const Pairs& list) {
          return list.size() == parameters.size() &&
                 std::equal(list.begin(), list.end(), parameters.begin(),
                            [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; });
        });
    if (!listed)
      return std::unexpected(prefix() + "algorithm parameter semantics for " + backquoted(*type) + ": " +
                             pairs_debug(parameters));
    if (!among(owner, form->owners))
      return std::unexpected(prefix() + "algorithm " + backquoted(*type) + " for owner " + backquoted(owner) + " at " +
                             backquoted(path));
    return {};
  }

  ProgramResult<void> constraint(const Instruction& constr, const std::string& owner) const {
    const std::string fields = field_set(constr);
    if (!among(fields, profile.field_sets)) return std::unexpected(prefix() + "constraint field set " + backquoted(fields));
    if (auto fact = numeric(constr, "fact", false); !fact) return fact;
    if (auto val = numeric(constr, "val", true); !val) return val;
    const std::string* type = instruction_attribute(constr, "type");
    if (type == nullptr) return std::unexpected(std::string("SmartArt constraint has no type"));
    const ConstraintValues& values = profile.constraint;
    auto allowed = [&](std::string_view name, const Names& set) {
      const std::string* value = instruction_attribute(constr, name);
      return value == nullptr || among(*value, set);
    };
    const auto owned = profile.constraint_owners.find(owner);
    const bool owner_allows =
        owned != profile.constraint_owners.end() && (among("*", owned->second) || among(*type, owned->second));
    if (!among(*type, values.types) || !allowed("for", {"ch", "des"}) || !allowed("forName", values.for_names) ||
        !allowed("op", values.ops) || !allowed("ptType", values.pt_types) || !allowed("refFor", values.ref_fors) ||
        !allowed("refForName", values.ref_for_names) || !allowed("refType", values.ref_types) || !owner_allows)
      return std::unexpected(prefix() + "constraint semantics for owner " + backquoted(owner) + ": " +
                             instruction_debug(constr));
    return {};
  }

  ProgramResult<void> rule(const Instruction& rule, const std::string& owner) const {
    if (auto fact = numeric(rule, "fact", false); !fact) return fact;
    if (auto val = numeric(rule, "val", true); !val) return val;
    if (auto max = numeric(rule, "max", true); !max) return max;
    if (instruction_attribute(rule, "type") == nullptr) return std::unexpected(std::string("SmartArt rule has no type"));
    auto is = [&](std::string_view fields, const Pairs& values) {
      if (field_set(rule) != fields) return false;
      for (const auto& [name, value] : values) {
        const std::string* own = instruction_attribute(rule, name);
        if (own == nullptr || *own != value) return false;
      }
      return true;
    };
    bool accepted = false;
    if (is_list1(family)) {
      accepted = (owner == "linear" &&
                  is("for,forName,type,val", {{"type", "primFontSz"}, {"for", "des"}, {"forName", "parentText"}, {"val", "5"}})) ||
                 (owner == "childText" && is("type,val", {{"type", "h"}, {"val", "INF"}}));
    } else {
      accepted = (owner == "centerTile" || among(owner, kTileTexts)) &&
                 is("type,val", {{"type", "primFontSz"}, {"val", "5"}});
    }
    if (!accepted)
      return std::unexpected(prefix() + "rule semantics for owner " + backquoted(owner) + ": " + instruction_debug(rule));
    return {};
  }

  ProgramResult<void> iteration(const Instruction& each) const {
    if (auto count = iterate_smartart_axis(each.attributes, node_count); !count)
      return std::unexpected(std::move(count.error()));
    // The name PowerPoint gives every forEach ("Name3") is no part of the
    // selector: neither family refers to one by it.
    static const Names kSelector{"ref", "axis", "ptType", "st", "cnt", "step", "hideLastTrans"};
    const bool accepted = is_list1(family) &&
                          (selector_is(each, kSelector, {{"axis", "followSib"}, {"ptType", "sibTrans"}, {"cnt", "1"}}) ||
                           selector_is(each, kSelector, {{"axis", "ch"}, {"ptType", "node"}}));
    if (!accepted)
      return std::unexpected(prefix() + "forEach selector " +
                             selector_debug(each, {"name", "ref", "axis", "ptType", "st", "cnt", "step", "hideLastTrans"}));
    return {};
  }

  ProgramResult<void> condition(const Instruction& branch, const std::string& owner, const std::string& path) const {
    // As for forEach, the generated name of an if is not compared.
    static const Names kSignature{"axis", "ptType", "func", "arg", "op", "val"};
    const bool c0 = selector_is(branch, kSignature, {{"func", "var"}, {"arg", "dir"}, {"op", "equ"}, {"val", "norm"}});
    bool accepted = false;
    if (is_list1(family)) {
      accepted = c0 && among(owner, {"parentText", "parentLin", "linear"});
    } else {
      accepted = c0 ||
                 selector_is(branch, kSignature,
                             {{"axis", "ch"}, {"ptType", "node"}, {"func", "cnt"}, {"op", "gte"}, {"val", "1"}}) ||
                 selector_is(branch, kSignature, {{"axis", "root des"}, {"func", "maxDepth"}, {"op", "gte"}, {"val", "3"}});
    }
    if (!accepted)
      return std::unexpected(prefix() + "condition semantics " +
                             selector_debug(branch, {"axis", "ptType", "func", "arg", "op", "val", "name"}) +
                             " for owner " + backquoted(owner) + " at " + backquoted(path));
    return {};
  }

  ProgramResult<void> shape(const Instruction& shape, const std::string& owner) const {
    const std::string* type = instruction_attribute(shape, "type");
    const std::string signature = shape_signature(shape);
    auto attributes_are = [&](const Names& names) {
      if (shape.attributes.size() != names.size()) return false;
      return std::all_of(shape.attributes.begin(), shape.attributes.end(),
                         [&](const auto& a) { return among(a.first, names); });
    };
    const std::string* rot = instruction_attribute(shape, "rot");
    const bool quarter_turn = rot != nullptr && among(*rot, {"90", "180", "270"});
    const bool hidden = signature.find("hideGeom=true") != std::string::npos;
    const bool four_letters = type != nullptr && type->size() == 4;
    bool typed = false;
    if (instruction_attribute(shape, "blip") || instruction_attribute(shape, "lkTxEntry")) {
      typed = false;
    } else if (is_list1(family)) {
      typed = shape.attributes.empty() || signature == "type=roundRect" || signature == "type=rect,zOrderOff=-2" ||
              (four_letters && hidden && attributes_are({"type", "hideGeom"}));
    } else {
      typed = shape.attributes.empty() || signature == "type=roundRect" ||
              (four_letters && hidden && (attributes_are({"type", "hideGeom"}) ||
                                          (quarter_turn && attributes_are({"type", "hideGeom", "rot"})))) ||
              (type != nullptr && *type == "round1Rect" &&
               (attributes_are({"type"}) || (quarter_turn && attributes_are({"type", "rot"}))));
    }
    if (!typed)
      return std::unexpected(prefix() + "shape semantics for type " + backquoted(type ? *type : std::string("none")));
    std::string_view wanted;
    if (is_list1(family)) {
      if (owner == "parentText") wanted = "type=roundRect";
      else if (owner == "parentLeftMargin") wanted = "hideGeom=true,type=rect";
      else if (owner == "childText") wanted = "type=rect,zOrderOff=-2";
      else if (!among(owner, {"linear", "parentLin", "negativeSpace", "spaceBetweenRectangles"})) wanted = "#refused";
    } else {
      static const std::map<std::string_view, std::string_view> kMatrix{
          {"tile1", "rot=270,type=round1Rect"},
          {"tile2", "type=round1Rect"},
          {"tile3", "rot=180,type=round1Rect"},
          {"tile4", "rot=90,type=round1Rect"},
          {"tile1text", "hideGeom=true,rot=270,type=rect"},
          {"tile2text", "hideGeom=true,type=rect"},
          {"tile3text", "hideGeom=true,rot=180,type=rect"},
          {"tile4text", "hideGeom=true,rot=90,type=rect"},
          {"centerTile", "type=roundRect"},
          {"matrix", ""},
          {"diagram", ""}};
      const auto found = kMatrix.find(owner);
      wanted = found == kMatrix.end() ? std::string_view("#refused") : found->second;
    }
    if (signature != wanted)
      return std::unexpected(prefix() + "shape semantics for owner " + backquoted(owner) + ": " +
                             pairs_debug(shape.attributes));
    return {};
  }

  ProgramResult<void> presentation(const Instruction& pres, const std::string& owner) const {
    static const Names kSelector{"axis", "ptType", "st", "cnt", "step"};
    bool accepted = false;
    if (is_list1(family)) {
      if (among(owner, {"linear", "parentLin", "negativeSpace", "spaceBetweenRectangles"}))
        accepted = selector_is(pres, kSelector, {});
      else if (owner == "childText") accepted = selector_is(pres, kSelector, {{"axis", "des"}, {"ptType", "node"}});
      else if (owner == "parentText") accepted = selector_is(pres, kSelector, {{"axis", "self"}, {"ptType", "node"}});
      else if (owner == "parentLeftMargin") accepted = selector_is(pres, kSelector, {{"axis", "self"}});
    } else if (owner == "matrix" || owner == "diagram") {
      accepted = selector_is(pres, kSelector, {});
    } else if (owner == "centerTile") {
      // The genuine definition maps the first child without a start.
      accepted = selector_is(pres, kSelector, {{"axis", "ch"}, {"ptType", "node"}, {"st", "1"}, {"cnt", "1"}}) ||
                 selector_is(pres, kSelector, {{"axis", "ch"}, {"ptType", "node"}, {"cnt", "1"}});
    } else if (among(owner, kTiles) || among(owner, kTileTexts)) {
      for (std::string_view start : {"1 1 1", "1 2 1", "1 3 1", "1 4 1"})
        accepted = accepted || selector_is(pres, kSelector,
                                           {{"axis", "ch ch desOrSelf"},
                                            {"ptType", "node node node"},
                                            {"st", start},
                                            {"cnt", "1 1 0"}});
    }
    if (!accepted)
      return std::unexpected(prefix() + "presOf selector " + selector_debug(pres, kSelector) + " for owner " +
                             backquoted(owner));
    return {};
  }

  ProgramResult<void> variable(const Instruction& variable, const std::string& owner) const {
    const std::string* value = instruction_attribute(variable, "val");
    const std::string& name = variable.name;
    // PowerPoint writes dir without a value (the normal direction).
    if (value == nullptr && name != "dir")
      return std::unexpected("SmartArt variable " + backquoted(name) + " has no value");
    const std::string text = value == nullptr ? std::string("norm") : (*value == "1" && name == "bulletEnabled")
                                                                          ? std::string("true")
                                                                          : *value;
    auto is = [&](std::string_view n, const Names& values) { return name == n && among(text, values); };
    bool accepted = false;
    if (is_list1(family)) {
      accepted = (owner == "linear" && (is("dir", {"norm"}) || is("animLvl", {"lvl"}) || is("resizeHandles", {"exact"}))) ||
                 (owner == "childText" && is("bulletEnabled", {"true"})) ||
                 (owner == "parentText" && (is("chMax", {"0"}) || is("bulletEnabled", {"true"})));
    } else {
      accepted = (owner == "diagram" && (is("dir", {"norm"}) || is("chMax", {"0", "1"}) || is("animLvl", {"ctr"}) ||
                                         is("resizeHandles", {"exact"}))) ||
                 (among(owner, kTileTexts) &&
                  (is("chMax", {"0", "1"}) || is("chPref", {"0"}) || is("bulletEnabled", {"true"}))) ||
                 (owner == "centerTile" && (is("chPref", {"0"}) || is("chMax", {"0", "1"})));
    }
    if (!accepted)
      return std::unexpected(prefix() + "variable " + backquoted(name) + " value " +
                             backquoted(value ? *value : std::string()) + " for owner " + backquoted(owner));
    return {};
  }

  ProgramResult<void> adjustment(const Instruction& adj, const std::string& owner) const {
    const std::string* index = instruction_attribute(adj, "idx");
    if (index == nullptr) return std::unexpected(std::string("SmartArt adjustment has no index"));
    const std::string* value = instruction_attribute(adj, "val");
    if (value == nullptr) return std::unexpected(std::string("SmartArt adjustment has no value"));
    if (!(family.kind == LayoutFamilyKind::Matrix1 && *index == "1" && *value == "0.2" && owner == "tile1text"))
      return std::unexpected(prefix() + "adjustment index " + backquoted(*index) + " value " + backquoted(*value) +
                             " for owner " + backquoted(owner));
    return {};
  }

  ProgramResult<void> check(const Instruction& instruction, const std::optional<std::string>& owner,
                            const std::string& path) const {
    const std::string owner_text = owner.value_or("#none");
    ProgramResult<void> own;
    switch (instruction.kind) {
      case K::LayoutNode: own = layout_node(instruction); break;
      case K::Algorithm: own = algorithm(instruction, owner_text, path); break;
      case K::Constraint: own = constraint(instruction, owner_text); break;
      case K::Rule: own = rule(instruction, owner_text); break;
      case K::ForEach: own = iteration(instruction); break;
      case K::If: own = condition(instruction, owner_text, path); break;
      case K::Shape: own = shape(instruction, owner_text); break;
      case K::PresentationOf: own = presentation(instruction, owner_text); break;
      case K::Variable: own = variable(instruction, owner_text); break;
      case K::Adjust: own = adjustment(instruction, owner_text); break;
      default: break;
    }
    if (!own) return own;
    std::optional<std::string> child_owner = owner;
    if (instruction.kind == K::LayoutNode) {
      const std::string* name = instruction_attribute(instruction, "name");
      child_owner = name ? *name : owner ? std::string("#anonymous") : std::string("#root");
    }
    std::map<std::string_view, std::size_t> seen;
    for (const Instruction& child : instruction.children) {
      const std::string_view word = instruction_kind_word(child.kind);
      const std::string child_path = path + "/" + std::string(word) + "[" + std::to_string(seen[word]++) + "]";
      if (auto checked = check(child, child_owner, child_path); !checked) return checked;
    }
    return {};
  }
};

// --- The topology tables

struct NodeProfile {
  std::string_view name;
  std::string_view owner;
  std::string_view children;
  std::array<std::uint32_t, 4> counts;  // constraints, rules, variables, adjustments
};

const std::vector<NodeProfile>& node_profiles(const LayoutFamily& family) {
  static const std::vector<NodeProfile> kList1{
      {"linear", "ROOT", "varLst,choose,shape,presOf,constrLst,ruleLst,forEach", {20, 1, 3, 0}},
      {"childText", "linear", "varLst,alg,shape,presOf,constrLst,ruleLst", {1, 1, 1, 0}},
      {"negativeSpace", "linear", "alg,shape,presOf,constrLst,ruleLst", {0, 0, 0, 0}},
      {"parentLin", "linear", "choose,shape,presOf,constrLst,ruleLst,layoutNode,layoutNode", {0, 0, 0, 0}},
      {"spaceBetweenRectangles", "linear", "alg,shape,presOf,constrLst,ruleLst", {0, 0, 0, 0}},
      {"parentLeftMargin", "parentLin", "alg,shape,presOf,constrLst,ruleLst", {1, 0, 0, 0}},
      {"parentText", "parentLin", "varLst,choose,shape,presOf,constrLst,ruleLst", {2, 0, 2, 0}},
  };
  static const std::vector<NodeProfile> kMatrix1{
      {"diagram", "ROOT", "varLst,alg,shape,presOf,constrLst,ruleLst,choose", {9, 0, 4, 0}},
      {"centerTile", "diagram", "varLst,alg,shape,presOf,constrLst,ruleLst", {4, 1, 2, 0}},
      {"matrix", "diagram",
       "alg,shape,presOf,constrLst,ruleLst,layoutNode,layoutNode,layoutNode,layoutNode,layoutNode,layoutNode,"
       "layoutNode,layoutNode",
       {32, 0, 0, 0}},
      {"tile1", "matrix", "alg,shape,choose,constrLst,ruleLst", {0, 0, 0, 0}},
      {"tile2", "matrix", "alg,shape,choose,constrLst,ruleLst", {0, 0, 0, 0}},
      {"tile3", "matrix", "alg,shape,choose,constrLst,ruleLst", {0, 0, 0, 0}},
      {"tile4", "matrix", "alg,shape,choose,constrLst,ruleLst", {0, 0, 0, 0}},
      {"tile1text", "matrix", "varLst,choose,shape,choose,constrLst,ruleLst", {0, 1, 3, 1}},
      {"tile2text", "matrix", "varLst,choose,shape,choose,constrLst,ruleLst", {0, 1, 3, 0}},
      {"tile3text", "matrix", "varLst,choose,shape,choose,constrLst,ruleLst", {0, 1, 3, 0}},
      {"tile4text", "matrix", "varLst,choose,shape,choose,constrLst,ruleLst", {0, 1, 3, 0}},
  };
  return is_list1(family) ? kList1 : kMatrix1;
}

std::size_t expected_topology_count(const LayoutFamily& family) { return node_profiles(family).size(); }

std::string children_signature(const Instruction& instruction) {
  std::string out;
  for (std::size_t i = 0; i < instruction.children.size(); ++i)
    out += (i ? "," : "") + std::string(instruction_kind_word(instruction.children[i].kind));
  return out;
}

std::string counts_text(const std::array<std::uint32_t, 4>& counts) {
  return "[" + std::to_string(counts[0]) + ", " + std::to_string(counts[1]) + ", " + std::to_string(counts[2]) + ", " +
         std::to_string(counts[3]) + "]";
}

ProgramResult<void> count_owned(const Instruction& instruction, std::array<std::uint32_t, 4>& counts) {
  for (const Instruction& child : instruction.children) {
    if (child.kind == K::LayoutNode) continue;
    std::size_t slot = 4;
    if (child.kind == K::Constraint) slot = 0;
    else if (child.kind == K::Rule) slot = 1;
    else if (child.kind == K::Variable) slot = 2;
    else if (child.kind == K::Adjust) slot = 3;
    if (slot < 4) {
      if (counts[slot] == std::numeric_limits<std::uint16_t>::max())
        return std::unexpected(std::string("SmartArt owned semantic cardinality overflow"));
      ++counts[slot];
    }
    if (auto counted = count_owned(child, counts); !counted) return counted;
  }
  return {};
}

bool parent_allows(K kind, std::string_view parent) {
  switch (kind) {
    case K::LayoutNode: return among(parent, {"ROOT", "layoutNode", "forEach", "if", "else"});
    case K::Algorithm:
    case K::ConstraintList:
    case K::RuleList:
    case K::Shape:
    case K::PresentationOf: return among(parent, {"layoutNode", "if", "else"});
    case K::ForEach:
    case K::Choose: return among(parent, {"layoutNode", "forEach"});
    case K::VariableList: return parent == "layoutNode";
    case K::Parameter: return parent == "alg";
    case K::Constraint: return parent == "constrLst";
    case K::Rule: return parent == "ruleLst";
    case K::If:
    case K::Else: return parent == "choose";
    case K::Variable: return parent == "varLst";
    case K::AdjustList: return parent == "shape";
    case K::Adjust: return parent == "adjLst";
    case K::Unsupported: break;
  }
  return false;
}

bool only(const Instruction& instruction, K kind) {
  return std::all_of(instruction.children.begin(), instruction.children.end(),
                     [&](const Instruction& c) { return c.kind == kind; });
}

std::optional<std::size_t> constraint_count(const LayoutFamily& family, std::string_view owner) {
  static const std::map<std::string_view, std::size_t> kList1{
      {"linear", 20},       {"childText", 1},     {"parentText", 2},          {"parentLeftMargin", 1},
      {"parentLin", 0},     {"negativeSpace", 0}, {"spaceBetweenRectangles", 0}};
  static const std::map<std::string_view, std::size_t> kMatrix1{
      {"diagram", 9},   {"centerTile", 4}, {"matrix", 32},   {"tile1", 0},     {"tile2", 0},     {"tile3", 0},
      {"tile4", 0},     {"tile1text", 0},  {"tile2text", 0}, {"tile3text", 0}, {"tile4text", 0}};
  const auto& table = is_list1(family) ? kList1 : kMatrix1;
  const auto found = table.find(owner);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

std::optional<Names> variable_list(const LayoutFamily& family, std::string_view owner) {
  if (is_list1(family)) {
    if (owner == "linear") return Names{"dir", "animLvl", "resizeHandles"};
    if (owner == "childText") return Names{"bulletEnabled"};
    if (owner == "parentText") return Names{"chMax", "bulletEnabled"};
    return std::nullopt;
  }
  if (owner == "diagram") return Names{"chMax", "dir", "animLvl", "resizeHandles"};
  if (owner == "centerTile") return Names{"chMax", "chPref"};
  if (among(owner, kTileTexts)) return Names{"chMax", "chPref", "bulletEnabled"};
  return std::nullopt;
}

// The children a branch of the family requires at this place.
std::string branch_children(const LayoutFamily& family, K kind, std::string_view owner, std::string_view path) {
  if (kind == K::Choose) return "if,else";
  if (is_list1(family)) return "alg";
  if (owner == "diagram") return kind == K::If ? "layoutNode,layoutNode" : "";
  if (owner.starts_with("tile") && !owner.ends_with("text")) return "presOf";
  if (owner.ends_with("text")) return path.find("/choose[1]/") != std::string_view::npos ? "presOf" : "alg";
  return "alg";
}

// The children a forEach of the family's forms requires, or none when it is
// in no form. The generated name of a list1 forEach is not compared.
std::optional<std::string> iteration_children(const LayoutFamily& family, const Instruction& each) {
  if (!is_list1(family)) return std::nullopt;
  static const Names kRead{"ref", "axis", "ptType", "st", "cnt"};
  if (selector_is(each, kRead, {{"axis", "ch"}, {"ptType", "node"}})) return "layoutNode,layoutNode,layoutNode,forEach";
  if (selector_is(each, kRead, {{"axis", "followSib"}, {"ptType", "sibTrans"}, {"cnt", "1"}})) return "layoutNode";
  return std::nullopt;
}

bool children_fit(const LayoutFamily& family, const Instruction& instruction, const std::string& owner,
                  const std::string& path) {
  const std::string signature = children_signature(instruction);
  switch (instruction.kind) {
    case K::Algorithm: return only(instruction, K::Parameter);
    case K::ConstraintList: {
      const std::optional<std::size_t> count = constraint_count(family, owner);
      return count && only(instruction, K::Constraint) && instruction.children.size() == *count;
    }
    case K::RuleList: return only(instruction, K::Rule);
    case K::Parameter:
    case K::Constraint:
    case K::Rule:
    case K::PresentationOf:
    case K::Variable:
    case K::Adjust: return instruction.children.empty();
    case K::Shape: return signature.empty() || signature == "adjLst";
    // PowerPoint writes an empty adjLst into nearly every shape.
    case K::AdjustList: return signature.empty() || signature == "adj";
    case K::VariableList: {
      const std::optional<Names> names = variable_list(family, owner);
      if (!names || names->size() != instruction.children.size()) return false;
      for (std::size_t i = 0; i < names->size(); ++i)
        if (instruction.children[i].kind != K::Variable || instruction.children[i].name != (*names)[i]) return false;
      return true;
    }
    case K::ForEach: {
      const std::optional<std::string> wanted = iteration_children(family, instruction);
      return wanted && signature == *wanted;
    }
    case K::Choose:
    case K::If:
    case K::Else: return signature == branch_children(family, instruction.kind, owner, path);
    default: break;
  }
  return true;
}

}  // namespace

ProgramResult<void> check_exact_layout_profile(const LayoutFamily& family, const Instruction& root,
                                               std::uint64_t node_count) {
  const FamilyProfile* profile = profile_of(family);
  if (profile == nullptr) return std::unexpected(std::string("unsupported readable SmartArt semantic profile family"));
  const ProfileCheck check{family, *profile, node_count};
  return check.check(root, std::nullopt, "layoutNode[0]");
}

ProgramResult<void> walk_layout_topology(const LayoutFamily& family, const Instruction& instruction,
                                         const Instruction* parent, const std::string& owner,
                                         const std::string& path, std::set<std::string>& profiles) {
  const std::string family_name = backquoted(family.name());
  const std::string_view word = instruction_kind_word(instruction.kind);
  const std::string_view parent_word = parent ? instruction_kind_word(parent->kind) : std::string_view("ROOT");
  if (!parent_allows(instruction.kind, parent_word))
    return std::unexpected("SmartArt " + family_name + " topology rejects " + backquoted(word) + " under " +
                           backquoted(parent_word) + " for layout owner " + backquoted(owner));
  std::string child_owner = owner;
  const std::string signature = children_signature(instruction);
  if (instruction.kind == K::LayoutNode) {
    const std::string* own_name = instruction_attribute(instruction, "name");
    const std::string name = own_name ? *own_name : std::string("#anonymous");
    std::array<std::uint32_t, 4> counts{};
    if (auto counted = count_owned(instruction, counts); !counted) return counted;
    const std::vector<NodeProfile>& table = node_profiles(family);
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const NodeProfile& p) { return p.name == name && p.owner == owner; });
    if (found == table.end())
      return std::unexpected("SmartArt " + family_name + " topology has unsupported layout node " + backquoted(name) +
                             " under " + backquoted(owner) + " with child cardinalities " + signature +
                             " and owned semantic cardinalities " + counts_text(counts));
    if (found->children != signature || found->counts != counts)
      return std::unexpected("SmartArt " + family_name + " topology has unsupported cardinalities or ordered children " +
                             "for layout node " + backquoted(name) + " under " + backquoted(owner) + ": expected " +
                             std::string(found->children) + "/" + counts_text(found->counts) + ", found " + signature +
                             "/" + counts_text(counts));
    if (!profiles.insert(owner + std::string(1, '\0') + name).second)
      return std::unexpected("SmartArt " + family_name + " topology repeats layout node " + backquoted(name) + " under " +
                             backquoted(owner) + " at " + backquoted(path));
    child_owner = name;
  } else if (!children_fit(family, instruction, owner, path)) {
    return std::unexpected("SmartArt topology rejects " + backquoted(word) + " ordered children " +
                           backquoted(signature) + " under layout owner " + backquoted(owner) + " at " +
                           backquoted(path));
  }
  std::map<std::string_view, std::size_t> seen;
  for (const Instruction& child : instruction.children) {
    const std::string_view child_word = instruction_kind_word(child.kind);
    const std::string child_path = path + "/" + std::string(child_word) + "[" + std::to_string(seen[child_word]++) + "]";
    if (auto walked = walk_layout_topology(family, child, &instruction, child_owner, child_path, profiles); !walked)
      return walked;
  }
  return {};
}

ProgramResult<void> check_layout_topology(const LayoutFamily& family, const Instruction& root) {
  if (profile_of(family) == nullptr) return std::unexpected(std::string("unsupported readable SmartArt topology family"));
  std::set<std::string> profiles;
  if (auto walked = walk_layout_topology(family, root, nullptr, "ROOT", "layoutNode[0]", profiles); !walked)
    return walked;
  const std::size_t expected = expected_topology_count(family);
  if (profiles.size() != expected)
    return std::unexpected("SmartArt " + backquoted(family.name()) + " topology requires " + std::to_string(expected) +
                           " exact layout-node profiles, found " + std::to_string(profiles.size()));
  return {};
}

}  // namespace kavlo::smartart
