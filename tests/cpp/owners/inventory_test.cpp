// The owner inventory of a document and the initial owner table.
#include "owners/inventory.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <set>

#include "owner_fixture.h"

namespace inventory_test {

namespace {

using namespace owner_fixture;

std::string kind_name(IdentityKind kind) {
  switch (kind) {
    case IdentityKind::Master: return "master";
    case IdentityKind::Slide: return "slide";
    case IdentityKind::Shape: return "shape";
    case IdentityKind::Cell: return "cell";
    case IdentityKind::Layout: return "layout";
    case IdentityKind::TextBody: return "body";
    case IdentityKind::Paragraph: return "para";
    case IdentityKind::Run: return "run";
  }
  return "?";
}

std::vector<std::string> describe(const std::vector<OwnerAddress>& inventory, PartKind only) {
  std::vector<std::string> out;
  for (const auto& a : inventory) {
    if (a.identity.key.kind != only) continue;
    std::string s = kind_name(a.identity.kind) + " " + debug_path(a.path);
    if (a.layout_slot) s += " slot " + std::to_string(*a.layout_slot);
    if (a.has_grid) s += " grid";
    out.push_back(s);
  }
  return out;
}

TEST(Inventory, SlideOwnersInDepthFirstOrder) {
  const auto doc = open_deck({sp("2", {"rbr", "f"}) + table("3", 2, 2, {"1,1"}) + grp("4", pic("5") + cxn("6")) +
                              alternate("7") + sp("8")});
  const auto inventory = build_owner_inventory(doc);
  ASSERT_TRUE(inventory.has_value());
  const std::vector<std::string> expected = {
      "slide [slide 0]",
      "shape [slide 0, shape 0]",
      "body [slide 0, shape 0]",
      "para [slide 0, shape 0, paragraph 0]",
      "run [slide 0, shape 0, paragraph 0, run 0]",
      "run [slide 0, shape 0, paragraph 0, run 1]",
      "para [slide 0, shape 0, paragraph 1]",
      "shape [slide 0, shape 1] grid",
      "cell [slide 0, shape 1, row 0, column 0]",
      "body [slide 0, shape 1, row 0, column 0]",
      "para [slide 0, shape 1, row 0, column 0, paragraph 0]",
      "run [slide 0, shape 1, row 0, column 0, paragraph 0, run 0]",
      "cell [slide 0, shape 1, row 0, column 1]",
      "body [slide 0, shape 1, row 0, column 1]",
      "para [slide 0, shape 1, row 0, column 1, paragraph 0]",
      "run [slide 0, shape 1, row 0, column 1, paragraph 0, run 0]",
      "cell [slide 0, shape 1, row 1, column 0]",
      "body [slide 0, shape 1, row 1, column 0]",
      "para [slide 0, shape 1, row 1, column 0, paragraph 0]",
      "run [slide 0, shape 1, row 1, column 0, paragraph 0, run 0]",
      "cell [slide 0, shape 1, row 1, column 1]",
      "shape [slide 0, shape 2]",
      "shape [slide 0, shape 2, shape 0]",
      "shape [slide 0, shape 2, shape 1]",
      "shape [slide 0, shape 3]",
      "shape [slide 0, shape 3, shape 0]",  // the fallback's picture
      "shape [slide 0, shape 4]",
  };
  EXPECT_EQ(describe(*inventory, PartKind::Slide), expected);

  // Identities carry the part key, the shape id, the child kind and the cell.
  const OwnerAddress& run = (*inventory)[11];
  EXPECT_EQ(run.identity.kind, IdentityKind::Run);
  EXPECT_EQ(run.identity.key, OwnerPartKey::slide(256));
  EXPECT_EQ(run.identity.shape_id, 3u);
  EXPECT_EQ(run.identity.cell, (CellAddress{0, 0}));
  EXPECT_EQ((*inventory)[24].identity.shape_kind, engine::ShapeKind::AlternateContent);
  EXPECT_EQ((*inventory)[24].identity.shape_id, 7u);
  EXPECT_EQ((*inventory)[25].identity.shape_kind, engine::ShapeKind::Picture);
  EXPECT_EQ((*inventory)[25].identity.shape_id, 91u);
}

TEST(Inventory, LayoutsThenLayoutShapesThenMasters) {
  const auto doc = open_deck({});
  const auto inventory = build_owner_inventory(doc);
  ASSERT_TRUE(inventory.has_value());
  // The eleven layout entries come first, with empty paths and their slots.
  const auto layouts = describe(*inventory, PartKind::Layout);
  for (std::size_t j = 0; j < 11; ++j) EXPECT_EQ(layouts[j], "layout [] slot " + std::to_string(j));
  EXPECT_EQ(layouts[11], "shape [layout 0, shape 0]");
  const auto masters = describe(*inventory, PartKind::Master);
  EXPECT_EQ(masters[0], "master [master 0]");
  EXPECT_EQ(masters[1], "shape [master 0, shape 0]");
  EXPECT_EQ((*inventory)[0].identity.key, OwnerPartKey::named(PartKind::Layout, doc.layouts[0].part_name));
  EXPECT_TRUE(describe(*inventory, PartKind::Slide).empty());
}

TEST(Inventory, DeepPathsLeaveTheInlineBuffer) {
  const auto doc = open_deck({grp("2", grp("3", table("4", 1, 1)))});
  const auto inventory = build_owner_inventory(doc);
  ASSERT_TRUE(inventory.has_value());
  const auto slide = describe(*inventory, PartKind::Slide);
  EXPECT_EQ(slide.back(), "run [slide 0, shape 0, shape 0, shape 0, row 0, column 0, paragraph 0, run 0]");
}

TEST(Inventory, InitialOwnerIdsAreNumberedWithoutGapsAndTokensMintedWhenAsked) {
  const auto state = state_of({sp("2", {"r"}) + table("3", 1, 2)});
  EXPECT_EQ(state->counter.revision, 0u);
  EXPECT_EQ(state->counter.root->id(), 0u);
  EXPECT_EQ(state->counter.root->kind(), ScopeKind::Document);
  EXPECT_EQ(state->slide_inventory->id(), 1u);
  EXPECT_EQ(state->layout_inventory->id(), 2u);
  EXPECT_EQ(state->master_inventory->id(), 3u);

  // Parts and shapes have records from the start, numbered in inventory
  // order (slides, layout entries, layout shapes, masters) after the
  // inventories, without tokens; the table counts every owner.
  std::size_t records = 0;
  std::uint64_t last = state->master_inventory->id();
  state->owners.view().for_each([&](const RecordRef& r) {
    const OwnerRecord& rec = r.record();
    ++records;
    EXPECT_EQ(rec.owner_id, last + 1) << debug_path(r.path());
    last = rec.owner_id;
    EXPECT_EQ(rec.tokens, nullptr);
    const auto found = state->owners.find_owner(rec.owner_id);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path(), r.path());
  });
  EXPECT_EQ(last, state->counter.generation);
  const auto inventory = build_owner_inventory(*state->document);
  ASSERT_TRUE(inventory.has_value());
  EXPECT_EQ(state->owners.record_count(), inventory->size());
  EXPECT_EQ(records, static_cast<std::size_t>(std::count_if(inventory->begin(), inventory->end(), [](const auto& a) {
              return PartBlock::kept_from_start(a.identity.kind);
            })));

  // Asking for a part's or a shape's tokens mints them: the owner token
  // takes the record's owner id, the other scopes the next ids; the table's
  // frame has a grid token as well. The record holds them only while
  // something else does: asked again, it gives the same ones back.
  const OwnerTableView view = state->owners.view();
  const auto frame = view.keyed_or_made(path({{S, 0}, {SH, 1}}), false);
  ASSERT_TRUE(frame.has_value());
  {
    const TokenRef owner = view.token(*frame, RecordScope::Owner);
    const TokenRef text = view.token(*frame, RecordScope::Text);
    const TokenRef xml_child = view.token(*frame, RecordScope::XmlChild);
    const TokenRef grid = view.token(*frame, RecordScope::Grid);
    ASSERT_TRUE(owner && text && xml_child && grid);
    EXPECT_EQ(owner->id(), frame->record().owner_id);
    EXPECT_EQ(owner->kind(), ScopeKind::Owner);
    EXPECT_EQ(text->kind(), ScopeKind::Text);
    EXPECT_EQ(xml_child->kind(), ScopeKind::Text);
    EXPECT_EQ(grid->kind(), ScopeKind::Grid);
    EXPECT_EQ(text->id(), last + 1);
    EXPECT_EQ(xml_child->id(), last + 2);
    EXPECT_EQ(grid->id(), last + 3);
    for (const TokenRef& t : {owner, text, xml_child, grid}) {
      EXPECT_TRUE(t->live());
      EXPECT_EQ(t->identity(), state->counter.identity.get());
    }
    EXPECT_EQ(view.token(*frame, RecordScope::Text), text);
    last += 3;
    EXPECT_EQ(state->counter.generation, last);
  }
  // Let go, the owner token comes back with the same id, the others with
  // new ones.
  EXPECT_EQ(view.token(*frame, RecordScope::Owner)->id(), frame->record().owner_id);
  EXPECT_EQ(view.token(*frame, RecordScope::Text)->id(), last + 1);
  last += 1;
  // A shape without a table has no grid token.
  EXPECT_EQ(view.token(*view.keyed(path({{S, 0}, {SH, 0}}), false), RecordScope::Grid), nullptr);

  // Asking for a run makes the records of its body, paragraph and run, in
  // that order, with the next owner ids; each is then found by its owner
  // id, and asking again makes nothing.
  const OwnerPath run_path = path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 0}});
  const auto run = view.keyed_or_made(run_path, false);
  ASSERT_TRUE(run.has_value());
  const OwnerPath made[] = {path({{S, 0}, {SH, 0}}), path({{S, 0}, {SH, 0}, {PARA, 0}}), run_path};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const auto r = view.keyed(made[k], k == 0);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->record().owner_id, last + 1 + k);
    const auto found = state->owners.find_owner(r->record().owner_id);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path(), made[k]);
  }
  EXPECT_EQ(state->counter.generation, last + 3);
  EXPECT_EQ(view.keyed_or_made(run_path, false)->index, run->index);
  EXPECT_FALSE(view.keyed_or_made(path({{S, 0}, {SH, 0}, {PARA, 0}, {RUN, 1}}), false));
  EXPECT_FALSE(view.keyed_or_made(path({{S, 0}, {SH, 1}, {PARA, 0}}), false));
  EXPECT_EQ(state->counter.generation, last + 3);
  // The slide's record was not asked for: it has no tokens.
  EXPECT_EQ(view.keyed(path({{S, 0}}), false)->record().tokens, nullptr);
}

TEST(Inventory, EveryChildOfATypedTreeIsAnOwner) {
  // The inventory walks the typed tree: a tree given to the model is what
  // it lists, groups with their children.
  auto doc = open_deck({sp("2")});
  doc.slides[0].slide.mut().common_data.shape_tree = test_support::typed_tree(tree(sp("2") + sp("3")));
  const auto inventory = build_owner_inventory(doc);
  ASSERT_TRUE(inventory.has_value()) << inventory.error().message;
  const auto with_two = build_owner_inventory(open_deck({sp("2") + sp("3")}));
  ASSERT_TRUE(with_two.has_value());
  EXPECT_EQ(describe(*inventory, PartKind::Slide), describe(*with_two, PartKind::Slide));
}

TEST(Inventory, TemplateWithoutSlidesHasOnlyLayoutAndMasterScopes) {
  const auto state = state_of({});
  std::size_t ids = 3;
  state->owners.view().for_each([&](const RecordRef&) { ++ids; });
  EXPECT_EQ(state->counter.generation, ids);
  EXPECT_TRUE(state->owners.list(PartKind::Slide).empty());
  EXPECT_EQ(state->owners.list(PartKind::Layout).size(), 11u);
}

}  // namespace

// Many shapes with two runs each, their ids counting down, some repeated:
// a block of several hundred records.
std::string many_shapes(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += sp(std::to_string(2 + (count - i) / 2), {"r", "rr"});
  return out;
}

// A block finds each record by its relative path and whether it is a text
// body, giving the first record of a path, and counts the shapes carrying
// each id; both are checked against a scan of the records, on slides with
// repeated shape ids, tables, nested groups, no shapes at all, and one
// large enough for the path index to be sorted and searched in buckets.
TEST(Inventory, BlocksFindRecordsByPathAndCountShapeIds) {
  const struct {
    const char* name;
    std::string shapes;
    bool bucketed = false;  // the path index long enough to be searched by bucket
  } rows[] = {
      {"no shapes", ""},
      {"one shape", sp("2", {"r"})},
      {"repeated shape ids", sp("2", {"r", "rr"}) + sp("2") + sp("3") + pic("2")},
      {"a table and groups", table("4", 2, 3, {"1,1"}) + grp("5", sp("6", {"r"}) + grp("7", sp("6") + cxn("8")))},
      {"deep paths", grp("2", grp("3", grp("4", table("5", 1, 2))))},
      {"several hundred records", many_shapes(560) + table("900", 4, 4) + grp("901", many_shapes(20)), true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto doc = open_deck({r.shapes});
    const auto block = build_document_block(doc, PartKind::Slide, 0);
    ASSERT_TRUE(block.has_value()) << block.error().message;
    PartBlock& b = **block;
    EXPECT_EQ(!b.path_buckets.empty(), r.bucketed);
    // The owners below shapes get their records when asked for, each with
    // the identity the inventory gives it; the index then finds them too.
    const auto owners = part_owner_addresses(b, 0, true, true);
    EXPECT_EQ(owners.size(), b.owner_count);
    for (const OwnerAddress& a : owners) {
      const OwnerPath relative = a.path.empty() ? a.path : a.path.suffix(1);
      const auto made = b.make_record(relative, a.identity.is_text_body());
      ASSERT_TRUE(made.has_value()) << debug_path(a.path);
      EXPECT_EQ(b.records[*made].identity, a.identity) << debug_path(a.path);
    }
    EXPECT_EQ(b.records.size(), b.owner_count);
    std::map<std::uint32_t, std::uint32_t> ids;
    for (std::uint32_t i = 0; i < b.records.size(); ++i) {
      const OwnerRecord& rec = b.records[i];
      if (rec.identity.kind == IdentityKind::Shape && rec.identity.shape_id) ++ids[*rec.identity.shape_id];
      if (rec.layout_entry) continue;
      std::uint32_t first = i;
      for (std::uint32_t j = 0; j < i; ++j) {
        const OwnerRecord& other = b.records[j];
        if (!other.layout_entry && other.relative_path == rec.relative_path &&
            other.identity.is_text_body() == rec.identity.is_text_body()) {
          first = j;
          break;
        }
      }
      EXPECT_EQ(b.find(rec.relative_path, rec.identity.is_text_body()), std::optional<std::uint32_t>(first))
          << debug_path(rec.relative_path);
      // Nothing is a text body at the path of a run or a paragraph.
      if (rec.identity.kind == IdentityKind::Run || rec.identity.kind == IdentityKind::Paragraph) {
        EXPECT_EQ(b.find(rec.relative_path, true), std::nullopt) << debug_path(rec.relative_path);
      }
    }
    for (const auto& [id, count] : ids) EXPECT_EQ(b.shape_id_count(id), count) << id;
    EXPECT_EQ(b.shape_id_count(999), 0u);
    EXPECT_EQ(b.shape_id_count(0), 0u);
  }
}

namespace {

// A record's relative path is packed into words when it is short and its
// indices small, and kept whole otherwise; either way it reads back, compares
// and copies as the path it was made from, and differs from any other path.
TEST(Inventory, RelativePathsReadBackAsTheirPath) {
  constexpr std::uint64_t kLargestPacked = (std::uint64_t{1} << 21) - 1;
  const struct {
    const char* name;
    OwnerPath path;
  } rows[] = {
      {"empty", OwnerPath{}},
      {"shape", path({{SH, 3}})},
      {"run", path({{SH, 0}, {PARA, 2}, {RUN, 7}})},
      {"five segments", path({{SH, 1}, {SH, 2}, {ROW, 3}, {COL, 4}, {PARA, 5}})},
      {"six segments", path({{SH, 1}, {SH, 2}, {SH, 3}, {ROW, 4}, {COL, 5}, {PARA, 6}})},
      {"largest packed index", path({{SH, kLargestPacked}, {PARA, 0}})},
      {"largest packed indexes in five segments",
       path({{SH, kLargestPacked}, {SH, kLargestPacked - 1}, {ROW, kLargestPacked}, {COL, 1}, {PARA, kLargestPacked}})},
      {"a large index in the segment across the two words", path({{SH, 0}, {SH, 0}, {ROW, kLargestPacked}})},
      {"index too large to pack", path({{SH, kLargestPacked + 1}, {PARA, 0}})},
      {"largest index", path({{PARA, std::numeric_limits<std::uint64_t>::max()}})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const RelativePath packed(row.path);
    EXPECT_EQ(packed.size(), row.path.size());
    EXPECT_EQ(packed.empty(), row.path.empty());
    for (std::size_t i = 0; i < row.path.size(); ++i) EXPECT_EQ(packed[i], row.path[i]) << i;
    EXPECT_EQ(packed.path(), row.path);
    EXPECT_TRUE(packed == row.path);
    OwnerPath prefixed = path({{S, 9}});
    packed.append_to(prefixed);
    EXPECT_EQ(prefixed.size(), row.path.size() + 1);
    EXPECT_EQ(prefixed[0], (Segment{S, 9}));
    EXPECT_EQ(prefixed.suffix(1), row.path);

    RelativePath copy(packed);
    EXPECT_TRUE(copy == packed);
    RelativePath assigned;
    assigned = copy;
    EXPECT_TRUE(assigned == row.path);
    RelativePath moved(std::move(copy));
    EXPECT_TRUE(moved == row.path);
    assigned = std::move(moved);
    EXPECT_TRUE(assigned == row.path);
    // What a path was moved out of is the empty path.
    EXPECT_TRUE(copy == RelativePath());
    EXPECT_TRUE(moved == RelativePath());
    EXPECT_TRUE(moved == OwnerPath{});

    for (const auto& other : rows) {
      if (other.path == row.path) continue;
      EXPECT_FALSE(packed == other.path) << other.name;
      EXPECT_FALSE(packed == RelativePath(other.path)) << other.name;
    }
  }
}

}  // namespace

// The token index leads an id only where it was placed, whatever the order
// of placement: ids not yet placed (above or below the last placed one)
// lead nowhere, an id beyond the reserved ones is ignored, and a chunk let
// go is skipped by later placements.
TEST(OwnerIndexTest, LeadsOnlyWherePlaced) {
  PartBlock a, b;
  OwnerIndex index;
  index.set(0, {&a, 1});  // nothing reserved: ignored
  EXPECT_EQ(index.at(0), nullptr);
  index.reserve(10000);
  EXPECT_EQ(index.at(0), nullptr);
  EXPECT_EQ(index.at(9000), nullptr);

  index.set(9000, {&a, 7});  // far ahead, across chunks
  ASSERT_NE(index.at(9000), nullptr);
  EXPECT_EQ(index.at(9000)->block, &a);
  EXPECT_EQ(index.at(9000)->index, 7u);
  for (std::uint64_t id : {0ULL, 1ULL, 4095ULL, 4096ULL, 8999ULL}) {
    const RecordLocation* at = index.at(id);
    EXPECT_TRUE(at == nullptr || at->block == nullptr) << id;
  }
  EXPECT_EQ(index.at(9001), nullptr);

  index.set(5, {&b, 1});  // below the last placed one
  ASSERT_NE(index.at(5), nullptr);
  EXPECT_EQ(index.at(5)->block, &b);
  EXPECT_EQ(index.at(9000)->block, &a);

  index.set(10001, {&a, 1});  // not reserved
  EXPECT_EQ(index.at(10001), nullptr);

  // Ids 0-4095 are minted and lead nowhere once 5 is cleared: settling
  // lets their chunk go, and a placement past it skips it.
  index.clear_if(5, &b);
  index.settle();
  EXPECT_EQ(index.at(5), nullptr);
  const std::size_t held = index.held_chunks();
  index.reserve(20000);
  index.set(19000, {&b, 2});
  EXPECT_EQ(index.at(19000)->block, &b);
  EXPECT_EQ(index.at(9000)->block, &a);
  EXPECT_EQ(index.at(5), nullptr);
  EXPECT_EQ(index.held_chunks(), held + 2);
}

}  // namespace inventory_test
