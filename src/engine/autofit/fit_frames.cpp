#include "engine/autofit/fit_frames.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "base/debug_text.h"
#include "base/propagate.h"
#include "dml/affine.h"
#include "dml/text/edit.h"
#include "dml/theme/error.h"
#include "dml/theme/theme.h"
#include "engine/autofit/fit_owners.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/deck/render_fonts.h"
#include "engine/output/render_pipeline.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/presentation_part.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "render/error.h"
#include "render/frame_layout.h"
#include "scene/error.h"
#include "scene/paint.h"
#include "scene/prepared_text.h"
#include "scene/sources.h"

namespace kavlo::engine {

namespace {

constexpr double kEmuPerPoint = 12700.0;

KavloError render_failure(std::string message) { return KavloError::Render{std::move(message)}; }

scene::SourceTree tree_of(FitLevel level) {
  switch (level) {
    case FitLevel::Master: return scene::SourceTree::Master;
    case FitLevel::Layout: return scene::SourceTree::Layout;
    default: return scene::SourceTree::Slide;
  }
}

const pml::GroupShape* walked_tree(const scene::SceneContext& context, FitLevel level) {
  switch (level) {
    case FitLevel::Master: return context.master.tree();
    case FitLevel::Layout: return context.layout.tree();
    case FitLevel::Page: return context.slide.tree();
    default: return nullptr;
  }
}

std::uint8_t mode_of_body(const dml::text::TextBody& body) {
  const auto& autofit = body.body_properties.autofit;
  if (!autofit) return kFitModeNone;
  if (std::holds_alternative<dml::text::NormAutofit>(*autofit)) return kFitModeNormal;
  if (std::holds_alternative<dml::text::SpAutoFit>(*autofit)) return kFitModeShape;
  return kFitModeNone;
}

std::uint8_t mode_of_prepared(scene::AutofitMode mode) {
  switch (mode) {
    case scene::AutofitMode::None: return kFitModeNone;
    case scene::AutofitMode::Shape: return kFitModeShape;
    default: return kFitModeNormal;
  }
}

// No item carries text of its own (a run or a field with text), and no item
// of another kind is there.
bool prepared_body_empty(const scene::PreparedTextBody& body) {
  for (const scene::PreparedParagraph& paragraph : body.paragraphs) {
    for (const scene::PreparedTextItem& item : paragraph.items) {
      if (const auto* run = std::get_if<scene::PreparedRun>(&item)) {
        if (!run->text.empty()) return false;
      } else if (const auto* field = std::get_if<scene::PreparedField>(&item)) {
        if (!field->text.empty()) return false;
      } else {
        return false;
      }
    }
  }
  return true;
}

// The first non-zero owner value of an XML text, 0 when there is none.
std::expected<std::uint8_t, KavloError> scanned_mode(std::string_view xml_text) {
  KAVLO_TRY_ASSIGN(const std::vector<std::uint8_t> owners, find_autofit_owners(xml_text));
  for (const std::uint8_t value : owners)
    if (value != kOwnerNoAutofit) return value;
  return kFitModeNone;
}

std::array<std::int64_t, 4> bounds_of(const dml::Transform2D* transform) {
  if (!transform || !transform->off || !transform->ext) return {0, 0, 0, 0};
  return {transform->off->first, transform->off->second, transform->ext->first, transform->ext->second};
}

// The frame of a leaf in EMU: a shape's effective transform, any other
// element's own.
std::array<std::int64_t, 4> leaf_bounds(const scene::SceneContext& context, const pml::ShapeTreeChild& child) {
  if (const auto* shape = child.get<pml::ShapeElement>())
    return bounds_of(scene::effective_shape_transform(context, *shape));
  if (const auto* picture = child.get<pml::Picture>())
    return bounds_of(picture->shape_properties.content().transform ? &*picture->shape_properties.content().transform : nullptr);
  if (const auto* frame = child.get<pml::GraphicFrame>()) return bounds_of(&frame->transform.get());
  if (const auto* connector = child.get<pml::Connector>())
    return bounds_of(connector->shape_properties.content().transform ? &*connector->shape_properties.content().transform : nullptr);
  if (const auto* alternate = child.get<pml::AlternateContent>())
    if (alternate->choice_frame) return bounds_of(&(*alternate->choice_frame)->transform.get());
  return {0, 0, 0, 0};
}

// One owner of a leaf: its cell and its parsed text body, when it has one.
struct LeafOwner {
  FitCell cell;
  const dml::text::TextBody* body = nullptr;
};

const pml::TablePayload* table_of(const pml::ShapeTreeChild& child) {
  const auto* frame = child.get<pml::GraphicFrame>();
  return frame ? std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload) : nullptr;
}

// The owners of a leaf; none for pictures, connectors, shapes without text
// and graphic frames that hold neither a table nor a diagram.
std::vector<LeafOwner> leaf_owners(const pml::ShapeTreeChild& child) {
  std::vector<LeafOwner> owners;
  if (const auto* shape = child.get<pml::ShapeElement>()) {
    if (shape->text_body) owners.push_back(LeafOwner{std::nullopt, &shape->text_body->get()});
  } else if (const pml::TablePayload* table = table_of(child)) {
    std::uint64_t r = 0;
    for (const dml::table::TableRow& row : table->table->rows) {
      std::uint64_t c = 0;
      for (const dml::table::TableCell& cell : row.cells) {
        owners.push_back(LeafOwner{std::pair{r, c}, cell.text_body ? &*cell.text_body : nullptr});
        ++c;
      }
      ++r;
    }
  } else if (const auto* frame = child.get<pml::GraphicFrame>()) {
    if (std::holds_alternative<pml::Boxed<pml::DiagramPayload>>(frame->graphic.graphic_data.payload))
      owners.push_back(LeafOwner{});
  } else if (child.get<pml::AlternateContent>()) {
    owners.push_back(LeafOwner{});
  }
  return owners;
}

// The number of cells in the rows above `row`.
std::uint64_t cells_above(const pml::TablePayload& table, std::uint64_t row) {
  std::uint64_t count = 0, r = 0;
  for (const dml::table::TableRow& each : table.table->rows) {
    if (r++ >= row) break;
    count += each.cells.size();
  }
  return count;
}

bool same_identity(const FitFrame& frame, const FitCell& cell, std::string_view part,
                   const std::vector<std::uint64_t>& path, std::string_view xml_text) {
  return frame.owner_part == part && frame.cell == cell && frame.child_path == path && frame.owner_xml == xml_text;
}

// One leaf of a flattened tree.
struct Leaf {
  const pml::ShapeTreeChild* child = nullptr;
  std::vector<std::uint64_t> path;
  dml::AffineMatrix matrix;
  std::uint8_t flags = 0;
};

// Depth first in document order; a group whose transform lacks a part maps
// its children by the identity and marks both zero-extent flags.
std::vector<Leaf> flatten_tree(const std::vector<pml::ShapeTreeChild>& children) {
  std::vector<Leaf> leaves;
  std::vector<Leaf> stack;
  const auto push_children = [&stack](const std::vector<pml::ShapeTreeChild>& list, const Leaf& parent) {
    for (std::size_t i = list.size(); i-- > 0;) {
      Leaf entry{&list[i], parent.path, parent.matrix, parent.flags};
      entry.path.push_back(i);
      stack.push_back(std::move(entry));
    }
  };
  push_children(children, Leaf{});
  while (!stack.empty()) {
    Leaf entry = std::move(stack.back());
    stack.pop_back();
    if (const auto* group = entry.child->get<pml::GroupShape>()) {
      if (entry.path.size() > base::kMaxShapeTreeNesting) continue;
      std::optional<scene::GroupChildMap> map;
      if (group->properties.transform)
        map = scene::nested_group_transform(entry.matrix, group->properties.transform->get());
      if (map) {
        entry.matrix = map->matrix;
        entry.flags = static_cast<std::uint8_t>(entry.flags | map->flags);
      } else {
        entry.flags = static_cast<std::uint8_t>(entry.flags | scene::kZeroChildWidth | scene::kZeroChildHeight);
      }
      push_children(group->children, entry);
      continue;
    }
    leaves.push_back(std::move(entry));
  }
  return leaves;
}

// A leaf's frame on one page, as the scene builder makes it. A context
// keeps the frame's item without its content: the text body or the table is
// taken out of the item once, so that no owner's context (a table has one
// per cell) copies it with the item.
struct BuiltLeaf {
  std::optional<scene::SceneItem> item;
  std::optional<std::string> failure;  // the style-resolution error text
  scene::ParagraphDirections directions;
  std::optional<scene::PreparedTextBody> text_body;
  std::optional<scene::TableContent> table_content;
  std::uint8_t entry_flags = 0;  // the placement's zero-extent flags
};

}  // namespace

std::string format_child_path(const std::vector<std::uint64_t>& path) {
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(path[i]);
  }
  out += ']';
  return out;
}

std::string fit_owner_message(const FitFrame& frame, std::string_view message) {
  std::string out = "autofit " + frame.owner_part + ' ' + format_child_path(frame.child_path) + " cell ";
  if (frame.cell)
    out += "Some((" + std::to_string(frame.cell->first) + ", " + std::to_string(frame.cell->second) + "))";
  else
    out += "None";
  out += ": ";
  out += message;
  return out;
}

namespace {

// One owner of a leaf as the walk of one page's tree finds it: the record it
// starts (or is merged into), with its snapshot, and the page's context
// without the page's name and slide index.
struct OwnerVisit {
  FitFrame fresh;
  std::shared_ptr<const std::string> owner_xml;
  std::optional<FitContext> made;
};

// The walk of one tree of one page: its owners in walk order and, when the
// walk stopped early, the failure met after them.
struct TreeVisit {
  std::vector<OwnerVisit> owners;
  std::optional<KavloError> failure;
};

// The frame of a leaf of the tree at `level` on the page.
BuiltLeaf build_leaf(const FitPage& page, FitLevel level, const Leaf& leaf) {
  std::vector<scene::ShapeSource> sources;
  scene::push_shape_source(sources, tree_of(level), *leaf.child, leaf.matrix, leaf.flags);
  const scene::ShapeEntry& entry = *sources.front().shape();
  BuiltLeaf built;
  built.entry_flags = entry.flags;
  std::vector<std::string> diagnostics;
  const scene::FramePlacement placement{entry.tree, entry.transform};
  scene::FrameOutcome outcome =
      scene::build_frame_items(*page.scene, placement, *leaf.child, page.inputs, diagnostics, built.directions);
  if (!outcome)
    built.failure = scene::describe_style_reference_error(outcome.error());
  else
    built.item = std::move(*outcome);
  if (built.item) {
    if (auto* text = std::get_if<scene::TextContent>(&built.item->content)) {
      built.text_body = std::move(text->body);
      built.item->content = scene::PlainContent{};
    } else if (auto* table = std::get_if<scene::TableContent>(&built.item->content)) {
      built.table_content = std::move(*table);
      built.item->content = scene::PlainContent{};
    }
  }
  return built;
}

// The context of one owner of a built leaf on its page: the shape's text
// frame, or the cell's frame within the table; none, with the reason in
// `fresh`, for an owner the page cannot lay out. A text frame is its leaf's
// only owner: its item and body are moved into the context (what is left of
// them is only tested for presence by any later owner).
std::optional<FitContext> owner_context(FitFrame& fresh, const LeafOwner& leaf_owner, BuiltLeaf& built,
                                        const pml::ShapeTreeChild& child) {
  std::optional<FitContext> made;
  const auto opaque = [&] { fresh.unsupported_reason = "opaque or unresolved text owner"; };
  if (built.failure) {
    fresh.unsupported_reason = *built.failure;
  } else if (!built.item) {
    opaque();
  } else if (built.text_body) {
    if (leaf_owner.cell) {
      opaque();
    } else {
      FitContext fit{std::move(*built.item), std::move(*built.text_body), {}, {}, 0};
      if (!built.directions.empty()) fit.directions = built.directions.front();
      made = std::move(fit);
    }
  } else if (const scene::TableContent* table = built.table_content ? &*built.table_content : nullptr) {
    if (!leaf_owner.cell) {
      opaque();
    } else {
      auto cell = render::table_cell_fit_item(*built.item, *table, leaf_owner.cell->first, leaf_owner.cell->second);
      if (!cell) {
        fresh.unsupported_reason = render::format_render_error(cell.error());
      } else {
        FitContext fit{std::move(cell->first), std::move(cell->second), {}, {}, 0};
        fit.item.content = scene::PlainContent{};
        const std::uint64_t position =
            cells_above(*table_of(child), leaf_owner.cell->first) + leaf_owner.cell->second;
        if (position < built.directions.size()) fit.directions = built.directions[position];
        made = std::move(fit);
      }
    }
  } else {
    opaque();
  }
  if (made) {
    fresh.empty = prepared_body_empty(made->body);
    if (!leaf_owner.cell) fresh.mode = mode_of_prepared(made->body.autofit_mode);
    // A frame with no room for text (a zero-width table column, insets
    // as wide as the shape) cannot be measured on this page: the owner
    // keeps the page's context, so that reports name the page, and
    // carries the layout's refusal as its reason instead of failing the
    // whole deck's run when it is laid out.
    if (!fresh.empty) {
      if (auto usable = render::frame_usable_box(made->item, made->body); !usable)
        fresh.unsupported_reason = render::format_render_error(usable.error());
    }
  }
  return made;
}

TreeVisit visit_tree(const FitPage& page, FitLevel level, std::string_view part_name) {
  TreeVisit visit;
  if (level == FitLevel::None || !page.scene) return visit;
  const scene::SceneContext& context = *page.scene;
  const pml::GroupShape* tree = walked_tree(context, level);
  if (!tree) return visit;
  std::unordered_set<std::uint32_t> ids;

  for (const Leaf& leaf : flatten_tree(tree->children)) {
    const pml::ShapeTreeChild& child = *leaf.child;
    const std::optional<std::uint32_t> id = pml::shape_id(child);
    if (id && !ids.insert(*id).second) {
      visit.failure =
          render_failure("autofit " + std::string(part_name) + ": duplicate shape ID " + std::to_string(*id));
      return visit;
    }
    const std::vector<LeafOwner> owners = leaf_owners(child);
    if (owners.empty()) continue;
    auto serialised = pml::serialize_shape(child);
    if (!serialised) {
      visit.failure = malformed_part_error(std::string(part_name), serialised.error());
      return visit;
    }
    const auto owner_xml = std::make_shared<const std::string>(std::move(*serialised));

    BuiltLeaf built = build_leaf(page, level, leaf);
    const std::array<std::int64_t, 4> bounds = leaf_bounds(context, child);
    std::optional<std::string> name = pml::shape_name(child);

    for (const LeafOwner& leaf_owner : owners) {
      FitFrame fresh;
      fresh.cell = leaf_owner.cell;
      fresh.owner_part = std::string(part_name);
      fresh.child_path = leaf.path;
      if (leaf_owner.body) {
        fresh.empty = dml::text::join_paragraph_texts(leaf_owner.body->paragraphs).empty();
        fresh.mode = mode_of_body(*leaf_owner.body);
      } else {
        auto scanned = scanned_mode(*owner_xml);
        if (!scanned) {
          visit.failure = std::move(scanned.error());
          return visit;
        }
        fresh.mode = *scanned;
        fresh.empty = false;
      }
      if (leaf.flags != 0 || built.entry_flags != 0)
        fresh.unsupported_reason = "noninvertible or sheared group transform";

      std::optional<FitContext> made = owner_context(fresh, leaf_owner, built, child);
      if (leaf_owner.cell && fresh.mode == kFitModeShape)
        fresh.unsupported_reason = "table-cell shape autofit has no independently owned extent";
      fresh.old_bounds = bounds;
      fresh.new_bounds = bounds;
      fresh.name = name;
      fresh.shape_id = id;
      visit.owners.push_back(OwnerVisit{std::move(fresh), owner_xml, std::move(made)});
    }
  }
  return visit;
}

// Merges the owners of one walk into `frames` for the page `page_name`:
// an owner already listed (same cell, part, path and snapshot) gains the
// page's context, any other starts a record. A walk given as an rvalue is
// taken apart; one given as an lvalue is copied from, so that it can stand
// for the same walk on another page.
template <class Visit>
std::expected<void, KavloError> merge_visit(std::vector<FitFrame>& frames, Visit&& visit, std::string_view label,
                                            std::pair<std::uint64_t, std::string_view> page_name) {
  constexpr bool take = !std::is_lvalue_reference_v<Visit>;
  const bool own_part = label == "slide" || label == "notes-slide";
  for (auto& owner : visit.owners) {
    std::optional<FitContext> made;
    if (owner.made) {
      if constexpr (take)
        made = std::move(owner.made);
      else
        made = *owner.made;
      made->context = std::string(page_name.second);
      made->slide_index = page_name.first;
    }
    const FitFrame& fresh = owner.fresh;
    auto found = std::find_if(frames.begin(), frames.end(), [&](const FitFrame& f) {
      return same_identity(f, fresh.cell, fresh.owner_part, fresh.child_path, *owner.owner_xml);
    });
    if (found != frames.end()) {
      // Pages that disagree on the owner's autofit mode make the owner one
      // that cannot be measured or written; the walk goes on, and the
      // reason sticks over the reasons of later pages. The mode kept is the
      // one that asks for autofit, so that authoring still refuses it.
      const bool inconsistent = found->mode != fresh.mode;
      if (made) found->contexts.push_back(std::move(*made));
      if (inconsistent) {
        if (found->mode == kFitModeNone) found->mode = fresh.mode;
        found->unsupported_reason = std::string(kInconsistentAutofitMode);
      } else if (fresh.unsupported_reason && found->unsupported_reason != kInconsistentAutofitMode) {
        found->unsupported_reason = fresh.unsupported_reason;
      }
      continue;
    }
    FitFrame frame;
    if constexpr (take)
      frame = std::move(owner.fresh);
    else
      frame = owner.fresh;
    frame.owner_xml = *owner.owner_xml;
    if (own_part) frame.slide_index = page_name.first;
    frame.owner_kind = std::string(label);
    frame.status = frame.empty ? "empty" : "unchanged";
    if (made) frame.contexts.push_back(std::move(*made));
    frames.push_back(std::move(frame));
  }
  if (visit.failure) return std::unexpected(*visit.failure);
  return {};
}

}  // namespace

std::expected<void, KavloError> collect_fit_frames(std::vector<FitFrame>& frames, const FitPage& page,
                                                   FitLevel level, std::pair<std::string_view, std::string_view> owner,
                                                   std::pair<std::uint64_t, std::string_view> page_name,
                                                   double page_width, double page_height) {
  (void)page_width;
  (void)page_height;
  return merge_visit(frames, visit_tree(page, level, owner.first), owner.second, page_name);
}

namespace {

// The (child path, cell) of the owners of one part listed before its walk.
using ListedOwners = std::set<std::pair<std::vector<std::uint64_t>, FitCell>>;

std::expected<void, KavloError> collect_uninstantiated(std::vector<FitFrame>& frames, std::string_view part_name,
                                                       const std::vector<pml::ShapeTreeChild>& children,
                                                       const std::vector<std::uint64_t>& prefix,
                                                       const ListedOwners& listed) {
  if (prefix.size() > base::kMaxShapeTreeNesting) return {};
  for (std::size_t i = 0; i < children.size(); ++i) {
    const pml::ShapeTreeChild& child = children[i];
    std::vector<std::uint64_t> path = prefix;
    path.push_back(i);
    if (const auto* group = child.get<pml::GroupShape>()) {
      KAVLO_TRY(collect_uninstantiated(frames, part_name, group->children, path, listed));
      continue;
    }
    std::vector<LeafOwner> owners;
    if (const pml::TablePayload* table = table_of(child)) {
      (void)table;
      owners = leaf_owners(child);
    } else if (child.get<pml::GraphicFrame>()) {
      continue;
    } else if (const auto* shape = child.get<pml::ShapeElement>()) {
      owners.push_back(LeafOwner{std::nullopt, shape->text_body ? &shape->text_body->get() : nullptr});
    } else {
      owners.push_back(LeafOwner{});
    }
    // The child is written out once, when an owner needs its text: an owner
    // without a parsed body is scanned in it, and an owner with autofit
    // keeps it. An owner whose body asks for no autofit is passed over
    // without it: the child's part was read from the run's package (or is
    // the model that package was just written from), so writing the child
    // is never what refuses the call.
    std::optional<std::string> serialised;
    const auto serialise = [&]() -> std::expected<void, KavloError> {
      if (serialised) return {};
      auto written = pml::serialize_shape(child);
      if (!written) return std::unexpected(malformed_part_error(std::string(part_name), written.error()));
      serialised = std::move(*written);
      return {};
    };
    for (const LeafOwner& owner : owners) {
      // Each (path, cell) is met once in the walk, so the owners it adds
      // need not be looked for.
      if (listed.count({path, owner.cell})) continue;
      FitFrame frame;
      if (owner.body) {
        frame.mode = mode_of_body(*owner.body);
        if (frame.mode == kFitModeNone) continue;
        frame.empty = dml::text::join_paragraph_texts(owner.body->paragraphs).empty();
        KAVLO_TRY(serialise());
      } else {
        KAVLO_TRY(serialise());
        KAVLO_TRY_ASSIGN(frame.mode, scanned_mode(*serialised));
      }
      if (frame.mode == kFitModeNone) continue;
      frame.cell = owner.cell;
      frame.owner_part = std::string(part_name);
      frame.child_path = path;
      frame.owner_xml = *serialised;
      frame.owner_kind = "uninstantiated-shared";
      frame.status = frame.empty ? "empty" : "unsupported";
      frame.name = pml::shape_name(child);
      frame.shape_id = pml::shape_id(child);
      frame.unsupported_reason = std::string(kUninstantiatedSharedOwner);
      frames.push_back(std::move(frame));
    }
  }
  return {};
}

}  // namespace

std::expected<void, KavloError> collect_uninstantiated_fit_frames(std::vector<FitFrame>& frames,
                                                                  std::string_view part_name,
                                                                  const std::vector<pml::ShapeTreeChild>& children,
                                                                  const std::vector<std::uint64_t>& prefix) {
  ListedOwners listed;
  for (const FitFrame& frame : frames)
    if (frame.owner_part == part_name) listed.emplace(frame.child_path, frame.cell);
  return collect_uninstantiated(frames, part_name, children, prefix, listed);
}

// ---- placeholder geometry -------------------------------------------------

namespace {

std::string_view debug_type_name(pml::PlaceholderType type) {
  using T = pml::PlaceholderType;
  switch (type) {
    case T::Title: return "Title";
    case T::Body: return "Body";
    case T::CenteredTitle: return "CenteredTitle";
    case T::Subtitle: return "Subtitle";
    case T::DateTime: return "DateTime";
    case T::SlideNumber: return "SlideNumber";
    case T::Footer: return "Footer";
    case T::Header: return "Header";
    case T::Object: return "Object";
    case T::Chart: return "Chart";
    case T::Table: return "Table";
    case T::ClipArt: return "ClipArt";
    case T::Diagram: return "Diagram";
    case T::Media: return "Media";
    case T::SlideImage: return "SlideImage";
    case T::Picture: return "Picture";
    case T::VerticalTitle: return "VerticalTitle";
    case T::VerticalBody: return "VerticalBody";
    case T::VerticalObject: return "VerticalObject";
  }
  return "Body";
}

// Title matches centred title; body, subtitle and object match each other;
// any other type only itself. Keys that both carry an idx match by it alone.
bool fit_keys_match(const pml::PlaceholderKey& a, const pml::PlaceholderKey& b) {
  if (a.idx && b.idx) return *a.idx == *b.idx;
  const auto* ta = std::get_if<pml::PlaceholderType>(&a.type);
  const auto* tb = std::get_if<pml::PlaceholderType>(&b.type);
  if (!ta || !tb) return !ta && !tb && std::get<std::string>(a.type) == std::get<std::string>(b.type);
  using T = pml::PlaceholderType;
  const auto group = [](T t) {
    if (t == T::Title || t == T::CenteredTitle) return 1;
    if (t == T::Body || t == T::Subtitle || t == T::Object) return 2;
    return 0;
  };
  if (group(*ta) != 0) return group(*ta) == group(*tb);
  return *ta == *tb;
}

const pml::Placeholder* shape_placeholder(const pml::ShapeElement& shape) {
  const auto& ph = shape.non_visual.app_properties.placeholder;
  return ph ? &*ph : nullptr;
}

}  // namespace

std::string placeholder_key_debug(const pml::PlaceholderKey& key) {
  std::string out = "PlaceholderKey { ph_type: ";
  if (const auto* type = std::get_if<pml::PlaceholderType>(&key.type))
    out += debug_type_name(*type);
  else
    out += "Other(" + base::debug_quoted(std::get<std::string>(key.type)) + ")";
  out += ", idx: ";
  out += key.idx ? "Some(" + std::to_string(*key.idx) + ")" : std::string("None");
  out += " }";
  return out;
}

std::expected<std::vector<PlaceholderGeometry>, KavloError> collect_placeholder_geometry(
    const std::vector<pml::ShapeTreeChild>& shapes) {
  std::vector<PlaceholderGeometry> out;
  std::vector<const std::vector<pml::ShapeTreeChild>*> lists{&shapes};
  std::vector<std::size_t> positions{0};
  while (!lists.empty()) {
    if (positions.back() >= lists.back()->size()) {
      lists.pop_back();
      positions.pop_back();
      continue;
    }
    const pml::ShapeTreeChild& child = (*lists.back())[positions.back()++];
    if (const auto* group = child.get<pml::GroupShape>()) {
      if (lists.size() <= base::kMaxShapeTreeNesting) {
        lists.push_back(&group->children);
        positions.push_back(0);
      }
      continue;
    }
    const auto* shape = child.get<pml::ShapeElement>();
    const pml::Placeholder* ph = shape ? shape_placeholder(*shape) : nullptr;
    if (!ph) continue;
    const pml::PlaceholderKey key = pml::placeholder_key_of(*ph);
    for (const PlaceholderGeometry& earlier : out)
      if (fit_keys_match(earlier.key, key))
        return std::unexpected(render_failure("notes slide has ambiguous placeholder " + placeholder_key_debug(key)));
    PlaceholderGeometry entry{key, std::nullopt};
    if (shape->shape_properties.content().transform) entry.transform = *shape->shape_properties.content().transform;
    out.push_back(std::move(entry));
  }
  return out;
}

std::expected<void, KavloError> inherit_notes_placeholder_geometry(
    std::vector<pml::ShapeTreeChild>& notes_shapes, const std::vector<pml::ShapeTreeChild>& master_shapes) {
  KAVLO_TRY_ASSIGN(const std::vector<PlaceholderGeometry> geometry, collect_placeholder_geometry(master_shapes));
  std::vector<std::vector<pml::ShapeTreeChild>*> lists{&notes_shapes};
  std::vector<std::size_t> positions{0};
  while (!lists.empty()) {
    if (positions.back() >= lists.back()->size()) {
      lists.pop_back();
      positions.pop_back();
      continue;
    }
    pml::ShapeTreeChild& child = (*lists.back())[positions.back()++];
    if (auto* group = child.get<pml::GroupShape>()) {
      if (lists.size() <= base::kMaxShapeTreeNesting) {
        lists.push_back(&group->children);
        positions.push_back(0);
      }
      continue;
    }
    auto* shape = child.get<pml::ShapeElement>();
    const pml::Placeholder* ph = shape ? shape_placeholder(*shape) : nullptr;
    if (!ph || shape->shape_properties.content().transform) continue;
    const pml::PlaceholderKey key = pml::placeholder_key_of(*ph);
    const PlaceholderGeometry* match = nullptr;
    for (const PlaceholderGeometry& entry : geometry) {
      if (!fit_keys_match(key, entry.key)) continue;
      if (match) return std::unexpected(render_failure("ambiguous notes placeholder geometry"));
      match = &entry;
    }
    if (match && match->transform) shape->shape_properties.edit().transform = *match->transform;
  }
  return {};
}

// ---- the deck ---------------------------------------------------------------

namespace {

std::string part_message(std::string_view part, std::string_view message) {
  std::string out(part);
  out += ": ";
  out += message;
  return out;
}

// Parsed layouts, masters, notes masters and themes of one run, by part name.
// A part whose payload in the run's package is the one a model of the
// document was read from (or is known to read back to it) is not read
// again: that model is what reading it gives. The document outlives the run.
struct FitPartCache {
  explicit FitPartCache(const Presentation& document) : document(document) {
    for (const LayoutEntry& entry : document.layouts) layouts.emplace(entry.part_name, &entry.layout);
    for (const MasterEntry& entry : document.masters) masters.emplace(entry.part_name, &entry.master);
  }

  const Presentation& document;
  std::unordered_map<std::string_view, const SharedModel<pml::SlidePart>*> layouts;
  std::unordered_map<std::string_view, const SharedModel<pml::SlidePart>*> masters;
  std::map<std::string, std::shared_ptr<const pml::SlidePart>, std::less<>> slides;
  std::map<std::string, std::shared_ptr<const pml::NotesPart>, std::less<>> notes;
  std::map<std::string, std::shared_ptr<const dml::theme::Theme>, std::less<>> themes;
  // The payloads the themes were read from, by size: a theme part whose
  // payload is byte for byte another's (a notes master's theme is mostly a
  // copy of the slide master's) reads as that one.
  std::multimap<std::size_t, std::pair<base::SharedBytes, std::shared_ptr<const dml::theme::Theme>>> theme_payloads;
  // The owner scan of every payload scanned, by size, for payloads that
  // are byte for byte one scanned before (a theme and its copy).
  std::multimap<std::size_t, std::pair<base::SharedBytes, std::vector<std::uint8_t>>> scans;
};

// The entry of `held` whose payload is `bytes` byte for byte, or null.
template <class Value>
const Value* same_payload(const std::multimap<std::size_t, std::pair<base::SharedBytes, Value>>& held,
                          const base::SharedBytes& bytes) {
  const auto [first, last] = held.equal_range(bytes.size());
  for (auto it = first; it != last; ++it)
    if (it->second.first.view() == bytes.view()) return &it->second.second;
  return nullptr;
}

// The document's model as a pointer the cache holds without owning it.
template <class T>
std::shared_ptr<const T> borrowed(const SharedModel<T>& model) {
  return std::shared_ptr<const T>(std::shared_ptr<const void>(), &model.get());
}

// A layout or a master (by `kind`), read as that kind.
std::expected<std::shared_ptr<const pml::SlidePart>, KavloError> read_shared_part(const opc::Package& package,
                                                                                 const std::string& part,
                                                                                 pml::SlidePartKind kind,
                                                                                 FitPartCache& cache) {
  if (auto found = cache.slides.find(part); found != cache.slides.end()) return found->second;
  KAVLO_TRY_ASSIGN(const base::SharedBytes bytes, part_bytes_or_missing(package, part));
  const auto& held = kind == pml::SlidePartKind::Master ? cache.masters : cache.layouts;
  if (auto found = held.find(part); found != held.end() && found->second->read_from(bytes)) {
    auto shared = borrowed(*found->second);
    cache.slides.emplace(part, shared);
    return shared;
  }
  auto model = kind == pml::SlidePartKind::Master ? pml::read_slide_master_part(bytes.view())
                                                  : pml::read_slide_layout_part(bytes.view());
  if (!model) return std::unexpected(render_failure(part_message(part, model.error().message())));
  auto shared = std::make_shared<const pml::SlidePart>(std::move(*model));
  cache.slides.emplace(part, shared);
  return shared;
}

std::expected<std::shared_ptr<const pml::NotesPart>, KavloError> read_notes_master(const opc::Package& package,
                                                                                 const std::string& part,
                                                                                 FitPartCache& cache) {
  if (auto found = cache.notes.find(part); found != cache.notes.end()) return found->second;
  KAVLO_TRY_ASSIGN(const base::SharedBytes bytes, part_bytes_or_missing(package, part));
  if (const auto* held = cache.document.parts.find<NotesMasterPart>(part); held && held->read_from(bytes)) {
    auto shared = borrowed(*held);
    cache.notes.emplace(part, shared);
    return shared;
  }
  auto model = pml::read_notes_master_part(bytes.view());
  if (!model) return std::unexpected(render_failure(part_message(part, model.error().message())));
  auto shared = std::make_shared<const pml::NotesPart>(std::move(*model));
  cache.notes.emplace(part, shared);
  return shared;
}

std::expected<std::shared_ptr<const dml::theme::Theme>, KavloError> read_theme(const opc::Package& package,
                                                                              const std::string& part,
                                                                              FitPartCache& cache) {
  if (auto found = cache.themes.find(part); found != cache.themes.end()) return found->second;
  KAVLO_TRY_ASSIGN(const base::SharedBytes bytes, part_bytes_or_missing(package, part));
  if (const auto* same = same_payload(cache.theme_payloads, bytes)) {
    cache.themes.emplace(part, *same);
    return *same;
  }
  // Entries left out are the render's to report; fitting measures without them.
  std::vector<std::string> left_out;
  auto theme = read_drawing_theme(package, part, left_out);
  KAVLO_TRY(theme);
  auto shared = std::make_shared<const dml::theme::Theme>(std::move(*theme));
  cache.themes.emplace(part, shared);
  cache.theme_payloads.emplace(bytes.size(), std::pair{bytes, shared});
  return shared;
}

// The owner scan of a part without a typed model; a payload scanned before
// has that scan.
std::expected<std::vector<std::uint8_t>, KavloError> scan_owners(const base::SharedBytes& bytes, FitPartCache& cache) {
  if (const auto* same = same_payload(cache.scans, bytes)) return *same;
  KAVLO_TRY_ASSIGN(std::vector<std::uint8_t> owners, find_autofit_owners(bytes.view()));
  cache.scans.emplace(bytes.size(), std::pair{bytes, owners});
  return owners;
}

const opc::RelationshipSet* relationships_or_null(const opc::Package& package, const std::string& part) {
  return part.empty() ? nullptr : package.relationship_set(part);
}

bool identity_less(const FitFrame& a, const FitFrame& b) {
  if (a.owner_part != b.owner_part) return a.owner_part < b.owner_part;
  if (a.child_path != b.child_path) return a.child_path < b.child_path;
  if (a.cell.has_value() != b.cell.has_value()) return !a.cell.has_value();
  if (a.cell && *a.cell != *b.cell) return *a.cell < *b.cell;
  return false;
}

// The frames in identity order, stably; sorted through their positions, so
// that a frame is moved once rather than at every step of the sort.
std::vector<FitFrame> sorted_by_identity(std::vector<FitFrame> frames) {
  std::vector<std::size_t> order(frames.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&frames](std::size_t a, std::size_t b) { return identity_less(frames[a], frames[b]); });
  std::vector<FitFrame> sorted;
  sorted.reserve(frames.size());
  for (const std::size_t i : order) sorted.push_back(std::move(frames[i]));
  return sorted;
}

FitFrame opaque_owner(std::string_view part, std::string_view xml_text, std::size_t index, std::uint8_t mode) {
  FitFrame frame;
  frame.owner_part = std::string(part);
  frame.child_path = {index};
  frame.owner_xml = std::string(xml_text);
  frame.owner_kind = "opaque-text";
  frame.status = "unsupported";
  frame.name = "opaque qualified body " + std::to_string(index);
  frame.mode = mode;
  frame.unsupported_reason = "opaque text owner has no supported authoring projection";
  return frame;
}

// Everything one page of a run holds while its owners are collected.
struct PageInputs {
  scene::SceneContext context;
  scene::PartContentTypes parts;
  scene::HyperlinkTargets hyperlinks;
  scene::ChartRelationshipTables charts;
};

// The walks of one layout's tree and its master's on a slide page. What a
// frame of either tree is made of besides those two parts is the colour map
// of the page, the theme of the master and what every page of the run
// shares: slides that show one layout with one colour map see both trees
// alike (the slide's own tree is not read for them), so each walk is made for
// the first such slide and merged for every one.
// The inherited text levels of a placeholder are read from the default
// text style, the master's text styles and the layout and master trees
// alone, so those slides share the page's memo of them too; the tables
// themselves are built once per run for each set of list styles they are
// made of (a master placeholder's on every layout that adds nothing to it).
struct SharedWalk {
  dml::ColorMap color_map;
  std::optional<TreeVisit> master;
  std::optional<TreeVisit> layout;
  scene::TextLevelCache text_levels;
};
using SharedWalks = std::map<std::pair<std::string, std::string>, std::vector<SharedWalk>, std::less<>>;

SharedWalk& shared_walk(SharedWalks& walks, const std::string& layout_part, const std::string& master_part,
                        const dml::ColorMap& color_map, const std::shared_ptr<scene::TextLevelTables>& tables) {
  std::vector<SharedWalk>& list = walks[{layout_part, master_part}];
  for (SharedWalk& walk : list)
    if (walk.color_map == color_map) return walk;
  return list.emplace_back(SharedWalk{color_map, std::nullopt, std::nullopt, scene::TextLevelCache(tables)});
}

// How many slides show each (layout, master) pair, counting the chains that
// resolve (the walk of the slides reports any that does not, in its turn).
using ChainUses = std::map<std::pair<std::string, std::string>, std::size_t, std::less<>>;
ChainUses count_chain_uses(const Presentation& document, const opc::Package& package) {
  ChainUses uses;
  for (const SlideEntry& entry : document.slides) {
    auto layout = resolve_typed_relationship(package, entry.part_name, pml::rel::kSlideLayout);
    if (!layout) continue;
    auto master = resolve_typed_relationship(package, *layout, pml::rel::kSlideMaster);
    if (master) ++uses[{std::move(*layout), std::move(*master)}];
  }
  return uses;
}

// Merges a shared walk for one more page: copied while a later page still
// shows it, taken apart on its last page.
std::expected<void, KavloError> merge_shared_walk(std::vector<FitFrame>& frames, std::optional<TreeVisit>& walk,
                                                  bool last_use, std::string_view label,
                                                  std::pair<std::uint64_t, std::string_view> page_name) {
  if (last_use) return merge_visit(frames, std::move(*walk), label, page_name);
  return merge_visit(frames, *walk, label, page_name);
}

// The shape at `path` of a tree, descending through groups; null when the
// path leaves the tree or meets a non-group before its end.
const pml::ShapeTreeChild* child_at(const std::vector<pml::ShapeTreeChild>& children,
                                    const std::vector<std::uint64_t>& path) {
  const std::vector<pml::ShapeTreeChild>* list = &children;
  const pml::ShapeTreeChild* found = nullptr;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] >= list->size()) return nullptr;
    found = &(*list)[path[i]];
    if (i + 1 == path.size()) break;
    const auto* group = found->get<pml::GroupShape>();
    if (!group) return nullptr;
    list = &group->children;
  }
  return found;
}

// The owners of one slide's notes slide: laid out on a copy whose
// placeholders without geometry take the notes master's, with the stored
// notes slide's shapes as their snapshots (not the geometry-completed
// copy's). `levels` is the text-level memo every notes slide shares.
template <class PageContext>
std::expected<void, KavloError> collect_notes_slide(std::vector<FitFrame>& frames, const opc::Package& package,
                                                    const std::string& notes_part, const pml::NotesPart& stored,
                                                    const pml::NotesPart& notes_master,
                                                    const PageContext& page_context, scene::TextLevelCache& levels,
                                                    std::uint64_t index, std::pair<double, double> size) {
  pml::CommonSlideData body = stored.common_data;
  KAVLO_TRY(inherit_notes_placeholder_geometry(body.shape_tree.children, notes_master.common_data.shape_tree.children));
  PageInputs page;
  page.context = page_context(body);
  page.context.text_levels = std::move(levels);
  page.parts = scene::build_part_content_types(package, notes_part, "", "");
  page.hyperlinks = scene::collect_hyperlink_targets(relationships_or_null(package, notes_part), nullptr, nullptr);
  page.charts = scene::build_chart_relationship_tables(package, notes_part, "", "");
  const FitPage fit_page{&page.context, scene::FrameInputs{&page.parts, &page.hyperlinks, &page.charts, nullptr}};
  const std::size_t before = frames.size();
  auto collected = collect_fit_frames(frames, fit_page, FitLevel::Page, {notes_part, "notes-slide"},
                                      {index, notes_part}, size.first, size.second);
  levels = std::move(page.context.text_levels);
  KAVLO_TRY(collected);
  for (std::size_t i = before; i < frames.size(); ++i) {
    if (frames[i].child_path.empty()) continue;
    const pml::ShapeTreeChild* original = child_at(stored.common_data.shape_tree.children, frames[i].child_path);
    if (!original) continue;
    auto written = pml::serialize_shape(*original);
    if (!written) return std::unexpected(malformed_part_error(notes_part, written.error()));
    frames[i].owner_xml = std::move(*written);
  }
  return {};
}

// The owners of every notes page: the notes master's, laid out once per
// slide, and each notes slide's own. The first slide's layout and master
// stand behind every notes page with their settings and text styles only.
std::expected<void, KavloError> collect_notes_pages(const Presentation& document, const opc::Package& package,
                                                    std::vector<FitFrame>& frames, FitPartCache& cache,
                                                    const std::optional<dml::table::TableStyleList>& table_styles,
                                                    const dml::text::ListStyle& default_style) {
  const opc::RelationshipSet* main = package.relationship_set(document.main_part_name);
  const opc::Relationship* link =
      main ? opc::find_relationship_by_type(main->relationships, pml::rel::kNotesMaster) : nullptr;
  if (!link || opc::is_external_target_mode(*link)) return {};
  const std::string notes_master_part = opc::resolve_relationship_target(document.main_part_name, link->target);
  KAVLO_TRY_ASSIGN(const auto notes_master_read, read_notes_master(package, notes_master_part, cache));
  const pml::NotesPart& notes_master = *notes_master_read;
  KAVLO_TRY_ASSIGN(const std::string theme_part,
                   resolve_typed_relationship(package, notes_master_part, pml::rel::kTheme));
  KAVLO_TRY_ASSIGN(const auto theme, read_theme(package, theme_part, cache));
  if (document.slides.empty()) return {};

  const SlideEntry& first = document.slides[0];
  KAVLO_TRY_ASSIGN(const std::string layout_part,
                   resolve_typed_relationship(package, first.part_name, pml::rel::kSlideLayout));
  KAVLO_TRY_ASSIGN(const std::string master_part,
                   resolve_typed_relationship(package, layout_part, pml::rel::kSlideMaster));
  KAVLO_TRY_ASSIGN(const auto layout_read, read_shared_part(package, layout_part, pml::SlidePartKind::Layout, cache));
  KAVLO_TRY_ASSIGN(const auto master_read, read_shared_part(package, master_part, pml::SlidePartKind::Master, cache));
  pml::SlidePart layout = *layout_read;
  pml::SlidePart master = *master_read;
  layout.common_data.shape_tree.children.clear();
  master.common_data.shape_tree.children.clear();

  const pml::SizeElement& size = document.presentation->notes_size;
  const double width = static_cast<double>(size.cx) / kEmuPerPoint;
  const double height = static_cast<double>(size.cy) / kEmuPerPoint;
  const dml::text::ListStyle& text_style = notes_master.notes_style ? *notes_master.notes_style : default_style;
  const dml::ColorMap color_map =
      notes_master.color_map ? notes_master.color_map->resolution_map() : dml::ColorMap::default_map();

  const auto page_context = [&](const pml::CommonSlideData& own) {
    scene::SceneContext context;
    context.theme = theme.get();
    context.color_map = color_map;
    context.slide = scene::SourcePage{&own, {}, nullptr};
    context.layout = scene::source_page(layout);
    context.master = scene::source_page(master);
    context.default_text_style = &text_style;
    context.table_styles = table_styles ? &*table_styles : nullptr;
    return context;
  };

  // The notes master's page is the same on every notes page but for its
  // name and slide index: its body is only read, so every page shows the
  // notes master's own.
  PageInputs master_page;
  master_page.context = page_context(notes_master.common_data);
  master_page.parts = scene::build_part_content_types(package, notes_master_part, "", "");
  master_page.hyperlinks =
      scene::collect_hyperlink_targets(relationships_or_null(package, notes_master_part), nullptr, nullptr);
  master_page.charts = scene::build_chart_relationship_tables(package, notes_master_part, "", "");
  const FitPage notes_master_page{
      &master_page.context,
      scene::FrameInputs{&master_page.parts, &master_page.hyperlinks, &master_page.charts, nullptr}};

  // Walked once: every notes page merges the same walk under its own name.
  std::optional<TreeVisit> notes_master_walk;
  // Every notes slide inherits its text levels through the same parts, and
  // the notes master's own page builds its tables from the same list styles.
  const auto notes_tables = std::make_shared<scene::TextLevelTables>();
  master_page.context.text_levels = scene::TextLevelCache(notes_tables);
  scene::TextLevelCache notes_levels(notes_tables);
  std::uint64_t index = 0;
  for (const SlideEntry& slide : document.slides) {
    const std::string name = slide.part_name + ":notes";
    if (!notes_master_walk) notes_master_walk = visit_tree(notes_master_page, FitLevel::Page, notes_master_part);
    KAVLO_TRY(merge_shared_walk(frames, notes_master_walk, index + 1 == document.slides.size(), "notes-master",
                                {index, name}));
    if (slide.notes)
      KAVLO_TRY(collect_notes_slide(frames, package, slide.notes->part_name, slide.notes->notes.get(), notes_master,
                                    page_context, notes_levels, index, {width, height}));
    ++index;
  }
  return {};
}

// Shared parts no page reached, and the autofit bodies of parts without a
// typed model, in part-name order.
std::expected<void, KavloError> collect_part_scan(std::vector<FitFrame>& frames, const opc::Package& package,
                                                  FitPartCache& cache) {
  std::vector<std::string> names;
  for (const opc::PartMap::Entry* part : package.parts.sorted()) names.push_back(part->key);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::optional<std::string_view> type = package.content_types.content_type_of(name);
    if (!type) continue;
    if (*type == pml::kSlideMasterContentType || *type == pml::kSlideLayoutContentType) {
      const pml::SlidePartKind kind =
          *type == pml::kSlideMasterContentType ? pml::SlidePartKind::Master : pml::SlidePartKind::Layout;
      KAVLO_TRY_ASSIGN(const auto model, read_shared_part(package, name, kind, cache));
      KAVLO_TRY(collect_uninstantiated_fit_frames(frames, name, model->common_data.shape_tree.children, {}));
      continue;
    }
    if (*type == pml::kNotesMasterContentType) {
      KAVLO_TRY_ASSIGN(const auto model, read_notes_master(package, name, cache));
      KAVLO_TRY(collect_uninstantiated_fit_frames(frames, name, model->common_data.shape_tree.children, {}));
      continue;
    }
    if (!type->ends_with("+xml") || *type == pml::kSlideContentType || *type == pml::kNotesSlideContentType) continue;
    KAVLO_TRY_ASSIGN(const base::SharedBytes bytes, part_bytes_or_missing(package, name));
    // Only a part with body properties can own text to fit: the others
    // (presentation and view properties, application properties, ...) are
    // not read, so that their damage does not stop fitting.
    if (bytes.view().find("bodyPr") == std::string_view::npos) continue;
    auto scanned = scan_owners(bytes, cache);
    if (!scanned) {
      // A damaged part that may own text is reported as one owner that is
      // not fitted; the others are fitted.
      FitFrame damaged = opaque_owner(name, {}, 0, kFitModeNormal);
      damaged.name = "unreadable part";
      damaged.unsupported_reason = "part cannot be read for fitting: " + scanned.error().message();
      frames.push_back(std::move(damaged));
      continue;
    }
    const std::vector<std::uint8_t>& owners = *scanned;
    for (std::size_t i = 0; i < owners.size(); ++i)
      if (owners[i] != kOwnerNoAutofit) frames.push_back(opaque_owner(name, bytes.view(), i, owners[i]));
  }
  return {};
}

}  // namespace

std::expected<std::vector<FitFrame>, KavloError> build_fit_contexts(const Presentation& document,
                                                                    const opc::Package& package) {
  const pml::PresentationPart& presentation = document.presentation.get();
  const dml::text::ListStyle default_style =
      presentation.default_text_style ? *presentation.default_text_style : dml::text::ListStyle{};
  double page_width = 720, page_height = 540;
  if (presentation.slide_size) {
    page_width = static_cast<double>(presentation.slide_size->cx) / kEmuPerPoint;
    page_height = static_cast<double>(presentation.slide_size->cy) / kEmuPerPoint;
  }
  std::vector<std::string> unread_table_styles;  // reported by the render
  KAVLO_TRY_ASSIGN(const std::optional<dml::table::TableStyleList> table_styles,
                   load_presentation_table_styles(package, document.main_part_name, unread_table_styles));

  std::vector<FitFrame> frames;
  FitPartCache cache(document);
  // The text-level tables of every slide page: their list styles belong to
  // the document, the run's cache and `default_style`, which outlive it.
  const auto tables = std::make_shared<scene::TextLevelTables>();
  SharedWalks walks;
  ChainUses uses = count_chain_uses(document, package);
  std::uint64_t index = 0;
  for (const SlideEntry& entry : document.slides) {
    const std::string& slide_part = entry.part_name;
    KAVLO_TRY_ASSIGN(const std::string layout_part,
                     resolve_typed_relationship(package, slide_part, pml::rel::kSlideLayout));
    KAVLO_TRY_ASSIGN(const std::string master_part,
                     resolve_typed_relationship(package, layout_part, pml::rel::kSlideMaster));
    KAVLO_TRY_ASSIGN(const std::string theme_part, resolve_typed_relationship(package, master_part, pml::rel::kTheme));
    KAVLO_TRY_ASSIGN(const auto layout, read_shared_part(package, layout_part, pml::SlidePartKind::Layout, cache));
    KAVLO_TRY_ASSIGN(const auto master, read_shared_part(package, master_part, pml::SlidePartKind::Master, cache));
    KAVLO_TRY_ASSIGN(const auto theme, read_theme(package, theme_part, cache));
    const pml::SlidePart& slide = entry.slide.get();

    PageInputs page;
    page.context.theme = theme.get();
    page.context.color_map = choose_slide_color_map(slide, *layout, *master);
    page.context.slide = scene::source_page(slide);
    page.context.layout = scene::source_page(*layout);
    page.context.master = scene::source_page(*master);
    page.context.default_text_style = &default_style;
    page.context.table_styles = table_styles ? &*table_styles : nullptr;
    page.parts = scene::build_part_content_types(package, slide_part, layout_part, master_part);
    page.hyperlinks = scene::collect_hyperlink_targets(relationships_or_null(package, slide_part),
                                                       relationships_or_null(package, layout_part),
                                                       relationships_or_null(package, master_part));
    page.charts = scene::build_chart_relationship_tables(package, slide_part, layout_part, master_part);
    const FitPage fit_page{&page.context, scene::FrameInputs{&page.parts, &page.hyperlinks, &page.charts, nullptr}};
    const std::pair<std::uint64_t, std::string_view> name{index, slide_part};
    SharedWalk& walk = shared_walk(walks, layout_part, master_part, page.context.color_map, tables);
    page.context.text_levels = std::move(walk.text_levels);
    if (!walk.master) walk.master = visit_tree(fit_page, FitLevel::Master, master_part);
    // The pair's count reaches 0 on the last slide that shows it.
    const auto chain = uses.find(std::pair{layout_part, master_part});
    const bool last_use = chain != uses.end() && --chain->second == 0;
    KAVLO_TRY(merge_shared_walk(frames, walk.master, last_use, "master", name));
    if (!walk.layout) walk.layout = visit_tree(fit_page, FitLevel::Layout, layout_part);
    KAVLO_TRY(merge_shared_walk(frames, walk.layout, last_use, "layout", name));
    KAVLO_TRY(collect_fit_frames(frames, fit_page, FitLevel::Page, {slide_part, "slide"}, name, page_width,
                                 page_height));
    walk.text_levels = std::move(page.context.text_levels);
    ++index;
  }

  KAVLO_TRY(collect_notes_pages(document, package, frames, cache, table_styles, default_style));

  KAVLO_TRY(collect_part_scan(frames, package, cache));
  return sorted_by_identity(std::move(frames));
}

std::expected<text::FontDatabase, KavloError> prepare_fit_fonts(const Presentation& document,
                                                                std::vector<text::CallerFont> caller_fonts) {
  KAVLO_TRY_ASSIGN(text::FontDatabase fonts, build_font_database(document, std::move(caller_fonts)));
  text::clear_font_capture(fonts);
  return fonts;
}

}  // namespace kavlo::engine
