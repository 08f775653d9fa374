// Raising pending errors: built-in classes, package classes looked up by
// name with their RuntimeError fallback, and the entry guard.
#include <new>
#include <stdexcept>
#include <string>

#include "engine/document/error.h"
#include "owners/python_class.h"
#include "python_fixture.h"

// Outside the limited API, but exported by every interpreter the tests embed.
extern "C" int PyGILState_Check(void);

namespace kavlo::py {
namespace {

using testing::PyTest;

// Raises errors from C++ and checks the Python exception that results. The fixture's `raise` turns
// a `PendingError` into an exception and binds it as `error`, and a script then checks its exact
// class and arguments. Several tests alter the `kavlo` module to show how a class is looked up,
// and they put it back before asserting. The tests based directly on `PyTest` cover the entry
// guard, the borrow claims and the release of the interpreter lock.
class RaisePending : public PyTest {
 protected:
  // The base set-up comes first because `run` needs its interpreter. The import makes `kavlo`
  // available to the later scripts.
  void SetUp() override {
    PyTest::SetUp();
    run("import kavlo");
  }
  // Raises `error` and binds the exception as `error`.
  void raise(const PendingError& error) {
    raise_pending(error);
    bind_error();
  }
};

TEST_F(RaisePending, BuiltInClassesCarryTheMessageAsTheirOnlyArgument) {
  struct Case {
    PyExc kind;
    const char* cls;
  };
  const Case cases[] = {
      {PyExc::IndexError, "IndexError"},         {PyExc::ValueError, "ValueError"},
      {PyExc::TypeError, "TypeError"},           {PyExc::OverflowError, "OverflowError"},
      {PyExc::MemoryError, "MemoryError"},       {PyExc::OSError, "OSError"},
      {PyExc::RuntimeError, "RuntimeError"},     {PyExc::NotImplementedError, "NotImplementedError"},
      {PyExc::AttributeError, "AttributeError"}, {PyExc::KeyError, "KeyError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    raise(pending(c.kind, "slide index out of range"));
    // `type(error) is` is stricter than isinstance: NotImplementedError is a subclass of
    // RuntimeError, so a mix-up of the two could pass the looser test.
    run(std::string("assert type(error) is ") + c.cls + ", type(error)\n"
        "assert error.args == ('slide index out of range',), error.args\n");
  }
}

TEST_F(RaisePending, EveryCoreVariantRaisesItsPackageClass) {
  // Positions 0 to 12 follow the fixed table; every later one is KavloError.
  const char* expected[engine::KavloError::kVariantCount] = {
      "PackageError", "KavloError",   "PackageError", "KavloError",   "PackageError", "PackageError", "PackageError",
      "PackageError", "PackageError", "KavloError",   "KavloError",   "PackageError", "XmlError"};
  // The initialisers cover positions 0 to 12 and leave the rest null, so they must be filled
  // before the loop below compares them with strings.
  for (std::size_t i = 13; i < engine::KavloError::kVariantCount; ++i) expected[i] = "KavloError";

  for (std::size_t i = 0; i < engine::KavloError::kVariantCount; ++i) {
    SCOPED_TRACE(i);
    std::string name(owners::python_exception_class_name(i));
    EXPECT_EQ(name, expected[i]);
    // The accented letter checks that a message outside ASCII reaches Python unchanged.
    raise(pending_package(name, "part /ppt/slides/slide1.xml is malformed: \u00e9"));
    run("assert type(error) is kavlo." + name + ", type(error)\n"
        "assert error.args == ('part /ppt/slides/slide1.xml is malformed: \u00e9',), error.args\n");
  }
}

TEST_F(RaisePending, MissingOrUnusablePackageClassFallsBackToRuntimeError) {
  struct Case {
    const char* setup;
    const char* cls;
  };
  // Each setup makes the lookup fail in its own way: the attribute is deleted, replaced by an
  // integer, never there, or a class that is no exception. `saved = None` means there is nothing
  // to restore.
  const Case cases[] = {
      {"saved = kavlo.XmlError; del kavlo.XmlError", "XmlError"},
      {"saved = kavlo.KavloError; kavlo.KavloError = 5", "KavloError"},
      {"saved = None", "NoSuchError"},
      // A class that is not an exception cannot be raised either.
      {"saved = None", "Length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    run(c.setup);
    raise(pending_package(c.cls, "the message"));
    // The class is put back before the asserts, so a failed assert does not leave the module
    // altered. `setattr` lets the attribute be named by the table's string.
    run(std::string("if saved is not None: setattr(kavlo, '") + c.cls + "', saved)\n"
        "assert type(error) is RuntimeError, type(error)\n"
        "assert error.args == ('the message',), error.args\n");
  }
  run("assert isinstance(kavlo.XmlError, type) and isinstance(kavlo.KavloError, type)");
}

TEST_F(RaisePending, ReplacementCountErrorGetsTheMessageAndBothCounts) {
  PendingError error = pending_package("ReplacementCountError", "expected 3 replacement(s) of \"x\", found 5");
  // The counts become extra constructor arguments after the message, giving args of (message, 3,
  // 5).
  error.replacement_counts = std::pair<std::uint64_t, std::uint64_t>{3, 5};
  raise(error);
  run("assert type(error) is kavlo.ReplacementCountError\n"
      "assert error.args == ('expected 3 replacement(s) of \"x\", found 5', 3, 5), error.args\n"
      "assert (error.expected, error.found) == (3, 5)\n");

  // With the class gone, the fallback RuntimeError gets the message alone and the counts are
  // dropped.
  run("saved = kavlo.ReplacementCountError; del kavlo.ReplacementCountError");
  raise(error);
  run("kavlo.ReplacementCountError = saved\n"
      "assert type(error) is RuntimeError\n"
      "assert error.args == ('expected 3 replacement(s) of \"x\", found 5',)\n");
}

TEST_F(RaisePending, RaiseByNameLooksTheClassUpAtRaiseTime) {
  // The substitute is installed after the import, so a class remembered from an earlier lookup
  // would fail the check below.
  run("class Replacement(Exception): pass\n"
      "saved = kavlo.StaleElementError; kavlo.StaleElementError = Replacement");
  raise_by_name("StaleElementError", "stale slide handle");
  bind_error();
  run("kavlo.StaleElementError = saved\n"
      "assert type(error) is Replacement and error.args == ('stale slide handle',)");
}

TEST_F(PyTest, EntryGuardTurnsExceptionsIntoPythonErrors) {
  // The first argument of `guarded` is what it returns when the body throws: null for object
  // results and -1 for int results, the usual CPython signs of a pending exception.
  PyObject* none = guarded<PyObject*>(nullptr, []() -> PyObject* { throw std::bad_alloc(); });
  EXPECT_EQ(none, nullptr);
  bind_error();
  run("assert type(error) is MemoryError");

  int status = guarded<int>(-1, []() -> int { throw InternalFault("Already borrowed: inner claim"); });
  EXPECT_EQ(status, -1);
  bind_error();
  run("assert type(error) is RuntimeError and str(error) == 'Already borrowed: inner claim'");

  // A C++ out_of_range becomes RuntimeError, not IndexError; its `what()` text is the message.
  guarded<int>(-1, []() -> int { throw std::out_of_range("vector index"); });
  bind_error();
  run("assert type(error) is RuntimeError and str(error) == 'vector index'");

  // An int does not derive from std::exception, so there is no text to carry over and only the
  // class is checked.
  guarded<int>(-1, []() -> int { throw 42; });
  bind_error();
  run("assert type(error) is RuntimeError");

  EXPECT_EQ(guarded<int>(-1, [] { return 7; }), 7);
}

TEST_F(PyTest, ClaimsNeverWaitAndReleaseOnEveryPath) {
  // The state is 0 when free, the number of holders while shared, and -1 while held exclusively.
  BorrowFlag flag;
  {
    Result<SharedClaim> first = claim_shared(flag);
    Result<SharedClaim> second = claim_shared(flag);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(flag.state(), 2);
    // The two shared claims are still alive here, so the request is refused at once with an error
    // instead of waiting.
    Result<ExclusiveClaim> exclusive = claim_exclusive(flag);
    ASSERT_FALSE(exclusive);
    raise_failure(std::move(exclusive).error());
    bind_error();
    run("assert type(error) is RuntimeError and str(error) == 'Already borrowed'");
  }
  // Leaving the block destroyed both shared claims, which brought the count from 2 back to 0.
  EXPECT_EQ(flag.state(), 0);
  {
    Result<ExclusiveClaim> exclusive = claim_exclusive(flag);
    ASSERT_TRUE(exclusive);
    EXPECT_EQ(flag.state(), -1);
    Result<SharedClaim> shared = claim_shared(flag);
    ASSERT_FALSE(shared);
    raise_failure(std::move(shared).error());
    bind_error();
    run("assert type(error) is RuntimeError and str(error) == 'Already mutably borrowed'");
    // An exclusive claim shuts out a second exclusive one as well, not just shared ones.
    EXPECT_FALSE(claim_exclusive(flag));
  }
  EXPECT_EQ(flag.state(), 0);
}

TEST_F(PyTest, WithoutGilReleasesTheLockAndTakesItBack) {
  BorrowFlag flag;
  Result<ExclusiveClaim> claim = claim_exclusive(flag);
  ASSERT_TRUE(claim);
  // The claim stays held while the lock is released.
  auto [state, holds_lock] = without_gil([&] { return std::pair(flag.state(), PyGILState_Check()); });
  EXPECT_EQ(state, -1);
  // `PyGILState_Check` returns 1 when the calling thread holds the lock and 0 when it does not.
  EXPECT_EQ(holds_lock, 0);
  EXPECT_EQ(PyGILState_Check(), 1);
  // The exception must pass through unchanged, with the lock taken back on the way out.
  EXPECT_THROW(without_gil([]() -> int { throw InternalFault("inside"); }), InternalFault);
  // The lock is held again: the interpreter is usable.
  run("assert 1 + 1 == 2");
}

}  // namespace
}  // namespace kavlo::py
