// Presentation and the package-level classes of the module, with the result
// records they return: NotesSlide, NotesTextFrame, Element, the font
// embedding classes, PresentationTextExport, the document properties,
// Section, CommentAuthor, Comment, CommentReply and ValidationIssue.
#pragma once

#include "py/binding/binding.h"
#include "owners/handles.h"
#include "owners/state.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavlo::py {

// --- Payloads of the live classes.

// A deck: its live document with the owner table, the counter and the
// inventory tokens. The state is replaced only by a commit, under the
// object's exclusive claim; its borrow flag is the object's own
// (`borrow_flag`).
struct PresentationPayload {
  explicit PresentationPayload(std::unique_ptr<PresentationState> live) : state(std::move(live)) {}
  PresentationPayload(PresentationPayload&&) = default;
  PresentationPayload& operator=(PresentationPayload&&) = default;
  // Frees the deck; after a large one, hands the allocator's free memory
  // back to the system.
  ~PresentationPayload();

  std::unique_ptr<PresentationState> state;
};

// A new `Presentation` object around a loaded document, at revision 0.
PyResult new_presentation_object(engine::Presentation document);

// --- Access for the members of other classes. `presentation` is a
// borrowed reference to a `Presentation` object (the one a handle holds).

// The payload when `object` is a `Presentation`, else null.
PresentationPayload* presentation_payload(PyObject* object);
// The live state of a `Presentation` object; an internal fault when
// `presentation` is not one.
PresentationState& presentation_state(PyObject* presentation);
// The claims on a `Presentation` object: shared for reading (RuntimeError
// "Already mutably borrowed" while an exclusive claim is held), exclusive
// for editing (RuntimeError "Already borrowed" while any claim is held).
Result<SharedClaim> claim_presentation_shared(PyObject* presentation);
Result<ExclusiveClaim> claim_presentation_exclusive(PyObject* presentation);

// The notes slide of one slide, and its body's text: both hold a handle on
// the slide itself, (slide, i), and look at its notes slide on every access.
struct NotesSlidePayload {
  PyRef presentation;
  ElementHandle handle;
};
struct NotesTextFramePayload {
  PyRef presentation;
  ElementHandle handle;
};
// The document property views hold their presentation and nothing else.
struct CorePropertiesPayload {
  PyRef presentation;
};
struct AppPropertiesPayload {
  PyRef presentation;
};
struct CustomPropertiesPayload {
  PyRef presentation;
};

// --- Records: plain values copied out of the document.

struct ValidationIssueRecord {
  std::string kind;
  std::string message;
  bool operator==(const ValidationIssueRecord&) const = default;
};

struct SectionRecord {
  std::string id;
  std::string name;
  std::vector<std::uint64_t> slide_indices;
  std::vector<std::uint32_t> slide_ids;
  bool operator==(const SectionRecord&) const = default;
};

struct CommentAuthorRecord {
  std::string id;
  std::string name;
  std::optional<std::string> initials;
  std::string user_id;
  std::string provider_id;
  bool operator==(const CommentAuthorRecord&) const = default;
};

struct CommentReplyRecord {
  std::string id;
  std::string author_id;
  std::optional<std::string> status;
  std::string created;
  std::string text;
  bool operator==(const CommentReplyRecord&) const = default;
};

struct CommentRecord {
  std::string id;
  std::string author_id;
  std::optional<std::string> status;
  std::string created;
  std::string text;
  std::vector<CommentReplyRecord> replies;
  bool operator==(const CommentRecord&) const = default;
};

struct CustomPropertyRecord {
  std::optional<std::string> name;
  std::int32_t pid = 0;
  std::string fmtid;
  std::string kind;
  PyRef value;  // converted when the record was made; never empty
};

struct CustomFileTimeRecord {
  std::string value;
};

struct EmbeddedFontFaceRecord {
  std::string kind;
  std::string relationship_id;
  std::optional<std::string> part_name;
  std::string format;
  std::uint64_t stored_len = 0;
  PyRef data;  // the decoded font's bytes object, or empty (reads None)
};

struct EmbeddedTypefaceRecord {
  std::string typeface;
  std::optional<std::string> panose;
  std::optional<std::int8_t> pitch_family;
  std::optional<std::int8_t> charset;
  PyRef faces;  // the tuple of EmbeddedFontFace objects; never empty
};

struct FontEmbeddingLicenseRecord {
  bool authorized = false;
  std::string identity;
  bool operator==(const FontEmbeddingLicenseRecord&) const = default;
};

struct EmbeddedFontRecord {
  std::string kind;
  PyRef data;     // bytes
  PyRef license;  // a FontEmbeddingLicense
};

struct PresentationTextExportRecord {
  std::string text;
  std::vector<std::pair<std::string, OwnedBytes>> assets;  // (name, data)
  std::vector<std::string> diagnostics;
};

// --- Class accessors, in registration order.

const ClassDef& presentation_class();
const ClassDef& notes_slide_class();
const ClassDef& notes_text_frame_class();
const ClassDef& element_class();
const ClassDef& font_embedding_license_class();
const ClassDef& embedded_font_class();
const ClassDef& embedded_font_face_class();
const ClassDef& embedded_typeface_class();
const ClassDef& presentation_text_export_class();
const ClassDef& core_properties_class();
const ClassDef& app_properties_class();
const ClassDef& custom_file_time_class();
const ClassDef& custom_property_class();
const ClassDef& custom_properties_class();
const ClassDef& section_class();
const ClassDef& comment_author_class();
const ClassDef& comment_class();
const ClassDef& comment_reply_class();
const ClassDef& validation_issue_class();

// --- Record makers: a new object of the record's class, or empty with the
// interpreter's error set.

PyRef make_validation_issue(ValidationIssueRecord record);
PyRef make_section(SectionRecord record);
PyRef make_comment_author(CommentAuthorRecord record);
PyRef make_comment(CommentRecord record);
PyRef make_comment_reply(CommentReplyRecord record);
PyRef make_custom_property(CustomPropertyRecord record);
PyRef make_custom_file_time(CustomFileTimeRecord record);
PyRef make_embedded_font_face(EmbeddedFontFaceRecord record);
PyRef make_embedded_typeface(EmbeddedTypefaceRecord record);
PyRef make_font_embedding_license(FontEmbeddingLicenseRecord record);
PyRef make_embedded_font(EmbeddedFontRecord record);
PyRef make_presentation_text_export(PresentationTextExportRecord record);

// Nested records read as new objects.
PyRef to_python(const CommentReplyRecord& record);

}  // namespace kavlo::py
