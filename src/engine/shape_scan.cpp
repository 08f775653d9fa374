#include "engine/shape_scan.h"

#include <limits>
#include <string>
#include <utility>

#include "base/limits.h"
#include "pml/retained.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::engine {

namespace {

using xml::Event;
using xml::EventKind;
using xml::NamespaceFrame;
using xml::PartXmlError;

constexpr std::string_view kPml = pml::kPresentationMlNamespace;
constexpr std::string_view kDml = dml::kDrawingMlNamespace;
constexpr std::string_view kMc = xml::kMarkupCompatibilityNamespace;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

enum class Ns : std::uint8_t { Other, Pml, Dml, Mc };

Ns namespace_of(const NamespaceFrame& frame, std::string_view qname) {
  const auto uri = xml::resolve_element_namespace(frame, qname);
  if (!uri) return Ns::Other;
  if (*uri == kPml) return Ns::Pml;
  if (*uri == kDml) return Ns::Dml;
  if (*uri == kMc) return Ns::Mc;
  return Ns::Other;
}

// What an open element is to the scan.
enum class Role : std::uint8_t {
  Container,       // p:spTree or p:grpSp
  GroupNonVisual,  // p:nvGrpSpPr of a group
  ShapeRoot,       // p:sp, p:pic, p:cxnSp, p:graphicFrame
  NonVisual,       // p:nvSpPr and its siblings
  TextBody,        // p:txBody of a shape, a:txBody of a cell
  Paragraph,       // a:p
  Graphic,         // a:graphic of a frame
  GraphicData,     // a:graphicData
  Table,           // a:tbl
  Row,             // a:tr
  Cell,            // a:tc
  Alternate,       // mc:AlternateContent
  Choice,          // mc:Choice
  ChoiceFrame,     // p:graphicFrame directly in mc:Choice
  ChoiceNonVisual, // its p:nvGraphicFramePr
  ChoiceGraphic,   // its a:graphic
};

enum SeenBit : std::uint8_t {
  kSeenNonVisual = 1,
  kSeenTextBody = 2,
  kSeenIdElement = 4,
  kSeenGraphic = 8,
  kSeenGraphicData = 16,
  kSeenTable = 32,
};

struct Open {
  Role role = Role::Container;
  NamespaceFrame frame;
  std::uint32_t node = kNone;  // the shape-tree child this element belongs to
  std::uint32_t row = kNone;   // table row and cell, inside a table
  std::uint32_t cell = kNone;
  std::size_t depth = 0;       // container nesting (containers only)
  std::uint8_t seen = 0;
  // Alternate content: whether a chart frame of a choice was already met.
  bool choice_found = false;
  // A graphic frame inside a choice: its id and whether it holds a chart.
  std::optional<std::uint32_t> frame_id;
  bool frame_is_chart = false;
};

std::string_view nonvisual_name(ShapeKind kind) {
  switch (kind) {
    case ShapeKind::Shape: return "nvSpPr";
    case ShapeKind::Picture: return "nvPicPr";
    case ShapeKind::Connector: return "nvCxnSpPr";
    case ShapeKind::GraphicFrame: return "nvGraphicFramePr";
    default: return {};
  }
}

// The decoded value of the first attribute named exactly `name`.
std::optional<std::string> attribute_value(const Event& tag, std::string_view name) {
  xml::AttributeCursor cursor = tag.attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a || !*a) return std::nullopt;
    if ((*a)->name != name) continue;
    const std::string_view raw = (*a)->value;
    if (raw.find('&') == std::string_view::npos) return std::string(raw);
    auto decoded = xml::decode_attribute_value(raw, xml::ValueMode::Unescape, tag.offset_of(raw));
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
  }
}

std::optional<std::uint32_t> shape_id_of(const Event& cnvpr) {
  auto value = attribute_value(cnvpr, "id");
  if (!value) return std::nullopt;
  return parse_shape_id_value(*value);
}

class Scanner {
 public:
  explicit Scanner(const pml::ShapeTreeSource& tree) : tree_(tree) {}

  xml::XmlResult<ShapeTreeScan> run() {
    xml::Reader reader(tree_.bytes);
    const NamespaceFrame base = xml::build_namespace_map(tree_.scope);
    for (;;) {
      auto ev = reader.next();
      if (!ev) return std::unexpected(xml::wrap_reader_error(std::move(ev.error())));
      switch (ev->kind) {
        case EventKind::StartTag:
        case EventKind::EmptyTag: {
          auto frame = xml::open_element_scope(stack_.empty() ? base : stack_.back().frame, *ev);
          if (!frame) return std::unexpected(std::move(frame.error()));
          if (stack_.empty()) {
            const std::string_view local = xml::local_name_after_last_colon(ev->name);
            if (local != "spTree" || namespace_of(*frame, ev->name) != Ns::Pml)
              return std::unexpected(PartXmlError::unexpected_element(std::string(ev->name)));
            if (ev->kind == EventKind::EmptyTag) return std::move(scan_);
            Open root;
            root.frame = std::move(*frame);
            stack_.push_back(std::move(root));
            break;
          }
          auto entered = enter(*ev, *frame);
          if (!entered) return std::unexpected(std::move(entered.error()));
          if (!*entered) {
            if (ev->kind == EventKind::StartTag) {
              auto end = reader.skip_to_end();
              if (!end) return std::unexpected(xml::wrap_reader_error(std::move(end.error())));
              if (end->kind == EventKind::Eof) return unclosed();
            }
            break;
          }
          (*entered)->frame = std::move(*frame);
          if (ev->kind == EventKind::StartTag) {
            stack_.push_back(std::move(**entered));
          } else {
            leave(**entered, ev->end);
          }
          break;
        }
        case EventKind::EndTag:
          if (stack_.empty()) break;
          {
            Open top = std::move(stack_.back());
            stack_.pop_back();
            leave(top, ev->end);
            if (stack_.empty()) return std::move(scan_);
          }
          break;
        case EventKind::Eof:
          return unclosed();
        default:
          break;
      }
    }
  }

 private:
  static xml::XmlResult<ShapeTreeScan> unclosed() {
    return std::unexpected(PartXmlError::missing_element("closing shape-tree owner"));
  }

  std::uint32_t add_node(std::uint32_t parent, ShapeKind kind) {
    const auto index = static_cast<std::uint32_t>(scan_.nodes.size());
    ShapeScanNode node;
    node.kind = kind;
    scan_.nodes.push_back(std::move(node));
    if (parent == kNone) scan_.children.push_back(index);
    else scan_.nodes[parent].children.push_back(index);
    return index;
  }

  TextBodyScan& body_at(const Open& open) {
    ShapeScanNode& node = scan_.nodes[open.node];
    if (open.row == kNone) return *node.text_body;
    return *node.rows[open.row][open.cell].text_body;
  }

  xml::XmlResult<void> check_depth(std::size_t depth) const {
    if (depth <= base::kMaxContainerNesting) return {};
    return std::unexpected(PartXmlError::invalid_value(
        "group and alternate content nesting exceeds limit " + std::to_string(base::kMaxContainerNesting) +
        ", offending depth " + std::to_string(depth)));
  }

  // What `tag`, a child of the top of the stack, opens; none when its
  // content is of no interest.
  xml::XmlResult<std::optional<Open>> enter(const Event& tag, const NamespaceFrame& frame) {
    Open& parent = stack_.back();
    const std::string_view local = xml::local_name_after_last_colon(tag.name);
    const Ns ns = namespace_of(frame, tag.name);
    const bool p = ns == Ns::Pml;
    const bool a = ns == Ns::Dml;
    auto first = [&](std::uint8_t bit) {
      if (parent.seen & bit) return false;
      parent.seen |= bit;
      return true;
    };
    auto opened = [&](Role role) {
      Open o;
      o.role = role;
      o.node = parent.node;
      o.row = parent.row;
      o.cell = parent.cell;
      return std::optional<Open>(std::move(o));
    };
    switch (parent.role) {
      case Role::Container: {
        if (p && local == "nvGrpSpPr" && first(kSeenNonVisual)) return opened(Role::GroupNonVisual);
        std::optional<ShapeKind> kind;
        if (p) {
          if (local == "sp") kind = ShapeKind::Shape;
          else if (local == "pic") kind = ShapeKind::Picture;
          else if (local == "graphicFrame") kind = ShapeKind::GraphicFrame;
          else if (local == "grpSp") kind = ShapeKind::Group;
          else if (local == "cxnSp") kind = ShapeKind::Connector;
        } else if (ns == Ns::Mc && local == "AlternateContent") {
          kind = ShapeKind::AlternateContent;
        }
        if (!kind) return std::optional<Open>();
        Open o;
        o.node = add_node(parent.node, *kind);
        if (*kind == ShapeKind::Group || *kind == ShapeKind::AlternateContent) {
          o.depth = parent.depth + 1;
          if (auto ok = check_depth(o.depth); !ok) return std::unexpected(std::move(ok.error()));
          o.role = *kind == ShapeKind::Group ? Role::Container : Role::Alternate;
        } else {
          o.role = Role::ShapeRoot;
        }
        return std::optional<Open>(std::move(o));
      }
      case Role::GroupNonVisual:
        if (p && local == "cNvPr" && first(kSeenIdElement) && parent.node != kNone)
          scan_.nodes[parent.node].shape_id = shape_id_of(tag);
        return std::optional<Open>();
      case Role::ShapeRoot: {
        ShapeScanNode& node = scan_.nodes[parent.node];
        if (p && local == nonvisual_name(node.kind) && first(kSeenNonVisual)) return opened(Role::NonVisual);
        if (p && local == "txBody" && node.kind == ShapeKind::Shape && first(kSeenTextBody)) {
          node.text_body = TextBodyScan{tag.start, tag.end, {}};
          return opened(Role::TextBody);
        }
        if (a && local == "graphic" && node.kind == ShapeKind::GraphicFrame && first(kSeenGraphic))
          return opened(Role::Graphic);
        return std::optional<Open>();
      }
      case Role::NonVisual:
        if (p && local == "cNvPr" && first(kSeenIdElement)) scan_.nodes[parent.node].shape_id = shape_id_of(tag);
        return std::optional<Open>();
      case Role::TextBody:
        if (a && local == "p") {
          body_at(parent).paragraph_runs.push_back(0);
          return opened(Role::Paragraph);
        }
        return std::optional<Open>();
      case Role::Paragraph:
        if (a && local == "r") ++body_at(parent).paragraph_runs.back();
        return std::optional<Open>();
      case Role::Graphic:
        if (a && local == "graphicData" && first(kSeenGraphicData)) return opened(Role::GraphicData);
        return std::optional<Open>();
      case Role::GraphicData:
        if (a && local == "tbl" && first(kSeenTable)) {
          scan_.nodes[parent.node].has_table = true;
          return opened(Role::Table);
        }
        return std::optional<Open>();
      case Role::Table:
        if (a && local == "tr") {
          auto& rows = scan_.nodes[parent.node].rows;
          rows.emplace_back();
          auto o = opened(Role::Row);
          o->row = static_cast<std::uint32_t>(rows.size() - 1);
          return o;
        }
        return std::optional<Open>();
      case Role::Row:
        if (a && local == "tc") {
          auto& cells = scan_.nodes[parent.node].rows[parent.row];
          cells.emplace_back();
          auto o = opened(Role::Cell);
          o->cell = static_cast<std::uint32_t>(cells.size() - 1);
          return o;
        }
        return std::optional<Open>();
      case Role::Cell:
        if (a && local == "txBody" && first(kSeenTextBody)) {
          scan_.nodes[parent.node].rows[parent.row][parent.cell].text_body = TextBodyScan{tag.start, tag.end, {}};
          return opened(Role::TextBody);
        }
        return std::optional<Open>();
      case Role::Alternate:
        if (ns == Ns::Mc && local == "Choice" && !parent.choice_found) return opened(Role::Choice);
        return std::optional<Open>();
      case Role::Choice:
        if (p && local == "graphicFrame") return opened(Role::ChoiceFrame);
        return std::optional<Open>();
      case Role::ChoiceFrame:
        if (p && local == "nvGraphicFramePr" && first(kSeenNonVisual)) return opened(Role::ChoiceNonVisual);
        if (a && local == "graphic") return opened(Role::ChoiceGraphic);
        return std::optional<Open>();
      case Role::ChoiceNonVisual:
        if (p && local == "cNvPr" && first(kSeenIdElement)) stack_[stack_.size() - 2].frame_id = shape_id_of(tag);
        return std::optional<Open>();
      case Role::ChoiceGraphic:
        if (a && local == "graphicData") {
          auto uri = attribute_value(tag, "uri");
          if (uri && *uri == dml::kChartGraphicDataUri) stack_[stack_.size() - 2].frame_is_chart = true;
        }
        return std::optional<Open>();
    }
    return std::optional<Open>();
  }

  // `open` closes at byte `end`.
  void leave(const Open& open, std::size_t end) {
    switch (open.role) {
      case Role::TextBody:
        body_at(open).end = end;
        break;
      case Role::ChoiceFrame: {
        if (!open.frame_is_chart) break;
        // The frame's choice is just below it, the alternate content below that.
        Open* alternate = nullptr;
        for (std::size_t i = stack_.size(); i-- > 0;) {
          if (stack_[i].role == Role::Alternate) {
            alternate = &stack_[i];
            break;
          }
        }
        if (alternate == nullptr || alternate->choice_found) break;
        alternate->choice_found = true;
        scan_.nodes[alternate->node].shape_id = open.frame_id;
        break;
      }
      default:
        break;
    }
  }

  const pml::ShapeTreeSource& tree_;
  ShapeTreeScan scan_;
  std::vector<Open> stack_;
};

}  // namespace

const ShapeScanNode* ShapeTreeScan::find(std::span<const std::uint64_t> chain) const {
  if (chain.empty()) return nullptr;
  const std::vector<std::uint32_t>* list = &children;
  const ShapeScanNode* node = nullptr;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (i > 0) {
      if (node->kind != ShapeKind::Group) return nullptr;
      list = &node->children;
    }
    if (chain[i] >= list->size()) return nullptr;
    node = &nodes[(*list)[static_cast<std::size_t>(chain[i])]];
  }
  return node;
}

std::optional<std::uint32_t> parse_shape_id_value(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

xml::XmlResult<ShapeTreeScan> scan_shape_tree(const pml::ShapeTreeSource& tree) { return Scanner(tree).run(); }

}  // namespace kavlo::engine
