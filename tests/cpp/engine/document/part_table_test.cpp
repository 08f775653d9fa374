// The part table: lookups by role and by part name, roles that move to a
// new part, change flags, kept load errors, and copies that share models
// until one of them changes.
#include "engine/document/part_table.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/document/error.h"

namespace kavlo::engine {
namespace part_table_test {
namespace {

// Roles are empty tag types: the table is asked by the role type itself, and Model names the type
// of value stored for that role.
struct TitleRole {
  using Model = std::string;
};
// Has the same Model as TitleRole on purpose, so a lookup that went by model type instead of role
// would give a wrong answer in the tests below.
struct OtherTitleRole {
  using Model = std::string;
};
struct CountRole {
  using Model = int;
};

// Fills two of the three roles and leaves OtherTitleRole empty, so the tests start from size 2
// with no change flags and no load errors. It uses EXPECT because gtest's ASSERT macros return
// without a value and so cannot stand in a function that returns a table.
PartTable sample() {
  PartTable table;
  EXPECT_NE(table.insert<TitleRole>("/a.xml", SharedModel<std::string>("A")), nullptr);
  EXPECT_NE(table.insert<CountRole>("/n.xml", SharedModel<int>(7)), nullptr);
  return table;
}

TEST(PartTable, LooksUpByRoleAndByName) {
  const PartTable table = sample();
  ASSERT_NE(table.get_or_null<TitleRole>(), nullptr);
  EXPECT_EQ(table.get_or_null<TitleRole>()->get(), "A");
  EXPECT_EQ(table.get_or_null<CountRole>()->get(), 7);
  EXPECT_EQ(table.get_or_null<OtherTitleRole>(), nullptr);
  ASSERT_NE(table.part_name<CountRole>(), nullptr);
  EXPECT_EQ(*table.part_name<CountRole>(), "/n.xml");
  EXPECT_EQ(table.part_name<OtherTitleRole>(), nullptr);

  // Compares pointers, not values: both lookups must lead to the same stored model.
  EXPECT_EQ(table.find<TitleRole>("/a.xml"), table.get_or_null<TitleRole>());
  // A part is found only in the role it plays, even where the model types agree.
  EXPECT_EQ(table.find<OtherTitleRole>("/a.xml"), nullptr);
  EXPECT_EQ(table.find<TitleRole>("/n.xml"), nullptr);
  EXPECT_EQ(table.find<TitleRole>("/missing.xml"), nullptr);
  EXPECT_TRUE(table.contains("/a.xml"));
  // Part names are matched here with case significant.
  EXPECT_FALSE(table.contains("/A.xml"));
  EXPECT_EQ(table.size(), 2u);
}

TEST(PartTable, InsertMovesARoleAndRefusesAnotherRolesPart) {
  PartTable table = sample();
  // Flagged before the move so that the check after it shows the new model starting unflagged.
  table.set_changed<TitleRole>();
  // A role holds one part at a time, so giving it /b.xml drops /a.xml and the size stays at 2.
  ASSERT_NE(table.insert<TitleRole>("/b.xml", SharedModel<std::string>("B")), nullptr);
  EXPECT_FALSE(table.contains("/a.xml"));
  EXPECT_EQ(*table.part_name<TitleRole>(), "/b.xml");
  EXPECT_EQ(table.get_or_null<TitleRole>()->get(), "B");
  EXPECT_FALSE(table.changed<TitleRole>());

  // /b.xml now belongs to TitleRole. The refused insert returns null and must leave both the
  // holder's model and the asking role as they were.
  EXPECT_EQ(table.insert<OtherTitleRole>("/b.xml", SharedModel<std::string>("C")), nullptr);
  EXPECT_EQ(table.get_or_null<OtherTitleRole>(), nullptr);
  EXPECT_EQ(table.get_or_null<TitleRole>()->get(), "B");
  EXPECT_EQ(table.size(), 2u);

  table.erase<TitleRole>();
  EXPECT_EQ(table.get_or_null<TitleRole>(), nullptr);
  EXPECT_FALSE(table.contains("/b.xml"));
  // Erasing a role that is already empty does nothing, so only /n.xml is left and the size is 1.
  table.erase<TitleRole>();
  EXPECT_EQ(table.size(), 1u);
}

TEST(PartTable, FlagsBelongToTheirRole) {
  PartTable table = sample();
  table.set_changed<CountRole>();
  EXPECT_TRUE(table.changed<CountRole>());
  EXPECT_FALSE(table.changed<TitleRole>());
  // Without a model there is nothing to flag.
  table.set_changed<OtherTitleRole>();
  EXPECT_FALSE(table.changed<OtherTitleRole>());
  table.set_changed<CountRole>(false);
  EXPECT_FALSE(table.changed<CountRole>());
}

TEST(PartTable, KeepsALoadErrorInPlaceOfAModel) {
  PartTable table;
  table.set_load_error<TitleRole>(std::make_shared<const KavloError>(KavloError::MissingPart{"/a.xml"}));
  ASSERT_NE(table.load_error<TitleRole>(), nullptr);
  // Compares the message with that of a freshly built error, so the wording can change without
  // touching this test.
  EXPECT_EQ(table.load_error<TitleRole>()->message(), KavloError(KavloError::MissingPart{"/a.xml"}).message());
  EXPECT_EQ(table.get_or_null<TitleRole>(), nullptr);
  EXPECT_EQ(table.load_error<OtherTitleRole>(), nullptr);
  const PartTable copy = table;
  EXPECT_NE(copy.load_error<TitleRole>(), nullptr);
  // A model read later replaces the error.
  table.insert<TitleRole>("/a.xml", SharedModel<std::string>("A"));
  EXPECT_EQ(table.load_error<TitleRole>(), nullptr);
}

TEST(PartTable, CopiesShareModelsUntilOneChanges) {
  const PartTable original = sample();
  PartTable copy = original;
  EXPECT_TRUE(copy.get_or_null<TitleRole>()->shares_with(*original.get_or_null<TitleRole>()));
  // mut() gives the copy its own string before the write, so the original still reads "A".
  copy.get_or_null<TitleRole>()->mut() = "edited";
  copy.set_changed<TitleRole>();
  copy.insert<OtherTitleRole>("/c.xml", SharedModel<std::string>("C"));
  EXPECT_EQ(original.get_or_null<TitleRole>()->get(), "A");
  EXPECT_FALSE(original.changed<TitleRole>());
  EXPECT_FALSE(original.contains("/c.xml"));
  EXPECT_EQ(copy.get_or_null<TitleRole>()->get(), "edited");
  // Sharing is per model: the title edit and the extra insert leave the untouched count model
  // shared.
  EXPECT_TRUE(copy.get_or_null<CountRole>()->shares_with(*original.get_or_null<CountRole>()));

  // Assignment over an existing table must carry the same state as copy construction: models,
  // flags and part names.
  PartTable assigned;
  assigned = copy;
  EXPECT_EQ(assigned.get_or_null<TitleRole>()->get(), "edited");
  EXPECT_TRUE(assigned.changed<TitleRole>());
  EXPECT_EQ(*assigned.part_name<OtherTitleRole>(), "/c.xml");
}

// A copy shares the entries themselves until either side changes them:
// whichever side changes, through any of the changing calls, the other
// keeps what it had.
TEST(PartTable, EitherSideOfACopyChangesAlone) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since none of the lambdas captures anything.
    void (*change)(PartTable&);
  };
  // One row for each kind of changing call, each starting from the two sample parts.
  const Case cases[] = {
      {"model", [](PartTable& t) { t.get_or_null<TitleRole>()->mut() = "edited"; }},
      {"flag", [](PartTable& t) { t.set_changed<CountRole>(); }},
      {"insert", [](PartTable& t) { t.insert<OtherTitleRole>("/c.xml", SharedModel<std::string>("C")); }},
      {"erase", [](PartTable& t) { t.erase<TitleRole>(); }},
      {"error", [](PartTable& t) {
         // CountRole already has a model here, so this also covers an error being set over a
         // loaded role. The other side must still read its model and no error.
         t.set_load_error<CountRole>(std::make_shared<const KavloError>(KavloError::MissingPart{"/n.xml"}));
       }},
  };
  for (const Case& c : cases) {
    // The five cases run in both directions, ten runs in all, because a table that detached only
    // when the copy changed would pass half of them.
    for (bool change_original : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (change_original ? ", original changed" : ", copy changed"));
      // Built anew for each run, so no change carries over into the next.
      PartTable original = sample();
      PartTable copy = original;
      PartTable& changed = change_original ? original : copy;
      const PartTable& kept = change_original ? copy : original;
      c.change(changed);
      // These checks apply to every case together: a leaked insert would make the size 3, a leaked
      // erase would make it 1, and the others would show in the title, the flag or the load error.
      EXPECT_EQ(kept.size(), 2u);
      ASSERT_NE(kept.get_or_null<TitleRole>(), nullptr);
      EXPECT_EQ(kept.get_or_null<TitleRole>()->get(), "A");
      ASSERT_NE(kept.get_or_null<CountRole>(), nullptr);
      EXPECT_FALSE(kept.changed<CountRole>());
      EXPECT_EQ(kept.load_error<CountRole>(), nullptr);
      EXPECT_FALSE(kept.contains("/c.xml"));
      // The changed side sees its change.
      EXPECT_NE(changed.get_or_null<TitleRole>() != nullptr && changed.get_or_null<TitleRole>()->get() == "A" &&
                    changed.get_or_null<CountRole>() != nullptr && !changed.changed<CountRole>() &&
                    !changed.contains("/c.xml"),
                true);
    }
  }
}

// An empty table and a copy of it hold nothing until given a part.
TEST(PartTable, EmptyTablesReadAsEmpty) {
  PartTable empty;
  // Copied before the first insert, so the last check can show that a part given to the source
  // later does not appear here.
  const PartTable copy = empty;
  EXPECT_EQ(copy.size(), 0u);
  EXPECT_FALSE(copy.contains("/a.xml"));
  EXPECT_EQ(copy.get_or_null<TitleRole>(), nullptr);
  EXPECT_EQ(copy.part_name<TitleRole>(), nullptr);
  // Neither call has an entry to act on, and neither may create one: the size must still be 0.
  empty.set_changed<TitleRole>();
  empty.erase<TitleRole>();
  EXPECT_EQ(empty.size(), 0u);
  ASSERT_NE(empty.insert<TitleRole>("/a.xml", SharedModel<std::string>("A")), nullptr);
  EXPECT_EQ(copy.size(), 0u);
}

}  // namespace
}  // namespace part_table_test
}  // namespace kavlo::engine
