// Shape identity and type members: name (read and write), id, plain text,
// the text-frame and placeholder tests, the placeholder view, the shape
// type and the preset of an auto shape.
#include <optional>
#include <string>
#include <utility>

#include "dml/geometry/reader.h"
#include "dml/text/edit.h"
#include "engine/document/presentation.h"
#include "engine/text/shape_text.h"
#include "engine/document/geometry_edit.h"
#include "engine/shapes/naming.h"
#include "engine/text/text_set.h"
#include "owners/labels.h"
#include "owners/resolve.h"
#include "owners/shape_edit_runner.h"
#include "pml/shape_tree/placeholder_match.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "odf/odp.h"
#include "pml/shape_tree/shape_tree.h"
#include "pml/shape_tree/shape_type.h"
#include "py/shape/shape_access.h"
#include "py/shape/shape_members.h"

namespace kavlo::py {
namespace {

// These three helpers build a ValueError for a shape of the wrong kind; callers return it as their
// result, which ends the member early.
PendingError no_text() { return pending(PyExc::ValueError, "shape has no text"); }
PendingError not_placeholder() { return pending(PyExc::ValueError, "shape is not a placeholder"); }
PendingError not_auto_shape() { return pending(PyExc::ValueError, "shape is not an auto shape"); }

// The text of a shape's body or a table frame; none for any other child.
Result<std::optional<std::string>> plain_text(const pml::ShapeTreeChild& child) {
  // Two layers come back: the Result carries a failure to read, the optional inside it says
  // whether the child has text at all. Callers must test both.
  return odf::shape_plain_text(child);
}

// The preset token of a shape's or picture's own a:prstGeom; none without one.
std::optional<std::string> preset_token(const dml::ShapeProperties& properties) {
  const auto& geometry = properties.content().preset_geometry;
  if (!geometry) return std::nullopt;
  return geometry->prst;
}

}  // namespace

PyResult shape_name(ShapePayload& self) {
  Result<ShapeRead> read = read_shape(self);
  if (!read) return std::move(read).error();
  std::optional<std::string> name;
  // A null child is not an error here: the empty optional goes on to to_python. The string is an
  // owned copy, so it stays usable once the read is released and the child must no longer be
  // touched.
  if (read->child != nullptr) name = pml::shape_name(*read->child);
  read->release();
  return to_python(name);
}

Status set_shape_name(ShapePayload& self, PyObject* value) {
  Result<std::string> name = arg_str(value, "value");
  if (!name) return std::move(name).error();
  // The value is converted before this claim, so a bad argument fails before any edit begins. The
  // claim is held in a local until the function returns, which covers the whole edit.
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<ShapeEditTarget> target = begin_shape_edit(self, "shape owner absent");
  if (!target) return std::move(target).error();
  // The edit works on the staged presentation and finds the shape again by owner and chain, not
  // through a pointer into the live document. The lambda captures target and name by reference, so
  // both must outlive this call.
  auto done = run_shape_snapshot_edit(*target->state, owners::labels::kShapeName, [&](engine::Presentation& staged) {
    return engine::shapes::set_shape_name_at(staged, target->owner, target->chain, *name);
  });
  if (!done) return std::move(done.error());
  return {};
}

PyResult shape_shape_id(ShapePayload& self) {
  Result<ShapeRead> read = read_shape(self);
  if (!read) return std::move(read).error();
  std::optional<std::uint32_t> id;
  // The id is copied out by value, so nothing returned points into the document.
  if (read->child != nullptr) id = pml::shape_id(*read->child);
  return to_python(id);
}

PyResult shape_text(ShapePayload& self) {
  Result<ShapeRead> read = read_shape(self);
  if (!read) return std::move(read).error();
  if (read->child == nullptr) return no_text();
  Result<std::optional<std::string>> text = plain_text(*read->child);
  if (!text) return std::move(text).error();
  // This tests the optional, not the string: a shape whose text is "" passes and returns "", while
  // a child without text raises ValueError.
  if (!*text) return no_text();
  read->release();
  return to_python(**text);
}

Status set_shape_text(ShapePayload& self, PyObject* value) {
  Result<std::string> text = stored_text_argument(value, "text", true);
  if (!text) return std::move(text).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<ShapeEditTarget> target = begin_shape_edit(self, "owner is absent");
  if (!target) return std::move(target).error();
  // Unlike the name setter, this runner is also given the shape's handle.
  auto done = run_shape_text_edit(*target->state, owners::labels::kShapeText, self.handle,
                                  [&](engine::Presentation& staged) {
                                    return engine::shapes::set_shape_text_at(staged, target->owner, target->chain,
                                                                             *text);
                                  });
  if (!done) return std::move(done.error());
  return {};
}

PyResult shape_has_text_frame(ShapePayload& self) {
  Result<ShapeRead> read = read_shape(self);
  if (!read) return std::move(read).error();
  // A null child or a child that is not a ShapeElement gives False, not an error. A table frame
  // can therefore have text in shape_text and still report False here.
  const auto* shape = read->child ? read->child->get<pml::ShapeElement>() : nullptr;
  return to_python(shape != nullptr && shape->text_body.has_value());
}

PyResult shape_is_placeholder(ShapePayload& self) {
  Result<ShapeRead> read = read_existing_shape(self);
  if (!read) return std::move(read).error();
  // The child is dereferenced without a null test, here and in the other members that use
  // read_existing_shape; they rely on it to return an error when there is no child. Swapping in
  // read_shape would need a check as in shape_text.
  return to_python(pml::placeholder_of(*read->child) != nullptr);
}

PyResult shape_placeholder_format(ShapePayload& self) {
  OwnerPath path;
  {
    Result<ShapeRead> read = read_existing_shape(self);
    if (!read) return std::move(read).error();
    if (pml::placeholder_of(*read->child) == nullptr) return not_placeholder();
    std::optional<ElementHandle> resolved = resolve_owner_path(*read->state, self.handle);
    if (!resolved) return pending(PyExc::IndexError, "owner is absent");
    path = std::move(resolved->path);
  }
  Result<ElementHandle> handle = capture_shape_path(self.presentation.get(), path);
  if (!handle) return std::move(handle).error();
  PyRef out = new_object<PlaceholderFormatPayload>(placeholder_format_class(), self.presentation, std::move(*handle));
  if (!out) return error_set;
  return out;
}

PyResult shape_shape_type(ShapePayload& self) {
  Result<ShapeRead> read = read_existing_shape(self);
  if (!read) return std::move(read).error();
  std::optional<pml::ShapeTypeCode> code = pml::classify_shape_type(*read->child);
  read->release();
  if (!code) return py_none();
  // The enum member is looked up by number, so the values of ShapeTypeCode must equal those of
  // MSO_SHAPE_TYPE.
  return shape_enum_call("MSO_SHAPE_TYPE", nullptr, py_int(static_cast<std::int64_t>(*code)));
}

PyResult shape_auto_shape_type(ShapePayload& self) {
  Result<ShapeRead> read = read_existing_shape(self);
  if (!read) return std::move(read).error();
  // The token stays empty for a picture without a preset, which ends in None below. A shape
  // without one raises ValueError instead, as do text boxes and other kinds of child.
  std::optional<std::string> token;
  if (const auto* picture = read->child->get<pml::Picture>()) {
    token = preset_token(picture->shape_properties);
  } else if (const auto* shape = read->child->get<pml::ShapeElement>(); shape && !pml::is_text_box(*shape)) {
    token = preset_token(shape->shape_properties);
    if (!token) return not_auto_shape();
  } else {
    return not_auto_shape();
  }
  read->release();
  if (!token) return py_none();
  return shape_enum_call("MSO_SHAPE", "from_xml", to_python(*token));
}

namespace {

PendingError unsupported_preset() { return pending(PyExc::ValueError, "unsupported MSO_SHAPE value"); }

// A preset token from a str (the token itself) or from anything `MSO_SHAPE`
// accepts as an integer (the member's `xml_value`).
Result<std::string> preset_token_of(PyObject* value) {
  // A str is passed on as it stands, with no lookup in MSO_SHAPE.
  if (PyUnicode_Check(value)) return arg_str(value, "value");
  // PyNumber_Index takes ints and objects with __index__. For 1.5 it sets a TypeError, which is
  // cleared so that the caller sees the one ValueError used for every unusable value.
  PyRef number = PyRef::steal(PyNumber_Index(value));
  if (!number) {
    PyErr_Clear();
    return unsupported_preset();
  }
  PyResult member = shape_enum_call("MSO_SHAPE", nullptr, number);
  if (!member) {
    PyErr_Clear();
    return unsupported_preset();
  }
  PyRef token = PyRef::steal(PyObject_GetAttrString(member->get(), "xml_value"));
  // The null test must come first, since PyUnicode_Check needs a real object. An xml_value that is
  // not a str is refused in the same way as a missing one.
  if (!token || !PyUnicode_Check(token.get())) {
    PyErr_Clear();
    return unsupported_preset();
  }
  return arg_str(token.get(), "value");
}

}  // namespace

Status set_shape_auto_shape_type(ShapePayload& self, PyObject* value) {
  {
    Result<ShapeRead> read = read_existing_shape(self);
    if (!read) return std::move(read).error();
    const auto* shape = read->child->get<pml::ShapeElement>();
    const bool eligible = read->child->get<pml::Picture>() != nullptr || (shape && !pml::is_text_box(*shape));
    if (!eligible) return not_auto_shape();
  }
  Result<std::string> token = preset_token_of(value);
  if (!token) return std::move(token).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<ShapeEditTarget> target = begin_shape_edit(self, "shape owner absent");
  if (!target) return std::move(target).error();
  auto done = run_shape_geometry_edit(*target->state, owners::labels::kShapeAutoShapeType, target->owner,
                                      target->chain, engine::shapes::SetAutoShapeType{std::move(*token)});
  if (!done) return std::move(done.error());
  return {};
}

PyResult shape_has_chart(ShapePayload& self) {
  Result<ShapeRead> read = read_existing_shape(self);
  if (!read) return std::move(read).error();
  // An unclassified shape yields an empty optional, which compares unequal to Chart, so the answer
  // is False.
  return to_python(pml::classify_shape_type(*read->child) == pml::ShapeTypeCode::Chart);
}

}  // namespace kavlo::py
