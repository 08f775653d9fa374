#include "engine/shapes/shape_scan.h"

#include <array>
#include <functional>
#include <new>
#include <utility>

#include "dml/text/equal.h"
#include "pml/shape_tree/ids/shape_ids.h"

namespace kavlo::engine {

namespace {

// The children listed below a child: a group's, or those of an
// alternate-content element's fallback (its read-only modelled branch).
const std::vector<pml::ShapeTreeChild>* descendants(const pml::ShapeTreeChild& child) {
  if (const auto* group = child.get<pml::GroupShape>()) return &group->children;
  if (const auto* alternate = child.get<pml::AlternateContent>(); alternate && alternate->fallback_children)
    return &*alternate->fallback_children;
  return nullptr;
}

const dml::table::TableModel* table_of(const pml::ShapeTreeChild& child) {
  const auto* frame = child.get<pml::GraphicFrame>();
  if (frame == nullptr) return nullptr;
  const auto* table = std::get_if<pml::TablePayload>(&frame->graphic.graphic_data.payload);
  return table ? &table->table.get() : nullptr;
}

const dml::text::TextBody* shape_body(const pml::ShapeTreeChild& child) {
  const auto* shape = child.get<pml::ShapeElement>();
  return shape && shape->text_body ? &shape->text_body->get() : nullptr;
}

// A stack that holds the usual depth of a shape tree without allocating:
// groups and alternate content nest at most kMaxShapeTreeNesting deep, and
// a deeper tree built in memory spills onto the heap.
template <class T>
class DepthStack {
 public:
  bool empty() const { return size_ == 0; }
  T& back() { return size_ <= kFixed ? fixed_[size_ - 1] : spill_.back(); }
  void push_back(const T& value) {
    if (size_ < kFixed) fixed_[size_] = value;
    else spill_.push_back(value);
    ++size_;
  }
  void pop_back() {
    if (size_ > kFixed) spill_.pop_back();
    --size_;
  }

 private:
  static constexpr std::size_t kFixed = pml::kMaxShapeTreeNesting + 2;
  std::array<T, kFixed> fixed_{};
  std::vector<T> spill_;
  std::size_t size_ = 0;
};

// Asks for what a visit reads of a shape and of its text body to be
// brought into the cache a few children ahead of the visit: each record is
// reached through the one before it, so on a large tree whose records are
// no longer cached every step would otherwise wait for memory in turn.
// The element is asked for furthest ahead, its body nearer, the body's
// paragraphs nearest, each once the record leading to it has arrived. The
// hints are `base::prefetch`, written out: the compiler drops a loop or a
// visit whose only work is a `__builtin_prefetch`.
void prefetch_element(const pml::ShapeTreeChild& child) {
  std::visit([](const auto& boxed) { base::prefetch(&*boxed); }, child.value);
  if (const auto* shape = child.get<pml::ShapeElement>()) {
    // The body's pointer and, maybe a line further, whether there is one.
    const char* body = reinterpret_cast<const char*>(&shape->text_body);
    base::prefetch(body);
    base::prefetch(body + sizeof(shape->text_body) - 1);
  }
}

void prefetch_body(const pml::ShapeTreeChild& child) {
  const auto* shape = child.get<pml::ShapeElement>();
  if (shape == nullptr) return;
  base::prefetch(shape->non_visual.c_nv_pr_source.view().data());
  if (!shape->text_body) return;
  // Both ends of the paragraph list, which may lie on two lines.
  const char* paragraphs = reinterpret_cast<const char*>(&shape->text_body->get().paragraphs);
  base::prefetch(paragraphs);
  base::prefetch(paragraphs + sizeof(shape->text_body->get().paragraphs) - 1);
}

void prefetch_paragraphs(const pml::ShapeTreeChild& child) {
  const auto* body = shape_body(child);
  if (body != nullptr && !body->paragraphs.empty()) base::prefetch(body->paragraphs.data());
}

void prefetch_items(const pml::ShapeTreeChild& child) {
  const auto* body = shape_body(child);
  if (body == nullptr || body->paragraphs.empty()) return;
  // The first few items of the first paragraph: each one's text and, at
  // its end, which kind of item it is.
  const auto& items = body->paragraphs.front().items;
  for (std::size_t i = 0; i < items.size() && i < 4; ++i) {
    const char* item = reinterpret_cast<const char*>(&items[i]);
    base::prefetch(item);
    base::prefetch(item + sizeof(items[i]) - 1);
  }
}

// Calls `visit` for every child of the tree from its child `first` on,
// groups' and fallbacks' children included, in preorder; `visit(child,
// below)` also gets the children listed below it, if any. A visit that reads the shapes and
// their bodies is `deep`, and has them brought into the cache ahead; one
// that does not reads only the lists of children (and of a table's cells).
template <bool deep, class Visit>
void walk(const pml::GroupShape& tree, std::size_t first, Visit&& visit) {
  struct Level {
    const std::vector<pml::ShapeTreeChild>* children;
    std::size_t next;
  };
  DepthStack<Level> stack;
  stack.push_back(Level{&tree.children, first});
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.children->size()) {
      stack.pop_back();
      continue;
    }
    const auto& children = *top.children;
    const std::size_t at = top.next++;
    if constexpr (deep) {
      if (at + 8 < children.size()) prefetch_element(children[at + 8]);
      if (at + 6 < children.size()) prefetch_body(children[at + 6]);
      if (at + 4 < children.size()) prefetch_paragraphs(children[at + 4]);
      if (at + 2 < children.size()) prefetch_items(children[at + 2]);
    }
    const pml::ShapeTreeChild& child = children[at];
    const auto* below = descendants(child);
    visit(child, below);
    if (below != nullptr) stack.push_back(Level{below, 0});
  }
}

// What a scan is allocated with, counted without reading any shape's text
// body: the nodes, the child indices and the run counts of table cells, and
// the shapes that may hold a body.
struct ScanTally {
  std::size_t nodes = 0;
  std::size_t numbers = 0;
  std::size_t shapes = 0;
};

ScanTally tally_tree(const pml::GroupShape& tree, std::size_t first) {
  ScanTally tally;
  tally.numbers = tree.children.size();
  walk<false>(tree, first, [&](const pml::ShapeTreeChild& child, const std::vector<pml::ShapeTreeChild>* below) {
    ++tally.nodes;
    if (below != nullptr) tally.numbers += below->size();
    if (child.get<pml::ShapeElement>() != nullptr) ++tally.shapes;
    if (const auto* table = table_of(child))
      for (const auto& row : table->rows)
        for (const auto& cell : row.cells)
          if (cell.text_body) tally.numbers += cell.text_body->paragraphs.size();
  });
  return tally;
}

// Room given ahead for the run counts of the shapes' bodies, per shape: a
// body of a few paragraphs each is the usual slide.
constexpr std::size_t kParagraphsPerShape = 4;

// Whether two children are one shared record.
bool same_record(const pml::ShapeTreeChild& a, const pml::ShapeTreeChild& b) {
  if (a.value.index() != b.value.index()) return false;
  return std::visit(
      [&](const auto& boxed) { return boxed.same(std::get<std::decay_t<decltype(boxed)>>(b.value)); }, a.value);
}

// A base is worth keeping for the nodes it lends only when it lends most
// of its own, and has enough of them for the walk it saves to matter.
constexpr std::size_t kSharedNodesAtLeast = 64;

}  // namespace

// Builds a scan in one walk over the tree, allocated from a tally of its
// children (see `ShapeTreeScan`) that reads no body. A level's child indices
// take a stretch of the numbers as soon as the level is entered, so that
// each list is contiguous although the walk goes down before it goes on.
// With a base (which has none itself), the first `shared` children of the
// tree are those the base lists first, and their nodes are the base's: the
// walk starts after them.
class ShapeScanBuilder {
 public:
  // The nodes a scan numbers before its top-level child `child`: those of
  // the children before it, all of them past the last child.
  static std::size_t nodes_before(const ShapeTreeScan& scan, std::size_t child) {
    return child < scan.children.size() ? scan.children[child] : scan.node_count_;
  }

  static ShapeTreeScan build(const pml::GroupShape& tree, std::shared_ptr<const ShapeTreeScan> base = nullptr,
                             std::size_t shared = 0) {
    const ScanTally tally = tally_tree(tree, shared);
    ShapeTreeScan scan;
    if (base) {
      scan.base_nodes_ = nodes_before(*base, shared);
      scan.base_children_ = shared;
      scan.base_ = std::move(base);
    }
    scan.allocate(tally.nodes, tally.numbers + kParagraphsPerShape * tally.shapes);
    ShapeScanBuilder builder(scan);
    scan.children = builder.take(tree.children.size());
    if (scan.base_) std::copy_n(scan.base_->children.data(), shared, slots(scan.children));
    // The stretches of child indices still being filled, one per open level,
    // with the number of children placed in each.
    struct Open {
      std::uint32_t* slots;
      std::size_t size;
      std::size_t placed;
    };
    DepthStack<Open> open;
    open.push_back(Open{builder.slots(scan.children), scan.children.size(), shared});
    walk<true>(tree, shared, [&](const pml::ShapeTreeChild& child, const std::vector<pml::ShapeTreeChild>* below) {
      while (open.back().placed == open.back().size) open.pop_back();
      Open& level = open.back();
      const auto index = static_cast<std::uint32_t>(scan.base_nodes_ + scan.node_count_);
      level.slots[level.placed++] = index;
      ShapeScanNode& node = builder.add(child);
      if (below != nullptr) {
        node.children = builder.take(below->size());
        open.push_back(Open{builder.slots(node.children), below->size(), 0});
      }
    });
    return scan;
  }

 private:
  explicit ShapeScanBuilder(ShapeTreeScan& scan) : scan_(scan) {}

  // The next `n` numbers, zeroed.
  ScanNumbers take(std::size_t n) {
    std::uint32_t* at = scan_.take_numbers(n);
    std::fill_n(at, n, 0u);
    return ScanNumbers(at, n);
  }
  static std::uint32_t* slots(const ScanNumbers& numbers) { return const_cast<std::uint32_t*>(numbers.data()); }

  TextBodyScan body_scan(const dml::text::TextBody& body) {
    TextBodyScan scanned;
    scanned.body = &body;
    scanned.paragraph_runs = take(body.paragraphs.size());
    std::uint32_t* counts = slots(scanned.paragraph_runs);
    std::uint64_t print = mix(kPrintSeed, body.paragraphs.size());
    for (std::size_t p = 0; p < body.paragraphs.size(); ++p) {
      const auto& items = body.paragraphs[p].items;
      print = mix(print, items.size());
      std::uint32_t runs = 0;
      for (const dml::text::TextRunItem& item : items) {
        print = mix(print, item.index());
        if (const auto* run = std::get_if<dml::text::TextRun>(&item)) {
          ++runs;
          print = mix(print, std::hash<std::string_view>{}(run->text.text));
        }
      }
      counts[p] = runs;
    }
    scanned.fingerprint = print;
    return scanned;
  }

  static constexpr std::uint64_t kPrintSeed = 0x9e3779b97f4a7c15ULL;
  static std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }

  ShapeScanNode& add(const pml::ShapeTreeChild& child) {
    ShapeScanNode* node = new (scan_.nodes_ + scan_.node_count_) ShapeScanNode();
    ++scan_.node_count_;
    node->kind = static_cast<ShapeKind>(child.kind());
    node->shape_id = pml::shape_id(child);
    if (const auto* body = shape_body(child)) node->text_body = body_scan(*body);
    if (const auto* table = table_of(child)) {
      node->has_table = true;
      node->rows.reserve(table->rows.size());
      for (const auto& row : table->rows) {
        auto& cells = node->rows.emplace_back();
        cells.reserve(row.cells.size());
        for (const auto& cell : row.cells) {
          TableCellScan scanned;
          if (cell.text_body) scanned.text_body = body_scan(*cell.text_body);
          cells.push_back(std::move(scanned));
        }
      }
    }
    return *node;
  }

  ShapeTreeScan& scan_;

 public:
  static std::shared_ptr<const ShapeTreeScan> build_from(const pml::GroupShape& tree,
                                                         const pml::GroupShape& previous_tree,
                                                         const std::shared_ptr<const ShapeTreeScan>& previous) {
    // The scan to share nodes with is the one that has them: `previous`, or
    // its own base for the children it took from there.
    std::shared_ptr<const ShapeTreeScan> base = previous;
    std::size_t limit = previous ? previous->children.size() : 0;
    if (previous && previous->base_) {
      base = previous->base_;
      limit = previous->base_children_;
    }
    const std::size_t n = std::min({limit, tree.children.size(), previous_tree.children.size()});
    std::size_t shared = 0;
    while (shared < n && same_record(tree.children[shared], previous_tree.children[shared])) ++shared;
    const std::size_t lent = base ? nodes_before(*base, shared) : 0;
    if (lent < kSharedNodesAtLeast || lent * 4 < base->node_count_ * 3)
      return std::make_shared<const ShapeTreeScan>(build(tree));
    return std::make_shared<const ShapeTreeScan>(build(tree, std::move(base), shared));
  }
};

void ShapeTreeScan::allocate(std::size_t nodes, std::size_t numbers) {
  const std::size_t bytes = nodes * sizeof(ShapeScanNode) + numbers * sizeof(std::uint32_t);
  if (bytes == 0) return;
  static_assert(alignof(ShapeScanNode) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  static_assert(sizeof(ShapeScanNode) % alignof(std::uint32_t) == 0);
  storage_ = ::operator new(bytes);
  nodes_ = static_cast<ShapeScanNode*>(storage_);
  numbers_ = reinterpret_cast<std::uint32_t*>(static_cast<char*>(storage_) + nodes * sizeof(ShapeScanNode));
  node_capacity_ = nodes;
  number_capacity_ = numbers;
  number_count_ = 0;
}

std::uint32_t* ShapeTreeScan::take_numbers(std::size_t n) {
  if (n <= number_capacity_ - number_count_) {
    std::uint32_t* at = numbers_ + number_count_;
    number_count_ += n;
    return at;
  }
  if (spills_.empty() || n > spills_.back().capacity - spills_.back().used) {
    // Each spill at least doubles the room, so that a tree of long bodies
    // takes a few of them.
    const std::size_t last = spills_.empty() ? number_capacity_ : spills_.back().capacity;
    const std::size_t capacity = std::max({n, 2 * last, std::size_t{64}});
    spills_.push_back(Spill{std::make_unique_for_overwrite<std::uint32_t[]>(capacity), 0, capacity});
  }
  Spill& spill = spills_.back();
  std::uint32_t* at = spill.numbers.get() + spill.used;
  spill.used += n;
  return at;
}

std::size_t ShapeTreeScan::numbers_taken() const {
  std::size_t n = number_count_;
  for (const Spill& spill : spills_) n += spill.used;
  return n;
}

void ShapeTreeScan::release() noexcept {
  for (std::size_t i = node_count_; i-- > 0;) nodes_[i].~ShapeScanNode();
  ::operator delete(storage_);
  storage_ = nullptr;
  nodes_ = nullptr;
  numbers_ = nullptr;
  node_capacity_ = number_capacity_ = number_count_ = node_count_ = 0;
  spills_.clear();
  children = ScanNumbers();
  base_.reset();
  base_nodes_ = base_children_ = 0;
}

ShapeTreeScan::~ShapeTreeScan() { release(); }

ShapeTreeScan::ShapeTreeScan(ShapeTreeScan&& other) noexcept
    : children(other.children),
      base_(std::move(other.base_)),
      base_nodes_(std::exchange(other.base_nodes_, 0)),
      base_children_(std::exchange(other.base_children_, 0)),
      storage_(std::exchange(other.storage_, nullptr)),
      nodes_(std::exchange(other.nodes_, nullptr)),
      numbers_(std::exchange(other.numbers_, nullptr)),
      node_capacity_(std::exchange(other.node_capacity_, 0)),
      number_capacity_(std::exchange(other.number_capacity_, 0)),
      number_count_(std::exchange(other.number_count_, 0)),
      node_count_(std::exchange(other.node_count_, 0)),
      spills_(std::move(other.spills_)) {
  other.children = ScanNumbers();
}

ShapeTreeScan& ShapeTreeScan::operator=(ShapeTreeScan&& other) noexcept {
  if (this == &other) return *this;
  release();
  children = std::exchange(other.children, ScanNumbers());
  base_ = std::move(other.base_);
  base_nodes_ = std::exchange(other.base_nodes_, 0);
  base_children_ = std::exchange(other.base_children_, 0);
  storage_ = std::exchange(other.storage_, nullptr);
  nodes_ = std::exchange(other.nodes_, nullptr);
  numbers_ = std::exchange(other.numbers_, nullptr);
  node_capacity_ = std::exchange(other.node_capacity_, 0);
  number_capacity_ = std::exchange(other.number_capacity_, 0);
  number_count_ = std::exchange(other.number_count_, 0);
  node_count_ = std::exchange(other.node_count_, 0);
  spills_ = std::move(other.spills_);
  other.spills_.clear();
  return *this;
}

ShapeTreeScan::ShapeTreeScan(const ShapeTreeScan& other) {
  try {
    copy_from(other);
  } catch (...) {
    release();
    throw;
  }
}

void ShapeTreeScan::copy_from(const ShapeTreeScan& other) {
  // The copy shares the other's base, and holds every number of its own in
  // its block: the other's block, then its spills in order.
  base_ = other.base_;
  base_nodes_ = other.base_nodes_;
  base_children_ = other.base_children_;
  allocate(other.node_count_, other.numbers_taken());
  struct Stretch {
    const std::uint32_t* from;
    std::size_t size;
    std::uint32_t* to;
  };
  std::vector<Stretch> stretches;
  stretches.reserve(1 + other.spills_.size());
  stretches.push_back({other.numbers_, other.number_count_, numbers_});
  for (const Spill& spill : other.spills_)
    stretches.push_back({spill.numbers.get(), spill.used, stretches.back().to + stretches.back().size});
  for (const Stretch& stretch : stretches) std::copy_n(stretch.from, stretch.size, stretch.to);
  number_count_ = number_capacity_;
  // The copy's views point into its own numbers, at the same places.
  const auto rebase = [&](const ScanNumbers& view) {
    if (view.empty()) return ScanNumbers();
    // The stretches lie in separate blocks: addresses compare as numbers.
    const auto at = reinterpret_cast<std::uintptr_t>(view.data());
    for (const Stretch& stretch : stretches) {
      const auto from = reinterpret_cast<std::uintptr_t>(stretch.from);
      if (at >= from && at < from + stretch.size * sizeof(std::uint32_t))
        return ScanNumbers(stretch.to + (view.data() - stretch.from), view.size());
    }
    return ScanNumbers();  // not reached: every view lies in a stretch
  };
  const auto rebase_body = [&](std::optional<TextBodyScan>& body) {
    if (body) body->paragraph_runs = rebase(body->paragraph_runs);
  };
  for (std::size_t i = 0; i < other.node_count_; ++i) {
    ShapeScanNode* node = new (nodes_ + node_count_) ShapeScanNode(other.nodes_[i]);
    ++node_count_;
    node->children = rebase(node->children);
    rebase_body(node->text_body);
    for (auto& row : node->rows)
      for (auto& cell : row) rebase_body(cell.text_body);
  }
  children = rebase(other.children);
}

ShapeTreeScan& ShapeTreeScan::operator=(const ShapeTreeScan& other) {
  if (this != &other) *this = ShapeTreeScan(other);
  return *this;
}

bool ShapeTreeScan::operator==(const ShapeTreeScan& other) const {
  if (!(children == other.children) || node_count() != other.node_count()) return false;
  for (std::size_t i = 0; i < node_count(); ++i)
    if (!(node(static_cast<std::uint32_t>(i)) == other.node(static_cast<std::uint32_t>(i)))) return false;
  return true;
}

bool TextBodyScan::same_content(const TextBodyScan& other) const {
  if ((body == nullptr) != (other.body == nullptr)) return false;
  if (body == nullptr || body == other.body) return true;
  // Different paragraph or item counts, item kinds or run texts make both
  // comparisons below fail: a replaced text is told apart by the
  // fingerprints, without walking either body.
  if (fingerprint != other.fingerprint) return false;
  // Bodies rewritten with other bytes but the same content are the same.
  return *body == *other.body || dml::text::text_bodies_equal(*body, *other.body);
}

const ShapeScanNode* ShapeTreeScan::find(std::span<const std::uint64_t> chain) const {
  if (chain.empty()) return nullptr;
  const ScanNumbers* level = &children;
  const ShapeScanNode* node = nullptr;
  for (std::uint64_t index : chain) {
    if (level == nullptr || index >= level->size()) return nullptr;
    node = &this->node((*level)[static_cast<std::size_t>(index)]);
    level = node->kind == ShapeKind::Group || node->kind == ShapeKind::AlternateContent ? &node->children : nullptr;
  }
  return node;
}

xml::XmlResult<ShapeTreeScan> scan_shape_tree(const pml::GroupShape& tree) { return ShapeScanBuilder::build(tree); }

std::shared_ptr<const ShapeTreeScan> scan_shape_tree_from(const pml::GroupShape& tree,
                                                          const pml::GroupShape& previous_tree,
                                                          const std::shared_ptr<const ShapeTreeScan>& previous) {
  return ShapeScanBuilder::build_from(tree, previous_tree, previous);
}

std::optional<std::uint32_t> parse_shape_id_value(std::string_view value) { return pml::parse_shape_id_value(value); }

}  // namespace kavlo::engine
