// Classes 1 to 19: Presentation and the package-level classes.
#include "py/presentation.h"

#include "py/font_input.h"

namespace kavlo::py {

namespace {

// --- Section

template <class T>
PyResult int_tuple(const std::vector<T>& values) {
  // Each converted item is owned by the vector until tuple_of takes it over, so returning early on
  // a failed conversion releases the items already made.
  std::vector<PyRef> items;
  items.reserve(values.size());
  for (T value : values) {
    items.push_back(to_python(value));
    if (!items.back()) return error_set;
  }
  return tuple_of(std::move(items));
}

// Both getters build a new tuple on every access, so Python code never holds a view into the
// record's own vectors.
PyResult section_slide_indices(SectionRecord& self) { return int_tuple(self.slide_indices); }
PyResult section_slide_ids(SectionRecord& self) { return int_tuple(self.slide_ids); }

// Section(id='{...}', name='Intro', slide_indices=[0, 1])
PyResult section_repr(SectionRecord& self) {
  // Both strings become Python objects first because %R below prints their Python repr, which
  // supplies the quotes and escapes any special characters in a section name.
  PyRef id = to_python(self.id);
  PyRef name = to_python(self.name);
  if (!id || !name) return error_set;
  std::string indices = "[";
  for (std::size_t i = 0; i < self.slide_indices.size(); ++i) {
    // The separator goes before every index but the first: 3, 4, 5 gives "[3, 4, 5]", and an empty
    // section gives "[]".
    if (i) indices += ", ";
    indices += std::to_string(self.slide_indices[i]);
  }
  indices += "]";
  return PyRef::steal(
      PyUnicode_FromFormat("Section(id=%R, name=%R, slide_indices=%s)", id.get(), name.get(), indices.c_str()));
}

// --- Constructors

PyResult construct_font_embedding_license(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  // Both arguments follow "|$", so they are keyword-only and optional to the parser. An omitted
  // one leaves its pointer null, and the require_keyword calls below then deal with it by name
  // before anything is converted.
  static const char* const keywords[] = {"authorized", "identity", nullptr};
  PyObject* authorized = nullptr;
  PyObject* identity = nullptr;
  if (!parse_arguments(args, kwargs, "|$OO:FontEmbeddingLicense", keywords, &authorized, &identity)) {
    return error_set;
  }
  if (Status s = require_keyword(authorized, "FontEmbeddingLicense", "authorized"); !s) return std::move(s).error();
  if (Status s = require_keyword(identity, "FontEmbeddingLicense", "identity"); !s) return std::move(s).error();
  // A false flag is accepted here, as is a blank identity. The license object merely records the
  // terms; construct_embedded_font is what refuses them.
  Result<bool> flag = arg_bool(authorized, "authorized");
  if (!flag) return std::move(flag).error();
  Result<std::string> text = arg_str(identity, "identity");
  if (!text) return std::move(text).error();
  return make_font_embedding_license(FontEmbeddingLicenseRecord{*flag, std::move(*text)});
}

// Decodes one code point of valid UTF-8 at `i`, advancing `i`.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  // Text bytes may be signed chars, so they are read as unsigned; otherwise bytes from 0x80 up
  // would turn negative and spoil the comparisons and shifts.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // The lead byte alone gives the sequence length: 0x41 means one byte, 0xC2 two, 0xE3 three and
  // 0xF0 four. The caller must pass an index inside the text, because this byte is read without a
  // check.
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // Keeps the continuation reads inside the text when a sequence is cut short at its end.
  if (i + length > text.size()) length = text.size() - i;
  char32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  // Each continuation byte adds six bits. For E3 80 80 the lead leaves 3, the next byte makes it
  // 0xC0 and the last makes it 0x3000, the ideographic space.
  for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (byte(i + k) & 0x3F);
  i += length;
  return value;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Empty text counts as blank. The loop has no step of its own because next_code_point moves the
// index by at least one byte. For the bytes 20 C2 A0 it sees 0x20 and then 0xA0, both white space,
// so the result is true.
bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!is_white_space(next_code_point(text, i))) return false;
  }
  return true;
}

// Checks run from cheap to costly: argument presence, types, kind name, license terms, and only
// then the font itself. A call with refused terms therefore never reads the font.
PyResult construct_embedded_font(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"font", "kind", "license", nullptr};
  PyObject* font = nullptr;
  PyObject* kind = nullptr;
  PyObject* license = nullptr;
  if (!parse_arguments(args, kwargs, "O|O$O:EmbeddedFont", keywords, &font, &kind, &license)) return error_set;
  // The license comes after the "|" in the format, so the parser lets it be missing and this check
  // has to enforce it.
  if (Status s = require_keyword(license, "EmbeddedFont", "license"); !s) return std::move(s).error();

  // This default must agree with the kind="regular" shown in the class signature. Only an omitted
  // kind uses it: an explicit None is a non-null pointer and goes through arg_str.
  std::string kind_text = "regular";
  if (kind) {
    Result<std::string> converted = arg_str(kind, "kind");
    if (!converted) return std::move(converted).error();
    kind_text = std::move(*converted);
  }
  Result<FontEmbeddingLicenseRecord*> terms =
      arg_instance<FontEmbeddingLicenseRecord>(license, font_embedding_license_class(), "license");
  if (!terms) return std::move(terms).error();
  Result<EmbeddedFontKind> parsed = parse_font_kind(kind_text);
  if (!parsed) return std::move(parsed).error();
  // An identity made only of white space, including Unicode spaces such as U+00A0, is refused like
  // an empty one. Both conditions share one message, so the caller is not told which of them
  // failed.
  if (!(*terms)->authorized || is_blank((*terms)->identity)) {
    return pending(PyExc::ValueError, "font embedding requires explicit authorization and nonempty license identity");
  }
  Result<std::string> data = read_font_input(font);
  if (!data) return std::move(data).error();

  // Python copies the buffer into a bytes object, which the record then holds, so the font data is
  // converted once here and not on each access to the data member.
  PyRef bytes = PyRef::steal(PyBytes_FromStringAndSize(data->data(), static_cast<Py_ssize_t>(data->size())));
  if (!bytes) return error_set;
  // The font gets a license object of its own, built from a copy of the record. Its license member
  // is therefore equal in content to the argument but is not the same object.
  PyRef license_copy = make_font_embedding_license(**terms);
  if (!license_copy) return error_set;
  // The stored kind is the name that font_kind_name gives for the parsed value, not the caller's
  // text, so the member always holds one of that function's names.
  return make_embedded_font(
      EmbeddedFontRecord{std::string(font_kind_name(*parsed)), std::move(bytes), std::move(license_copy)});
}

// The text is stored as given: beyond the conversion to a string, its form as a time is not
// checked here.
PyResult construct_custom_file_time(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"value", nullptr};
  PyObject* value = nullptr;
  if (!parse_arguments(args, kwargs, "O:CustomFileTime", keywords, &value)) return error_set;
  Result<std::string> text = arg_str(value, "value");
  if (!text) return std::move(text).error();
  return make_custom_file_time(CustomFileTimeRecord{std::move(*text)});
}

}  // namespace

// --- Classes

const ClassDef& presentation_class() {
  // As in the other class functions, the definition is a function-local static: it is built on the
  // first call, later calls return the same object, and the reference stays valid for the life of
  // the module. The docstring's "(path=None)\n--\n\n" form is the one Python splits off as the
  // text signature.
  static const ClassDef def = Class<PresentationPayload>("Presentation", "Presentation(path=None)\n--\n\n")
                                  .constructor<&NotYet<PresentationPayload>::construct>()
                                  .build();
  return def;
}

const ClassDef& notes_slide_class() {
  static const ClassDef def =
      Class<NotesSlidePayload>("NotesSlide", "The notes owner of one checked physical slide.").build();
  return def;
}

const ClassDef& notes_text_frame_class() {
  static const ClassDef def =
      Class<NotesTextFramePayload>("NotesTextFrame",
                                   "A scalar frame admitted only for one exact direct notes-body owner.")
          .build();
  return def;
}

const ClassDef& element_class() {
  static const ClassDef def =
      Class<ElementPayload>("Element",
                            "A checked physical XML owner. Snapshots are detached strings, while writes\n"
                            "stage the native package and all owner tokens before one publication.")
          .build();
  return def;
}

// The "*" in the signature mirrors the "$" in the constructor's format string; the two are written
// separately and must be changed together. construct_embedded_font also uses this definition, to
// check the type of its license argument.
const ClassDef& font_embedding_license_class() {
  static const ClassDef def =
      Class<FontEmbeddingLicenseRecord>("FontEmbeddingLicense",
                                        "FontEmbeddingLicense(*, authorized, identity)\n--\n\n"
                                        "Caller authorization is required independently of the font's own "
                                        "fsType bits.")
          .constructor<&construct_font_embedding_license>()
          .field<&FontEmbeddingLicenseRecord::authorized>("authorized")
          .field<&FontEmbeddingLicenseRecord::identity>("identity")
          .value_compare()
          .build();
  return def;
}

// Here kind is a C++ string converted through field, whereas data and license are Python objects
// the record already holds, hence object_member. No value comparison is registered, unlike for the
// license class.
const ClassDef& embedded_font_class() {
  static const ClassDef def =
      Class<EmbeddedFontRecord>("EmbeddedFont", "EmbeddedFont(font, kind=\"regular\", *, license)\n--\n\n")
          .constructor<&construct_embedded_font>()
          .field<&EmbeddedFontRecord::kind>("kind")
          .object_member<&EmbeddedFontRecord::data>("data")
          .object_member<&EmbeddedFontRecord::license>("license")
          .build();
  return def;
}

// The data member is registered as optional, unlike the one of EmbeddedFont, while stored_len is a
// separate field of the record.
const ClassDef& embedded_font_face_class() {
  static const ClassDef def = Class<EmbeddedFontFaceRecord>("EmbeddedFontFace")
                                  .field<&EmbeddedFontFaceRecord::kind>("kind")
                                  .field<&EmbeddedFontFaceRecord::relationship_id>("relationship_id")
                                  .field<&EmbeddedFontFaceRecord::part_name>("part_name")
                                  .field<&EmbeddedFontFaceRecord::format>("format")
                                  .field<&EmbeddedFontFaceRecord::stored_len>("stored_len")
                                  .optional_object_member<&EmbeddedFontFaceRecord::data>("data")
                                  .build();
  return def;
}

// The faces are registered as an object member, so whoever fills the record must supply them as a
// finished Python object rather than as C++ face records.
const ClassDef& embedded_typeface_class() {
  static const ClassDef def = Class<EmbeddedTypefaceRecord>("EmbeddedTypeface")
                                  .field<&EmbeddedTypefaceRecord::typeface>("typeface")
                                  .field<&EmbeddedTypefaceRecord::panose>("panose")
                                  .field<&EmbeddedTypefaceRecord::pitch_family>("pitch_family")
                                  .field<&EmbeddedTypefaceRecord::charset>("charset")
                                  .object_member<&EmbeddedTypefaceRecord::faces>("faces")
                                  .build();
  return def;
}

const ClassDef& presentation_text_export_class() {
  static const ClassDef def =
      Class<PresentationTextExportRecord>("PresentationTextExport",
                                          "Detached semantic text, owned image bytes, and loss diagnostics.")
          .field<&PresentationTextExportRecord::text>("text")
          .field<&PresentationTextExportRecord::assets>("assets")
          .field<&PresentationTextExportRecord::diagnostics>("diagnostics")
          .build();
  return def;
}

const ClassDef& core_properties_class() {
  static const ClassDef def = Class<CorePropertiesPayload>("CoreProperties").build();
  return def;
}

const ClassDef& app_properties_class() {
  static const ClassDef def = Class<AppPropertiesPayload>("AppProperties").build();
  return def;
}

// The field exposes the string the constructor stored. The same class also wraps records made in
// C++ through make_custom_file_time, which skips the argument parsing.
const ClassDef& custom_file_time_class() {
  static const ClassDef def = Class<CustomFileTimeRecord>("CustomFileTime", "CustomFileTime(value)\n--\n\n")
                                  .constructor<&construct_custom_file_time>()
                                  .field<&CustomFileTimeRecord::value>("value")
                                  .build();
  return def;
}

// The value is held as a Python object, unlike the name, pid, fmtid and kind beside it, so it has
// to be converted before the record reaches make_custom_property.
const ClassDef& custom_property_class() {
  static const ClassDef def = Class<CustomPropertyRecord>("CustomProperty")
                                  .field<&CustomPropertyRecord::name>("name")
                                  .field<&CustomPropertyRecord::pid>("pid")
                                  .field<&CustomPropertyRecord::fmtid>("fmtid")
                                  .field<&CustomPropertyRecord::kind>("kind")
                                  .object_member<&CustomPropertyRecord::value>("value")
                                  .build();
  return def;
}

const ClassDef& custom_properties_class() {
  using P = CustomPropertiesPayload;
  static const ClassDef def =
      Class<P>("CustomProperties").len<&NotYet<P>::len>().iter<&NotYet<P>::iter>().build();
  return def;
}

// The two slide lists go through getters because they are turned into tuples by int_tuple, while
// id and name are plain fields. The repr shows slide_indices but leaves out slide_ids, so two
// sections can print alike and still hold different ids.
const ClassDef& section_class() {
  static const ClassDef def = Class<SectionRecord>("Section", "One presentation section: a named, contiguous run of slides.")
                                  .field<&SectionRecord::id>("id")
                                  .field<&SectionRecord::name>("name")
                                  .getter<&section_slide_indices>("slide_indices")
                                  .getter<&section_slide_ids>("slide_ids")
                                  .repr<&section_repr>()
                                  .value_compare()
                                  .build();
  return def;
}

const ClassDef& comment_author_class() {
  static const ClassDef def = Class<CommentAuthorRecord>("CommentAuthor")
                                  .field<&CommentAuthorRecord::id>("id")
                                  .field<&CommentAuthorRecord::name>("name")
                                  .field<&CommentAuthorRecord::initials>("initials")
                                  .field<&CommentAuthorRecord::user_id>("user_id")
                                  .field<&CommentAuthorRecord::provider_id>("provider_id")
                                  .value_compare()
                                  .build();
  return def;
}

// The replies are a field of C++ records rather than a ready Python object, so reading them relies
// on a conversion for a single reply, which the to_python overload at the end of this namespace
// provides.
const ClassDef& comment_class() {
  static const ClassDef def = Class<CommentRecord>("Comment")
                                  .field<&CommentRecord::id>("id")
                                  .field<&CommentRecord::author_id>("author_id")
                                  .field<&CommentRecord::status>("status")
                                  .field<&CommentRecord::created>("created")
                                  .field<&CommentRecord::text>("text")
                                  .field<&CommentRecord::replies>("replies")
                                  .value_compare()
                                  .build();
  return def;
}

// Carries the same fields as Comment except replies, so threads are one level deep: a reply cannot
// hold further replies.
const ClassDef& comment_reply_class() {
  static const ClassDef def = Class<CommentReplyRecord>("CommentReply")
                                  .field<&CommentReplyRecord::id>("id")
                                  .field<&CommentReplyRecord::author_id>("author_id")
                                  .field<&CommentReplyRecord::status>("status")
                                  .field<&CommentReplyRecord::created>("created")
                                  .field<&CommentReplyRecord::text>("text")
                                  .value_compare()
                                  .build();
  return def;
}

const ClassDef& validation_issue_class() {
  static const ClassDef def =
      Class<ValidationIssueRecord>("ValidationIssue",
                                   "One issue `Presentation::validate` reports, with the snake_case variant\n"
                                   "name and the line `kavlo validate` prints for it.")
          .field<&ValidationIssueRecord::kind>("kind")
          .field<&ValidationIssueRecord::message>("message")
          .value_compare()
          .build();
  return def;
}

// --- Makers

PyRef make_validation_issue(ValidationIssueRecord record) {
  // Like the other makers, this takes the record by value and moves it into the new object, so a
  // caller can hand over a temporary without a copy or pass an lvalue and keep its own. Asking for
  // the class definition here also builds it if this is its first use.
  return new_object<ValidationIssueRecord>(validation_issue_class(), std::move(record));
}
PyRef make_section(SectionRecord record) { return new_object<SectionRecord>(section_class(), std::move(record)); }
PyRef make_comment_author(CommentAuthorRecord record) {
  return new_object<CommentAuthorRecord>(comment_author_class(), std::move(record));
}
PyRef make_comment(CommentRecord record) { return new_object<CommentRecord>(comment_class(), std::move(record)); }
PyRef make_comment_reply(CommentReplyRecord record) {
  return new_object<CommentReplyRecord>(comment_reply_class(), std::move(record));
}
PyRef make_custom_property(CustomPropertyRecord record) {
  return new_object<CustomPropertyRecord>(custom_property_class(), std::move(record));
}
PyRef make_custom_file_time(CustomFileTimeRecord record) {
  return new_object<CustomFileTimeRecord>(custom_file_time_class(), std::move(record));
}
PyRef make_embedded_font_face(EmbeddedFontFaceRecord record) {
  return new_object<EmbeddedFontFaceRecord>(embedded_font_face_class(), std::move(record));
}
PyRef make_embedded_typeface(EmbeddedTypefaceRecord record) {
  return new_object<EmbeddedTypefaceRecord>(embedded_typeface_class(), std::move(record));
}
// Serves both the Python constructor and the private copy made for an embedded font. The result
// can be null with a Python error set, which is why construct_embedded_font tests it before
// storing it.
PyRef make_font_embedding_license(FontEmbeddingLicenseRecord record) {
  return new_object<FontEmbeddingLicenseRecord>(font_embedding_license_class(), std::move(record));
}
// The record owns references to its bytes and license objects, and moving it passes those
// references to the new object.
PyRef make_embedded_font(EmbeddedFontRecord record) {
  return new_object<EmbeddedFontRecord>(embedded_font_class(), std::move(record));
}
PyRef make_presentation_text_export(PresentationTextExportRecord record) {
  return new_object<PresentationTextExportRecord>(presentation_text_export_class(), std::move(record));
}

// Copies the record, since it arrives by const reference and the maker wants its own. Converting
// the same reply twice therefore gives two separate Python objects.
PyRef to_python(const CommentReplyRecord& record) { return make_comment_reply(record); }

}  // namespace kavlo::py
