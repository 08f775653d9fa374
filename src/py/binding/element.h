// `Element`: the XML of one physical element of a deck (a slide, layout or
// master part, a shape, a table, a cell, a text body, a paragraph or a run),
// read from the live model on every access and replaced as one transaction.
//
// The `element` getters of the other classes make their view with
// `new_element_view`, passing the handle of the object they belong to.
#pragma once

#include <cstdint>

#include "py/binding/binding.h"
#include "owners/handles.h"

namespace kavlo::py {

// The element an `Element` stands for, fixed by the getter that made it.
enum class ElementOwnerKind : std::uint8_t {
  Shape = 0,        // Shape.element: the shape-tree element
  Table = 1,        // Table.element: the a:tbl of the frame
  Cell = 2,         // Cell.element: the a:tc
  TextFrame = 3,    // TextFrame.element: p:txBody or a:txBody
  Paragraph = 4,    // Paragraph.element: the a:p
  Run = 5,          // Run.element: the a:r
  Slide = 6,        // Slide.element: the whole p:sld part
  SlideLayout = 7,  // SlideLayout.element: the whole p:sldLayout part
  SlideMaster = 8,  // SlideMaster.element: the whole p:sldMaster part
};

struct ElementPayload {
  PyRef presentation;
  ElementHandle handle;
  ElementOwnerKind kind = ElementOwnerKind::Shape;
};

// The body of every `element` getter: under a shared claim on
// `presentation` (a borrowed `Presentation` object), checks the handle,
// finds its physical owner, reads the element's XML once (so a view is only
// made for an element that can be read) and returns a new `Element`. Fails
// with the handle errors, NotImplementedError "Element requires a physical
// XML owner" or "Element is not backed by the requested physical XML
// owner", ValueError "Element owner is absent" or an address error, or the
// error of reading the XML.
PyResult new_element_view(PyObject* presentation, const ElementHandle& handle, ElementOwnerKind kind);

}  // namespace kavlo::py
