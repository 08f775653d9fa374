// The class machinery: slots and members generated from a definition,
// instances and their payloads, the execution step, and the strict
// argument converters.
#include <cstdint>
#include <string>
#include <vector>

#include "py/binding/module_exec.h"
#include "py/dml/dml.h"
#include "py/slide/slide.h"
#include "py/table/table.h"
#include "python_fixture.h"

namespace kavlo::py {
namespace {

using testing::PyTest;

// A class that uses every kind of member the layer offers.
struct ProbePayload {
  // The list behind the length and item slots; three items make 3 the first index that is refused.
  std::vector<std::int64_t> items{10, 20, 30};
  std::string label = "probe";
  // Set by construct_probe from the argument of the same name.
  PyRef stored;
  // Never assigned in these tests, so Python reads it as None through the optional member.
  PyRef absent;
  // Counts destructor runs when set. It is null for ordinary probes, and the int it points to must
  // outlive the object.
  int* destroyed = nullptr;
  ~ProbePayload() {
    if (destroyed) ++*destroyed;
  }
};

// Declared ahead because the two depend on each other: construct_probe needs the class to create
// an object, and the class definition names construct_probe.
const ClassDef& probe_class();

// Shared by the three item functions, so they refuse the same keys with the same errors. A key
// that is no int fails in arg_i64, before the range is looked at.
Result<std::size_t> probe_index(ProbePayload& self, PyObject* key) {
  Result<std::int64_t> index = arg_i64(key, "index");
  if (!index) return std::move(index).error();
  // The sign is tested first because the cast would turn a negative index into a huge one.
  // Negative positions are refused here, not counted from the end.
  if (*index < 0 || static_cast<std::size_t>(*index) >= self.items.size()) {
    return pending(PyExc::IndexError, "probe index out of range");
  }
  return static_cast<std::size_t>(*index);
}

PyResult probe_getitem(ProbePayload& self, PyObject* key) {
  Result<std::size_t> index = probe_index(self, key);
  if (!index) return std::move(index).error();
  return to_python(self.items[*index]);
}

// Index and value are both converted before the list is touched, so a refused value leaves the old
// item in place.
Status probe_setitem(ProbePayload& self, PyObject* key, PyObject* value) {
  Result<std::size_t> index = probe_index(self, key);
  if (!index) return std::move(index).error();
  Result<std::int64_t> item = arg_i64(value, "value");
  if (!item) return std::move(item).error();
  self.items[*index] = *item;
  return {};
}

Status probe_delitem(ProbePayload& self, PyObject* key) {
  Result<std::size_t> index = probe_index(self, key);
  if (!index) return std::move(index).error();
  // Later items move down by one: deleting position 1 of 7, 20, 30 leaves 7, 30.
  self.items.erase(self.items.begin() + static_cast<std::ptrdiff_t>(*index));
  return {};
}

Result<Py_ssize_t> probe_len(ProbePayload& self) { return static_cast<Py_ssize_t>(self.items.size()); }
PyResult probe_label(ProbePayload& self) { return to_python(self.label); }
// Refuses anything but a str and keeps the old label in that case. Deleting the attribute does not
// end up here; Python reports that the property has no deleter.
Status set_probe_label(ProbePayload& self, PyObject* value) {
  Result<std::string> text = arg_str(value, "label");
  if (!text) return std::move(text).error();
  self.label = std::move(*text);
  return {};
}

// Repeats prefix plus label: with label x, prefix > and repeat 2 the result is >x>x.
PyResult probe_describe(ProbePayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"prefix", "repeat", nullptr};
  PyObject* prefix = nullptr;
  PyObject* repeat = nullptr;
  // In the format, the bar starts the optional arguments and the dollar sign makes those after it
  // keyword-only. An omitted repeat therefore leaves its pointer null, which the optional
  // converter accepts.
  if (!parse_arguments(args, kwargs, "O|$O:describe", keywords, &prefix, &repeat)) return error_set;
  Result<std::string> text = arg_str(prefix, "prefix");
  if (!text) return std::move(text).error();
  Result<std::optional<std::uint32_t>> times = arg_optional_u32(repeat, "repeat");
  if (!times) return std::move(times).error();
  std::string result;
  // No repeat means one round, while repeat=0 gives an empty string.
  for (std::uint32_t i = 0; i < times->value_or(1); ++i) result += *text + self.label;
  return to_python(result);
}

// Throws a C++ exception out of the body, which must reach Python as a RuntimeError with this
// text.
PyResult probe_fail(ProbePayload&) { throw_internal_fault("probe fault"); }
// Returns a failure instead of throwing, and names the exception class of the package as a string.
PyResult probe_pending(ProbePayload&) { return pending_package("KavloError", "probe failed"); }

// A static method takes no payload, so it can be called on the class as well as on an instance.
PyResult probe_total(PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"a", "b", nullptr};
  PyObject* a = nullptr;
  PyObject* b = nullptr;
  if (!parse_arguments(args, kwargs, "OO:total", keywords, &a, &b)) return error_set;
  Result<std::int64_t> x = arg_i64(a, "a");
  if (!x) return std::move(x).error();
  Result<std::int64_t> y = arg_i64(b, "b");
  if (!y) return std::move(y).error();
  return to_python(*x + *y);
}

PyResult construct_probe(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"stored", nullptr};
  PyObject* stored = nullptr;
  if (!parse_arguments(args, kwargs, "O:Probe", keywords, &stored)) return error_set;
  // The payload starts with its default values and is filled in afterwards. An empty reference
  // here means that creation failed with a Python error already set.
  PyRef object = new_object<ProbePayload>(probe_class());
  if (!object) return error_set;
  // The argument parser hands out the object without a reference of its own, so it is wrapped with
  // borrow and not with steal.
  payload<ProbePayload>(object.get()).stored = PyRef::borrow(stored);
  return object;
}

// The static local is built on the first call, so later calls return the same definition.
const ClassDef& probe_class() {
  // In a doc string, the part before the "--" line supplies __text_signature__ and the part after
  // it __doc__. Members without a doc string, such as fail and absent, must show None.
  static const ClassDef def = Class<ProbePayload>("Probe", "Probe(stored)\n--\n\nA class for the tests.")
                                  .constructor<&construct_probe>()
                                  .property<&probe_label, &set_probe_label>("label", "The label.")
                                  .method<&probe_describe>("describe", "describe($self, prefix, *, repeat=None)\n--\n\nDescribes.")
                                  .method<&probe_fail>("fail")
                                  .method<&probe_pending>("pending")
                                  .static_method<&probe_total>("total")
                                  .object_member<&ProbePayload::stored>("stored", "The stored object.")
                                  .optional_object_member<&ProbePayload::absent>("absent")
                                  .len<&probe_len>()
                                  .getitem<&probe_getitem>()
                                  .setitem<&probe_setitem>()
                                  .delitem<&probe_delitem>()
                                  .build();
  return def;
}

class Classes : public PyTest {
 protected:
  void SetUp() override {
    // The base class has to run first, since bind puts a name into the environment that it
    // prepares.
    PyTest::SetUp();
    bind("Probe", PyRef::borrow(reinterpret_cast<PyObject*>(type_object(probe_class()))));
  }
};

TEST_F(Classes, MembersReachTheirBodies) {
  // Asking for p.stored twice must yield the same object, not a copy. total is called through the
  // class and through an instance, and describe takes its prefix by position and by keyword.
  run("p = Probe(stored=[1])\n"
      "assert p.label == 'probe'\n"
      "p.label = 'x'\n"
      "assert p.label == 'x'\n"
      "assert p.describe('>', repeat=2) == '>x>x' and p.describe(prefix='-') == '-x'\n"
      "assert Probe.total(2, b=3) == 5 and p.total(1, 1) == 2\n"
      "assert p.stored == [1] and p.stored is p.stored and p.absent is None\n"
      "assert Probe.__text_signature__ == '(stored)' and Probe.__doc__ == 'A class for the tests.'\n"
      "assert Probe.label.__doc__ == 'The label.'\n"
      "assert Probe.stored.__doc__ == 'The stored object.' and Probe.absent.__doc__ is None\n"
      "assert Probe.describe.__text_signature__ == '($self, prefix, *, repeat=None)'\n"
      "assert Probe.describe.__doc__ == 'Describes.' and Probe.fail.__doc__ is None\n");
}

TEST_F(Classes, FailuresRaiseTheirDocumentedErrors) {
  struct Case {
    const char* statement;
    const char* expected;
  };
  // Rows that give only a type name accept any message, because just the beginning is compared. A
  // Probe cannot be made without its argument, nor through object.__new__, which would go around
  // the constructor.
  const Case cases[] = {
      {"p.fail()", "RuntimeError: probe fault"},
      {"p.pending()", "KavloError: probe failed"},
      {"p.label = 3", "TypeError: argument 'label' must be str, not int"},
      {"del p.label", "AttributeError: property has no deleter"},
      {"p.stored = 1", "AttributeError"},
      {"p.other = 1", "AttributeError"},
      {"p.describe('a', repeat=-1)", "OverflowError: out of range integral type conversion attempted"},
      {"p.describe('a', 2)", "TypeError"},
      {"p[3]", "IndexError: probe index out of range"},
      {"p['a']", "TypeError: argument 'index' must be int, not str"},
      {"Probe()", "TypeError"},
      {"object.__new__(Probe)", "TypeError"},
  };
  // One probe serves all cases, so no statement may change it in a way that a later row would
  // notice.
  run("p = Probe(0)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    // Runs the statement inside a try block and leaves "Type: message" in got, or just the type
    // when the message is empty. A statement that raises nothing gives "no error", which matches
    // no row.
    run(std::string("try:\n    ") + c.statement +
        "\nexcept BaseException as e:\n    got = type(e).__name__ + (': ' + str(e) if str(e) else '')\n"
        "else:\n    got = 'no error'\n");
    PyRef got = eval("got");
    Py_ssize_t size = 0;
    // If got could not be read, the text is empty with size 0 and the comparison below fails
    // without touching a null pointer.
    const char* text = got ? PyUnicode_AsUTF8AndSize(got.get(), &size) : "";
    std::string actual(text, static_cast<std::size_t>(size));
    EXPECT_EQ(actual.substr(0, std::string(c.expected).size()), c.expected) << actual;
  }
}

TEST_F(Classes, ItemAccessFillsTheSequenceSlots) {
  PyRef probe = eval("Probe(None)");
  ASSERT_TRUE(probe);
  // Python calls an object a sequence when its type fills the sequence item slot; the mapping slot
  // alone would not be enough for the C calls below.
  EXPECT_EQ(PySequence_Check(probe.get()), 1);
  // PySequence_GetItem returns a new reference, hence steal.
  PyRef second = PyRef::steal(PySequence_GetItem(probe.get(), 1));
  ASSERT_TRUE(second);
  EXPECT_EQ(PyLong_AsLong(second.get()), 20);
  PyRef seven = py_int(7);
  ASSERT_EQ(PySequence_SetItem(probe.get(), 0, seven.get()), 0);
  // The items go from 10, 20, 30 to 7, 20, 30 with the assignment and to 7, 30 with this deletion,
  // which is what the script then sees.
  ASSERT_EQ(PySequence_DelItem(probe.get(), 1), 0);
  bind("p", probe);
  // No __iter__: iteration falls back to positions 0, 1, ... until IndexError.
  run("assert list(p) == [7, 30] and len(p) == 2\n"
      "p[1] = 31; del p[0]\n"
      "assert list(p) == [31]\n");
}

TEST_F(Classes, PayloadIsDestroyedWithItsObject) {
  int destroyed = 0;
  {
    // The inner scope holds the only reference, so leaving it must destroy the object and run the
    // payload's destructor exactly once.
    PyRef object = new_object<ProbePayload>(probe_class());
    ASSERT_TRUE(object);
    payload<ProbePayload>(object.get()).destroyed = &destroyed;
    // object_of is the way back from a payload to its object; going there and back has to end at
    // the same address.
    EXPECT_EQ(&payload<ProbePayload>(object.get()), &payload<ProbePayload>(object_of(payload<ProbePayload>(object.get()))));
    // A new object has no borrow open on its payload.
    EXPECT_EQ(borrow_flag(object.get()).state(), 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST_F(Classes, PayloadOfAnotherClassIsAnInternalFault) {
  // Pairing a payload type with the definition of another class is a mistake in the C++ code and
  // not in a script, so it throws instead of returning a Python error.
  EXPECT_THROW(new_object<ProbePayload>(slide_class()), InternalFault);
  // The mismatch is reported even though None is no instance of either class: the pairing is
  // checked whatever the object is.
  EXPECT_THROW(payload_if<ProbePayload>(Py_None, slide_class()), InternalFault);
  // With the right pairing, an object of a foreign class is an ordinary no, given as a null
  // pointer.
  EXPECT_EQ(payload_if<ProbePayload>(Py_None, probe_class()), nullptr);
}

// A sequence class whose special methods are all still placeholders.
struct PlaceholderSequencePayload {};

// Has length, item and iteration slots but neither setitem nor delitem, so deleting an item is
// refused by Python itself.
const ClassDef& placeholder_sequence_class() {
  using P = PlaceholderSequencePayload;
  static const ClassDef def = Class<P>("PlaceholderSequence")
                                  .len<&NotYet<P>::len>()
                                  .getitem<&NotYet<P>::getitem>()
                                  .iter<&NotYet<P>::iter>()
                                  .build();
  return def;
}

TEST_F(PyTest, PlaceholderSlotsKeepTheTypePropertiesAndRefuse) {
  type_object(placeholder_sequence_class());
  type_object(gradient_stops_class());
  bind("colors", new_object<PlaceholderSequencePayload>(placeholder_sequence_class()));
  bind("stops", new_object<GradientStopsPayload>(gradient_stops_class()));
  PyRef colors = eval("colors");
  ASSERT_TRUE(colors);
  // A placeholder still fills its slot, so the type already counts as a sequence although each
  // access is refused.
  EXPECT_EQ(PySequence_Check(colors.get()), 1);
  // message() returns None when the call raises nothing, and the comparison then fails. The
  // deletion error is checked at both ends only, which leaves open what stands before the class
  // name. The gradient stops answer an assignment with a text of their own.
  run("def message(f):\n"
      "    try:\n        f()\n    except Exception as e:\n        return type(e).__name__ + ': ' + str(e)\n"
      "assert message(lambda: len(colors)) == 'NotImplementedError: not available yet'\n"
      "assert message(lambda: colors[0]) == 'NotImplementedError: not available yet'\n"
      "assert message(lambda: iter(colors)) == 'NotImplementedError: not available yet'\n"
      "def delete(): del colors[0]\n"
      "assert message(delete).startswith('TypeError: ') and message(delete).endswith(\n"
      "    \"PlaceholderSequence' object doesn't support item deletion\"), message(delete)\n"
      "def assign(): stops[0] = 1\n"
      "assert message(assign) == \"NotImplementedError: can't set item\", message(assign)\n");
}

TEST_F(PyTest, IteratorClassesAreMadeOnDemandOnce) {
  PyTypeObject* type = type_object(slide_iterator_class());
  ASSERT_NE(type, nullptr);
  // The second request must hand back the existing type; a second one would break type checks
  // between objects made before and after.
  EXPECT_EQ(type_object(slide_iterator_class()), type);
  bind("T", PyRef::borrow(reinterpret_cast<PyObject*>(type)));
  run("assert T.__name__ == 'PySlideIterator' and T.__module__ == 'kavlo._kavlo'\n"
      "assert T.__doc__.startswith('Iterates over the slides')\n"
      "assert T.__iter__ is not None and T.__next__ is not None\n");
}

class ExecModule : public PyTest {
 protected:
  // A bare module on which no setup has run, so each test calls exec_module itself and sees its
  // result.
  PyRef fresh_module() { return PyRef::steal(PyModule_New("kavlo._kavlo")); }
};

TEST_F(ExecModule, RegistersTheSameTypesOnEveryModule) {
  PyRef first = fresh_module();
  PyRef second = fresh_module();
  ASSERT_EQ(exec_module(first.get()), 0);
  ASSERT_EQ(exec_module(second.get()), 0);
  bind("a", first);
  bind("b", second);
  // The types are created once and shared: the same name on both modules is the identical object.
  // Adding a class to the module means changing the count, and perhaps the names at either end.
  // The iterator class works without being registered.
  run("assert len(a.__all__) == 73 and a.__all__ == b.__all__\n"
      "assert a.__all__[:4] == ['Presentation', 'NotesSlide', 'NotesTextFrame', 'Element']\n"
      "assert a.__all__[-3:] == ['FitTrial', 'FitFrameReport', 'FitReport']\n"
      "assert all(getattr(a, n) is getattr(b, n) and getattr(a, n).__name__ == n for n in a.__all__)\n"
      "assert not hasattr(a, 'PySlideIterator')\n");
}

TEST_F(ExecModule, ExtendsAnExistingAllAndRefusesOneThatIsNotAList) {
  PyRef module = fresh_module();
  bind("m", module);
  run("m.__all__ = ['extra']");
  // The names are appended behind the entry already there: 1 + 73 = 74.
  ASSERT_EQ(exec_module(module.get()), 0);
  run("assert m.__all__[:2] == ['extra', 'Presentation'] and len(m.__all__) == 74");

  PyRef refused = fresh_module();
  bind("r", refused);
  run("r.__all__ = ('Presentation',)");
  // A return of -1 comes with a Python error pending, which bind_error makes available to the
  // script as error. No class may have been added by then, so the check of __all__ has to come
  // before registration.
  EXPECT_EQ(exec_module(refused.get()), -1);
  bind_error();
  run("assert type(error) is TypeError, error\n"
      "assert not hasattr(r, 'Presentation')\n");

  // An object that is no module is refused the same way.
  EXPECT_EQ(exec_module(Py_None), -1);
  bind_error();
  run("assert type(error) is TypeError");
}

// --- Converters

class Converters : public PyTest {
 public:
  // Converts the value of `expression` and returns the error description,
  // or "" when it converted.
  template <class T>
  std::string refusal(Result<T> (*convert)(PyObject*, const char*), const std::string& expression) {
    PyRef value = eval(expression);
    // Separates an expression that failed by itself from one that the converter refused, so a
    // typing slip in a row cannot pass for a refusal.
    if (!value) return "no value";
    Result<T> converted = convert(value.get(), "arg");
    if (converted) return "";
    // The converter returns its failure as a value; it must be raised before describe_error can
    // read it as a Python error.
    raise_failure(std::move(converted).error());
    return testing::describe_error();
  }
};

TEST_F(Converters, StrictTypesAreRefusedNamingTheArgument) {
  // The converters return different types, so each is wrapped in a lambda that yields only the
  // error text. The lambdas capture nothing and therefore all convert to one function pointer
  // type, which the table stores.
  auto boolean = [](Converters& t, const std::string& e) { return t.refusal<bool>(arg_bool, e); };
  auto text = [](Converters& t, const std::string& e) { return t.refusal<std::string>(arg_str, e); };
  auto bytes = [](Converters& t, const std::string& e) { return t.refusal<std::string>(arg_bytes, e); };
  auto path = [](Converters& t, const std::string& e) { return t.refusal<std::string>(arg_path, e); };
  auto i64 = [](Converters& t, const std::string& e) { return t.refusal<std::int64_t>(arg_i64, e); };
  auto u64 = [](Converters& t, const std::string& e) { return t.refusal<std::uint64_t>(arg_u64, e); };
  auto u32 = [](Converters& t, const std::string& e) { return t.refusal<std::uint32_t>(arg_u32, e); };
  const std::string overflow = "OverflowError: out of range integral type conversion attempted";
  // Integers are tried on both sides of a limit: 2**63 is one too many for i64, and 2**32 for u32.
  // True passes as an int because bool is a subclass of int, but 1 does not pass as a bool.
  // Subclasses of str and bytes are accepted, other byte containers are not. A path object may
  // return bytes from __fspath__, which is refused just like a bytes path.
  const struct {
    decltype(+boolean) check;
    const char* expression;
    std::string expected;
  } cases[] = {
      {boolean, "True", ""},
      {boolean, "1", "TypeError: argument 'arg' must be bool, not int"},
      {boolean, "None", "TypeError: argument 'arg' must be bool, not NoneType"},
      {text, "type('S', (str,), {})('x')", ""},
      {text, "b'x'", "TypeError: argument 'arg' must be str, not bytes"},
      {bytes, "type('B', (bytes,), {})(b'x')", ""},
      {bytes, "bytearray(b'x')", "TypeError: argument 'arg' must be bytes, not bytearray"},
      {bytes, "memoryview(b'x')", "TypeError: argument 'arg' must be bytes, not memoryview"},
      {path, "'deck.pptx'", ""},
      {path, "__import__('pathlib').Path('deck.pptx')", ""},
      {path, "b'deck.pptx'", "TypeError: argument 'arg' must be a str path or os.PathLike returning str, not bytes"},
      {path, "type('P', (), {'__fspath__': lambda s: b'x'})()",
       "TypeError: argument 'arg' must be a str path or os.PathLike returning str, not bytes"},
      {path, "3", "TypeError: argument 'arg' must be str or os.PathLike, not int"},
      {path, "'a\\0b'", "ValueError: embedded null byte"},
      {i64, "-2**63", ""},
      {i64, "2**63", overflow},
      {i64, "True", ""},
      {i64, "1.5", "TypeError: argument 'arg' must be int, not float"},
      {u64, "2**64 - 1", ""},
      {u64, "-1", overflow},
      {u64, "2**64", overflow},
      {u32, "2**32 - 1", ""},
      {u32, "2**32", overflow},
      {u32, "'1'", "TypeError: argument 'arg' must be int, not str"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(c.check(*this, c.expression), c.expected);
  }
}

TEST_F(Converters, ConvertedValuesAreExact) {
  PyRef value = eval("2**64 - 1");
  ASSERT_TRUE(value);
  Result<std::uint64_t> wide = arg_u64(value.get(), "arg");
  ASSERT_TRUE(wide);
  // The largest value shows that the number did not pass through a signed or narrower type on its
  // way.
  EXPECT_EQ(*wide, UINT64_MAX);
  PyRef path = eval("__import__('pathlib').PurePosixPath('dir/d\\u00e9ck.pptx')");
  Result<std::string> text = arg_path(path.get(), "path");
  ASSERT_TRUE(text);
  // The accented letter arrives as two UTF-8 bytes. The literal is split because c is a hex digit
  // and would otherwise be read as part of the escape before it.
  EXPECT_EQ(*text, "dir/d\xc3\xa9" "ck.pptx");
  // None and an argument left out, which arrives as a null pointer, both mean no value.
  Result<std::optional<std::int64_t>> none = arg_optional_i64(Py_None, "arg");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  Result<std::optional<std::string>> omitted = arg_optional_str(nullptr, "arg");
  ASSERT_TRUE(omitted);
  EXPECT_FALSE(omitted->has_value());
  Result<std::optional<bool>> flag = arg_optional_bool(Py_False, "arg");
  // False has to arrive as a value that is present, not as a missing one, so presence and value
  // are checked separately.
  ASSERT_TRUE(flag && flag->has_value());
  EXPECT_FALSE(**flag);
}

}  // namespace
}  // namespace kavlo::py
