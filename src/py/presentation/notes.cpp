// NotesSlide and NotesTextFrame: the speaker notes of one slide through the
// single direct Body placeholder of its notes slide. Both hold the slide's
// handle and look at its notes slide on every access.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/slides/notes_slides.h"
#include "engine/document/presentation.h"
#include "engine/document/publish.h"
#include "owners/labels.h"
#include "owners/proofs.h"
#include "py/text/text_access.h"
#include "py/presentation/presentation.h"
#include "py/slide/slide.h"
#include "py/slide/slide_access.h"

namespace kavlo::py {

namespace {

// The body lookup for the slide `handle` stands for: none, the body's plain
// text, or the lookup's refusal.
Result<std::pair<std::uint64_t, std::optional<std::string>>> look_up_body(PyObject* presentation,
                                                                           const ElementHandle& handle) {
  // The index is returned together with the text, so that a caller which goes on to write
  // addresses the slide whose body was found.
  Result<std::uint64_t> index = resolve_slide_owner(presentation, handle);
  if (!index) return std::move(index).error();
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const auto& slides = presentation_state(presentation).document->slides;
  if (*index >= slides.size()) return pending(PyExc::IndexError, "slide owner is absent");
  // Two layers come back: an error when the lookup itself is refused, and an empty optional when
  // the slide simply has no notes body. Only the first becomes a pending error here.
  auto body = engine::notes_text_frame_body(slides[*index]);
  if (!body) return core_error_pending(body.error());
  return std::make_pair(*index, std::move(*body));
}

// The same made strict: a missing body is a ValueError.
Result<std::pair<std::uint64_t, std::string>> resolve_notes_body(PyObject* presentation, const ElementHandle& handle) {
  // Used by the text getter and setter, where a missing body is an error; notes_slide_text_frame
  // calls look_up_body directly because it answers `None` instead.
  auto found = look_up_body(presentation, handle);
  if (!found) return std::move(found).error();
  if (!found->second)
    return pending(PyExc::ValueError,
                   "notes body is absent; inspect slide.notes_slide.notes_text_frame again or use Slide.notes_text");
  return std::make_pair(found->first, std::move(*found->second));
}

PyResult notes_slide_text_frame(NotesSlidePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  auto found = look_up_body(self.presentation.get(), self.handle);
  if (!found) return std::move(found).error();
  if (!found->second) return py_none();
  // The text that was found is dropped. The new frame gets only the presentation and the slide
  // handle, so it looks the body up again on each access.
  return made(new_object<NotesTextFramePayload>(notes_text_frame_class(), self.presentation, self.handle));
}

PyResult notes_text_frame_text(NotesTextFramePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // A frame object can outlive the body it was made for; reading it then raises the ValueError of
  // the strict lookup rather than giving an old text.
  auto body = resolve_notes_body(self.presentation.get(), self.handle);
  if (!body) return std::move(body).error();
  return to_python(body->second);
}

// Publishes nothing when the notes part writes to the same bytes.
Status set_notes_text_frame_text(NotesTextFramePayload& self, PyObject* value) {
  // Type and characters are checked before any claim is taken, so a bad value raises without the
  // document being read.
  Result<std::string> text = setter_str(value, "text");
  if (!text) return std::move(text).error();
  if (auto refused = forbidden_xml_character("text", *text)) return pending(PyExc::ValueError, std::move(*refused));
  // Shared is enough for the frame object, since the setter changes the document and not the
  // frame's own fields.
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // This must come before the exclusive claim below: the lookup takes a shared claim on the same
  // presentation and gives it up on return.
  auto body = resolve_notes_body(self.presentation.get(), self.handle);
  if (!body) return std::move(body).error();
  PyObject* presentation = self.presentation.get();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
  if (!claim) return std::move(claim).error();
  // A second reference that keeps the presentation, and with it `state`, alive until the commit is
  // done.
  PyRef keep = self.presentation;
  PresentationState& state = presentation_state(presentation);
  // The edit is made on a clone, so an error return on the way to the commit leaves the live
  // document as it was.
  engine::Presentation staged = engine::clone_document(*state.document);
  // The strict lookup has already found a body, so this is reached only for a slide whose notes
  // exist, although the call's name speaks of adding.
  if (auto set = engine::add_notes_slide(staged, static_cast<std::size_t>(body->first), *text); !set)
    return core_error_pending(set.error());
  // Both documents are serialized in full for the comparison, so the cost of an assignment grows
  // with the deck and not with the length of the notes.
  auto before = engine::serialize_document(*state.document);
  if (!before) return core_error_pending(before.error());
  auto after = engine::serialize_document(staged);
  if (!after) return core_error_pending(after.error());
  if (*before == *after) return {};
  // Taken from the live state, and only once a real change is certain, because the commit needs
  // them.
  auto proofs = prove_text_mutation_owner(state, self.handle);
  if (!proofs) return std::move(proofs.error());
  // The clone is moved into the commit and must not be used afterwards; the exclusive claim taken
  // above is handed over by reference and still held.
  return commit_staged_edit(*claim, state, std::move(staged), labels::kNotesTextFrameText, *proofs);
}

}  // namespace

const ClassDef& notes_slide_class() {
  // Built on the first call and shared by later ones. The class has a getter only, so the notes
  // are changed through the frame it returns.
  static const ClassDef def = Class<NotesSlidePayload>("NotesSlide", "The notes owner of one checked physical slide.\n\n"
      "The notes page of one slide, which holds its speaker notes.")
                                  .getter<&notes_slide_text_frame>("notes_text_frame", "The text frame of the notes placeholder, which holds the speaker notes.")
                                  .build();
  return def;
}

const ClassDef& notes_text_frame_class() {
  // The property pairs the strict getter with the setter, so reading and assigning both fail with
  // the same ValueError once the body is gone.
  static const ClassDef def =
      Class<NotesTextFramePayload>("NotesTextFrame", "A scalar frame admitted only for one exact direct notes-body owner.\n\n"
          "The speaker notes text of one notes page, read and written as a whole.")
          .property<&notes_text_frame_text, &set_notes_text_frame_text>("text", "The speaker notes as a `str`, paragraphs separated by line feeds. Assigning a `str` replaces them.")
          .build();
  return def;
}

}  // namespace kavlo::py
