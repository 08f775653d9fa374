// The shape-tree reader: containers (p:spTree, p:grpSp, mc:AlternateContent
// and its mc:Fallback) on an explicit stack, every other child read by its
// element reader from the same pull reader.
#include "pml/shape_tree/read/shape_tree_reader.h"

#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/read/shape_dml_reading.h"
#include "pml/shape_tree/read/shape_reading.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace shape_detail {
namespace {

// The children a group makes room for at its first: most groups and many
// shape trees hold no more, and take one allocation for their list.
constexpr std::size_t kChildRoom = 8;

// Making room on the first child means a group without children allocates nothing for the list.
// Beyond eight children the vector grows by itself, and close_top gives back a large surplus.
void add_child(std::vector<ShapeTreeChild>& children, ShapeTreeChild child) {
  if (children.capacity() == 0) children.reserve(kChildRoom);
  children.push_back(std::move(child));
}

// Group stands for both p:spTree and p:grpSp. A Fallback is pushed just by in_alternate, so the
// entry below it on the stack is an Alternate.
enum class ContainerKind : std::uint8_t { Group, Alternate, Fallback };

// One open element of the walk. Which fields count depends on `kind`: groups use the header state
// and `group`, alternate content uses `start`, `alternate` and `has_fallback`, and a fallback
// collects its children in `fallback` until close_top hands them to the alternate content below.
struct Container {
  ContainerKind kind = ContainerKind::Group;
  xml::NamespaceFrame scope;
  // Nesting level checked against kMaxShapeTreeNesting. A p:spTree is 0, and a group or alternate
  // content inside it is 1. A fallback takes the level of its alternate content, so it adds none
  // of its own.
  std::size_t depth = 0;
  std::uint32_t header_state = 0;  // groups: 0, 1 after p:nvGrpSpPr, 2 after p:grpSpPr
  bool have_nv = false;
  bool have_props = false;
  GroupShape group;
  // Alternate content: where its start tag begins, and its views.
  const char* start = nullptr;
  AlternateContent alternate;
  bool has_fallback = false;
  std::vector<ShapeTreeChild> fallback;  // fallback containers
  std::shared_ptr<const NamespaceBindings> bindings;  // of `scope`, once asked for

  // Built on first use and then shared by the leaves read in this scope, so many shapes in one
  // group hold one set of bindings. The result refers into this container and must not be held
  // across a push to the stack, which may move the container.
  const std::shared_ptr<const NamespaceBindings>& scope_bindings() {
    if (!bindings) bindings = shared_scope_bindings(scope);
    return bindings;
  }
};

XmlModelError nesting_error(std::size_t depth) {
  return invalid("group and alternate content nesting exceeds limit " + std::to_string(kMaxShapeTreeNesting) +
                 ", offending depth " + std::to_string(depth));
}

// Keeps each child element as text and adds just the shape id and the index of p:cNvPr among those
// texts. A self-closing element gives attributes and no children.
XmlResult<GroupNonVisual> read_group_nonvisual(xml::Reader& reader, const xml::Event& tag,
                                                    const xml::NamespaceFrame& scope, const Source& source) {
  GroupNonVisual nv;
  auto attributes = retained_attributes(tag);
  KAVLO_TRY(attributes);
  nv.attributes = std::move(*attributes);
  if (tag.kind == xml::EventKind::EmptyTag) return nv;
  // p:cNvPr, p:cNvGrpSpPr and p:nvPr, in one allocation.
  nv.child_texts.reserve(3);
  auto ok = for_each_child(reader, "closing p:nvGrpSpPr", [&](const xml::Event& child) -> XmlResult<void> {
    auto frame = open_scope(scope, child);
    KAVLO_TRY(frame);
    const bool c_nv_pr = element_name(*frame, child).is(kPml, "cNvPr");
    if (c_nv_pr) {
      // The name is read when asked; its attributes must be readable now.
      auto name = name_attribute_value(child);
      KAVLO_TRY(name);
    }
    auto text = capture(reader, child, source);
    KAVLO_TRY(text);
    if (c_nv_pr) {
      nv.id = parse_shape_id(text->view());
      // Taken before the push below, so it is the index this text is about to get: 0 when p:cNvPr
      // comes first.
      nv.c_nv_pr_position = static_cast<std::uint32_t>(nv.child_texts.size());
    }
    nv.child_texts.push_back(std::move(*text));
    return {};
  });
  KAVLO_TRY(ok);
  return nv;
}

// Models a:xfrm and a:effectLst and keeps the rest as opaque items. Both modelled children are
// first tried in place; when that gives nothing, the child is captured and its text is read, and
// that second reading supplies the error.
XmlResult<GroupProperties> read_group_properties(xml::Reader& reader, const xml::Event& tag,
                                                      const xml::NamespaceFrame& scope, const Source& source) {
  GroupProperties props;
  auto attributes = retained_attributes(tag);
  KAVLO_TRY(attributes);
  props.attributes = std::move(*attributes);
  if (tag.kind == xml::EventKind::EmptyTag) return props;
  // Where an opaque item stands relative to the effects: 0 before their place and 1 after it. A
  // fill followed by a:effectLst and a:extLst gives the fill 0 and the extension list 1.
  std::uint32_t slot = 0;
  auto ok = for_each_child(reader, "closing p:grpSpPr", [&](const xml::Event& child) -> XmlResult<void> {
    auto frame = open_scope(scope, child);
    KAVLO_TRY(frame);
    const ElementName name = element_name(*frame, child);
    const bool typed = name.in(kDml) && (name.local == "xfrm" || name.local == "effectLst");
    if (typed)
      if (auto fixed = check_fixed_prefix(*frame, {"p", "a", "mc"}); !fixed) return fixed;
    // The in-place read is tried just when a transform is still allowed here. A duplicate or late
    // a:xfrm skips it and gets its error after the capture below.
    if (typed && name.local == "xfrm" && !props.transform && !props.effects && props.opaque_items.empty()) {
      if (auto transform = read_transform_in_place(reader, child, source)) {
        props.transform = std::move(*transform);
        return {};
      }
    } else if (typed && name.local == "effectLst" && !props.effects) {
      if (auto effects = read_effect_list_in_place(reader, child, source)) {
        props.effects = std::move(*effects);
        slot = 1;
        return {};
      }
    }
    auto text = capture(reader, child, source);
    KAVLO_TRY(text);
    // The order tests sit after the capture, so an a:xfrm cut off by the end of input is reported
    // as unclosed and not as misplaced.
    if (typed && name.local == "xfrm") {
      if (props.transform) return std::unexpected(invalid("duplicate DrawingML group transform"));
      if (props.effects || !props.opaque_items.empty())
        return std::unexpected(invalid("a:xfrm must precede other p:grpSpPr children"));
      auto transform = read_transform_text(*text);
      KAVLO_TRY(transform);
      props.transform = std::move(*transform);
      return {};
    }
    // a:xfrm has returned by now, so a typed child can only be a:effectLst. One that comes after
    // the effects are set falls through and is kept as an opaque item at slot 1.
    if (typed && !props.effects) {
      auto effects = read_effect_list_text(*text);
      KAVLO_TRY(effects);
      props.effects = std::move(*effects);
      slot = 1;
      return {};
    }
    // These come after the effects in the schema's order, so meeting one means the place for
    // effects has passed even when the group has none.
    if (name.local == "extLst" || name.local == "scene3d") slot = 1;
    props.opaque_items.push_back(ShapeFragment{std::move(*text), slot});
    return {};
  });
  KAVLO_TRY(ok);
  return props;
}

// The child read by its element reader, or nothing for an element that is
// no shape-tree child (which the reader has not consumed).
// `parent_bindings`, when given, are the bindings of the parent's scope,
// which are the child's own when its tag declares nothing.
XmlResult<std::optional<ShapeTreeChild>> read_leaf(xml::Reader& reader, const xml::Event& tag,
                                                        const xml::NamespaceFrame& scope, const ElementName& name,
                                                        const Source& source,
                                                        const SharedBindings* parent_bindings = nullptr) {
  using Result = std::optional<ShapeTreeChild>;
  // An empty result promises that the reader has not moved past the tag. in_group relies on this
  // to capture the element and in_fallback to skip it.
  if (!name.in(kPml)) return Result();
  if (name.local == "graphicFrame") {
    auto frame = read_graphic_frame(reader, tag, scope, source);
    KAVLO_TRY(frame);
    return Result(ShapeTreeChild{Boxed<GraphicFrame>(std::move(*frame))});
  }
  if (name.local != "sp" && name.local != "pic" && name.local != "cxnSp") return Result();
  // A plain text search is enough. A namespace declaration must contain xmlns, so none is missed,
  // and an attribute value that happens to contain it merely costs a separate set of bindings.
  const bool declares = tag.attribute_area().find("xmlns") != std::string_view::npos;
  SharedBindings own;
  if (declares || !parent_bindings) own = shared_scope_bindings(scope);
  // `own` is null only when the parent's bindings were given, so the dereference is covered by the
  // test above.
  const SharedBindings& bindings = own ? own : *parent_bindings;
  if (name.local == "sp") {
    auto shape = read_shape(reader, tag, scope, bindings, source);
    KAVLO_TRY(shape);
    return Result(ShapeTreeChild{Boxed<ShapeElement>(std::move(*shape))});
  }
  if (name.local == "pic") {
    auto pic = read_picture(reader, tag, scope, bindings, source);
    KAVLO_TRY(pic);
    return Result(ShapeTreeChild{Boxed<Picture>(std::move(*pic))});
  }
  auto cxn = read_connector(reader, tag, scope, bindings, source);
  KAVLO_TRY(cxn);
  return Result(ShapeTreeChild{Boxed<Connector>(std::move(*cxn))});
}

// Whether a captured p:graphicFrame holds a chart: an a:graphicData child of
// its a:graphic child with the chart uri.
XmlResult<bool> graphic_frame_holds_chart(std::string_view text, const xml::NamespaceFrame& scope) {
  // Reads the captured text a second time with a reader of its own, leaving the tree's reader
  // where it is. `scope` must be the scope around the frame, because the frame's own declarations
  // are opened here.
  xml::Reader reader(text);
  auto root = first_element(reader, "p:graphicFrame");
  KAVLO_TRY(root);
  if (root->kind == xml::EventKind::EmptyTag) return false;
  auto root_scope = open_scope(scope, *root);
  KAVLO_TRY(root_scope);
  bool found = false;
  auto ok = for_each_child(reader, "closing p:graphicFrame", [&](const xml::Event& child) -> XmlResult<void> {
    auto frame = open_scope(*root_scope, child);
    KAVLO_TRY(frame);
    // Once a chart is found the remaining children are still passed over to the end tag, so broken
    // markup later in the frame is reported either way. A self-closing a:graphic cannot hold an
    // a:graphicData and needs no walk.
    if (found || child.kind == xml::EventKind::EmptyTag || !element_name(*frame, child).is(kDml, "graphic"))
      return skip_element(reader, child);
    return for_each_child(reader, "closing " + std::string(child.name), [&](const xml::Event& data) -> XmlResult<void> {
      auto data_frame = open_scope(*frame, data);
      KAVLO_TRY(data_frame);
      if (!found && element_name(*data_frame, data).is(kDml, "graphicData")) {
        auto all = xml::collect_attributes(data);
        KAVLO_TRY(all);
        // The attribute must be written as plain uri and match the chart uri exactly.
        for (auto& [qname, value] : *all)
          if (qname == "uri" && value == kChartUri) found = true;
      }
      return skip_element(reader, data);
    });
  });
  KAVLO_TRY(ok);
  return found;
}

// Reads one mc:Choice whose tag was just read: the first chart frame in it,
// if any; the reader ends after the branch.
XmlResult<std::optional<Boxed<GraphicFrame>>> read_choice(xml::Reader& reader, const xml::Event& tag,
                                                               const xml::NamespaceFrame& scope,
                                                               const Source& source) {
  std::optional<Boxed<GraphicFrame>> result;
  // An empty mc:Choice holds nothing, which is no error.
  if (tag.kind == xml::EventKind::EmptyTag) return result;
  auto ok = for_each_child(reader, "closing mc:Choice", [&](const xml::Event& child) -> XmlResult<void> {
    auto frame = open_scope(scope, child);
    KAVLO_TRY(frame);
    // Frames are tried until one holds a chart. In a branch with a table frame followed by two
    // chart frames, the first chart frame is taken and the second is merely passed over.
    const bool candidate = !result && element_name(*frame, child).is(kPml, "graphicFrame");
    // Captured whether or not it is a candidate, since for_each_child needs the child consumed.
    // What is not taken here stays in the text that close_top slices for the whole alternate
    // content.
    auto text = capture(reader, child, source);
    KAVLO_TRY(text);
    if (!candidate) return {};
    // Gets the scope of mc:Choice and not `frame`, because the called function opens the frame's
    // scope itself.
    auto chart = graphic_frame_holds_chart(text->view(), scope);
    KAVLO_TRY(chart);
    if (!*chart) return {};
    auto read = read_graphic_frame_text(*text, *shared_scope_bindings(*frame));
    KAVLO_TRY(read);
    result = Boxed<GraphicFrame>(std::move(*read));
    return {};
  });
  KAVLO_TRY(ok);
  return result;
}

// Walks the containers of one tree with an explicit stack, so deep nesting uses no call stack.
// run() feeds tags to on_element, which either pushes a container or has a leaf reader consume the
// whole child. End tags therefore belong to containers, and close_top moves each finished one into
// its parent or, for the root, into result_.
class TreeReader {
 public:
  TreeReader(Source source, std::string_view text, const xml::NamespaceFrame& scope, ShapeTreeRootKind kind,
             const xml::ReaderOptions& options = {})
      : source_(std::move(source)), reader_(text, options), cursor_(reader_, scope), kind_(kind) {}

  // The offset in the text just after what run() read: the root's end tag
  // once it returned the root.
  std::size_t position() const { return reader_.position(); }

  // Returns as soon as the root is closed, without reading what follows it. The result is tested
  // after each event and not just after end tags, because a self-closing root is opened and closed
  // by a single event.
  XmlResult<ShapeTreeRoot> run() {
    for (;;) {
      auto ev = cursor_.next_event();
      KAVLO_TRY(ev);
      switch (ev->kind) {
        case xml::EventKind::StartTag:
        case xml::EventKind::EmptyTag:
          KAVLO_TRY(on_element(cursor_.current()));
          break;
        case xml::EventKind::EndTag:
          if (stack_.empty()) return std::unexpected(invalid("shape owner closing element has no open owner"));
          // The address just past the end tag lets alternate content be sliced from its start tag
          // through its last byte.
          KAVLO_TRY(close_top(ev->raw.data() + ev->raw.size()));
          break;
        case xml::EventKind::Comment:
        case xml::EventKind::ProcessingInstruction:
          on_markup(*ev);
          break;
        // The loop returns when the root closes, so reaching the end of input means a container is
        // still open or no root was found.
        case xml::EventKind::Eof: return std::unexpected(missing("closing shape-tree owner"));
        default: break;
      }
      if (result_) return std::move(*result_);
    }
  }

 private:
  // The element the cursor has just entered, its scope opened: every
  // element the tree's own walk meets is a container or one of their
  // children, the leaves being read through by their own readers.
  XmlResult<void> on_element(const xml::CursorElement& element) {
    const xml::Event& tag = element.tag;
    // Copied because a container keeps its scope long after the cursor has moved to the next
    // element.
    xml::NamespaceFrame scope = element.scope;
    const ElementName name{element.local, element.namespace_uri};
    // An empty stack means this is the root, since run() stops before any element that would
    // follow it.
    if (stack_.empty()) return open_root(tag, std::move(scope), name);
    Container& top = stack_.back();
    switch (top.kind) {
      case ContainerKind::Alternate: return in_alternate(tag, std::move(scope), name);
      case ContainerKind::Fallback: return in_fallback(tag, std::move(scope), name);
      case ContainerKind::Group: return in_group(tag, std::move(scope), name);
    }
    return {};
  }

  XmlResult<void> open_root(const xml::Event& tag, xml::NamespaceFrame scope, const ElementName& name) {
    if (kind_ == ShapeTreeRootKind::AlternateContent) {
      if (!name.is(kMc, "AlternateContent"))
        return std::unexpected(XmlModelError::unexpected_element(std::string(tag.name)));
      return open_alternate(tag, std::move(scope), 1);
    }
    // A p:spTree root starts at depth 0 and a p:grpSp root at 1. In p:spTree, a p:grpSp is 1, an
    // mc:AlternateContent in it is 2, its fallback is also 2, and a p:grpSp in that fallback is 3.
    const std::string_view wanted = kind_ == ShapeTreeRootKind::SpTree ? "spTree" : "grpSp";
    if (!name.is(kPml, wanted)) return std::unexpected(XmlModelError::unexpected_element(std::string(tag.name)));
    return open_group(tag, std::move(scope), kind_ == ShapeTreeRootKind::SpTree ? 0 : 1);
  }

  XmlResult<void> open_group(const xml::Event& tag, xml::NamespaceFrame scope, std::size_t depth) {
    // The limit itself is allowed; the first level beyond it fails, before anything is pushed.
    if (depth > kMaxShapeTreeNesting) return std::unexpected(nesting_error(depth));
    if (auto fixed = check_fixed_prefix(scope, {"p", "a", "mc"}); !fixed) return fixed;
    Container c;
    c.kind = ContainerKind::Group;
    c.depth = depth;
    // The group's children are read in these bindings too: captured once.
    c.bindings = source_.text_contexts.scope_bindings(scope);
    auto attributes = collect_root_attributes(tag, {"p", "a", "r", "mc"}, *c.bindings);
    KAVLO_TRY(attributes);
    c.group.attributes = std::move(*attributes);
    c.scope = std::move(scope);
    stack_.push_back(std::move(c));
    // No end tag follows a self-closing element, so it is closed at once. For a group this ends in
    // the missing p:nvGrpSpPr error, since its header cannot have been read.
    if (tag.kind == xml::EventKind::EmptyTag) return close_top(tag.raw.data() + tag.raw.size());
    return {};
  }

  XmlResult<void> open_alternate(const xml::Event& tag, xml::NamespaceFrame scope, std::size_t depth) {
    if (depth > kMaxShapeTreeNesting) return std::unexpected(nesting_error(depth));
    Container c;
    c.kind = ContainerKind::Alternate;
    c.depth = depth;
    // Remembered because the element is kept as one slice, which can be cut only when its end is
    // known.
    c.start = tag.raw.data();
    c.scope = std::move(scope);
    stack_.push_back(std::move(c));
    if (tag.kind == xml::EventKind::EmptyTag) return close_top(tag.raw.data() + tag.raw.size());
    return {};
  }

  XmlResult<void> in_alternate(const xml::Event& tag, xml::NamespaceFrame scope, const ElementName& name) {
    Container& top = stack_.back();
    if (name.is(kMc, "Fallback")) {
      if (top.has_fallback)
        return std::unexpected(invalid("mc:AlternateContent may contain at most one immediate mc:Fallback"));
      // The flag is set and the depth read before the push, which may move the stack's storage and
      // leave `top` dangling.
      top.has_fallback = true;
      Container c;
      c.kind = ContainerKind::Fallback;
      c.depth = top.depth;
      c.scope = std::move(scope);
      stack_.push_back(std::move(c));
      if (tag.kind == xml::EventKind::EmptyTag) return close_top(tag.raw.data() + tag.raw.size());
      return {};
    }
    // A branch without a chart leaves choice_frame empty, so the next mc:Choice is tried. After
    // one has given a frame, later branches are skipped unread.
    if (name.is(kMc, "Choice") && !top.alternate.choice_frame) {
      auto frame = read_choice(reader_, tag, scope, source_);
      KAVLO_TRY(frame);
      stack_.back().alternate.choice_frame = std::move(*frame);
      return {};
    }
    // Skipping loses no text: the bytes are part of the slice taken when the alternate content
    // closes.
    return skip_element(reader_, tag);
  }

  XmlResult<void> in_fallback(const xml::Event& tag, xml::NamespaceFrame scope, const ElementName& name) {
    const std::size_t depth = stack_.back().depth + 1;
    if (name.is(kPml, "grpSp")) return open_group(tag, std::move(scope), depth);
    if (name.is(kMc, "AlternateContent")) return open_alternate(tag, std::move(scope), depth);
    auto child = read_leaf(reader_, tag, scope, name, source_, &stack_.back().scope_bindings());
    KAVLO_TRY(child);
    // Elements that are no shape-tree children are not listed here, unlike in a group, where they
    // become fragments. Their text remains in the slice of the surrounding alternate content.
    if (!*child) return skip_element(reader_, tag);
    stack_.back().fallback.push_back(std::move(**child));
    return {};
  }

  // Enforces the header first: p:nvGrpSpPr, then p:grpSpPr, with no other element before or
  // between them. After that, containers are pushed, leaves are read and anything else is captured
  // as a fragment.
  XmlResult<void> in_group(const xml::Event& tag, xml::NamespaceFrame scope, const ElementName& name) {
    Container& top = stack_.back();
    // The prefix rule is tested before the order, so a header element with a wrongly bound prefix
    // reports that even when it is also misplaced.
    const bool header = name.in(kPml) && (name.local == "grpSp" || name.local == "grpSpPr" || name.local == "nvGrpSpPr");
    if (header)
      if (auto fixed = check_fixed_prefix(scope, {"p", "a", "mc"}); !fixed) return fixed;
    if (top.header_state == 0) {
      if (!name.is(kPml, "nvGrpSpPr")) return std::unexpected(invalid("p:nvGrpSpPr must be the first shape-tree element"));
      // `top` stays valid across this call, because the header readers do not touch the stack.
      auto nv = read_group_nonvisual(reader_, tag, scope, source_);
      KAVLO_TRY(nv);
      top.group.non_visual = std::move(*nv);
      top.have_nv = true;
      top.header_state = 1;
      return {};
    }
    if (top.header_state == 1) {
      if (!name.is(kPml, "grpSpPr")) return std::unexpected(invalid("p:grpSpPr must immediately follow p:nvGrpSpPr"));
      auto props = read_group_properties(reader_, tag, scope, source_);
      KAVLO_TRY(props);
      top.group.properties = std::move(*props);
      top.have_props = true;
      top.header_state = 2;
      return {};
    }
    // Both header elements have been read once header_state is 2, so another one is a duplicate.
    if (name.is(kPml, "grpSpPr") || name.is(kPml, "nvGrpSpPr"))
      return std::unexpected(invalid("duplicate p:" + std::string(name.local) + " shape-tree element"));
    if (name.is(kPml, "grpSp")) return open_group(tag, std::move(scope), top.depth + 1);
    if (name.is(kMc, "AlternateContent")) return open_alternate(tag, std::move(scope), top.depth + 1);
    auto child = read_leaf(reader_, tag, scope, name, source_, &stack_.back().scope_bindings());
    KAVLO_TRY(child);
    if (*child) {
      add_child(stack_.back().group.children, std::move(**child));
      return {};
    }
    auto text = capture(reader_, tag, source_);
    KAVLO_TRY(text);
    GroupShape& group = stack_.back().group;
    // The slot is the number of children read so far. An unmodelled element after two shapes gets
    // slot 2, which places it behind the second shape.
    group.fragments.push_back(ShapeFragment{std::move(*text), static_cast<std::uint32_t>(group.children.size())});
    return {};
  }

  void on_markup(const xml::Event& ev) {
    // Comments and processing instructions outside a group are not recorded. Those inside
    // alternate content or its fallback are still covered by the slice of that element; those
    // inside a leaf do not come here, because the leaf's reader consumes them.
    if (stack_.empty() || stack_.back().kind != ContainerKind::Group) return;
    Container& top = stack_.back();
    SharedText text = source_.slice(ev.raw);
    // Before the header is complete there are no children to count, so the header state is the
    // slot: 0 before p:nvGrpSpPr and 1 between it and p:grpSpPr.
    if (top.header_state < 2)
      top.group.header_texts.push_back(ShapeFragment{std::move(text), static_cast<std::uint32_t>(top.header_state)});
    else top.group.fragments.push_back(ShapeFragment{std::move(text), static_cast<std::uint32_t>(top.group.children.size())});
  }

  // Finishes the top container; `end` is just past its last byte.
  XmlResult<void> close_top(const char* end) {
    // Moved out before the pop, so that stack_.back() below is the parent.
    Container top = std::move(stack_.back());
    stack_.pop_back();
    if (top.kind == ContainerKind::Fallback) {
      // The parent is an Alternate here, as no other code pushes a fallback.
      stack_.back().alternate.fallback_children = std::move(top.fallback);
      return {};
    }
    ShapeTreeChild child;
    if (top.kind == ContainerKind::Group) {
      if (!top.have_nv) return std::unexpected(missing("p:nvGrpSpPr"));
      if (!top.have_props) return std::unexpected(missing("p:grpSpPr"));
      // A group keeps its room unless much of it went unused.
      if (top.group.children.capacity() - top.group.children.size() > kChildRoom)
        top.group.children.shrink_to_fit();
      if (stack_.empty()) {
        // Setting the result is what ends run(); the stack is empty at this point.
        result_ = ShapeTreeRoot(std::move(top.group));
        return {};
      }
      child.value = Boxed<GroupShape>(std::move(top.group));
    } else {
      top.alternate.element = source_.slice(std::string_view(top.start, static_cast<std::size_t>(end - top.start)));
      if (stack_.empty()) {
        result_ = ShapeTreeRoot(std::move(top.alternate));
        return {};
      }
      child.value = Boxed<AlternateContent>(std::move(top.alternate));
    }
    Container& parent = stack_.back();
    // The parent is a group or a fallback and cannot be an Alternate, since in_alternate opens
    // nothing but fallbacks.
    if (parent.kind == ContainerKind::Fallback) parent.fallback.push_back(std::move(child));
    else add_child(parent.group.children, std::move(child));
    return {};
  }

  Source source_;
  // Must stay declared before cursor_, which is constructed from it; members are initialized in
  // order of declaration.
  xml::Reader reader_;
  xml::ElementCursor cursor_;
  ShapeTreeRootKind kind_;
  std::vector<Container> stack_;
  std::optional<ShapeTreeRoot> result_;
};

}  // namespace
}  // namespace shape_detail

using namespace shape_detail;

XmlResult<ShapeTreeRoot> read_shape_tree_children(const SharedBuffer& buffer, std::string_view text,
                                                  const xml::NamespaceFrame& scope, ShapeTreeRootKind root_kind,
                                                  dml::text::KeptReads* kept) {
  // The whole buffer is measured and not just `text`, because the slices refer to the buffer.
  // `text` must be a view into it.
  if (buffer->size() > kMaxSharedTextBytes)
    return std::unexpected(invalid("shape tree text of " + std::to_string(buffer->size()) + " bytes exceeds limit " +
                                   std::to_string(kMaxSharedTextBytes)));
  TreeReader reader(Source(buffer, kept), text, scope, root_kind);
  return reader.run();
}

XmlResult<ShapeTreeRoot> read_shape_tree_children(const SharedBuffer& buffer, std::string_view text,
                                                        const NamespaceBindings& bindings,
                                                        ShapeTreeRootKind root_kind) {
  return read_shape_tree_children(buffer, text, xml::build_namespace_map(bindings), root_kind);
}

// Reads the p:spTree at the front of a text that may continue after it, and returns the offset
// just past its end tag, counted from the start of `text`, so the caller can go on from there.
XmlResult<std::pair<GroupShape, std::size_t>> read_leading_shape_tree(const SharedBuffer& buffer,
                                                                       std::string_view text,
                                                                       const xml::NamespaceFrame& scope,
                                                                       const xml::ReaderOptions& options,
                                                                       dml::text::KeptReads* kept) {
  if (buffer->size() > kMaxSharedTextBytes)
    return std::unexpected(invalid("shape tree text of " + std::to_string(buffer->size()) + " bytes exceeds limit " +
                                   std::to_string(kMaxSharedTextBytes)));
  TreeReader reader(Source(buffer, kept), text, scope, ShapeTreeRootKind::SpTree, options);
  auto root = reader.run();
  KAVLO_TRY(root);
  // std::get cannot throw here: with the SpTree kind, open_root refuses any other root, so the
  // result holds a group.
  return std::pair(std::move(std::get<GroupShape>(*root)), reader.position());
}

XmlResult<std::pair<GroupShape, std::size_t>> read_leading_shape_tree(const SharedBuffer& buffer,
                                                                       std::string_view text,
                                                                       const NamespaceBindings& bindings,
                                                                       const xml::ReaderOptions& options) {
  return read_leading_shape_tree(buffer, text, xml::build_namespace_map(bindings), options);
}

XmlResult<ShapeTreeRoot> read_shape_tree_children(std::string_view text, const NamespaceBindings& bindings,
                                                        ShapeTreeRootKind root_kind) {
  auto source = make_source(text);
  KAVLO_TRY(source);
  // The second argument views the new copy and not the caller's text, so slices fall inside the
  // buffer they share and outlive the caller's string.
  return read_shape_tree_children(source->buffer, *source->buffer, bindings, root_kind);
}

namespace {

// Takes the result by value so the group can be moved out. An error passes through unchanged, and
// an alternate-content root becomes an error of its own.
XmlResult<GroupShape> group_of(XmlResult<ShapeTreeRoot> root) {
  KAVLO_TRY(root);
  if (auto* group = std::get_if<GroupShape>(&*root)) return std::move(*group);
  return std::unexpected(invalid("group record of an alternate-content root"));
}

}  // namespace

XmlResult<GroupShape> read_group_record(std::string_view text, const NamespaceBindings& bindings,
                                             ShapeTreeRootKind root_kind) {
  return group_of(read_shape_tree_children(text, bindings, root_kind));
}

XmlResult<GroupShape> read_group_record(const SharedBuffer& buffer, std::string_view text,
                                        const NamespaceBindings& bindings, ShapeTreeRootKind root_kind) {
  return group_of(read_shape_tree_children(buffer, text, bindings, root_kind));
}

namespace {

// A standalone element reader: the first element of `text` with its scope
// opened over `bindings`.
template <class F>
auto read_standalone(std::string_view text, const NamespaceBindings& bindings, std::string_view missing_text, F&& read)
    -> decltype(read(std::declval<xml::Reader&>(), std::declval<const xml::Event&>(),
                     std::declval<const xml::NamespaceFrame&>(), std::declval<const Source&>())) {
  auto source = make_source(text);
  KAVLO_TRY(source);
  // Reads the copy and not `text`, because capture slices by address. The local source may end
  // with this call, since the slices in the result share its buffer.
  xml::Reader reader(*source->buffer);
  auto root = first_element(reader, missing_text);
  KAVLO_TRY(root);
  // The root's own declarations are opened over the caller's bindings, so the `read` callback gets
  // the element's scope ready made, as it would inside a tree.
  auto scope = open_scope(xml::build_namespace_map(bindings), *root);
  KAVLO_TRY(scope);
  return read(reader, *root, *scope, *source);
}

}  // namespace

// The root's name is not tested here because read_shape does it, and reports an unexpected element
// for anything but p:sp.
XmlResult<ShapeElement> read_shape_element(std::string_view text, const NamespaceBindings& bindings) {
  const SharedBindings shared = std::make_shared<const NamespaceBindings>(bindings);
  return read_standalone(text, bindings, "p:sp", [&](xml::Reader& r, const xml::Event& t, const xml::NamespaceFrame& s, const Source& src) {
    return read_shape(r, t, s, shared, src);
  });
}

XmlResult<Picture> read_picture_element(std::string_view text, const NamespaceBindings& bindings) {
  const SharedBindings shared = std::make_shared<const NamespaceBindings>(bindings);
  return read_standalone(text, bindings, "p:pic", [&](xml::Reader& r, const xml::Event& t, const xml::NamespaceFrame& s, const Source& src) {
    return read_picture(r, t, s, shared, src);
  });
}

XmlResult<Connector> read_connector_element(std::string_view text, const NamespaceBindings& bindings) {
  const SharedBindings shared = std::make_shared<const NamespaceBindings>(bindings);
  return read_standalone(text, bindings, "p:cxnSp", [&](xml::Reader& r, const xml::Event& t, const xml::NamespaceFrame& s, const Source& src) {
    return read_connector(r, t, s, shared, src);
  });
}

// Passes the copied text on as a single slice, since the frame reader works on captured text and
// opens the root element itself.
XmlResult<GraphicFrame> read_graphic_frame_element(std::string_view text, const NamespaceBindings& bindings) {
  auto source = make_source(text);
  KAVLO_TRY(source);
  return read_graphic_frame_text(SharedText(source->buffer, *source->buffer), bindings);
}

XmlResult<ShapeStyle> read_shape_style(std::string_view text, const NamespaceBindings& bindings) {
  return read_standalone(text, bindings, "p:style", [&](xml::Reader& r, const xml::Event& t, const xml::NamespaceFrame& s, const Source& src) -> XmlResult<ShapeStyle> {
    // read_style does not look at its own name, so that is done here. A self-closing tag skips the
    // test because read_style refuses it anyway for its missing references.
    if (t.kind == xml::EventKind::StartTag && !element_name(s, t).is(kPml, "style"))
      return std::unexpected(XmlModelError::unexpected_element(std::string(t.name)));
    return read_style(r, t, s, src);
  });
}

XmlResult<NonVisualAppProperties> read_nonvisual_app_properties(std::string_view text,
                                                                     const NamespaceBindings& bindings) {
  return read_standalone(text, bindings, "p:nvPr", [&](xml::Reader& r, const xml::Event& t, const xml::NamespaceFrame& s, const Source& src) {
    return read_app_properties(r, t, s, src);
  });
}

// Looks at the first tag to choose a reader. The result is empty for an element that is no
// shape-tree child, while a text without any element is an error.
XmlResult<std::optional<ShapeTreeChild>> read_shape_fragment_root(std::string_view text,
                                                                       const NamespaceBindings& bindings) {
  using Result = std::optional<ShapeTreeChild>;
  auto source = make_source(text);
  KAVLO_TRY(source);
  xml::Reader reader(*source->buffer);
  auto root = first_element(reader, "shape-tree element");
  KAVLO_TRY(root);
  auto scope = open_scope(xml::build_namespace_map(bindings), *root);
  KAVLO_TRY(scope);
  const ElementName name = element_name(*scope, *root);
  if (name.is(kPml, "grpSp") || name.is(kMc, "AlternateContent")) {
    // The tree reader starts again from the front of the same buffer and opens the root's scope
    // itself, so it is given the outer bindings and not `scope`. The reader above is simply
    // abandoned.
    auto tree = read_shape_tree_children(source->buffer, *source->buffer, bindings,
                                         name.local == "grpSp" ? ShapeTreeRootKind::GrpSp
                                                               : ShapeTreeRootKind::AlternateContent);
    KAVLO_TRY(tree);
    if (auto* group = std::get_if<GroupShape>(&*tree)) return Result(ShapeTreeChild{Boxed<GroupShape>(std::move(*group))});
    return Result(ShapeTreeChild{Boxed<AlternateContent>(std::move(std::get<AlternateContent>(*tree)))});
  }
  // Leaves continue with the reader that has just returned the root tag. Without parent bindings,
  // read_leaf builds them from `scope`.
  return read_leaf(reader, *root, *scope, name, *source);
}

}  // namespace kavlo::pml
