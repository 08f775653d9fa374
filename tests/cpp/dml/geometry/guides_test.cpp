#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dml/geometry/guides.h"

namespace kavlo::dml::geometry {
namespace guides_test {
namespace {

GuideOperand L(double v) { return GuideOperand::literal(v); }
GuideOperand R(std::string n) { return GuideOperand::reference(std::move(n)); }

std::string message(const DrawingGeometryError& e) { return format_geometry_error(e); }

TEST(GuideEvaluation, SeedsBuiltinGuides) {
  auto t = seed_builtin_guides(1000, 500);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size(), 39u);
  struct Case {
    const char* name;
    double value;
  };
  const Case cases[] = {{"ss", 500},    {"ls", 1000},       {"hc", 500},       {"vc", 250},  {"wd3", 1000.0 / 3},
                        {"ssd32", 15.625}, {"r", 1000},      {"b", 500},        {"hd10", 50}, {"wd32", 31.25},
                        {"3cd4", 16200000}, {"7cd8", 18900000}, {"l", 0},       {"t", 0}};
  for (const auto& c : cases) EXPECT_EQ(*lookup_guide(*t, c.name), c.value) << c.name;
  EXPECT_EQ(message(lookup_guide(*t, "hd12").error()), "unknown guide: hd12");
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(message(seed_builtin_guides(nan, inf).error()), "non-finite value: shape width");
  EXPECT_EQ(message(seed_builtin_guides(1, inf).error()), "non-finite value: shape height");
  EXPECT_TRUE(seed_builtin_guides(-5, 0));
}

TEST(GuideEvaluation, ComputesEachOperation) {
  auto t = *seed_builtin_guides(1000, 500);
  struct Case {
    GuideOperation op;
    std::vector<GuideOperand> args;
    double expected;
    double tolerance;
  };
  const Case cases[] = {
      {GuideOperation::Sqrt, {L(-4)}, 2, 0},
      {GuideOperation::Abs, {L(-3)}, 3, 0},
      {GuideOperation::Mod, {L(3), L(4), L(0)}, 5, 0},
      {GuideOperation::Mod, {L(1), L(2), L(2)}, 3, 0},
      {GuideOperation::IfElse, {L(0), L(1), L(2)}, 2, 0},
      {GuideOperation::IfElse, {L(1e-300), L(1), L(2)}, 1, 0},
      {GuideOperation::Pin, {L(10), L(5), L(20)}, 10, 0},
      {GuideOperation::Pin, {L(0), L(30), L(20)}, 20, 0},
      {GuideOperation::Pin, {L(0), L(15), L(20)}, 15, 0},
      {GuideOperation::At2, {L(1), L(1)}, 2700000, 1e-6},
      {GuideOperation::At2, {L(-1), L(0)}, 10800000, 0},
      {GuideOperation::At2, {L(0), L(-1)}, -5400000, 0},
      {GuideOperation::Cos, {L(100), L(2700000)}, 70.71067811865476, 1e-9},
      {GuideOperation::Cos, {L(100), L(5400000)}, 6.123233995736766e-15, 1e-20},
      {GuideOperation::Sin, {L(100), L(5400000)}, 100, 0},
      {GuideOperation::Tan, {L(1), L(5400000)}, 1.633123935319537e16, 1e3},
      {GuideOperation::Cat2, {L(10), L(1), L(1)}, 7.0710678118654755, 1e-12},
      {GuideOperation::Sat2, {L(10), L(0), L(5)}, 10, 0},
      {GuideOperation::MulDiv, {R("w"), L(1), L(2)}, 500, 0},
      {GuideOperation::AddSub, {R("w"), R("h"), L(100)}, 1400, 0},
      {GuideOperation::AddDiv, {R("w"), R("h"), L(3)}, 500, 0},
      {GuideOperation::Max, {L(-1), L(2)}, 2, 0},
      {GuideOperation::Min, {L(-1), L(2)}, -1, 0},
      {GuideOperation::Val, {R("ss")}, 500, 0},
  };
  for (const auto& c : cases) {
    auto v = evaluate_guide(t, c.op, c.args);
    ASSERT_TRUE(v) << guide_operation_name(c.op) << ": " << message(v.error());
    EXPECT_NEAR(*v, c.expected, c.tolerance) << guide_operation_name(c.op);
  }
}

TEST(GuideEvaluation, RefusesBadArithmeticWithExactMessages) {
  auto t = *seed_builtin_guides(1000, 500);
  struct Case {
    GuideOperation op;
    std::vector<GuideOperand> args;
    std::string message;
  };
  const Case cases[] = {
      {GuideOperation::MulDiv, {R("w"), L(1), L(0)}, "division by zero"},
      {GuideOperation::AddDiv, {L(1), L(2), L(-0.0)}, "division by zero"},
      {GuideOperation::MulDiv, {L(1), L(1), L(1e-320)}, "non-finite value: guide result"},
      {GuideOperation::MulDiv, {L(1e308), L(10), L(1)}, "non-finite value: guide result"},
      {GuideOperation::Val, {L(1), L(2)}, "guide operation Val expects 1 arguments, got 2"},
      {GuideOperation::MulDiv, {R("nope"), L(1)}, "guide operation MulDiv expects 3 arguments, got 2"},
      {GuideOperation::Val, {R("nope")}, "unknown guide: nope"},
      {GuideOperation::Val, {L(std::numeric_limits<double>::infinity())}, "non-finite value: literal"},
  };
  for (const auto& c : cases) {
    auto v = evaluate_guide(t, c.op, c.args);
    ASSERT_FALSE(v) << c.message;
    EXPECT_EQ(message(v.error()), c.message);
  }
}

Guide G(std::string name, GuideOperation op, std::vector<GuideOperand> args) {
  return Guide{std::move(name), op, std::move(args), {}};
}

TEST(GuideEvaluation, EvaluatesListsInOrder) {
  // The same name twice in gdLst: the second value wins for later guides.
  auto t = *seed_builtin_guides(10, 10);
  std::vector<Guide> formulas = {G("a", GuideOperation::Val, {L(1)}), G("p", GuideOperation::Val, {R("a")}),
                                 G("a", GuideOperation::Val, {L(2)}), G("q", GuideOperation::Val, {R("a")})};
  auto done = evaluate_formula_guides(t, formulas);
  ASSERT_TRUE(done) << message(done.error());
  EXPECT_EQ(*lookup_guide(t, "p"), 1);
  EXPECT_EQ(*lookup_guide(t, "q"), 2);

  struct Case {
    std::vector<Guide> adjust;
    std::vector<Guide> formulas;
    AdjustOverrides overrides;
    std::string message;  // empty: succeeds
  };
  const Case cases[] = {
      {{}, {G("x", GuideOperation::Val, {R("y")}), G("y", GuideOperation::Val, {L(1)})}, {}, "unknown guide: y"},
      {{}, {G("w", GuideOperation::Val, {L(1)})}, {}, "duplicate guide: w"},
      {{G("adj", GuideOperation::Val, {L(1)})}, {G("adj", GuideOperation::Val, {L(1)})}, {}, "duplicate guide: adj"},
      {{G("adj", GuideOperation::Val, {L(1)}), G("adj", GuideOperation::Val, {L(2)})}, {}, {}, "duplicate guide: adj"},
      {{G("adj1", GuideOperation::Val, {L(1)}), G("adj2", GuideOperation::Val, {L(1)})}, {}, {{"zz", 1}, {"adj2", 2}},
       "unknown adjust override: zz"},
      {{}, {}, {{"zb", 2}, {"za", 1}}, "unknown adjust override: za"},
      {{G("adj", GuideOperation::Val, {L(1)})}, {}, {{"adj", std::numeric_limits<double>::infinity()}},
       "non-finite value: adj"},
      {{G("adj", GuideOperation::Val, {R("missing")})}, {}, {{"adj", 5}}, ""},
      {{G("x", GuideOperation::MulDiv, {L(1), L(1), L(0)})}, {}, {}, "division by zero"},
  };
  for (const auto& c : cases) {
    auto table = *seed_builtin_guides(10, 10);
    auto ok = evaluate_adjust_guides(table, c.adjust, c.overrides);
    if (ok) ok = evaluate_formula_guides(table, c.formulas);
    EXPECT_EQ(ok ? std::string() : message(ok.error()), c.message);
  }
  auto table = *seed_builtin_guides(10, 10);
  std::vector<Guide> adjust = {G("adj", GuideOperation::Val, {L(50000)})};
  ASSERT_TRUE(evaluate_adjust_guides(table, adjust, {{"adj", 25000}}));
  EXPECT_EQ(*lookup_guide(table, "adj"), 25000);
}

TEST(GuideEvaluation, BoundsTheWorkOfOneEvaluation) {
  std::size_t budget = kMaxGuideEvaluations - 1;
  GuideList list;
  for (int i = 0; i < 3; ++i) {
    list.guides.push_back(G("g" + std::to_string(i), GuideOperation::Val, {L(1)}));
    list.guide_children.emplace_back();
  }
  auto r = evaluate_geometry_guides(1, 1, nullptr, &list, {}, &budget);
  ASSERT_FALSE(r);
  EXPECT_EQ(message(r.error()), "geometry guide evaluation count exceeds limit 4194304");
}

}  // namespace
}  // namespace guides_test
}  // namespace kavlo::dml::geometry
