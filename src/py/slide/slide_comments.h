// The comment members: Slide.comments and the thread and reply edits of a
// slide, Presentation.comment_authors and Presentation.add_comment_author.
// Every edit checks its arguments first, then runs as one transaction
// (exclusive claim, staged copy, engine edit, publication, reconciliation
// under the member's label, commit).
#pragma once

#include "py/binding/binding.h"
#include "py/presentation/presentation.h"
#include "py/slide/slide.h"

namespace kavlo::py {

PyResult slide_comments(SlidePayload& self);
PyResult slide_add_comment(SlidePayload& self, PyObject* args, PyObject* kwargs);
PyResult slide_reply_to_comment(SlidePayload& self, PyObject* args, PyObject* kwargs);
PyResult slide_resolve_comment(SlidePayload& self, PyObject* args, PyObject* kwargs);
PyResult slide_remove_comment(SlidePayload& self, PyObject* args, PyObject* kwargs);
PyResult slide_move_comment(SlidePayload& self, PyObject* args, PyObject* kwargs);
PyResult slide_move_reply(SlidePayload& self, PyObject* args, PyObject* kwargs);

PyResult presentation_comment_authors(PresentationPayload& self);
PyResult presentation_add_comment_author(PresentationPayload& self, PyObject* args, PyObject* kwargs);

}  // namespace kavlo::py
