// Errors as the binding raises them: classes and messages.
#include "owners/pending.h"

#include <gtest/gtest.h>

#include <tuple>

#include "engine/document/error.h"

namespace pending_test {

namespace {

using namespace kavlo;
using namespace kavlo::owners;

TEST(Pending, TransactionFaults) {
  // Exhausted counters map to OverflowError and failed allocation to MemoryError; the other five
  // faults are ValueError. The messages are spelled out in full, so a change of wording in the
  // code has to be repeated here.
  const std::tuple<TransactionFault, PyExc, std::string> cases[] = {
      {TransactionFault::CounterOverflow, PyExc::OverflowError,
       "document transaction serial or owner generation overflowed"},
      {TransactionFault::ForeignScope, PyExc::ValueError, "scope belongs to a different document"},
      {TransactionFault::RetiredScope, PyExc::ValueError, "scope generation is already retired"},
      {TransactionFault::DuplicateScope, PyExc::ValueError, "scope occurs more than once in one transaction"},
      {TransactionFault::StalePreparation, PyExc::ValueError, "prepared transaction no longer matches the owning counter"},
      {TransactionFault::InventoryAlreadyInitialized, PyExc::ValueError, "initial owner inventory was already initialized"},
      {TransactionFault::PreparationAllocation, PyExc::MemoryError, "unable to allocate the prepared owner inventory"},
  };
  for (const auto& [fault, kind, message] : cases) {
    const PendingError e = transaction_error(fault);
    // The message is streamed to show which row failed, as EXPECT lets the loop go on to the
    // remaining rows.
    EXPECT_EQ(e.kind, kind) << message;
    EXPECT_EQ(e.message, message);
  }
}

TEST(Pending, CoreErrorsRaiseTheirPackageClassWithTheDisplayText) {
  // The class can't be told from the name of the error: duplicate relationships raise KavloError,
  // but duplicate notes slides raise PackageError. A new kind of error therefore needs its own
  // row.
  const std::pair<engine::KavloError, std::string> cases[] = {
      {engine::KavloError::MalformedPart{"/ppt/slides/slide1.xml", "bad"}, "XmlError"},
      {engine::KavloError::MissingPart{"/x.xml"}, "PackageError"},
      {engine::KavloError::MissingMainDocument{}, "PackageError"},
      {engine::KavloError::CollaborationPartCollision{"/x.xml"}, "KavloError"},
      {engine::KavloError::DuplicateRelationships{"/x.xml", "t", 2}, "KavloError"},
      {engine::KavloError::DuplicateNotesSlides{"/x.xml", 2}, "PackageError"},
      {engine::KavloError::InvalidSlideMutation{"move slide", "no"}, "KavloError"},
      {engine::KavloError::Render{"r"}, "KavloError"},
  };
  for (const auto& [error, class_name] : cases) {
    // For these errors the kind is always Package, and package_class carries the name of the class
    // to raise.
    const PendingError e = core_error_pending(error);
    EXPECT_EQ(e.kind, PyExc::Package);
    EXPECT_EQ(e.package_class, class_name) << error.debug();
    EXPECT_EQ(e.message, error.message());
    // The second conversion takes the same error and keeps its text, but reports a plain
    // ValueError whatever the package class would have been.
    const PendingError v = core_error_as_value_error(error);
    EXPECT_EQ(v.kind, PyExc::ValueError);
    EXPECT_EQ(v.message, error.message());
  }
}

TEST(Pending, CallerMistakesAmongCoreErrorsRaiseBuiltInExceptions) {
  using opc::OpcError;
  // The last column is the system error number, 0 where there is none. In the I/O row the number 2
  // moves into os_errno and the "(os error 2)" ending is dropped from the text, which gains the
  // "I/O error: " prefix. Rows built from an OpcError convert to the core error type, so both
  // kinds go through the same call.
  const std::tuple<engine::KavloError, PyExc, std::string, int> cases[] = {
      {engine::KavloError::UnknownLayoutIndex{3, 1}, PyExc::IndexError, "layout index 3 is out of range for 1 layouts",
       0},
      {engine::KavloError::UnknownSlideIndex{5, 2}, PyExc::IndexError, "slide index 5 is out of range for 2 slides", 0},
      {OpcError::io("a.pptx: No such file or directory (os error 2)", 2), PyExc::OSError,
       "I/O error: a.pptx: No such file or directory", 2},
      {OpcError{OpcError::InvalidSigningKey{"bad"}}, PyExc::ValueError, "invalid signing key: bad", 0},
      {OpcError{OpcError::InvalidSigningCertificate{"bad"}}, PyExc::ValueError, "invalid signing certificate: bad",
       0},
  };
  for (const auto& [error, kind, message, os_errno] : cases) {
    const PendingError e = core_error_pending(error);
    EXPECT_EQ(e.kind, kind) << error.debug();
    EXPECT_EQ(e.message, message);
    EXPECT_EQ(e.os_errno, os_errno);
  }
  // A file error kavlo finds itself, with no error number, stays a PackageError.
  const PendingError own = core_error_pending(OpcError::io("a.pptx: not a regular file"));
  EXPECT_EQ(own.kind, PyExc::Package);
  EXPECT_EQ(own.package_class, "PackageError");
}

TEST(Pending, NormalizeIndex) {
  // Negative indexes count from the end: with length 3, -1 gives 2 and -3 gives 0, while -4 falls
  // before the start. An index equal to the length is out of range, and a length of 0 accepts
  // nothing. The two extreme values guard the arithmetic, since adding the length to INT64_MAX or
  // negating INT64_MIN would overflow.
  const std::tuple<std::int64_t, std::int64_t, std::optional<std::uint64_t>> cases[] = {
      {-1, 3, 2}, {-3, 3, 0}, {0, 3, 0}, {2, 3, 2}, {3, 3, {}}, {-4, 3, {}}, {0, 0, {}}, {-1, 0, {}},
      {INT64_MIN, 3, {}}, {INT64_MAX, 3, {}},
  };
  for (const auto& [index, length, expected] : cases) {
    const auto r = normalize_index(index, length, "slide");
    if (expected) {
      // This must be an ASSERT, because the next line dereferences the result. It ends the whole
      // test, so later rows don't run after such a failure.
      ASSERT_TRUE(r.has_value()) << index;
      EXPECT_EQ(*r, *expected);
    } else {
      ASSERT_FALSE(r.has_value()) << index;
      // Compares the whole error, not just its text, so a change in any field that equality covers
      // shows up here.
      EXPECT_EQ(r.error(), pending(PyExc::IndexError, "slide index out of range"));
    }
  }
  // The noun is placed in front of the fixed text as given, spaces included. Index 5 is past a
  // length of 1.
  EXPECT_EQ(normalize_index(5, 1, "gradient stop").error().message, "gradient stop index out of range");
}

TEST(Pending, ReplacementCountErrorCarriesBothCounts) {
  const PendingError e = replacement_count_error("Q1", 3, 1);
  EXPECT_EQ(e.kind, PyExc::Package);
  EXPECT_EQ(e.package_class, "ReplacementCountError");
  EXPECT_EQ(e.message, "expected 3 replacement(s) of \"Q1\", found 1");
  // The expected count comes first and the found count second, in the order of the arguments.
  // Using 3 and 1 rather than equal numbers exposes a swap.
  EXPECT_EQ(e.replacement_counts, (std::pair<std::uint64_t, std::uint64_t>(3, 1)));
}

TEST(Pending, FixedMessages) {
  // Two rows take an argument. The colour error starts its message with the property path it is
  // given, while the missing group error ignores the text of the core error, so "x" doesn't
  // appear.
  const std::tuple<PendingError, PyExc, std::string> cases[] = {
      {run_index_error(), PyExc::IndexError, "run index out of range"},
      {owner_absent_error(), PyExc::IndexError, "owner is absent"},
      {target_owner_absent_error(), PyExc::IndexError, "target owner absent"},
      {explicit_colour_required_error("Font.color.brightness"), PyExc::ValueError,
       "Font.color.brightness requires a modeled explicit colour"},
      {cell_span_overflow_error(), PyExc::ValueError, "cell span overflow"},
      {element_owner_absent_error(), PyExc::ValueError, "Element owner is absent"},
      {candidate_inventory_allocation_error(), PyExc::MemoryError, "candidate owner inventory allocation failed"},
      {missing_group_error(engine::KavloError::Render{"x"}), PyExc::ValueError, "missing group"},
      {gradient_generation_error(), PyExc::OverflowError, "gradient stop generation exhausted"},
      {font_dirs_type_error(), PyExc::TypeError, "font_dirs must be a sequence of paths"},
  };
  // Only kind and message are compared here; the other fields of these errors are left unchecked.
  for (const auto& [e, kind, message] : cases) {
    EXPECT_EQ(e.kind, kind) << message;
    EXPECT_EQ(e.message, message);
  }
}

}  // namespace

}  // namespace pending_test
