// Presentation.embedded_fonts, embed_font, remove_font and
// remove_embedded_font. Each edit runs on a copy of the live document and
// is published as one transaction when the package bytes change.
#include "py/presentation/embedded_fonts.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "engine/deck/embedded_fonts.h"
#include "engine/document/presentation.h"
#include "owners/transaction.h"
#include "py/binding/font_input.h"

namespace kavlo::py {

namespace {

// The labels name the transactions under which the three edits are published.
constexpr std::string_view kEmbedLabel = "Presentation.embed_font";
constexpr std::string_view kRemoveFontLabel = "Presentation.remove_font";
constexpr std::string_view kRemoveFaceLabel = "Presentation.remove_embedded_font";

// One bytes object per stored part within one call.
using BytesByPart = std::map<std::string, PyRef, std::less<>>;

// Callers pass one map for the whole call. Faces that name the same stored part then receive the
// same bytes object, and the font is copied into Python once instead of once per face.
PyResult face_object(const engine::EmbeddedFaceRecord& face, BytesByPart& shared) {
  PyRef data;
  // A face without data leaves the reference empty, and the record is still made with its other
  // details.
  if (face.data) {
    const std::string key = face.part_name.value_or(std::string());
    auto found = shared.find(key);
    if (found == shared.end()) {
      const std::string_view bytes = face.data->view();
      // Copies the font data, so the Python object does not depend on the document it was read
      // from, which may be a temporary clone.
      PyRef made_bytes = PyRef::steal(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
      if (!made_bytes) return error_set;
      found = shared.emplace(key, std::move(made_bytes)).first;
    }
    data = found->second;
  }
  return made(make_embedded_font_face(EmbeddedFontFaceRecord{
      std::string(font_kind_name(static_cast<EmbeddedFontKind>(face.kind))), face.relationship_id, face.part_name,
      std::string(pml::font_data_format_name(face.format)), face.stored_length, std::move(data)}));
}

// Converts the faces in their stored order. The first failure ends the conversion, and the faces
// already made are released with the vector.
PyResult typeface_object(const engine::EmbeddedTypefaceRecord& record, BytesByPart& shared) {
  std::vector<PyRef> faces;
  faces.reserve(record.faces.size());
  for (const engine::EmbeddedFaceRecord& face : record.faces) {
    PyResult item = face_object(face, shared);
    if (!item) return item;
    faces.push_back(std::move(*item));
  }
  PyRef tuple = tuple_of(std::move(faces));
  if (!tuple) return error_set;
  return made(make_embedded_typeface(
      EmbeddedTypefaceRecord{record.typeface, record.panose, record.pitch_family, record.charset, std::move(tuple)}));
}

// Both conditions must hold: the authorized flag and an identity that is more than whitespace. An
// identity of "  " trims to nothing and is refused even with the flag set.
bool license_accepted(const FontEmbeddingLicenseRecord& license) {
  return license.authorized && !base::trim_unicode_whitespace(license.identity).empty();
}

// The face bytes the call embeds: an EmbeddedFont's own bytes when its kind
// and license match the call's, else `font` read as font input.
Result<std::string> face_bytes(PyObject* font, EmbeddedFontKind kind, const FontEmbeddingLicenseRecord& license) {
  PyTypeObject* authored_type = type_object(embedded_font_class());
  if (authored_type == nullptr) return error_set;
  // The answer has three values: -1 for a check that raised, 0 for ordinary font input, 1 for an
  // EmbeddedFont, which has to pass the comparison below.
  const int authored = PyObject_IsInstance(font, reinterpret_cast<PyObject*>(authored_type));
  if (authored < 0) return error_set;
  if (authored == 0) return read_font_input(font);
  const EmbeddedFontRecord& record = payload<EmbeddedFontRecord>(font);
  const auto& own = payload<FontEmbeddingLicenseRecord>(record.license.get());
  Result<EmbeddedFontKind> own_kind = parse_font_kind(record.kind);
  // An unreadable kind ends in the same ValueError as a different one. Identities are compared
  // exactly, without trimming, so "A1" and "A1 " do not match although license_accepted takes
  // both.
  if (!own_kind || *own_kind != kind || !license_accepted(own) || own.identity != license.identity)
    return pending(PyExc::ValueError, "authored font kind and license must match the embedding request");
  return read_font_input(record.data.get());
}

Result<EmbeddedFontKind> kind_argument(PyObject* kind) {
  std::string text = "regular";
  // Null means that the argument was left out, and "regular" applies. An explicit None is not null
  // and goes through the str conversion like any other object.
  if (kind != nullptr) {
    Result<std::string> converted = arg_str(kind, "kind");
    if (!converted) return std::move(converted).error();
    text = std::move(*converted);
  }
  return parse_font_kind(text);
}

// Publishes `copy`, the edited copy of the live document, under `label`.
Status publish_copy(PresentationState& state, engine::Presentation copy, std::string_view label) {
  // Only a failure is reported. An unchanged package counts as success, so callers cannot tell
  // from the Status whether a transaction took place.
  auto published = publish_if_package_changed(state, std::move(copy), label);
  if (!published) return std::move(published.error());
  return {};
}

}  // namespace

PyResult presentation_embedded_fonts(PresentationPayload& self) {
  auto claim = claim_shared(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  auto inventory = engine::list_embedded_fonts(*self.state->document);
  if (!inventory) return core_error_pending(inventory.error());
  // Declared outside the loop so that sharing reaches across typefaces, not just across the faces
  // of one.
  BytesByPart shared;
  std::vector<PyRef> items;
  items.reserve(inventory->size());
  for (const engine::EmbeddedTypefaceRecord& record : *inventory) {
    PyResult item = typeface_object(record, shared);
    if (!item) return item;
    items.push_back(std::move(*item));
  }
  PyRef tuple = tuple_of(std::move(items));
  if (!tuple) return error_set;
  return tuple;
}

PyResult presentation_embed_font(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"name", "font", "kind", "license", nullptr};
  PyObject* name_object = nullptr;
  PyObject* font = nullptr;
  PyObject* kind_object = nullptr;
  PyObject* license_object = nullptr;
  if (!parse_arguments(args, kwargs, "OO|O$O:embed_font", keywords, &name_object, &font, &kind_object,
                       &license_object))
    return error_set;
  // The license follows the optional kind in the format string, so the parser accepts a call
  // without it. This check is what makes the keyword mandatory.
  if (Status s = require_keyword(license_object, "embed_font", "license"); !s) return std::move(s).error();
  Result<std::string> name = arg_str(name_object, "name");
  if (!name) return std::move(name).error();
  Result<FontEmbeddingLicenseRecord*> license =
      arg_instance<FontEmbeddingLicenseRecord>(license_object, font_embedding_license_class(), "license");
  if (!license) return std::move(license).error();
  auto claim = claim_exclusive(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  Result<EmbeddedFontKind> kind = kind_argument(kind_object);
  if (!kind) return std::move(kind).error();
  // Comes before face_bytes, so the font input is not read at all for a request without an
  // accepted license.
  if (!license_accepted(**license))
    return pending(PyExc::ValueError, "font embedding requires explicit authorization and nonempty license identity");
  Result<std::string> bytes = face_bytes(font, *kind, **license);
  if (!bytes) return std::move(bytes).error();

  PresentationState& state = *self.state;
  // The edit runs on the clone. If it fails, the clone is dropped and the live document keeps its
  // state.
  engine::Presentation copy = engine::clone_document(*state.document);
  if (auto done = engine::embed_font(copy, *name, static_cast<std::uint8_t>(*kind), *bytes, (*license)->identity);
      !done)
    return core_error_pending(done.error());
  if (Status s = publish_copy(state, std::move(copy), kEmbedLabel); !s) return std::move(s).error();
  return py_none();
}

PyResult presentation_remove_font(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"name", nullptr};
  PyObject* name_object = nullptr;
  if (!parse_arguments(args, kwargs, "O:remove_font", keywords, &name_object)) return error_set;
  Result<std::string> name = arg_str(name_object, "name");
  if (!name) return std::move(name).error();
  auto claim = claim_exclusive(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  PresentationState& state = *self.state;
  engine::Presentation copy = engine::clone_document(*state.document);
  auto removed = engine::remove_font(copy, *name);
  if (!removed) return core_error_pending(removed.error());
  PyResult out = py_none();
  // Empty when the deck has no such font. The method then returns None, and the clone still goes
  // to publish_copy.
  if (*removed) {
    BytesByPart shared;
    // The returned object is built before publishing. If Python cannot create it, the call fails
    // with the deck unchanged, instead of removing the font and losing its data.
    out = typeface_object(**removed, shared);
    if (!out) return out;
  }
  if (Status s = publish_copy(state, std::move(copy), kRemoveFontLabel); !s) return std::move(s).error();
  return out;
}

PyResult presentation_remove_embedded_font(PresentationPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"name", "kind", nullptr};
  PyObject* name_object = nullptr;
  PyObject* kind_object = nullptr;
  if (!parse_arguments(args, kwargs, "O|O:remove_embedded_font", keywords, &name_object, &kind_object))
    return error_set;
  Result<std::string> name = arg_str(name_object, "name");
  if (!name) return std::move(name).error();
  auto claim = claim_exclusive(borrow_flag_of(self));
  if (!claim) return std::move(claim).error();
  // Without a kind this removes the regular face, not all the faces; remove_font is the method for
  // the whole typeface.
  Result<EmbeddedFontKind> kind = kind_argument(kind_object);
  if (!kind) return std::move(kind).error();
  PresentationState& state = *self.state;
  engine::Presentation copy = engine::clone_document(*state.document);
  auto removed = engine::remove_embedded_font(copy, *name, static_cast<std::uint8_t>(*kind));
  if (!removed) return core_error_pending(removed.error());
  PyResult out = py_none();
  if (*removed) {
    BytesByPart shared;
    // The result is a single face here, so the map serves only to meet the signature. As in
    // remove_font, conversion has to succeed before the removal is published.
    out = face_object(**removed, shared);
    if (!out) return out;
  }
  if (Status s = publish_copy(state, std::move(copy), kRemoveFaceLabel); !s) return std::move(s).error();
  return out;
}

}  // namespace kavlo::py
