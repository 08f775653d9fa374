/*
 * Decides whether a parsed SmartArt layout definition agrees with the fixed tables of its layout
 * family, and refuses with an error text at the first thing the tables do not list. Two separate
 * walks do this from the root down: check_exact_layout_profile compares attributes and values
 * through ProfileCheck, and check_layout_topology compares nesting, child order and counts. Both
 * carry the name of the nearest enclosing layout node as the owner, and a path such as
 * layoutNode[0]/choose[0]/if[1], which some rules use to tell places with the same owner apart.
 * The tables are built once and stay for the life of the process.
 */
#include "smartart/profile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <initializer_list>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/fork_safety.h"

namespace kavlo::smartart {

namespace {

using K = DiagramInstructionKind;
using Names = std::vector<std::string_view>;
using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

// Compares whole texts byte by byte, so case, spaces and number format all count: "5" does not
// match "5.0". An empty list matches nothing, which is how a table refuses an attribute entirely.
bool among(std::string_view value, const Names& names) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

using F = LayoutFamilyKind;

bool is_list1(const LayoutFamily& family) { return family.kind == F::List1; }
bool family_is(const LayoutFamily& family, F kind) { return family.kind == kind; }

// Owner lists: an entry ending in "*" stands for every owner that begins
// with the text before it.
bool owner_among(std::string_view owner, const Names& owners) {
  // "AccentHold*" is cut to "AccentHold" and so takes AccentHold1 as well as AccentHold3, while
  // "Accent1" without the star takes neither Accent10 nor Accent11. "Accent*" also takes the
  // AccentHold names, so callers that treat the two groups differently must test the narrower one
  // first.
  return std::any_of(owners.begin(), owners.end(), [&](std::string_view entry) {
    return entry.ends_with('*') ? owner.starts_with(entry.substr(0, entry.size() - 1)) : owner == entry;
  });
}

// name1 .. nameN, or name, name2 .. nameN when `first_bare`. The texts live
// as long as the tables that name them, to the end of the process; profiles
// of two families may be built at once on two threads, hence the lock.
Names numbered(std::string_view name, int first, int last, bool first_bare = false) {
  static std::mutex& mutex = base::new_process_lock();
  // A deque keeps its elements in place when it grows at the end, so the views handed out by
  // earlier calls stay valid. In a vector the strings would move on growth, and the characters of
  // short strings with them.
  static std::deque<std::string>& storage = *new std::deque<std::string>();
  std::lock_guard lock(mutex);
  Names out;
  // The bare name is not copied into the storage: the result views the caller's own text. Callers
  // therefore have to pass text that lives as long as the tables, such as a string literal. With
  // ("text", 2, 4, true) the result is text, text2, text3, text4.
  if (first_bare) out.push_back(name);
  for (int i = first; i <= last; ++i) {
    storage.push_back(std::string(name) + std::to_string(i));
    out.push_back(storage.back());
  }
  return out;
}

// Keeps the order of the lists and of the names in them and drops no duplicates. The order carries
// meaning for tables that are later read by index.
Names joined(std::initializer_list<Names> lists) {
  Names out;
  for (const Names& list : lists) out.insert(out.end(), list.begin(), list.end());
  return out;
}

// These lists are filled during static initialization in the order they stand here, so a list
// built from another one, such as kParentAndChildren from kChildren, has to come after it. The
// hierarchy lists are also read by position in node_profiles: entry i of each belongs to the same
// level, and kHierChildren needs one entry more than the rest because level i also refers to entry
// i + 1.
const Names& kTexts = *new Names(numbered("text", 2, 4, true));
const Names& kComposites = *new Names(numbered("composite", 2, 4, true));
const Names& kBackgrounds = *new Names(numbered("background", 2, 4, true));
const Names& kHierRoots = *new Names(numbered("hierRoot", 1, 4));
const Names& kHierChildren = *new Names(numbered("hierChild", 1, 5));
const Names& kChildren = *new Names(numbered("Child", 1, 5));
const Names& kParentAndChildren = *new Names(joined({{"Parent"}, kChildren}));
// Accent14 is not in the list, so the list holds 15 names and the position no longer equals the
// number minus one from Accent15 on. node_profiles relies on the first six entries being Accent1
// to Accent6.
const Names& kAccents = *new Names(joined({numbered("Accent", 1, 13), {"Accent15", "Accent16"}}));

// --- Debug forms used in the messages

std::string quoted(std::string_view text) {
  // Only the quote and the backslash are escaped; control characters and line breaks pass into the
  // message as they are.
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Keeps a missing attribute apart from an empty one in the messages: the first prints None, the
// second Some("").
std::string optional_debug(const std::string* value) { return value ? "Some(" + quoted(*value) + ")" : "None"; }

std::string pairs_debug(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out = "[";
  for (std::size_t i = 0; i < pairs.size(); ++i)
    out += (i ? ", (" : "(") + quoted(pairs[i].first) + ", " + quoted(pairs[i].second) + ")";
  return out + "]";
}

// These names serve the messages only. Paths and child signatures use instruction_kind_word, whose
// words differ: an If prints as Condition here but is "if" in a path. A value outside the listed
// kinds prints as Unsupported.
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

// Prints the whole subtree by calling itself for each child, so the length of a message grows with
// the instruction it reports. The instruction's own name is added only for the two kinds shown,
// Variable and Unsupported.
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
  // Only the presence of an attribute matters here, not its value, apart from the dropped NaN.
  // With type="w", for="ch" and fact="NaN" the result is "for,type". The sort is by byte value and
  // puts a shorter name before a longer one that begins with it, so "for" precedes "forName"; the
  // field_sets entries have to be written in this same order or they can never match.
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
  // An instruction without attributes gives the empty text, which the shape tables use for "no
  // attributes at all". With zOrderOff="-2" and type="rect" the result is
  // "type=rect,zOrderOff=-2", whatever the order in the definition. Expected texts in the tables
  // must follow this sorted form.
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
  // Attributes whose name is not in `names` are not looked at, and neither is a pair of `wanted`
  // whose name is not in `names`, so each wanted name has to stand in both. With names axis,
  // ptType, cnt and wanted axis=ch, ptType=node, an instruction that also has cnt="1" fails. An
  // empty `wanted` asks that none of the names is present.
  for (const std::string_view name : names) {
    const std::string* value = instruction_attribute(instruction, name);
    const auto want = std::find_if(wanted.begin(), wanted.end(), [&](const auto& p) { return p.first == name; });
    if (want == wanted.end() ? value != nullptr : (value == nullptr || *value != want->second)) return false;
  }
  return true;
}

// Checks only that the text can be read as a number; the value is not kept. A missing attribute
// passes, because whether it may be missing is settled by the field sets. "INF" passes only where
// the caller allows it, which is for val and max but not for fact.
ProgramResult<void> numeric(const Instruction& instruction, std::string_view name, bool infinite_allowed) {
  const std::string* value = instruction_attribute(instruction, name);
  if (value == nullptr || (infinite_allowed && *value == "INF")) return {};
  // In a rule, "NaN" stands for an unset fact or max and needs no reading. A val of "NaN" gets no
  // such exception and goes on to the numeric reader.
  if (instruction.kind == K::Rule && name != "val" && *value == "NaN") return {};
  auto read = read_numeric_attribute(instruction.attributes, name);
  if (!read) return std::unexpected(std::move(read.error()));
  return {};
}

// --- The profile tables of the families

struct AlgorithmForm {
  // Each algorithm type has one entry in a family's table, found by this text.
  std::string_view type;
  // The alternatives the algorithm may carry; one of them has to match completely, in the same
  // order. {{}} holds a single empty alternative and so means "no parameters", whereas an empty
  // outer list would match nothing.
  std::vector<Pairs> parameter_lists;
  // May hold entries ending in "*", since it is read through owner_among. The other name lists of
  // a profile are read through among, where a star has no such effect.
  Names owners;
  // Where the algorithm may stand, by whether its path lies under the
  // first choose of the root.
  enum class Place : std::uint8_t { Anywhere, FirstChoose, ElsewhereThanFirstChoose } place = Place::Anywhere;
};

// The trailing slash makes this match what lies inside the root's first choose, such as
// layoutNode[0]/choose[0]/if[0]/alg[0], but not the path of the choose itself.
constexpr std::string_view kFirstChoose = "layoutNode[0]/choose[0]/";

struct ConstraintValues {
  // The only list here that a constraint must always satisfy, because type is required. The lists
  // below apply when their attribute is present; an empty one then refuses any value.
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
  // Complete sets of attribute names in the form field_set produces. A constraint must match one
  // of them as a whole, so a single additional attribute is enough to refuse it.
  Names field_sets;
  ConstraintValues constraint;
  // An owner that is not a key may hold no constraints. "*" lifts only the limit per owner: the
  // type must still be in constraint.types.
  std::map<std::string_view, Names> constraint_owners;  // owner -> types ("*" any)
  // Empty unless a family fills it, so a moveWith attribute is refused by default. Only
  // hierarchy1_profile sets it.
  Names move_with = {};
};

const Names& kMargins = *new Names{"bMarg", "lMarg", "rMarg", "tMarg"};

// The parameter lists of "lin" and "tx" come in left and right variants, one for each branch of a
// choose. The constraint owners are narrower than the list of types: an lMarg constraint passes
// under linear, which may hold any listed type, but is refused under parentText, which may hold
// only tMarg and bMarg.
const FamilyProfile& list1_profile() {
  static const FamilyProfile& profile = *new FamilyProfile{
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

// kTiles and kTileTexts hold the tiles and their text nodes as separate groups, because the rules
// treat them differently: variables and font-size rules may stand under the text nodes, while
// under a tile both are refused.
const Names& kTiles = *new Names{"tile1", "tile2", "tile3", "tile4"};
const Names& kTileTexts = *new Names{"tile1text", "tile2text", "tile3text", "tile4text"};

// Only diagram, matrix and centerTile may own constraints. The tiles and their texts are placed
// from matrix by constraints with forName, so a constraint written directly under tile1 is
// refused, in agreement with the zero counts for it in constraint_count and node_profiles.
const FamilyProfile& matrix1_profile() {
  static const FamilyProfile& profile = *new FamilyProfile{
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

// Gives every listed owner the same types. The keys are views into the owner names, so those have
// to live as long as the profile that takes the map.
std::map<std::string_view, Names> owners_of(const Names& owners, const Names& types) {
  std::map<std::string_view, Names> out;
  for (std::string_view owner : owners) out[owner] = types;
  return out;
}

const FamilyProfile& hierarchy1_profile() {
  // The lambda runs once, on the first call; threads that arrive meanwhile wait for it, since the
  // result initializes a function-local static. The lists of other names it joins must already be
  // filled at that time.
  static const FamilyProfile& profile = *new FamilyProfile([] {
    FamilyProfile p;
    p.names = joined({kTexts, kComposites, kHierRoots, kBackgrounds, kHierChildren});
    p.styles = {"node0", "fgAcc0", "fgAcc2", "fgAcc3", "fgAcc4"};
    p.move_with = kTexts;
    std::vector<Pairs> connections;
    // One connector form results for each pair, four in all. The first three run from one level's
    // background to the next, and the last names background4 at both ends. As source and
    // destination are part of the parameter list, a connector from background to background3
    // matches no form.
    for (const auto& [source, destination] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"background", "background2"}, {"background2", "background3"}, {"background3", "background4"},
             {"background4", "background4"}})
      connections.push_back({{"dim", "1D"}, {"endSty", "noArr"}, {"connRout", "bend"}, {"bendPt", "end"},
                             {"begPts", "bCtr"}, {"endPts", "tCtr"}, {"srcNode", source}, {"dstNode", destination}});
    p.algorithms = {{"sp", {{}}, kBackgrounds},
                    {"tx", {{}}, kTexts},
                    {"hierRoot", {{}}, kHierRoots},
                    {"hierChild", {{{"linDir", "fromL"}}, {{"linDir", "fromR"}}}, kHierChildren},
                    {"composite", {{}}, kComposites},
                    {"conn", connections, {"#anonymous"}}};
    p.field_sets = {"fact,for,forName,refFor,refForName,refType,type", "fact,for,forName,refType,type",
                    "fact,for,ptType,refType,type", "fact,refFor,refForName,refType,type", "fact,refType,type",
                    "for,forName,refFor,refForName,refType,type", "for,forName,refType,type", "for,forName,type,val",
                    "for,op,ptType,type,val", "type,val"};
    // The names a constraint may point at reach one step further than the names a node may carry:
    // composite5, hierChild6 and hierRoot5 are accepted as forName although p.names ends at
    // composite4, hierChild5 and hierRoot4.
    p.constraint = {{"h", "l", "t", "w", "sp", "sibSp", "bMarg", "lMarg", "rMarg", "tMarg", "begPad", "endPad",
                     "bendDist", "primFontSz"},
                    joined({kBackgrounds, numbered("composite", 2, 5, true), numbered("hierChild", 2, 6),
                            numbered("hierRoot", 1, 5), kTexts}),
                    {"equ"},
                    {"node", "parTrans"},
                    {"ch", "des"},
                    joined({kBackgrounds, {"composite", "hierRoot1"}, kTexts}),
                    {"h", "primFontSz", "sibSp", "sp", "w"}};
    // The entries are put together group by group, and an assignment replaces what an owner had
    // before, so an owner in two groups would keep only the later types. The backgrounds and
    // hierChild2 to hierChild5 get no entry and may therefore hold no constraints.
    p.constraint_owners = owners_of(kTexts, kMargins);
    for (auto& [owner, types] : owners_of(kComposites, {"h", "l", "t", "w"})) p.constraint_owners[owner] = types;
    for (auto& [owner, types] : owners_of(kHierRoots, {"bendDist"})) p.constraint_owners[owner] = types;
    // hierChild1 is the outermost node of this family, where the constraints for the whole tree
    // stand.
    p.constraint_owners["hierChild1"] = {"*"};
    p.constraint_owners["#anonymous"] = {"begPad", "endPad"};
    return p;
  }());
  return profile;
}

const FamilyProfile& circle_relationship_profile() {
  static const FamilyProfile& profile = *new FamilyProfile([] {
    FamilyProfile p;
    p.names = joined({kParentAndChildren, kAccents, {"AccentHold1", "AccentHold2", "AccentHold3"}});
    p.styles = {"node0", "node1"};
    // Each ratio becomes a parameter list of its own with the single parameter ar. They are
    // compared as text, so "1.5920" would not match "1.592".
    std::vector<Pairs> ratios;
    for (std::string_view ratio : {"1.1477", "1.2476", "1.3749", "1.7557", "1.592", "0.98"})
      ratios.push_back({{"ar", ratio}});
    // The star in "Accent*" covers the AccentHold names too, so such a node could pass with either
    // "sp" or "composite", while an accent such as Accent7 passes with "sp" only.
    p.algorithms = {{"sp", {{}}, {"Accent*"}},
                    {"tx", {{}, {{"shpTxLTRAlignCh", "ctr"}, {"txAnchorVertCh", "mid"}}}, kParentAndChildren},
                    {"composite", ratios, {"#root", "#anonymous", "AccentHold*"}}};
    p.field_sets = {"fact,for,forName,refType,type", "fact,refType,type", "for,op,ptType,type,val"};
    // The two empty lists are those for refFor and refForName. The field sets above do not contain
    // these attributes either, so a constraint of this family refers to another node's value only
    // through refType.
    p.constraint = {{"h", "l", "t", "w", "bMarg", "lMarg", "rMarg", "tMarg", "primFontSz"},
                    joined({kAccents, kParentAndChildren}),
                    {"equ"},
                    {"node"},
                    {},
                    {},
                    {"h", "primFontSz", "w"}};
    p.constraint_owners = owners_of(kParentAndChildren, kMargins);
    // The root carries no name in this family, and ProfileCheck calls an unnamed root "#root". The
    // topology tables call the same node "#anonymous" under "ROOT", so a change to its rules has
    // to use the right word in each place.
    p.constraint_owners["#root"] = {"*"};
    return p;
  }());
  return profile;
}

const FamilyProfile& pyramid1_profile() {
  static const FamilyProfile& profile = *new FamilyProfile([] {
    FamilyProfile p;
    p.names = {"level", "acctTx", "levelTx", "acctBkgd"};
    p.styles = {"revTx", "alignAcc1"};
    // The two forms differ only in pyraAcctPos, "aft" or "bef"; the other parameters and their
    // order are the same.
    std::vector<Pairs> pyramids;
    for (std::string_view position : {"aft", "bef"})
      pyramids.push_back({{"linDir", "fromB"}, {"txDir", "fromT"}, {"pyraAcctPos", position},
                          {"pyraAcctTxMar", "step"}, {"pyraAcctBkgdNode", "acctBkgd"}, {"pyraAcctTxNode", "acctTx"},
                          {"pyraLvlNode", "level"}});
    // "composite" and "pyra" can both stand in unnamed nodes, so the owner alone does not separate
    // them and the place does: "pyra" has to lie inside the root's first choose, "composite"
    // anywhere but there.
    p.algorithms = {{"sp", {{}}, {"level", "acctBkgd"}},
                    {"tx", {{}, {{"stBulletLvl", "1"}, {"txAnchorVertCh", "mid"}}}, {"acctTx", "levelTx"}},
                    {"composite", {{{"horzAlign", "none"}}}, {"#anonymous"},
                     AlgorithmForm::Place::ElsewhereThanFirstChoose},
                    {"pyra", pyramids, {"#root", "#anonymous"}, AlgorithmForm::Place::FirstChoose}};
    p.field_sets = {"fact,for,forName,refFor,refForName,refType,type", "fact,refType,type", "for,forName,op,type",
                    "for,forName,type,val", "refType,type", "type,val"};
    p.constraint = {{"h", "w", "ctrX", "ctrY", "bMarg", "lMarg", "rMarg", "tMarg", "secFontSz", "primFontSz",
                     "pyraAcctRatio"},
                    {"acctBkgd", "acctTx", "level", "levelTx"},
                    {"equ"},
                    {},
                    {"ch"},
                    {"level"},
                    {"ctrX", "ctrY", "h", "primFontSz", "secFontSz", "w"}};
    p.constraint_owners = {{"#root", {"*"}},
                           {"#anonymous", {"*"}},
                           {"level", {"h", "w"}},
                           {"acctTx", joined({kMargins, {"secFontSz", "primFontSz"}})},
                           {"levelTx", joined({kMargins, {"primFontSz"}})}};
    return p;
  }());
  return profile;
}

// Returns null for the families without tables. Both public checks test for that before they walk,
// and they must, because node_profiles falls back to the list1 rows for such a family instead of
// reporting it.
const FamilyProfile* profile_of(const LayoutFamily& family) {
  switch (family.kind) {
    case F::List1: return &list1_profile();
    case F::Hierarchy1: return &hierarchy1_profile();
    case F::CircleRelationship: return &circle_relationship_profile();
    case F::Matrix1: return &matrix1_profile();
    case F::Pyramid1: return &pyramid1_profile();
    case F::Cycle1:
    case F::Unknown: break;
  }
  return nullptr;
}

// --- The profile check, one instruction at a time

struct ProfileCheck {
  // The two references are not owned; family and profile have to outlive the object, which
  // check_exact_layout_profile ensures by using it only within its own call.
  const LayoutFamily& family;
  const FamilyProfile& profile;
  // Used only by iteration, as the node count against which a forEach axis is evaluated.
  std::uint64_t node_count;

  std::string prefix() const { return "unsupported SmartArt " + backquoted(family.name()) + " "; }

  // Each of the three attributes may be missing, but one that is present has to be listed. Further
  // attributes of the node are not compared here.
  ProgramResult<void> layout_node(const Instruction& node) const {
    const std::string* name = instruction_attribute(node, "name");
    const std::string* style = instruction_attribute(node, "styleLbl");
    const std::string* move_with = instruction_attribute(node, "moveWith");
    if ((name && !among(*name, profile.names)) || (style && !among(*style, profile.styles)) ||
        (move_with && !among(*move_with, profile.move_with)))
      return std::unexpected(prefix() + "layout-node ownership name=" + optional_debug(name) +
                             " style=" + optional_debug(style) + " moveWith=" + optional_debug(move_with));
    return {};
  }

  // Works in three steps: it collects the parameters in document order, looks for the type's form
  // with an equal parameter list, and then checks that the owner and the place fit that form. The
  // first two report the parameters, the last one the owner and path, so the message shows which
  // step refused.
  ProgramResult<void> algorithm(const Instruction& alg, const std::string& owner, const std::string& path) const {
    const std::string* type = instruction_attribute(alg, "type");
    if (type == nullptr) return std::unexpected(std::string("SmartArt algorithm has no type"));
    // type is known to be present at this point, so a size of one means that it is the only
    // attribute.
    if (alg.attributes.size() != 1) return std::unexpected(prefix() + "algorithm attributes");
    std::vector<std::pair<std::string, std::string>> parameters;
    for (const Instruction& child : alg.children) {
      // Children of other kinds are passed over here; the topology check refuses them under an
      // algorithm.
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
    // Order matters as well as content: linDir, horzAlign, nodeHorzAlign is not the same list as
    // horzAlign, linDir, nodeHorzAlign. The sizes have to be compared first, because std::equal
    // with three iterators reads as many parameters as the list has and would run past the end of
    // a shorter vector.
    const bool listed =
        form != nullptr && std::any_of(form->parameter_lists.begin(), form->parameter_lists.end(), [&](const Pairs& list) {
          return list.size() == parameters.size() &&
                 std::equal(list.begin(), list.end(), parameters.begin(),
                            [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; });
        });
    // Past this return `form` is not null, because `listed` can be true only with a form; the
    // lines below rely on it.
    if (!listed)
      return std::unexpected(prefix() + "algorithm parameter semantics for " + backquoted(*type) + ": " +
                             pairs_debug(parameters));
    // Compares two truths: whether the path lies in the first choose, and whether the form wants
    // that. For a path of layoutNode[0]/choose[0]/if[0]/alg[0] the first is true, so FirstChoose
    // passes and ElsewhereThanFirstChoose is refused.
    const bool placed = form->place == AlgorithmForm::Place::Anywhere ||
                        (path.starts_with(kFirstChoose) == (form->place == AlgorithmForm::Place::FirstChoose));
    if (!owner_among(owner, form->owners) || !placed)
      return std::unexpected(prefix() + "algorithm " + backquoted(*type) + " for owner " + backquoted(owner) + " at " +
                             backquoted(path));
    return {};
  }

  // The field set is checked before the values and settles which attributes may occur together.
  // The value tests that follow can therefore treat a missing attribute as fine. A constraint has
  // to pass the field set, the number format, the lists of values and the owner's types.
  ProgramResult<void> constraint(const Instruction& constr, const std::string& owner) const {
    const std::string fields = field_set(constr);
    if (!among(fields, profile.field_sets)) return std::unexpected(prefix() + "constraint field set " + backquoted(fields));
    if (auto fact = numeric(constr, "fact", false); !fact) return fact;
    if (auto val = numeric(constr, "val", true); !val) return val;
    const std::string* type = instruction_attribute(constr, "type");
    // type is dereferenced below without a further test, so it has to be known to exist here.
    if (type == nullptr) return std::unexpected(std::string("SmartArt constraint has no type"));
    const ConstraintValues& values = profile.constraint;
    auto allowed = [&](std::string_view name, const Names& set) {
      const std::string* value = instruction_attribute(constr, name);
      return value == nullptr || among(*value, set);
    };
    const auto owned = profile.constraint_owners.find(owner);
    // Example for list1: a constraint of type h under childText fails here, since childText may
    // hold only secFontSz, although h is in the family's list of types.
    const bool owner_allows =
        owned != profile.constraint_owners.end() && (among("*", owned->second) || among(*type, owned->second));
    if (!among(*type, values.types) || !allowed("for", {"ch", "des"}) || !allowed("forName", values.for_names) ||
        !allowed("op", values.ops) || !allowed("ptType", values.pt_types) || !allowed("refFor", values.ref_fors) ||
        !allowed("refForName", values.ref_for_names) || !allowed("refType", values.ref_types) || !owner_allows)
      return std::unexpected(prefix() + "constraint semantics for owner " + backquoted(owner) + ": " +
                             instruction_debug(constr));
    return {};
  }

  // Unlike constraints, rules have no table in the profile: each family's few accepted rules are
  // written out below, as owner, exact field set and exact values.
  ProgramResult<void> rule(const Instruction& rule, const std::string& owner) const {
    if (auto fact = numeric(rule, "fact", false); !fact) return fact;
    if (auto val = numeric(rule, "val", true); !val) return val;
    if (auto max = numeric(rule, "max", true); !max) return max;
    if (instruction_attribute(rule, "type") == nullptr) return std::unexpected(std::string("SmartArt rule has no type"));
    // Because field_set leaves out a fact or max of "NaN", a rule with type="primFontSz", val="5",
    // fact="NaN", max="NaN" gives "type,val" and matches. The same rule with max="10" gives
    // "max,type,val" and does not.
    auto is = [&](std::string_view fields, const Pairs& values) {
      if (field_set(rule) != fields) return false;
      for (const auto& [name, value] : values) {
        const std::string* own = instruction_attribute(rule, name);
        if (own == nullptr || *own != value) return false;
      }
      return true;
    };
    bool accepted = false;
    if (family_is(family, F::Pyramid1)) {
      accepted = (owner == "acctTx" && is("type,val", {{"type", "secFontSz"}, {"val", "5"}})) ||
                 (owner == "levelTx" && is("type,val", {{"type", "primFontSz"}, {"val", "5"}}));
    } else if (family_is(family, F::Hierarchy1) || family_is(family, F::CircleRelationship)) {
      // The two families share this test although their owner names differ. A name from the wrong
      // family cannot get this far, because layout_node refuses it before the children of that
      // node are checked.
      accepted = (among(owner, kTexts) || among(owner, kParentAndChildren)) &&
                 is("type,val", {{"type", "primFontSz"}, {"val", "5"}});
    } else if (is_list1(family)) {
      accepted = (owner == "linear" &&
                  is("for,forName,type,val", {{"type", "primFontSz"}, {"for", "des"}, {"forName", "parentText"}, {"val", "5"}})) ||
                 (owner == "childText" && is("type,val", {{"type", "h"}, {"val", "INF"}}));
    } else {
      // Only matrix1 reaches this branch, as profile_of gives no profile for the remaining
      // families.
      accepted = (owner == "centerTile" || among(owner, kTileTexts)) &&
                 is("type,val", {{"type", "primFontSz"}, {"val", "5"}});
    }
    if (!accepted)
      return std::unexpected(prefix() + "rule semantics for owner " + backquoted(owner) + ": " + instruction_debug(rule));
    return {};
  }

  // Runs two tests: the axis must be one that iterate_smartart_axis can evaluate for this number
  // of nodes, and the selector must be one the family is known to use. The evaluated result itself
  // is dropped; only its failure counts.
  ProgramResult<void> iteration(const Instruction& each) const {
    if (auto count = iterate_smartart_axis(each.attributes, node_count); !count)
      return std::unexpected(std::move(count.error()));
    // The name PowerPoint gives every forEach ("Name3") is no part of the
    // selector: neither family refers to one by it.
    static const Names& kSelector = *new Names{"ref", "axis", "ptType", "st", "cnt", "step", "hideLastTrans"};
    // Differs from kSelector only by "name". A family compared with kFull accepts a forEach with a
    // name only if the name is part of a listed form, such as "repeat" or "wrapper"; list1 uses
    // kSelector and ignores the name.
    static const Names& kFull = *new Names{"name", "ref", "axis", "ptType", "st", "cnt", "step", "hideLastTrans"};
    // Accepts the selector if one of `values` for `name`, added to the `others`, gives an exact
    // match. The pairs are copied for each value so that one attempt does not leave its pair
    // behind for the next.
    auto any_of = [&](std::string_view name, const Names& values, Pairs others) {
      return std::any_of(values.begin(), values.end(), [&](std::string_view value) {
        Pairs wanted = others;
        wanted.emplace_back(name, value);
        return selector_is(each, kFull, wanted);
      });
    };
    static const Names& kRepeats = *new Names{"accentRepeat1", "accentRepeat2", "accentRepeat3"};
    bool accepted = false;
    // matrix1 falls to the default, so a forEach anywhere in its definition is refused.
    switch (family.kind) {
      case F::List1:
        accepted = selector_is(each, kSelector, {{"axis", "followSib"}, {"ptType", "sibTrans"}, {"cnt", "1"}}) ||
                   selector_is(each, kSelector, {{"axis", "ch"}, {"ptType", "node"}});
        break;
      case F::Hierarchy1:
        // The form with ref alone repeats the forEach whose name is "repeat", which is the last
        // form of this case; both have to be accepted for the recursion to pass.
        accepted = selector_is(each, kFull, {{"ref", "repeat"}}) ||
                   selector_is(each, kFull, {{"axis", "self"}, {"ptType", "parTrans"}, {"cnt", "1"}}) ||
                   selector_is(each, kFull, {{"axis", "self"}, {"ptType", "node"}}) ||
                   selector_is(each, kFull, {{"axis", "ch"}, {"ptType", "all"}}) ||
                   selector_is(each, kFull, {{"name", "repeat"}, {"axis", "ch"}, {"ptType", "all"}});
        break;
      case F::CircleRelationship:
        accepted = selector_is(each, kFull,
                               {{"name", "wrapper"}, {"axis", "self"}, {"ptType", "parTrans"}, {"st", "1"}, {"cnt", "0"}}) ||
                   any_of("name", kRepeats, {{"axis", "self"}}) ||
                   any_of("st", {"1 1", "1 2", "1 3", "1 4", "1 5"},
                          {{"axis", "ch ch"}, {"ptType", "node node"}, {"cnt", "1 1"}}) ||
                   selector_is(each, kFull, {{"axis", "ch"}, {"ptType", "node"}, {"st", "1"}, {"cnt", "1"}}) ||
                   any_of("ref", kRepeats, {});
        break;
      case F::Pyramid1: accepted = selector_is(each, kFull, {{"axis", "ch"}, {"ptType", "node"}}); break;
      default: break;
    }
    if (!accepted)
      return std::unexpected(prefix() + "forEach selector " +
                             selector_debug(each, {"name", "ref", "axis", "ptType", "st", "cnt", "step", "hideLastTrans"}));
    return {};
  }

  ProgramResult<void> condition(const Instruction& branch, const std::string& owner, const std::string& path) const {
    // As for forEach, the generated name of an if is not compared.
    static const Names& kSignature = *new Names{"axis", "ptType", "func", "arg", "op", "val"};
    // Tests whether the layout direction is the normal one, without reading the branch's name.
    // list1 and matrix1 use this result; the other families test the same four values again
    // through full, which reads the name as well.
    const bool c0 = selector_is(branch, kSignature, {{"func", "var"}, {"arg", "dir"}, {"op", "equ"}, {"val", "norm"}});
    static const Names& kFull = *new Names{"axis", "ptType", "func", "arg", "op", "val", "name"};
    // None of the forms passed to this helper lists a name, so a branch that carries one does not
    // match through it.
    auto full = [&](const Pairs& wanted) { return selector_is(branch, kFull, wanted); };
    const Pairs kC0{{"func", "var"}, {"arg", "dir"}, {"op", "equ"}, {"val", "norm"}};
    bool accepted = false;
    if (family_is(family, F::Hierarchy1)) {
      accepted = (full(kC0) && among(owner, kHierChildren)) ||
                 (full({{"axis", "self"}, {"func", "depth"}, {"op", "lte"}, {"val", "4"}}) && owner == "#anonymous");
    } else if (family_is(family, F::CircleRelationship)) {
      // The root's choose has one branch for each child count from 0 to 4 and an else for more.
      // Those forms count only inside that choose; the form with "lte" 4 after the loop may stand
      // in other places.
      for (std::string_view count : {"0", "1", "2", "3", "4"})
        accepted = accepted || (path.starts_with(kFirstChoose) &&
                                full({{"axis", "ch ch"}, {"ptType", "node node"}, {"func", "cnt"}, {"op", "equ"},
                                      {"val", count}}));
      accepted = accepted || full({{"axis", "ch"}, {"ptType", "node"}, {"func", "cnt"}, {"op", "lte"}, {"val", "4"}});
    } else if (family_is(family, F::Pyramid1)) {
      // The four forms ask for the direction, for a tree at least two levels deep, for the first
      // node of its siblings, and for a node that has children. The owner is not compared for this
      // family.
      accepted = full(kC0) ||
                 full({{"axis", "root des"}, {"ptType", "all node"}, {"func", "maxDepth"}, {"op", "gte"}, {"val", "2"}}) ||
                 full({{"axis", "self"}, {"ptType", "node"}, {"func", "pos"}, {"op", "equ"}, {"val", "1"}}) ||
                 full({{"axis", "ch"}, {"ptType", "node"}, {"func", "cnt"}, {"op", "gte"}, {"val", "1"}});
    } else if (is_list1(family)) {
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

  // Checks in two stages. The first asks whether the attributes are a combination the family uses
  // at all and reports the type; the second compares the signature with the one shape this owner
  // may have. The first is broader on purpose of its message only in part: whatever it lets
  // through still has to equal `wanted`.
  ProgramResult<void> shape(const Instruction& shape, const std::string& owner) const {
    const std::string* type = instruction_attribute(shape, "type");
    const std::string signature = shape_signature(shape);
    // Comparing the size and then each name amounts to set equality as long as no attribute name
    // occurs twice. The values are not looked at.
    auto attributes_are = [&](const Names& names) {
      if (shape.attributes.size() != names.size()) return false;
      return std::all_of(shape.attributes.begin(), shape.attributes.end(),
                         [&](const auto& a) { return among(a.first, names); });
    };
    const std::string* rot = instruction_attribute(shape, "rot");
    const bool quarter_turn = rot != nullptr && among(*rot, {"90", "180", "270"});
    // Read from the signature and not from the attribute, so that "1" and "true" both count as
    // hidden.
    const bool hidden = signature.find("hideGeom=true") != std::string::npos;
    // "rect" meets this test, but so does "conn". The second stage decides which of them the owner
    // may have.
    const bool four_letters = type != nullptr && type->size() == 4;
    bool typed = false;
    // Either attribute refuses the shape in every family, whatever its value.
    if (instruction_attribute(shape, "blip") || instruction_attribute(shape, "lkTxEntry")) {
      typed = false;
    } else if (family_is(family, F::Hierarchy1)) {
      typed = shape.attributes.empty() || signature == "type=roundRect" || signature == "type=conn,zOrderOff=-999";
    } else if (family_is(family, F::CircleRelationship)) {
      typed = shape.attributes.empty() || signature == "type=ellipse";
    } else if (family_is(family, F::Pyramid1)) {
      typed = shape.attributes.empty() || signature == "type=nonIsoscelesTrapezoid" ||
              signature == "hideGeom=true,type=nonIsoscelesTrapezoid" || signature == "type=trapezoid" ||
              (four_letters && hidden && attributes_are({"type", "hideGeom"}));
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
    // Stays empty for owners whose shape must have no attributes. "#refused" marks an owner that
    // may have no shape: a signature is either empty or contains "=", so it can never equal this
    // text.
    std::string_view wanted;
    if (family_is(family, F::Hierarchy1)) {
      if (among(owner, kTexts) || among(owner, kBackgrounds)) wanted = "type=roundRect";
      else if (owner == "#anonymous") wanted = "type=conn,zOrderOff=-999";
      else if (!among(owner, joined({kHierRoots, kComposites, kHierChildren}))) wanted = "#refused";
    } else if (family_is(family, F::CircleRelationship)) {
      // Tested before the broader "Accent*" below, which would match these names too. Accent1 to
      // Accent6 and the AccentHold nodes need an ellipse; Accent7 and up fall to the next test and
      // keep the empty `wanted`.
      if (among(owner, kParentAndChildren) || owner_among(owner, {"Accent1", "Accent2", "Accent3", "Accent4", "Accent5",
                                                                   "Accent6", "AccentHold*"}))
        wanted = "type=ellipse";
      else if (!owner_among(owner, {"#root", "#anonymous", "Accent*"})) wanted = "#refused";
    } else if (family_is(family, F::Pyramid1)) {
      static const std::map<std::string_view, std::string_view>& kPyramid = *new std::map<std::string_view, std::string_view>{
          {"level", "type=trapezoid"},
          {"acctTx", "hideGeom=true,type=nonIsoscelesTrapezoid"},
          {"levelTx", "hideGeom=true,type=rect"},
          {"acctBkgd", "type=nonIsoscelesTrapezoid"},
          {"#root", ""},
          {"#anonymous", ""}};
      const auto found = kPyramid.find(owner);
      wanted = found == kPyramid.end() ? std::string_view("#refused") : found->second;
    } else if (is_list1(family)) {
      if (owner == "parentText") wanted = "type=roundRect";
      else if (owner == "parentLeftMargin") wanted = "hideGeom=true,type=rect";
      else if (owner == "childText") wanted = "type=rect,zOrderOff=-2";
      else if (!among(owner, {"linear", "parentLin", "negativeSpace", "spaceBetweenRectangles"})) wanted = "#refused";
    } else {
      // Each tile and its text share one rotation: 270 for tile1, none for tile2, 180 for tile3,
      // 90 for tile4. For tile1text, hideGeom="1", rot="270", type="rect" becomes
      // "hideGeom=true,rot=270,type=rect" and matches, while the same attributes under tile4text
      // are refused.
      static const std::map<std::string_view, std::string_view>& kMatrix = *new std::map<std::string_view, std::string_view>{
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

  // Decides for each owner which data nodes it may show. An empty selector is itself a
  // requirement: a node that only arranges others must have a presOf without axis, ptType, st, cnt
  // or step.
  ProgramResult<void> presentation(const Instruction& pres, const std::string& owner) const {
    static const Names& kSelector = *new Names{"axis", "ptType", "st", "cnt", "step"};
    bool accepted = false;
    const Pairs kSelf{{"axis", "self"}};
    if (family_is(family, F::Hierarchy1)) {
      accepted = selector_is(pres, kSelector, among(owner, kTexts) || owner == "#anonymous" ? kSelf : Pairs{});
    } else if (family_is(family, F::CircleRelationship)) {
      if (owner == "Parent")
        accepted = selector_is(pres, kSelector, {{"axis", "self"}, {"ptType", "node"}, {"st", "1"}, {"cnt", "0"}});
      else if (among(owner, kChildren)) accepted = selector_is(pres, kSelector, {{"axis", "self"}, {"ptType", "node"}});
      else accepted = selector_is(pres, kSelector, {});
    } else if (family_is(family, F::Pyramid1)) {
      // An owner that none of these branches names leaves `accepted` false and is refused, as in
      // the list1 and matrix1 branches. The hierarchy1 and circle branches instead ask all
      // remaining owners for an empty selector.
      if (owner == "#root" || owner == "#anonymous") accepted = selector_is(pres, kSelector, {});
      else if (owner == "level" || owner == "levelTx") accepted = selector_is(pres, kSelector, kSelf);
      else if (owner == "acctTx" || owner == "acctBkgd")
        accepted = selector_is(pres, kSelector, {{"axis", "des"}, {"ptType", "node"}});
    } else if (is_list1(family)) {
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
      // The three parts of each value belong to the three steps of the axis. "1 2 1" starts at the
      // first child, then at that child's second child, then at the first of that node and its
      // descendants, so the middle number selects which of the four quarters is shown.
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

  // Brings the value to one spelling first and then looks up name, value and owner together. The
  // same variable can be allowed with different values in different owners: in list1 chMax passes
  // under parentText with "0" but not under linear.
  ProgramResult<void> variable(const Instruction& variable, const std::string& owner) const {
    const std::string* value = instruction_attribute(variable, "val");
    const std::string& name = variable.name;
    // PowerPoint writes dir without a value (the normal direction).
    if (value == nullptr && name != "dir")
      return std::unexpected("SmartArt variable " + backquoted(name) + " has no value");
    // A dir without a value counts as "norm", and a bulletEnabled of "1" as "true", so the tables
    // need one spelling only. The error message below still prints the value as it was written, or
    // empty text if there was none.
    const std::string text = value == nullptr ? std::string("norm") : (*value == "1" && name == "bulletEnabled")
                                                                          ? std::string("true")
                                                                          : *value;
    auto is = [&](std::string_view n, const Names& values) { return name == n && among(text, values); };
    bool accepted = false;
    if (family.kind == F::Hierarchy1) {
      accepted = (owner == "hierChild1" && (is("dir", {"norm"}) || is("chPref", {"1", "3"}) || is("animLvl", {"lvl"}) ||
                                            is("animOne", {"branch"}) || is("resizeHandles", {"rel"}))) ||
                 (among(owner, kTexts) && is("chPref", {"1", "3"}));
    } else if (family.kind == F::CircleRelationship) {
      accepted = (owner == "#root" || among(owner, kParentAndChildren)) &&
                 (is("chMax", {"0", "1", "5"}) || is("chPref", {"0", "1", "5"}));
    } else if (family.kind == F::Pyramid1) {
      accepted = (owner == "#root" && (is("dir", {"norm"}) || is("animLvl", {"lvl"}) || is("resizeHandles", {"exact"}))) ||
                 ((owner == "level" || owner == "levelTx") && (is("chMax", {"1"}) || is("bulletEnabled", {"true"}))) ||
                 (owner == "acctTx" && is("bulletEnabled", {"true"}));
    } else if (is_list1(family)) {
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

  // Index and value are compared as text, so "0.20" does not match "0.2". list1, circle
  // relationship and pyramid1 accept no adjustment at all; an adjLst without entries does not come
  // here, since only its children are checked.
  ProgramResult<void> adjustment(const Instruction& adj, const std::string& owner) const {
    const std::string* index = instruction_attribute(adj, "idx");
    if (index == nullptr) return std::unexpected(std::string("SmartArt adjustment has no index"));
    const std::string* value = instruction_attribute(adj, "val");
    if (value == nullptr) return std::unexpected(std::string("SmartArt adjustment has no value"));
    const bool accepted =
        (family.kind == F::Matrix1 && *index == "1" && *value == "0.2" && owner == "tile1text") ||
        (family.kind == F::Hierarchy1 && *index == "1" && *value == "0.1" &&
         (among(owner, kTexts) || among(owner, kBackgrounds)));
    if (!accepted)
      return std::unexpected(prefix() + "adjustment index " + backquoted(*index) + " value " + backquoted(*value) +
                             " for owner " + backquoted(owner));
    return {};
  }

  // Checks the instruction itself before its children and returns the first error, so the reported
  // problem is the earliest one in document order. For a layout node, `owner` is the node around
  // it; for other kinds it is the node they belong to.
  ProgramResult<void> check(const Instruction& instruction, const std::optional<std::string>& owner,
                            const std::string& path) const {
    // The owner is absent only for the root instruction, so "#none" can show up only if the root
    // itself is checked by a method that needs an owner.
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
      // The remaining kinds, such as Choose, Else and the lists, have no attributes checked here;
      // they only pass the owner and path on to their children. Parameters are examined by
      // algorithm through their parent.
      default: break;
    }
    if (!own) return own;
    std::optional<std::string> child_owner = owner;
    if (instruction.kind == K::LayoutNode) {
      const std::string* name = instruction_attribute(instruction, "name");
      // The absent owner is what marks the root: an unnamed root becomes "#root", an unnamed node
      // further in "#anonymous". A name, where there is one, is used in both places. Other kinds
      // leave the owner unchanged, so an algorithm inside a choose still belongs to the layout
      // node around it.
      child_owner = name ? *name : owner ? std::string("#anonymous") : std::string("#root");
    }
    // Numbers the children of each word separately, from zero. The children alg, choose, shape,
    // choose get alg[0], choose[0], shape[0], choose[1], so an inserted sibling of another kind
    // does not shift the paths that the rules compare. walk_layout_topology forms its paths in the
    // same way and has to stay in step.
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
  // Part of the key together with `name`, because names repeat: pyramid1 has "#anonymous" under
  // "ROOT" and again under "#anonymous". "ROOT" is the owner of the outermost node.
  std::string_view owner;
  // The kind words of the direct children in document order, joined as children_signature joins
  // them.
  std::string_view children;
  // Totals over everything the node owns, including all branches of a choose and not just the one
  // that would be taken. The circle's 350 constraints are the sum over its six branches, 29 + 41 +
  // 57 + 65 + 73 + 85.
  std::array<std::uint32_t, 4> counts;  // constraints, rules, variables, adjustments
};

const std::vector<NodeProfile>& node_profiles(const LayoutFamily& family) {
  static const std::vector<NodeProfile>& kList1 = *new std::vector<NodeProfile>{
      {"linear", "ROOT", "varLst,choose,shape,presOf,constrLst,ruleLst,forEach", {20, 1, 3, 0}},
      {"childText", "linear", "varLst,alg,shape,presOf,constrLst,ruleLst", {1, 1, 1, 0}},
      {"negativeSpace", "linear", "alg,shape,presOf,constrLst,ruleLst", {0, 0, 0, 0}},
      {"parentLin", "linear", "choose,shape,presOf,constrLst,ruleLst,layoutNode,layoutNode", {0, 0, 0, 0}},
      {"spaceBetweenRectangles", "linear", "alg,shape,presOf,constrLst,ruleLst", {0, 0, 0, 0}},
      {"parentLeftMargin", "parentLin", "alg,shape,presOf,constrLst,ruleLst", {1, 0, 0, 0}},
      {"parentText", "parentLin", "varLst,choose,shape,presOf,constrLst,ruleLst", {2, 0, 2, 0}},
  };
  static const std::vector<NodeProfile>& kMatrix1 = *new std::vector<NodeProfile>{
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
  static const std::vector<NodeProfile>& kHierarchy1 = *new std::vector<NodeProfile>([] {
    std::vector<NodeProfile> out{
        {"hierChild1", "ROOT", "varLst,choose,shape,presOf,constrLst,ruleLst,forEach", {22, 0, 5, 0}}};
    constexpr std::string_view kRoot = "alg,shape,presOf,constrLst,ruleLst,layoutNode,layoutNode";
    // Builds one level for each pass. For i = 0 this is hierRoot1 under hierChild1, composite and
    // hierChild2 under hierRoot1, and text and background under composite. The hierChild made in
    // one pass is the owner of the hierRoot in the next, which links the four levels into one
    // chain.
    for (std::size_t i = 0; i < 4; ++i) {
      out.push_back({kHierRoots[i], kHierChildren[i], kRoot, {1, 0, 0, 0}});
      out.push_back({kComposites[i], kHierRoots[i], kRoot, {8, 0, 0, 0}});
      out.push_back({kHierChildren[i + 1], kHierRoots[i], "choose,shape,presOf,constrLst,ruleLst,forEach", {0, 0, 0, 0}});
      out.push_back({kTexts[i], kComposites[i], "varLst,alg,shape,presOf,constrLst,ruleLst", {4, 1, 1, 1}});
      out.push_back({kBackgrounds[i], kComposites[i], "alg,shape,presOf,constrLst,ruleLst", {0, 0, 0, 1}});
    }
    // The connectors are unnamed, so only their owner tells these three rows apart. The one under
    // hierChild4 has a choose where the other two have their algorithm directly.
    out.push_back({"#anonymous", "hierChild2", "alg,shape,presOf,constrLst,ruleLst", {2, 0, 0, 0}});
    out.push_back({"#anonymous", "hierChild3", "alg,shape,presOf,constrLst,ruleLst", {2, 0, 0, 0}});
    out.push_back({"#anonymous", "hierChild4", "choose,shape,presOf,constrLst,ruleLst", {2, 0, 0, 0}});
    return out;
  }());
  static const std::vector<NodeProfile>& kCircleRelationship = *new std::vector<NodeProfile>([] {
    std::vector<NodeProfile> out{
        {"#anonymous", "ROOT", "varLst,shape,choose,forEach,forEach,forEach,forEach,forEach,forEach,forEach",
         {350, 0, 2, 0}}};
    for (std::string_view name : kParentAndChildren)
      out.push_back({name, "#anonymous", "varLst,alg,shape,presOf,constrLst,ruleLst", {4, 1, 2, 0}});
    // Goes by position in kAccents: the first six, Accent1 to Accent6, have no forEach, the rest
    // end with one. Neither form has a ruleLst.
    for (std::size_t i = 0; i < kAccents.size(); ++i)
      out.push_back({kAccents[i], "#anonymous", i < 6 ? "alg,shape,presOf,constrLst" : "alg,shape,presOf,constrLst,forEach",
                     {0, 0, 0, 0}});
    for (std::string_view name : {"AccentHold1", "AccentHold2", "AccentHold3"})
      out.push_back({name, "#anonymous", "alg,shape,presOf", {0, 0, 0, 0}});
    return out;
  }());
  static const std::vector<NodeProfile>& kPyramid1 = *new std::vector<NodeProfile>{
      {"#anonymous", "ROOT", "varLst,choose,shape,presOf,choose,ruleLst,forEach", {6, 0, 3, 0}},
      {"#anonymous", "#anonymous", "alg,shape,presOf,choose,ruleLst,choose,layoutNode,layoutNode", {32, 0, 0, 0}},
      {"level", "#anonymous", "varLst,alg,shape,presOf,constrLst,ruleLst", {2, 0, 2, 0}},
      {"acctTx", "#anonymous", "varLst,alg,shape,presOf,constrLst,ruleLst", {6, 1, 1, 0}},
      {"levelTx", "#anonymous", "varLst,alg,shape,presOf,constrLst,ruleLst", {5, 1, 2, 0}},
      {"acctBkgd", "#anonymous", "alg,shape,presOf,constrLst,ruleLst", {0, 0, 0, 0}},
  };
  switch (family.kind) {
    case F::Hierarchy1: return kHierarchy1;
    case F::CircleRelationship: return kCircleRelationship;
    case F::Matrix1: return kMatrix1;
    case F::Pyramid1: return kPyramid1;
    default: break;
  }
  // Serves list1 and also any family without rows of its own, which is why callers must have
  // refused those families already.
  return kList1;
}

// Every row of the table is required, so the number of rows is the number of distinct layout nodes
// a complete definition has, for example seven for list1.
std::size_t expected_topology_count(const LayoutFamily& family) { return node_profiles(family).size(); }

// Keeps the document order and gives the empty text for an instruction without children, which the
// tables use to require that there are none.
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

// Adds to `counts` without clearing it, so the caller starts from zeros and the recursion gathers
// everything in one array. On an error the array is left partly filled.
ProgramResult<void> count_owned(const Instruction& instruction, std::array<std::uint32_t, 4>& counts) {
  for (const Instruction& child : instruction.children) {
    // A nested layout node counts its own content when the walk reaches it. Without this stop its
    // constraints would be counted for the outer node as well.
    if (child.kind == K::LayoutNode) continue;
    // 4 lies past the last slot and means that this kind is not counted itself, though its
    // children still are.
    std::size_t slot = 4;
    if (child.kind == K::Constraint) slot = 0;
    else if (child.kind == K::Rule) slot = 1;
    else if (child.kind == K::Variable) slot = 2;
    else if (child.kind == K::Adjust) slot = 3;
    if (slot < 4) {
      // Tested before the increment, so a count can reach 65535 but not pass it.
      if (counts[slot] == std::numeric_limits<std::uint16_t>::max())
        return std::unexpected(std::string("SmartArt owned semantic cardinality overflow"));
      ++counts[slot];
    }
    if (auto counted = count_owned(child, counts); !counted) return counted;
  }
  return {};
}

// "ROOT" appears only in the list for LayoutNode, so the outermost instruction has to be a layout
// node. An if or else cannot directly hold a forEach or another choose, and an unsupported kind is
// allowed nowhere. The words must equal those of instruction_kind_word.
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

// Also true when there are no children; callers that need a certain number test the size as well.
bool only(const Instruction& instruction, K kind) {
  return std::all_of(instruction.children.begin(), instruction.children.end(),
                     [&](const Instruction& c) { return c.kind == kind; });
}

// Gives the size one constrLst at this path must have, whereas NodeProfile counts the total of a
// node. No value means that such a list may not stand under this owner, which differs from 0, an
// allowed but empty list.
std::optional<std::size_t> constraint_count(const LayoutFamily& family, std::string_view owner, std::string_view path) {
  if (family.kind == F::Hierarchy1) {
    // Has to come before the test against kHierChildren, which contains hierChild1 too and would
    // answer 0.
    if (owner == "hierChild1") return 22;
    if (among(owner, kHierChildren)) return 0;
    if (among(owner, kHierRoots)) return 1;
    if (among(owner, kComposites)) return 8;
    if (among(owner, kTexts)) return 4;
    if (among(owner, kBackgrounds)) return 0;
    if (owner == "#anonymous") return 2;
    return std::nullopt;
  }
  if (family.kind == F::CircleRelationship) {
    if (among(owner, kParentAndChildren)) return 4;
    if (owner.starts_with("Accent")) return 0;
    if (owner != "#anonymous") return std::nullopt;
    // The root's constraints stand in the branch its child count selects.
    static constexpr std::array<std::pair<std::string_view, std::size_t>, 6> kByBranch{
        {{"/if[0]/", 29}, {"/if[1]/", 41}, {"/if[2]/", 57}, {"/if[3]/", 65}, {"/if[4]/", 73}, {"/else[0]/", 85}}};
    // Looks for the branch anywhere in the path: layoutNode[0]/choose[0]/if[2]/constrLst[0]
    // contains "/if[2]/" and gives 57. The slashes on both sides keep the match to a whole path
    // step. The six numbers must add up to the 350 in node_profiles.
    for (const auto& [branch, count] : kByBranch)
      if (path.find(branch) != std::string_view::npos) return count;
    return std::nullopt;
  }
  if (family.kind == F::Pyramid1) {
    static const std::map<std::string_view, std::size_t>& kPyramid = *new std::map<std::string_view, std::size_t>{
        {"level", 2}, {"acctTx", 6}, {"levelTx", 5}, {"acctBkgd", 0}};
    // The root's list stands in its second choose and has 3 constraints per branch; the unnamed
    // inner node has 16 per branch. With two branches each this gives the totals 6 and 32 in
    // node_profiles.
    if (owner == "#anonymous") return path.starts_with("layoutNode[0]/choose[1]/") ? 3 : 16;
    const auto found = kPyramid.find(owner);
    if (found == kPyramid.end()) return std::nullopt;
    return found->second;
  }
  static const std::map<std::string_view, std::size_t>& kList1 = *new std::map<std::string_view, std::size_t>{
      {"linear", 20},       {"childText", 1},     {"parentText", 2},          {"parentLeftMargin", 1},
      {"parentLin", 0},     {"negativeSpace", 0}, {"spaceBetweenRectangles", 0}};
  static const std::map<std::string_view, std::size_t>& kMatrix1 = *new std::map<std::string_view, std::size_t>{
      {"diagram", 9},   {"centerTile", 4}, {"matrix", 32},   {"tile1", 0},     {"tile2", 0},     {"tile3", 0},
      {"tile4", 0},     {"tile1text", 0},  {"tile2text", 0}, {"tile3text", 0}, {"tile4text", 0}};
  const auto& table = is_list1(family) ? kList1 : kMatrix1;
  const auto found = table.find(owner);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

// Gives the variables in the order the varLst must have them, not merely as a set. Without a value
// the owner may have no varLst. The lengths agree with the third count in node_profiles:
// hierChild1 lists five names and has 5 there.
std::optional<Names> variable_list(const LayoutFamily& family, std::string_view owner) {
  if (family.kind == F::Hierarchy1) {
    if (owner == "hierChild1") return Names{"chPref", "dir", "animOne", "animLvl", "resizeHandles"};
    if (among(owner, kTexts)) return Names{"chPref"};
    return std::nullopt;
  }
  if (family.kind == F::CircleRelationship) {
    if (owner == "#anonymous" || among(owner, kParentAndChildren)) return Names{"chMax", "chPref"};
    return std::nullopt;
  }
  if (family.kind == F::Pyramid1) {
    if (owner == "#anonymous") return Names{"dir", "animLvl", "resizeHandles"};
    if (owner == "acctTx") return Names{"bulletEnabled"};
    if (owner == "level" || owner == "levelTx") return Names{"chMax", "bulletEnabled"};
    return std::nullopt;
  }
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
  const auto contains = [&](std::string_view text) { return path.find(text) != std::string_view::npos; };
  if (family.kind == F::CircleRelationship) {
    // The path of a choose ends in "choose[0]", so this test has no trailing slash; the next line
    // looks at an if below it and needs one.
    if (kind == K::Choose) return contains("/forEach[1]/choose[0]") ? "if" : "if,if,if,if,if,else";
    return contains("/forEach[1]/choose[0]/") ? "layoutNode" : "alg,constrLst";
  }
  if (kind == K::Choose) return "if,else";
  if (family.kind == F::Pyramid1) {
    if (path.starts_with("layoutNode[0]/choose[0]/")) return "alg";
    // Has to be asked before the broader "/choose[1]/" test below, because the root's path
    // contains that text too. After it, only the inner node's second choose is left, where the if
    // holds two layout nodes and the else is empty.
    if (path.starts_with("layoutNode[0]/choose[1]/")) return "constrLst";
    if (contains("/choose[1]/")) return kind == K::If ? "layoutNode,layoutNode" : "";
    return "constrLst";
  }
  if (is_list1(family) || family.kind == F::Hierarchy1) return "alg";
  if (owner == "diagram") return kind == K::If ? "layoutNode,layoutNode" : "";
  // A tile has a single choose, around its presOf. A tile text has two, the first around its
  // algorithm and the second around its presOf, so the path decides on the next line.
  if (owner.starts_with("tile") && !owner.ends_with("text")) return "presOf";
  if (owner.ends_with("text")) return path.find("/choose[1]/") != std::string_view::npos ? "presOf" : "alg";
  return "alg";
}

// The children a forEach of the family's forms requires, or none when it is
// in no form. The generated name of a list1 forEach is not compared.
std::optional<std::string> iteration_children(const LayoutFamily& family, const Instruction& each,
                                              std::string_view owner) {
  // Returns empty text for a form that must have no children and no value for a form that is
  // unknown, and children_fit refuses the latter. step and hideLastTrans are not read here;
  // ProfileCheck::iteration compares them.
  static const Names& kForm = *new Names{"name", "ref", "axis", "ptType", "st", "cnt"};
  auto form = [&](const Pairs& wanted) { return selector_is(each, kForm, wanted); };
  auto any_of = [&](std::string_view name, const Names& values, const Pairs& others) {
    return std::any_of(values.begin(), values.end(), [&](std::string_view value) {
      Pairs wanted = others;
      wanted.emplace_back(name, value);
      return form(wanted);
    });
  };
  if (family.kind == F::Hierarchy1) {
    if (form({{"ref", "repeat"}})) return "";
    // Takes both types with and without cnt="1", so more than ProfileCheck::iteration, which asks
    // parTrans to have the count and node to be without it.
    for (std::string_view type : {"node", "parTrans"})
      if (form({{"axis", "self"}, {"ptType", type}}) || form({{"axis", "self"}, {"ptType", type}, {"cnt", "1"}}))
        return "layoutNode";
    // Under hierChild1, the outermost node, one inner forEach is required; on every other level
    // two.
    if (form({{"axis", "ch"}, {"ptType", "all"}}) || form({{"name", "repeat"}, {"axis", "ch"}, {"ptType", "all"}}))
      return owner == "hierChild1" ? "forEach" : "forEach,forEach";
    return std::nullopt;
  }
  if (family.kind == F::CircleRelationship) {
    static const Names& kRepeats = *new Names{"accentRepeat1", "accentRepeat2", "accentRepeat3"};
    if (any_of("ref", kRepeats, {})) return "";
    if (any_of("name", kRepeats, {{"axis", "self"}})) return "layoutNode";
    if (form({{"name", "wrapper"}, {"axis", "self"}, {"ptType", "parTrans"}, {"st", "1"}, {"cnt", "0"}}))
      return "forEach,forEach,forEach";
    if (form({{"axis", "ch"}, {"ptType", "node"}, {"st", "1"}, {"cnt", "1"}}))
      return "layoutNode,choose,layoutNode,layoutNode,layoutNode,layoutNode,layoutNode";
    // The start's second number decides how many layout nodes follow: three for "1 1" and "1 5",
    // four for "1 2", two for "1 3" and "1 4".
    const Pairs pair{{"axis", "ch ch"}, {"ptType", "node node"}, {"cnt", "1 1"}};
    if (any_of("st", {"1 1", "1 5"}, pair)) return "layoutNode,layoutNode,layoutNode";
    if (any_of("st", {"1 2"}, pair)) return "layoutNode,layoutNode,layoutNode,layoutNode";
    if (any_of("st", {"1 3", "1 4"}, pair)) return "layoutNode,layoutNode";
    return std::nullopt;
  }
  if (family.kind == F::Pyramid1)
    return form({{"axis", "ch"}, {"ptType", "node"}}) ? std::optional<std::string>("layoutNode") : std::nullopt;
  if (!is_list1(family)) return std::nullopt;
  static const Names& kRead = *new Names{"ref", "axis", "ptType", "st", "cnt"};
  if (selector_is(each, kRead, {{"axis", "ch"}, {"ptType", "node"}})) return "layoutNode,layoutNode,layoutNode,forEach";
  if (selector_is(each, kRead, {{"axis", "followSib"}, {"ptType", "sibTrans"}, {"cnt", "1"}})) return "layoutNode";
  return std::nullopt;
}

// Judges every instruction that is not a layout node; layout nodes are compared with node_profiles
// by the walk. Lists are tested by kind and number, branches and loops by the exact order of their
// children.
bool children_fit(const LayoutFamily& family, const Instruction& instruction, const std::string& owner,
                  const std::string& path) {
  const std::string signature = children_signature(instruction);
  switch (instruction.kind) {
    case K::Algorithm: return only(instruction, K::Parameter);
    case K::ConstraintList: {
      const std::optional<std::size_t> count = constraint_count(family, owner, path);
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
      // The count has to be equal before the loop, which reads both lists with the same index.
      // Each variable must then have the expected name at its position.
      if (!names || names->size() != instruction.children.size()) return false;
      for (std::size_t i = 0; i < names->size(); ++i)
        if (instruction.children[i].kind != K::Variable || instruction.children[i].name != (*names)[i]) return false;
      return true;
    }
    case K::ForEach: {
      const std::optional<std::string> wanted = iteration_children(family, instruction, owner);
      return wanted && signature == *wanted;
    }
    case K::Choose:
    case K::If:
    case K::Else: {
      const std::string wanted = branch_children(family, instruction.kind, owner, path);
      if (signature != wanted) return false;
      // Only the branches that choose by child count qualify: an if holding an algorithm with its
      // constraints needs func="cnt".
      if (family.kind == F::CircleRelationship && instruction.kind == K::If && wanted == "alg,constrLst") {
        const std::string* func = instruction_attribute(instruction, "func");
        return func != nullptr && *func == "cnt";
      }
      return true;
    }
    // The walk sends no kind here that would need a test: layout nodes go another way, and
    // parent_allows has already refused an unsupported kind.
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
  // The absent owner marks the root for check. The fixed path matches the prefixes in the tables,
  // which all begin with layoutNode[0].
  return check.check(root, std::nullopt, "layoutNode[0]");
}

// For a layout node `owner` is the enclosing node's name, not its own, and together the two form
// the key into node_profiles. `parent` is null only for the outermost instruction. `profiles`
// gathers the keys of all nodes met; the caller passes it empty and compares its size afterwards.
// The family has to be one with rows of its own.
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
    // An unnamed root is "#anonymous" here too and is told from inner ones by its owner "ROOT";
    // ProfileCheck uses "#root" for it instead.
    const std::string name = own_name ? *own_name : std::string("#anonymous");
    std::array<std::uint32_t, 4> counts{};
    if (auto counted = count_owned(instruction, counts); !counted) return counted;
    const std::vector<NodeProfile>& table = node_profiles(family);
    // Found by name and owner first, so an unknown node and a known node with wrong children or
    // counts get different messages, the second with the expected values.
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
    // The zero byte keeps the two parts apart, so that owner "ab" with name "c" and owner "a" with
    // name "bc" give different keys. A failed insert means that the same node was met before under
    // the same owner.
    if (!profiles.insert(owner + std::string(1, '\0') + name).second)
      return std::unexpected("SmartArt " + family_name + " topology repeats layout node " + backquoted(name) + " under " +
                             backquoted(owner) + " at " + backquoted(path));
    // From here on the children belong to this node. For the other kinds child_owner keeps the
    // owner that was passed in.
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
  // Must come before the walk: for a family without tables node_profiles would otherwise compare
  // the definition with the rows of list1.
  if (profile_of(family) == nullptr) return std::unexpected(std::string("unsupported readable SmartArt topology family"));
  std::set<std::string> profiles;
  if (auto walked = walk_layout_topology(family, root, nullptr, "ROOT", "layoutNode[0]", profiles); !walked)
    return walked;
  const std::size_t expected = expected_topology_count(family);
  // Each key in the set matches a row and none is there twice, so an equal size means that every
  // row was found. A smaller one means that a required layout node is absent from the definition,
  // which the walk alone cannot notice.
  if (profiles.size() != expected)
    return std::unexpected("SmartArt " + backquoted(family.name()) + " topology requires " + std::to_string(expected) +
                           " exact layout-node profiles, found " + std::to_string(profiles.size()));
  return {};
}

}  // namespace kavlo::smartart
