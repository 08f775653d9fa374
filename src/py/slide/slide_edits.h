// The transactions behind the slide-adding and notes members: each stages
// a copy of the live document under the exclusive claim, runs the core
// edit, proves the owners its label calls for, reconciles and commits (the
// revision advances by one). Any failure leaves the presentation as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/document/presentation.h"
#include "engine/import/import_slides.h"

#include "owners/handles.h"
#include "py/binding/binding.h"
#include "py/binding/failure.h"

namespace kavlo::py {

// SlideCollection.add_slide: a slide from the layout at the end; the new
// slide's index.
Result<std::size_t> run_add_slide(PyObject* presentation, std::size_t layout_index);

// SlideCollection.add_slide_at: a slide from the layout at `position`.
Result<std::size_t> run_add_slide_at(PyObject* presentation, std::size_t layout_index, std::size_t position);

// SlideCollection.duplicate: a copy of slide `index` with its notes right
// after it; the new slide's index.
Result<std::size_t> run_duplicate_slide(PyObject* presentation, std::size_t index);

// The import members: `source` is a snapshot of the source deck taken
// before the destination is claimed. Returns the new slides' indexes (none
// when nothing was selected: nothing is published then) and the
// diagnostics.
struct SlideImportRun {
  std::vector<std::size_t> indexes;
  std::vector<std::string> diagnostics;
};
Result<SlideImportRun> run_slide_import(PyObject* presentation, const engine::Presentation& source,
                                        const std::vector<std::size_t>& selected,
                                        const engine::SlideImportOptions& options,
                                        const std::vector<std::pair<std::size_t, std::size_t>>& slide_map,
                                        std::string_view label);

// Slide.notes_slide, Slide.notes_text and NotesTextFrame.text (`label`):
// the slide's notes text, creating its notes slide when it has none.
// `handle` is the owner whose text the edit replaces.
Status run_set_notes_text(PyObject* presentation, std::string_view label, const owners::ElementHandle& handle,
                          std::size_t slide_index, std::string_view text);

}  // namespace kavlo::py
