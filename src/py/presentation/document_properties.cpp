// CoreProperties, AppProperties and CustomProperties: views that read the
// live document and hand every assignment to the property edits of the
// engine. An assignment republishes the package without a transaction: the
// revision stays and no handle is touched. Values are converted and checked
// before the presentation is claimed, so a refused value changes nothing.
#include "py/presentation/document_properties.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/limits.h"
#include "engine/deck/document_properties.h"
#include "engine/document/presentation.h"
#include "pml/properties/properties.h"
#include "py/text/text_access.h"

namespace kavlo::py {

namespace {

// The presentation a view stands for, its live document and its claim.
PresentationState& state_of_view(const PyRef& presentation) { return presentation_state(presentation.get()); }

// ValueError naming the first character XML 1.0 cannot carry, and where.
Status refuse_forbidden_characters(std::string_view label, std::string_view text) {
  // The check gives either nothing or a finished message. The message becomes the pending
  // ValueError, and the returned error only tells the caller that Python already has an exception
  // to raise.
  if (auto refused = forbidden_xml_character(label, text)) return pending(PyExc::ValueError, *refused);
  return {};
}

// Counts the bytes that start a character and skips continuation bytes, whose top two bits are 10.
// For "é", stored as C3 A9, C3 masks to C0 and counts, A9 masks to 80 and does not, so the result
// is 1. The text must be valid UTF-8 for this to equal the number of code points.
std::size_t code_point_count(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------------------
// Core properties

enum class CoreKind : std::uint8_t { Text, Date, Revision };

// One row describes one property. The member pointer lets a single getter and a single setter
// template serve all the rows, with the row index as their template argument.
struct CoreViewField {
  std::optional<std::string> pml::CoreProperties::*member;
  // Decides how an assigned value is converted in core_value, and whether core_get answers with a
  // number or a text.
  CoreKind kind;
  bool none_when_absent;  // a text that reads None rather than "" when absent
};

// The fifteen properties in the order a new part lists them.
constexpr std::array<CoreViewField, 15> kCoreView{{
    {&pml::CoreProperties::title, CoreKind::Text, false},
    {&pml::CoreProperties::subject, CoreKind::Text, false},
    {&pml::CoreProperties::author, CoreKind::Text, true},
    {&pml::CoreProperties::keywords, CoreKind::Text, false},
    {&pml::CoreProperties::comments, CoreKind::Text, false},
    {&pml::CoreProperties::last_modified_by, CoreKind::Text, false},
    {&pml::CoreProperties::revision, CoreKind::Revision, false},
    {&pml::CoreProperties::last_printed, CoreKind::Date, true},
    {&pml::CoreProperties::created, CoreKind::Date, true},
    {&pml::CoreProperties::modified, CoreKind::Date, true},
    {&pml::CoreProperties::category, CoreKind::Text, false},
    {&pml::CoreProperties::content_status, CoreKind::Text, false},
    {&pml::CoreProperties::identifier, CoreKind::Text, false},
    {&pml::CoreProperties::language, CoreKind::Text, false},
    {&pml::CoreProperties::version, CoreKind::Text, false},
}};


// Each index gives a separate function, so the property table can hold plain function pointers and
// the row is picked at compile time.
template <std::size_t I>
PyResult core_get(CorePropertiesPayload& self) {
  // The claim is a local and lasts until the return. The pointer taken below leads into the live
  // document, so the conversion to a Python object has to finish while the claim is held.
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  // Null when the deck has no core properties; both reads below handle that case instead of
  // failing.
  const pml::CoreProperties* core = engine::core_properties_of(*state_of_view(self.presentation).document);
  constexpr CoreViewField field = kCoreView[I];
  // The revision leaves here as an int, so the absent-value rule below does not apply to it and
  // its none_when_absent flag is not consulted.
  if (field.kind == CoreKind::Revision) return py_int(core ? pml::core_revision_number(*core) : 0);
  const std::optional<std::string>* value = core ? &(core->*field.member) : nullptr;
  // Covers both a deck without core properties and a single missing value: an absent title reads
  // "", an absent author None. A value that is present but empty is not absent, so it goes to the
  // last line and reads "" even for the author.
  if (!value || !*value) return field.none_when_absent ? py_none() : to_python(std::string_view());
  return to_python(**value);
}

// The text a core assignment stores: absent for None and the empty text.
template <std::size_t I>
Result<std::optional<std::string>> core_value(PyObject* value) {
  constexpr CoreViewField field = kCoreView[I];
  // The revision is assigned as an int but stored as text like its neighbours, so 7 becomes "7".
  // None gives an absent value, which removes the property.
  if (field.kind == CoreKind::Revision) {
    Result<std::optional<std::int64_t>> n = arg_optional_i64(value, "value");
    if (!n) return std::move(n).error();
    if (!*n) return std::optional<std::string>();
    // Zero is refused as well as negative numbers, because a read already uses 0 to say that there
    // is no revision.
    if (**n < 1) return pending(PyExc::ValueError, "revision must be a positive integer");
    return std::optional<std::string>(std::to_string(**n));
  }
  Result<std::optional<std::string>> text = arg_optional_str(value, "value");
  if (!text) return std::move(text).error();
  // Emptiness is settled before the other checks, so assigning "" to a date clears it just as None
  // does.
  if (!*text || (*text)->empty()) return std::optional<std::string>();
  // The limit counts code points, not bytes: a text of 100 "é" takes 200 bytes but counts as 100.
  // Dates are exempt from it and meet only the character check below.
  if (field.kind == CoreKind::Text && code_point_count(**text) > base::kMaxCorePropertyChars)
    return pending(PyExc::ValueError,
                   "a core property holds at most " + std::to_string(base::kMaxCorePropertyChars) + " characters");
  if (Status ok = refuse_forbidden_characters("core property", **text); !ok) return std::move(ok).error();
  return std::move(*text);
}

// Works in the order convert, claim, copy, compare, edit. The copy matters because the engine
// receives a complete set of properties rather than a single change.
template <std::size_t I>
Status core_set(CorePropertiesPayload& self, PyObject* value) {
  Result<std::optional<std::string>> wanted = core_value<I>(value);
  if (!wanted) return std::move(wanted).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  engine::Presentation& document = *state_of_view(self.presentation).document;
  const pml::CoreProperties* core = engine::core_properties_of(document);
  // Starting from the current values keeps the other fourteen as they are. Without core properties
  // the start is a default set.
  pml::CoreProperties requested = core ? *core : pml::CoreProperties{};
  auto& slot = requested.*(kCoreView[I].member);
  // An assignment that changes nothing ends before the engine is called. Assigning None to a title
  // that is already absent compares two empty optionals, finds them equal and leaves the package
  // alone.
  if (slot == *wanted) return {};
  slot = std::move(*wanted);
  // The edit can still refuse values that passed the conversion; its error is then turned into the
  // pending Python exception.
  if (auto done = engine::update_core_properties(document, requested); !done) return core_error_pending(done.error());
  return {};
}

// ---------------------------------------------------------------------------
// Application properties

template <std::size_t I>
PyResult app_get(AppPropertiesPayload& self) {
  // Held across the lookup and the conversion, since the properties are read in place from the
  // live document.
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  auto app = engine::app_properties_of(*state_of_view(self.presentation).document);
  // A failed reading and a missing part are different outcomes: the first raises, the second reads
  // None on the next line.
  if (!app) return core_error_pending(app.error());
  if (*app == nullptr) return py_none();
  // The value is a variant, tested one alternative at a time. When it holds none of the three, the
  // part exists but this property has no value, and the read ends in None.
  const pml::AppPropertyValue value = pml::app_property_value(**app, I);
  if (const auto* text = std::get_if<std::string>(&value)) return to_python(*text);
  if (const auto* n = std::get_if<std::int32_t>(&value)) return py_int(*n);
  if (const auto* b = std::get_if<bool>(&value)) return to_python(*b);
  return py_none();
}

// Unlike the core properties, the expected Python type depends on the row, so the conversion
// branches on the kind that the property table gives for this index.
template <std::size_t I>
Result<pml::AppPropertyValue> app_value(PyObject* value) {
  // Tested before the kind, so None yields the empty value for texts, integers and booleans alike.
  if (value == Py_None) return pml::AppPropertyValue();
  switch (pml::kAppProperties[I].kind) {
    case pml::AppPropertyKind::Text: {
      // An empty str remains a text value here, where core_value would treat it as absent.
      Result<std::string> text = arg_str(value, "value");
      if (!text) return std::move(text).error();
      if (Status ok = refuse_forbidden_characters("application property", *text); !ok) return std::move(ok).error();
      return pml::AppPropertyValue(std::move(*text));
    }
    case pml::AppPropertyKind::Integer: {
      // In Python bool is a subclass of int, so without this test True would be taken as 1. Floats
      // and strings are turned away here too, with the same TypeError, before any integer
      // conversion is tried.
      if (PyFloat_Check(value) || PyUnicode_Check(value) || PyBool_Check(value))
        return argument_type_error("value", "int", value);
      // Reading 64 bits first lets the range be checked before narrowing. 2147483648 raises
      // OverflowError here, whereas a direct cast would turn it into -2147483648.
      Result<std::int64_t> n = arg_i64(value, "value");
      if (!n) return std::move(n).error();
      if (*n < INT32_MIN || *n > INT32_MAX)
        return pending(PyExc::OverflowError, "out of range integral type conversion attempted");
      return pml::AppPropertyValue(static_cast<std::int32_t>(*n));
    }
    case pml::AppPropertyKind::Boolean: {
      Result<bool> b = arg_bool(value, "value");
      if (!b) return std::move(b).error();
      return pml::AppPropertyValue(*b);
    }
  }
  // The three cases above all return; this line answers for a kind outside them and gives the
  // function a value on that path.
  return pml::AppPropertyValue();
}

// Follows the same steps as core_set: the new value goes into a copy of the whole set, which is
// then written back as one.
template <std::size_t I>
Status app_set(AppPropertiesPayload& self, PyObject* value) {
  Result<pml::AppPropertyValue> wanted = app_value<I>(value);
  if (!wanted) return std::move(wanted).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  engine::Presentation& document = *state_of_view(self.presentation).document;
  // A part that could not be read at opening is left for the edit to refuse.
  auto app = engine::app_properties_of(document);
  // The condition groups as (app && *app), so the pointer is examined only after a successful
  // read. A failed read and a missing part both start from a default set.
  pml::AppProperties requested = app && *app ? **app : pml::AppProperties{};
  // Variants compare by alternative first and then by value, so an equal result means the same
  // type and content. Nothing is written in that case.
  if (pml::app_property_value(requested, I) == *wanted) return {};
  pml::set_app_property_value(requested, I, std::move(*wanted));
  if (auto done = engine::write_app_properties_part(document, requested); !done)
    return core_error_pending(done.error());
  return {};
}

// ---------------------------------------------------------------------------
// Custom properties

PyResult custom_value_object(const pml::CustomValue& value) {
  using K = pml::CustomValue::Kind;
  // Both string kinds read as str; the difference survives in the kind name that
  // custom_property_object puts beside the value.
  switch (value.kind) {
    case K::Lpstr:
    case K::Lpwstr: return to_python(value.text);
    case K::I4: return py_int(value.i4);
    case K::R8: return to_python(value.r8);
    case K::Bool: return to_python(value.boolean);
    // Wrapped rather than returned as a str, so that a date read from one property can be passed
    // to set and be stored as a date again, not as text.
    case K::Filetime: return made(make_custom_file_time(CustomFileTimeRecord{value.text}));
    case K::Empty: return py_none();
    case K::Raw: {
      // A raw value has no Python counterpart and is handed out as bytes, with an explicit length
      // so zero bytes inside it are kept. custom_value_of does not take bytes, so such a value can
      // be read but not assigned back.
      PyRef out = PyRef::steal(
          PyBytes_FromStringAndSize(value.text.data(), static_cast<Py_ssize_t>(value.text.size())));
      // A null result means that Python has already set the exception, so the error is passed on
      // without creating another.
      if (!out) return error_set;
      return out;
    }
  }
  return py_none();
}

// The value is converted first because it can fail; the record is put together only once there is
// a value to move into it.
PyResult custom_property_object(const pml::CustomProperty& property) {
  PyResult value = custom_value_object(property.value);
  if (!value) return value;
  return made(make_custom_property(CustomPropertyRecord{property.name, property.pid, property.fmtid,
                                                        std::string(pml::custom_value_kind_name(property.value.kind)),
                                                        std::move(*value)}));
}

// The live list, empty without custom properties; the opening's reading
// error when there was one.
Result<const std::vector<pml::CustomProperty>*> live_custom_list(const PyRef& presentation) {
  // Allocated once and deliberately never freed, so the returned pointer stays valid for the life
  // of the process and no destructor runs at exit.
  static const std::vector<pml::CustomProperty>& kNone = *new std::vector<pml::CustomProperty>();
  auto custom = engine::custom_properties_of(*state_of_view(presentation).document);
  if (!custom) return core_error_pending(custom.error());
  // On success the pointer is never null, so callers dereference it without a test. It may lead
  // into the live document, which is why they take their claim before calling and keep it while
  // they use the list.
  return *custom != nullptr ? &(*custom)->properties : &kNone;
}

// The arguments are parsed and converted before the claim is taken, so a wrong type for the name
// fails without touching the presentation.
PyResult custom_get(CustomPropertiesPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"name", nullptr};
  PyObject* name_object = nullptr;
  if (!parse_arguments(args, kwargs, "O:get", keywords, &name_object)) return error_set;
  Result<std::string> name = arg_str(name_object, "name");
  if (!name) return std::move(name).error();
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  auto list = live_custom_list(self.presentation);
  if (!list) return std::move(list).error();
  auto index = pml::find_custom_property_index(**list, *name);
  // Tests whether an index was found, not its value, so a match at position 0 still counts as
  // found.
  if (!index) return py_none();
  return custom_property_object((**list)[*index]);
}

// Asks for the list anew on each call, so the length follows the latest edit, and raises if the
// custom properties could not be read.
Result<Py_ssize_t> custom_len(CustomPropertiesPayload& self) {
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  auto list = live_custom_list(self.presentation);
  if (!list) return std::move(list).error();
  return static_cast<Py_ssize_t>((*list)->size());
}

// Converts the whole list into a tuple and returns an iterator over that tuple. The shared claim
// ends with this call, so the body of a Python loop may call set or delete. With three properties,
// deleting the first inside the loop still yields three records.
PyResult custom_iter(CustomPropertiesPayload& self) {
  Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
  if (!claim) return std::move(claim).error();
  auto list = live_custom_list(self.presentation);
  if (!list) return std::move(list).error();
  std::vector<PyRef> items;
  items.reserve((*list)->size());
  for (const pml::CustomProperty& property : **list) {
    PyResult item = custom_property_object(property);
    // Stopping halfway releases the records made so far through their PyRefs; no partial iterator
    // is returned.
    if (!item) return item;
    items.push_back(std::move(*item));
  }
  PyRef tuple = tuple_of(std::move(items));
  if (!tuple) return error_set;
  PyRef iterator = PyRef::steal(PyObject_GetIter(tuple.get()));
  if (!iterator) return error_set;
  return iterator;
}

// The value a set stores; a str takes the kind lpstr only to keep an lpstr
// property one.
Result<pml::CustomValue> custom_value_of(PyObject* value, const pml::CustomProperty* existing) {
  if (value == Py_None) return pml::CustomValue::empty();
  // Must come before the int test, since PyLong_Check also accepts True and False and would store
  // them as 1 and 0.
  if (PyBool_Check(value)) return pml::CustomValue::flag(value == Py_True);
  if (PyLong_Check(value)) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
    // -1 is both a legal value and the failure signal, so only a set Python exception tells the
    // two apart.
    if (n == -1 && PyErr_Occurred()) return error_set;
    // For an int beyond 64 bits the conversion returns -1 and reports through overflow without
    // raising. Without the first condition, 2**70 would pass the range test and be stored as -1.
    if (overflow != 0 || n < INT32_MIN || n > INT32_MAX)
      return pending(PyExc::OverflowError, "out of range integral type conversion attempted");
    return pml::CustomValue::integer(static_cast<std::int32_t>(n));
  }
  if (PyFloat_Check(value)) {
    const double d = PyFloat_AsDouble(value);
    if (d == -1.0 && PyErr_Occurred()) return error_set;
    // Refuses NaN and both infinities, which Python floats can hold.
    if (!std::isfinite(d)) return pending(PyExc::ValueError, "custom float must be finite");
    return pml::CustomValue::number(d);
  }
  if (PyUnicode_Check(value)) {
    Result<std::string> text = arg_str(value, "value");
    if (!text) return std::move(text).error();
    // Keeps the kind stable when a str replaces a str: an lpstr property stays lpstr. A new
    // property, or one that held any other kind, becomes lpwstr.
    const bool keep_lpstr = existing != nullptr && existing->value.kind == pml::CustomValue::Kind::Lpstr;
    return keep_lpstr ? pml::CustomValue::lpstr(std::move(*text)) : pml::CustomValue::lpwstr(std::move(*text));
  }
  PyTypeObject* file_time_type = type_object(custom_file_time_class());
  if (file_time_type == nullptr) return error_set;
  // Subclasses of CustomFileTime are accepted too. The call answers -1 when the check itself
  // raised, so that case is separated before the result is read as yes or no.
  const int is_file_time = PyObject_IsInstance(value, reinterpret_cast<PyObject*>(file_time_type));
  if (is_file_time < 0) return error_set;
  if (is_file_time == 1) return pml::CustomValue::filetime(payload<CustomFileTimeRecord>(value).value);
  return pending(PyExc::TypeError,
                 "custom value must be string, signed32 int, finite float, bool, CustomFileTime or None");
}

// Here the value is converted after the claim, not before it, because the kind of a str depends on
// the property being replaced. The checks all come before the engine edit, so a refusal still
// leaves the document unchanged.
PyResult custom_set(CustomPropertiesPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"name", "value", nullptr};
  PyObject* name_object = nullptr;
  PyObject* value_object = nullptr;
  if (!parse_arguments(args, kwargs, "OO:set", keywords, &name_object, &value_object)) return error_set;
  Result<std::string> name = arg_str(name_object, "name");
  if (!name) return std::move(name).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  auto list = live_custom_list(self.presentation);
  if (!list) return std::move(list).error();
  const auto index = pml::find_custom_property_index(**list, *name);
  // Points into the live list, so it is used only before the edit and while the claim is held.
  const pml::CustomProperty* existing = index ? &(**list)[*index] : nullptr;
  Result<pml::CustomValue> value = custom_value_of(value_object, existing);
  if (!value) return std::move(value).error();
  // Only a new property needs a PID. Replacing an existing one still works when no PID is left.
  if (!existing && !pml::next_custom_property_pid(**list))
    return pending(PyExc::OverflowError, "custom property PID exhausted");
  if (Status ok = refuse_forbidden_characters("custom property value", pml::custom_value_text(*value)); !ok)
    return std::move(ok).error();
  engine::Presentation& document = *state_of_view(self.presentation).document;
  if (auto done = engine::set_custom_property(document, *name, *value); !done) return core_error_pending(done.error());
  return py_none();
}

// Does not look the name up itself, unlike custom_set; the engine finds the property, and a name
// without one ends in None like a successful removal.
PyResult custom_delete(CustomPropertiesPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"name", nullptr};
  PyObject* name_object = nullptr;
  if (!parse_arguments(args, kwargs, "O:delete", keywords, &name_object)) return error_set;
  Result<std::string> name = arg_str(name_object, "name");
  if (!name) return std::move(name).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(self.presentation.get());
  if (!claim) return std::move(claim).error();
  engine::Presentation& document = *state_of_view(self.presentation).document;
  if (auto done = engine::delete_custom_property(document, *name); !done) return core_error_pending(done.error());
  return py_none();
}

// ---------------------------------------------------------------------------
// Class assembly

template <std::size_t... I>
void add_core_properties(Class<CorePropertiesPayload>& cls, std::index_sequence<I...>) {
  // Names, docs and kCoreView are matched by position alone: index 6 is the revision in all three.
  // A new property needs its entry at the same place in each, since a shifted entry still compiles
  // and would expose one value under another's name.
  static constexpr const char* kNames[] = {"title",    "subject",          "author",         "keywords",
                                           "comments", "last_modified_by", "revision",       "last_printed",
                                           "created",  "modified",         "category",       "content_status",
                                           "identifier", "language",       "version"};
  static constexpr const char* kDocs[] = {
      "The deck's title, empty when absent. Assigning a `str` sets it; `None` or \"\" removes it.",
      "The deck's subject, empty when absent. Assigning a `str` sets it; `None` or \"\" removes it.",
      "Who created the deck, or `None` when absent. Assigning a `str` sets it; `None` or \"\" removes it.",
      "Keywords for searching, as one text, empty when absent. Assigning a `str` sets it; `None` or \"\" removes it.",
      "The description or comments, empty when absent. Assigning a `str` sets it; `None` or \"\" removes it.",
      "Who saved the deck last, empty when absent. Assigning a `str` sets it; `None` or \"\" removes it.",
      "The revision number, an `int`, 0 when absent. Assigning a positive `int` sets it, `None` removes it; "
      "0 or less raises `ValueError`.",
      "When the deck was last printed, as W3C date-time text such as \"2024-05-01T12:00:00Z\", or `None`. Assigning a `str` sets it; `None` or \"\" removes it.",
      "When the deck was created, as W3C date-time text such as \"2024-05-01T12:00:00Z\", or `None`. Assigning a `str` sets it; `None` or \"\" removes it.",
      "When the deck was last changed, as W3C date-time text such as \"2024-05-01T12:00:00Z\", or `None`. Assigning a `str` sets it; `None` or \"\" removes it.",
      "The category, empty when absent. Assigning a `str` sets it; `None` or \"\" removes it.",
      "The status, such as \"Draft\" or \"Final\", empty when absent. Assigning a `str` sets it; `None` or \"\" removes it.",
      "An identifier of the deck, empty when absent. Assigning a `str` sets it; `None` or \"\" removes it.",
      "The deck's language tag, such as \"en-US\", empty when absent. Assigning a `str` sets it; `None` or \"\" removes it.",
      "The version text, empty when absent. Assigning a `str` sets it; `None` or \"\" removes it."};
  (cls.template property<&core_get<I>, &core_set<I>>(kNames[I], kDocs[I]), ...);
}

// The index also selects the entry of pml::kAppProperties that the getter and setter use, so these
// lists have to follow the order of that table.
template <std::size_t... I>
void add_app_properties(Class<AppPropertiesPayload>& cls, std::index_sequence<I...>) {
  static constexpr const char* kNames[] = {
      "template",   "manager",          "company",          "pages",                  "words",
      "characters", "presentation_format", "lines",         "paragraphs",             "slides",
      "notes",      "total_time",       "hidden_slides",    "multimedia_clips",       "scale_crop",
      "links_up_to_date", "characters_with_spaces", "shared_document", "hyperlinks_changed", "application",
      "application_version"};
  // Catches a missing entry or a lost comma, which would silently join two neighbouring literals
  // into one name. It checks the count, not the order.
  static_assert(std::size(kNames) == pml::kAppPropertyCount);
  static constexpr const char* kDocs[] = {
      "The template the deck was made from, or `None`.",
      "The manager named in the properties, or `None`.",
      "The company named in the properties.",
      "The page count, or `None`.",
      "The word count PowerPoint recorded.",
      "The character count, or `None`.",
      "The target format, such as \"On-screen Show (4:3)\".",
      "The line count, or `None`.",
      "The paragraph count PowerPoint recorded.",
      "The slide count recorded in the properties.",
      "The count of slides with notes recorded in the properties.",
      "The total editing time in minutes.",
      "The count of hidden slides recorded in the properties.",
      "The count of sound and video clips recorded in the properties.",
      "Whether the thumbnail is scaled rather than cropped.",
      "Whether the links in the deck are up to date.",
      "The character count with spaces, or `None`.",
      "Whether the deck is shared between several producers.",
      "Whether hyperlinks were changed outside the producer.",
      "The name of the application that wrote the deck.",
      "The version of the application that wrote the deck, such as \"16.0000\"."};
  // The same guard for the docs, where many adjacent literals make a lost comma easy to overlook.
  static_assert(std::size(kDocs) == pml::kAppPropertyCount);
  (cls.template property<&app_get<I>, &app_set<I>>(kNames[I], kDocs[I]), ...);
}

}  // namespace

// The definition is built on the first call, and C++ guarantees that this happens once even with
// several threads. Later calls return a reference to the same object, so all views share one
// class.
const ClassDef& core_properties_class() {
  static const ClassDef def = [] {
    Class<CorePropertiesPayload> cls(
        "CoreProperties",
        "The core document properties of a deck (title, author, dates, ...), read\n"
        "and written live: each read asks the deck, each assignment changes it.");
    // Expands to the indices 0 to 14, one property registration for each row of kCoreView.
    add_core_properties(cls, std::make_index_sequence<kCoreView.size()>());
    return cls.build();
  }();
  return def;
}

const ClassDef& app_properties_class() {
  static const ClassDef def = [] {
    Class<AppPropertiesPayload> cls(
        "AppProperties",
        "The application properties of a deck (company, counts, application name,\n"
        "...), read and written live. Every value reads `None` when the deck has no\n"
        "application properties part; assigning a value of the wrong type raises\n"
        "`TypeError`.");
    add_app_properties(cls, std::make_index_sequence<pml::kAppPropertyCount>());
    return cls.build();
  }();
  return def;
}

const ClassDef& custom_properties_class() {
  using P = CustomPropertiesPayload;
  // Each method doc opens with a signature line closed by "--", the form CPython uses to separate
  // a signature from the help text.
  static const ClassDef def = Class<P>("CustomProperties", "The custom document properties of a deck, a live collection of named values. `len()` counts them "
      "and iterating yields `CustomProperty` records.")
                                  .method<&custom_get>("get", "get($self, name)\n--\n\n\n\n"
                                      "Returns the `CustomProperty` named `name`, or `None` when there is none.")
                                  .method<&custom_set>("set", "set($self, name, value)\n--\n\n\n\n"
                                      "Sets the property `name` to `value`: a `str`, an `int` in the signed 32-bit range, a finite `float`, a `bool`, a `CustomFileTime` (for a date) or `None`. Raises `TypeError` for another type, "
                                      "`ValueError` for a non-finite float and `OverflowError` for an integer out of range.")
                                  .method<&custom_delete>("delete", "delete($self, name)\n--\n\n\n\n"
                                      "Removes the property `name`; nothing happens when there is none.")
                                  .len<&custom_len>()
                                  .iter<&custom_iter>()
                                  .build();
  return def;
}

// Passes the Python object around the payload, because the view has to keep the presentation
// itself alive. No claim is taken and no property is read here, so a deck without core properties
// still gets a view.
PyResult presentation_core_properties(PresentationPayload& self) {
  return made(new_object<CorePropertiesPayload>(core_properties_class(), PyRef::borrow(object_of(self))));
}
// An application part that could not be read does not stop this getter; the error appears when a
// property of the view is read.
PyResult presentation_app_properties(PresentationPayload& self) {
  return made(new_object<AppPropertiesPayload>(app_properties_class(), PyRef::borrow(object_of(self))));
}
PyResult presentation_custom_properties(PresentationPayload& self) {
  return made(new_object<CustomPropertiesPayload>(custom_properties_class(), PyRef::borrow(object_of(self))));
}

}  // namespace kavlo::py
