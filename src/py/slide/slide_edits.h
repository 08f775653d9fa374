// The transactions behind the slide-adding and notes members: each stages
// a copy of the live document under the exclusive claim, runs the core
// edit, proves the owners its label calls for, reconciles and commits (the
// revision advances by one). Any failure leaves the presentation as it was.
#pragma once

#include <cstddef>
#include <string_view>

#include "owners/handles.h"
#include "py/binding/binding.h"
#include "py/binding/failure.h"

namespace kavlo::py {

// SlideCollection.add_slide: a slide from the layout at the end; the new
// slide's index.
Result<std::size_t> run_add_slide(PyObject* presentation, std::size_t layout_index);

// SlideCollection.add_slide_at: a slide from the layout at `position`.
Result<std::size_t> run_add_slide_at(PyObject* presentation, std::size_t layout_index, std::size_t position);

// Slide.notes_slide, Slide.notes_text and NotesTextFrame.text (`label`):
// the slide's notes text, creating its notes slide when it has none.
// `handle` is the owner whose text the edit replaces.
Status run_set_notes_text(PyObject* presentation, std::string_view label, const owners::ElementHandle& handle,
                          std::size_t slide_index, std::string_view text);

}  // namespace kavlo::py
