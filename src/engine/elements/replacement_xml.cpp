/*
 * Vets one XML fragment in two steps: a general XML check first, then one streaming walk that
 * keeps a stack of open elements. A start tag is resolved to its expanded name, matched against
 * the rule table of its parent and pushed as a record; an end tag pops that record and runs the
 * checks that need the finished element. Being modeled passes from parent to child, so below an
 * unmodeled element neither child order nor character data is checked. The first problem ends the
 * walk and comes back as the error.
 */
#include "engine/elements/replacement_xml.h"

#include <array>
#include <span>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/limits.h"
#include "base/utf8.h"
#include "dml/names.h"
#include "xml/fragment.h"
#include "xml/helpers.h"
#include "xml/names.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::engine::shapes {
namespace {

constexpr std::string_view kP = dml::kPresentationMlNamespace;
constexpr std::string_view kA = dml::kDrawingMlNamespace;
constexpr std::string_view kMc = xml::kMarkupCompatibilityNamespace;

// Returns the bare error, not an expected, so callers wrap it in std::unexpected; this keeps the
// operation name the same in all refusals here.
KavloError refused(std::string message) { return KavloError::InvalidShapeMutation{"replace XML", std::move(message)}; }

// One typed child of a modeled element: its local name, its rank (children
// of one rank are a choice group) and whether it may repeat.
struct ChildRule {
  std::string_view local;
  // Ranks must not fall from one ruled child to the next. Gaps are fine, as a table never demands
  // that a child be present.
  std::uint8_t rank;
  bool repeatable;
};

// The modeled parents whose children the deck model types.
enum class Parent : std::uint8_t {
  // None stands for an element without a table: its children find no rule, though the element
  // itself may still be modeled.
  None, Sld, SldLayout, SldMaster, CSld, SpTree, Sp, Pic, CxnSp, GraphicFrame, SpPr, GrpSpPr, TxBody, P, R, RPr,
  Ln, Graphic, Tbl, TblGrid, Tr, Tc,
};

constexpr ChildRule kSld[] = {{"cSld", 0, false}, {"clrMapOvr", 1, false}, {"transition", 2, false},
                              {"timing", 3, false}, {"extLst", 4, false}};
constexpr ChildRule kSldLayout[] = {{"cSld", 0, false},   {"clrMapOvr", 1, false}, {"transition", 2, false},
                                    {"timing", 3, false}, {"hf", 4, false},        {"extLst", 5, false}};
constexpr ChildRule kSldMaster[] = {{"cSld", 0, false},     {"clrMap", 1, false}, {"sldLayoutIdLst", 2, false},
                                    {"transition", 3, false}, {"timing", 4, false}, {"hf", 5, false},
                                    {"txStyles", 6, false},  {"extLst", 7, false}};
constexpr ChildRule kCSld[] = {{"bg", 0, false}, {"spTree", 1, false}, {"custDataLst", 2, false},
                               {"controls", 3, false}, {"extLst", 4, false}};
// Also the table for grpSp. The shape kinds share the repeatable rank 2, so sp, pic, sp may mix
// freely, but a grpSpPr (rank 1) after any of them is refused.
constexpr ChildRule kSpTree[] = {{"nvGrpSpPr", 0, false}, {"grpSpPr", 1, false},     {"sp", 2, true},
                                 {"pic", 2, true},        {"graphicFrame", 2, true}, {"cxnSp", 2, true},
                                 {"grpSp", 2, true},      {"extLst", 3, false}};
constexpr ChildRule kSp[] = {{"nvSpPr", 0, false}, {"spPr", 1, false}, {"style", 2, false}, {"txBody", 3, false},
                             {"extLst", 4, false}};
constexpr ChildRule kPic[] = {{"nvPicPr", 0, false}, {"blipFill", 1, false}, {"spPr", 2, false}, {"style", 3, false},
                              {"extLst", 4, false}};
constexpr ChildRule kCxnSp[] = {{"nvCxnSpPr", 0, false}, {"spPr", 1, false}, {"style", 2, false},
                                {"extLst", 3, false}};
constexpr ChildRule kGraphicFrame[] = {{"nvGraphicFramePr", 0, false}, {"xfrm", 1, false}, {"graphic", 2, false},
                                       {"extLst", 3, false}};
// Equal ranks exclude each other here because none of these children is repeatable: solidFill
// followed by gradFill is refused as a second rank 2, while solidFill, ln, effectLst (2, 3, 4)
// passes.
constexpr ChildRule kSpPr[] = {{"xfrm", 0, false},     {"custGeom", 1, false},  {"prstGeom", 1, false},
                               {"noFill", 2, false},   {"solidFill", 2, false}, {"gradFill", 2, false},
                               {"blipFill", 2, false}, {"pattFill", 2, false},  {"grpFill", 2, false},
                               {"ln", 3, false},       {"effectLst", 4, false}, {"effectDag", 4, false},
                               {"scene3d", 5, false},  {"sp3d", 6, false},      {"extLst", 7, false}};
constexpr ChildRule kGrpSpPr[] = {{"xfrm", 0, false}, {"effectLst", 1, false}, {"effectDag", 1, false},
                                  {"scene3d", 2, false}, {"extLst", 3, false}};
// The table gives order only. That bodyPr and at least one p exist is checked separately, when the
// body closes or turns out to be an empty tag.
constexpr ChildRule kTxBody[] = {{"bodyPr", 0, false}, {"lstStyle", 1, false}, {"p", 2, true}};
// The trailing underscore keeps the name apart from kP, the namespace constant above.
constexpr ChildRule kP_[] = {{"pPr", 0, false}, {"r", 1, true}, {"br", 1, true}, {"fld", 1, true},
                             {"endParaRPr", 2, false}};
constexpr ChildRule kR[] = {{"rPr", 0, false}, {"t", 1, false}};
// Serves both rPr and endParaRPr. The outline comes before the fill: ln then solidFill passes (0,
// 1), the reverse does not.
constexpr ChildRule kRPr[] = {{"ln", 0, false},         {"noFill", 1, false},    {"solidFill", 1, false},
                              {"gradFill", 1, false},   {"blipFill", 1, false},  {"pattFill", 1, false},
                              {"grpFill", 1, false},    {"effectLst", 2, false}, {"effectDag", 2, false},
                              {"highlight", 3, false},  {"uLnTx", 4, false},     {"uLn", 4, false},
                              {"uFillTx", 5, false},    {"uFill", 5, false},     {"latin", 6, false},
                              {"ea", 7, false},         {"cs", 8, false},        {"sym", 9, false},
                              {"hlinkClick", 10, false}, {"hlinkMouseOver", 11, false}, {"rtl", 12, false},
                              {"extLst", 13, false}};
constexpr ChildRule kLn[] = {{"noFill", 0, false},  {"solidFill", 0, false}, {"gradFill", 0, false},
                             {"pattFill", 0, false}, {"prstDash", 1, false}, {"custDash", 1, false},
                             {"round", 2, false},   {"bevel", 2, false},     {"miter", 2, false},
                             {"headEnd", 3, false}, {"tailEnd", 4, false},   {"extLst", 5, false}};
// The graphicData rule only lets that element in; a table inside it is admitted by
// modeled_without_rule.
constexpr ChildRule kGraphic[] = {{"graphicData", 0, false}};
constexpr ChildRule kTbl[] = {{"tblPr", 0, false}, {"tblGrid", 1, false}, {"tr", 2, true}};
constexpr ChildRule kTblGrid[] = {{"gridCol", 0, true}};
constexpr ChildRule kTr[] = {{"tc", 0, true}};
constexpr ChildRule kTc[] = {{"txBody", 0, false}, {"tcPr", 1, false}};

std::span<const ChildRule> rules_of(Parent parent) {
  switch (parent) {
    case Parent::Sld: return kSld;
    case Parent::SldLayout: return kSldLayout;
    case Parent::SldMaster: return kSldMaster;
    case Parent::CSld: return kCSld;
    case Parent::SpTree: return kSpTree;
    case Parent::Sp: return kSp;
    case Parent::Pic: return kPic;
    case Parent::CxnSp: return kCxnSp;
    case Parent::GraphicFrame: return kGraphicFrame;
    case Parent::SpPr: return kSpPr;
    case Parent::GrpSpPr: return kGrpSpPr;
    case Parent::TxBody: return kTxBody;
    case Parent::P: return kP_;
    case Parent::R: return kR;
    case Parent::RPr: return kRPr;
    case Parent::Ln: return kLn;
    case Parent::Graphic: return kGraphic;
    case Parent::Tbl: return kTbl;
    case Parent::TblGrid: return kTblGrid;
    case Parent::Tr: return kTr;
    case Parent::Tc: return kTc;
    case Parent::None: break;
  }
  // An empty span makes the lookup loop in find_rule end without a match, so None needs no special
  // case there.
  return {};
}

// Which child table a modeled element has, by its expanded name.
Parent parent_kind(std::string_view ns, std::string_view local) {
  if (ns == kP) {
    if (local == "sld") return Parent::Sld;
    if (local == "sldLayout") return Parent::SldLayout;
    if (local == "sldMaster") return Parent::SldMaster;
    if (local == "cSld") return Parent::CSld;
    // A group holds the same children as the shape tree, so both share one table.
    if (local == "spTree" || local == "grpSp") return Parent::SpTree;
    if (local == "sp") return Parent::Sp;
    if (local == "pic") return Parent::Pic;
    if (local == "cxnSp") return Parent::CxnSp;
    if (local == "graphicFrame") return Parent::GraphicFrame;
    if (local == "spPr") return Parent::SpPr;
    if (local == "grpSpPr") return Parent::GrpSpPr;
    if (local == "txBody") return Parent::TxBody;
    return Parent::None;
  }
  if (ns == kA) {
    if (local == "txBody") return Parent::TxBody;
    if (local == "p") return Parent::P;
    if (local == "r") return Parent::R;
    if (local == "rPr" || local == "endParaRPr") return Parent::RPr;
    if (local == "ln") return Parent::Ln;
    if (local == "graphic") return Parent::Graphic;
    if (local == "tbl") return Parent::Tbl;
    if (local == "tblGrid") return Parent::TblGrid;
    if (local == "tr") return Parent::Tr;
    if (local == "tc") return Parent::Tc;
  }
  // Reached by names such as bg or graphicData, and by elements in any other namespace.
  return Parent::None;
}

// State of one element whose end tag has not come yet. It owns copies of its names, while the
// child bookkeeping is filled in by later start tags.
struct Open {
  std::string ns;
  std::string local;
  // True for the root, for a child with a rule, and for the cases in modeled_without_rule. A false
  // value is inherited by all descendants, since both lookups refuse an unmodeled parent.
  bool modeled = false;
  // Rank of the latest child that had a rule; empty until the first one, so that child can have
  // any rank.
  std::optional<std::uint8_t> last_rank;
  std::vector<std::string_view> seen;  // local names of the modeled children (views into the rule tables)
  // Counted groups and alternate contents from the root down to this element, itself included.
  int nesting = 0;
  // Namespace bindings in force inside this element; child tags are resolved against them.
  xml::NamespaceFrame frame;

  bool saw(std::string_view name) const {
    for (std::string_view s : seen)
      if (s == name) return true;
    return false;
  }
};

bool is_txbody(const Open& e) { return e.modeled && e.local == "txBody" && (e.ns == kP || e.ns == kA); }
// The one modeled element in which non-blank character data is accepted.
bool holds_text(const Open& e) { return e.ns == kA && e.local == "t"; }

// The namespace a modeled parent's typed children are expected in.
std::string_view expected_child_namespace(const Open& parent, std::string_view child_local) {
  // These presentation elements hold drawing children: p:spPr takes a:xfrm. A graphicFrame is
  // mixed, with p:xfrm but a:graphic, so the child's name decides there. Otherwise the child
  // shares its parent's namespace, as p:spPr does inside p:sp.
  if (parent.ns == kP &&
      (parent.local == "spPr" || parent.local == "txBody" || parent.local == "grpSpPr" ||
       (parent.local == "graphicFrame" && child_local == "graphic")))
    return kA;
  return parent.ns;
}

const ChildRule* find_rule(const Open& parent, std::string_view ns, std::string_view local) {
  if (!parent.modeled) return nullptr;
  // A right local name in the wrong namespace gets no rule: a p:solidFill in p:spPr is treated as
  // unmodeled, not as a fill.
  if (ns != expected_child_namespace(parent, local)) return nullptr;
  for (const ChildRule& rule : rules_of(parent_kind(parent.ns, parent.local)))
    if (rule.local == local) return &rule;
  return nullptr;
}

// Whether a child with no rule of its own is still modeled.
bool modeled_without_rule(const Open& parent, std::string_view ns, std::string_view local) {
  if (!parent.modeled) return false;
  // Alternate content may stand among shapes without a rank. It has to stay modeled, or the shapes
  // within its branches would escape the checks.
  if (ns == kMc && local == "AlternateContent" && parent.ns == kP &&
      (parent.local == "spTree" || parent.local == "grpSp"))
    return true;
  // Inside alternate content and its branches, compatibility and presentation elements stay
  // modeled. A p:sp in a Choice is thus held to the table for sp, but siblings in the branch have
  // no order among themselves.
  if (parent.ns == kMc &&
      (parent.local == "AlternateContent" || parent.local == "Choice" || parent.local == "Fallback"))
    return ns == kMc || ns == kP;
  // Of the possible graphicData payloads only a table is modeled; other content passes through
  // unchecked by the rules.
  return ns == kA && local == "tbl" && parent.ns == kA && parent.local == "graphicData";
}

// The shape tree itself and the branches Choice and Fallback add no level.
bool counts_for_nesting(std::string_view ns, std::string_view local) {
  return (ns == kP && local == "grpSp") || (ns == kMc && local == "AlternateContent");
}

// Holds the state of a single walk. One object serves one run, because root_seen_ is not reset and
// a second run would refuse its root.
class Validator {
 public:
  Validator(std::string_view ns, std::string_view local) : expected_ns_(ns), expected_local_(local) {}

  std::expected<void, KavloError> run(std::string_view text) {
    xml::ReaderOptions options;
    // Lets an end tag with nothing open reach end(), which refuses it with its own message.
    options.allow_unmatched_end = true;
    xml::Reader reader(text, options);
    for (;;) {
      auto ev = reader.next();
      if (!ev) return std::unexpected(refused(ev.error().message()));
      switch (ev->kind) {
        case xml::EventKind::StartTag:
        case xml::EventKind::EmptyTag:
          if (auto r = element(*ev); !r) return r;
          break;
        case xml::EventKind::EndTag:
          if (auto r = end(); !r) return r;
          break;
        case xml::EventKind::Text:
          // Blank runs, such as indentation between tags, are accepted wherever they occur.
          if (xml::is_xml_blank(ev->raw)) break;
          if (open_.empty()) return std::unexpected(refused("text outside owner root"));
          if (open_.back().modeled && !holds_text(open_.back()))
            return std::unexpected(refused("modeled container cannot contain character data"));
          break;
        // No blank test here: in a modeled container even a reference to a space is refused, where
        // a plain space would pass.
        case xml::EventKind::CData:
        case xml::EventKind::EntityRef:
        case xml::EventKind::CharRef:
          if (!open_.empty() && open_.back().modeled && !holds_text(open_.back()))
            return std::unexpected(refused("modeled container cannot contain character data"));
          break;
        case xml::EventKind::DocType: return std::unexpected(refused("DTD is forbidden"));
        case xml::EventKind::Eof:
          // Catches both a fragment without any root and one that stops while elements are still
          // open.
          if (!root_seen_ || !open_.empty()) return std::unexpected(refused("owner root is incomplete"));
          return {};
        // The remaining event kinds change no state and are let through.
        default: break;
      }
    }
  }

 private:
  std::expected<void, KavloError> element(const xml::Event& tag) {
    // This refers into the stack, so the stack must not grow until the scope of the new tag has
    // been built from it.
    const xml::NamespaceFrame& outer = open_.empty() ? base_ : open_.back().frame;
    auto frame = xml::open_element_scope(outer, tag);
    if (!frame) return std::unexpected(refused(frame.error().message()));
    std::string_view ns;
    // A name without a prefix and without a default namespace is legal and keeps ns empty; only an
    // unresolved prefix is an error.
    if (auto resolved = xml::resolve_element_namespace(*frame, tag.name)) ns = *resolved;
    else if (tag.name.find(':') != std::string_view::npos)
      return std::unexpected(refused("element prefix is not bound"));
    if (auto bad = base::validate_utf8(ns)) return std::unexpected(refused(bad->message()));
    const std::string_view local = xml::local_name_of(tag.name);

    Open record;
    record.ns = std::string(ns);
    record.local = std::string(local);
    record.frame = std::move(*frame);
    if (open_.empty()) {
      // The stack is empty both before the root and after it closes, so root_seen_ is what turns
      // away a second root beside the first.
      if (root_seen_ || ns != expected_ns_ || local != expected_local_)
        return std::unexpected(refused("expected one complete qualified owner root"));
      root_seen_ = true;
      // The root has no parent to grant this, so the walk sets it here. Without it nothing below
      // would be checked.
      record.modeled = true;
      record.nesting = counts_for_nesting(ns, local) ? 1 : 0;
    } else {
      Open& parent = open_.back();
      if (const ChildRule* rule = find_rule(parent, ns, local)) {
        // Equal rank is not out of order; whether it is allowed depends on repeatable. In a body,
        // p after p passes (2, 2), but lstStyle after p is refused (1 < 2).
        const bool out_of_order = parent.last_rank && rule->rank < *parent.last_rank;
        const bool repeated = !rule->repeatable && ((parent.last_rank && rule->rank == *parent.last_rank) ||
                                                    parent.saw(rule->local));
        if (out_of_order || repeated)
          return std::unexpected(refused("modeled XML child order or multiplicity is invalid"));
        // Stores the view from the rule table, not the one from the tag, so it stays valid however
        // the records are moved.
        parent.seen.push_back(rule->local);
        parent.last_rank = rule->rank;
        record.modeled = true;
      } else {
        // Such a child leaves last_rank and seen untouched: its position is not checked, and it
        // does not affect the checks on its siblings.
        record.modeled = modeled_without_rule(parent, ns, local);
      }
      // Example: spTree > grpSp > AlternateContent > Choice > grpSp gives 0, 1, 2, 2, 3. A group
      // below an unmodeled element is not counted.
      record.nesting = parent.nesting + (record.modeled && counts_for_nesting(ns, local) ? 1 : 0);
      if (static_cast<std::size_t>(record.nesting) > base::kMaxShapeTreeNesting)
        return std::unexpected(refused("group and alternate content nesting exceeds limit " +
                                     std::to_string(base::kMaxShapeTreeNesting)));
    }
    // Needs the tag's attributes, so it runs now, and before the empty-tag return, because these
    // properties are often written as empty tags.
    if (record.modeled && ns == kA && (local == "rPr" || local == "endParaRPr"))
      if (auto r = check_cap(tag); !r) return r;
    // An empty tag gets no end event, so it is never pushed and end() does not see it. An empty
    // text body cannot hold the required children and is refused at once.
    if (tag.kind == xml::EventKind::EmptyTag) {
      if (is_txbody(record)) return std::unexpected(refused("text body requires bodyPr and a physical paragraph"));
      return {};
    }
    // Comes last because growing the stack can move its records, which would invalidate the
    // references to the parent and its frame.
    open_.push_back(std::move(record));
    return {};
  }

  std::expected<void, KavloError> end() {
    if (open_.empty()) return std::unexpected(refused("unmatched owner end"));
    Open closed = std::move(open_.back());
    open_.pop_back();
    // Presence can be judged only once all children have been read. Only children that matched a
    // rule are in seen, so a p from a foreign namespace does not count.
    if (is_txbody(closed) && (!closed.saw("bodyPr") || !closed.saw("p")))
      return std::unexpected(refused("text body requires bodyPr and a physical paragraph"));
    return {};
  }

  static std::expected<void, KavloError> check_cap(const xml::Event& tag) {
    auto cursor = tag.attributes(true);
    for (;;) {
      auto attribute = cursor.next();
      if (!attribute) return std::unexpected(refused(attribute.error().message()));
      // End of the attributes: a tag without cap passes.
      if (!*attribute) return {};
      // Compares the name as written, so a prefixed attribute ending in cap is skipped.
      if ((*attribute)->name != "cap") continue;
      auto value = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape,
                                               tag.offset_of((*attribute)->value));
      if (!value) return std::unexpected(refused(value.error().message()));
      if (*value != "all" && *value != "small" && *value != "none")
        return std::unexpected(refused("known text cap attribute must be all, small or none"));
    }
  }

  // Views of the caller's strings, which must outlive the run.
  std::string_view expected_ns_;
  std::string_view expected_local_;
  // Outer scope of the root, left as constructed: no bindings are brought in from the place the
  // fragment is meant for.
  xml::NamespaceFrame base_;
  std::vector<Open> open_;
  bool root_seen_ = false;
};

}  // namespace

std::expected<void, KavloError> validate_replacement_xml(std::string_view text, std::string_view namespace_uri,
                                                         std::string_view local_name) {
  // Runs first so that the walk meets only text that has passed the general check, and malformed
  // input is reported with that check's own description.
  if (auto problem = xml::check_xml_fragment(text)) return std::unexpected(refused(xml::debug_string(*problem)));
  return Validator(namespace_uri, local_name).run(text);
}

}  // namespace kavlo::engine::shapes
