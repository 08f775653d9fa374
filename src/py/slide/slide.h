// The slide classes of the module: SlideMaster, SlideMasterCollection,
// Theme, ThemeColors, ThemeFonts, ThemeFontSet, HeaderFooter, SlideTransition,
// SlideLayout, SlideLayoutCollection, Slide, MediaInfo, SlideCollection and
// Background, and the slide and layout iterators.
//
// Slides, layouts, masters and their collections are handles: each object
// keeps a strong reference to its `Presentation` object and an
// `ElementHandle`, and finds its element again in the live document on
// every access.
#pragma once

#include "py/binding/binding.h"
#include "owners/handles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavlo::py {

// --- Payloads of the live classes.

// One slide: a handle on the path (slide, i) bound to the slide's owner.
struct SlidePayload {
  PyRef presentation;
  ElementHandle handle;
};

// The slide list (`prs.slides`): a handle on the empty path bound to the
// slide inventory token, so a committed slide-list edit makes it stale.
struct SlideCollectionPayload {
  PyRef presentation;
  ElementHandle handle;
};

// A live iterator over the slide list: it counts positions and re-reads
// the slide count at each step.
struct SlideIteratorPayload {
  PyRef presentation;
  ElementHandle collection;  // a copy of the collection's handle
  std::uint64_t position = 0;
};

// One layout: a handle on the empty path bound to the layout's owner token,
// and the index it had when it was made (shown in the stale message only).
struct SlideLayoutPayload {
  PyRef presentation;
  ElementHandle handle;
  std::uint64_t creation_index = 0;
};

// `prs.slide_layouts`: bound to the layout inventory token.
struct SlideLayoutCollectionPayload {
  PyRef presentation;
  ElementHandle handle;
};

struct SlideLayoutIteratorPayload {
  PyRef presentation;
  ElementHandle collection;
  std::uint64_t position = 0;
};

// One master: a handle on (slide master, i) and the master's part name when
// it was made, by which the master is found again on every access.
struct SlideMasterPayload {
  PyRef presentation;
  ElementHandle handle;
  std::string part_name;
};

// `prs.slide_masters`: bound to the master inventory token.
struct SlideMasterCollectionPayload {
  PyRef presentation;
  ElementHandle handle;
};

// The theme of one master and its colour and font views: a handle on
// (slide master, i), the master's part name when the view was made (by
// which the master is found again on every access) and, for a font set,
// which collection it shows.
struct ThemePayload {
  PyRef presentation;
  ElementHandle handle;
  std::string part_name;
};
struct ThemeColorsPayload {
  PyRef presentation;
  ElementHandle handle;
  std::string part_name;
};
struct ThemeFontsPayload {
  PyRef presentation;
  ElementHandle handle;
  std::string part_name;
};
struct ThemeFontSetPayload {
  PyRef presentation;
  ElementHandle handle;
  std::string part_name;
  bool major = false;  // a:majorFont, else a:minorFont
};
// The date, footer and slide-number state of one slide: a handle on (slide, i).
struct HeaderFooterPayload {
  PyRef presentation;
  ElementHandle handle;
};
// The transition settings of one slide: a handle on (slide, i).
struct SlideTransitionPayload {
  PyRef presentation;
  ElementHandle handle;
};
// The background of a slide, layout or master: a copy of its part's handle.
struct BackgroundPayload {
  PyRef presentation;
  ElementHandle handle;
};

// One media shape of a slide, in draw order.
struct MediaInfoRecord {
  std::uint64_t slide_index = 0;
  std::uint32_t shape_id = 0;
  std::string kind;
  std::optional<std::string> part_name;
  std::optional<std::string> content_type;
  std::optional<std::string> target;
  std::optional<std::string> poster_relationship_id;
  std::optional<std::uint64_t> trim_start_ms;
  std::optional<std::uint64_t> trim_end_ms;
  std::uint32_t volume = 0;
  bool looped = false;
  bool show_when_stopped = false;
  std::string trigger;
  PyRef diagnostics;  // tuple of (issue name, detail or None) pairs, in the order found
};

const ClassDef& slide_master_class();
const ClassDef& slide_master_collection_class();
const ClassDef& theme_class();
const ClassDef& theme_colors_class();
const ClassDef& theme_fonts_class();
const ClassDef& theme_font_set_class();
const ClassDef& header_footer_class();
const ClassDef& slide_transition_class();
const ClassDef& slide_layout_class();
const ClassDef& slide_layout_collection_class();
const ClassDef& slide_class();
const ClassDef& media_info_class();
const ClassDef& slide_collection_class();
const ClassDef& background_class();
// Not added to the module; created on first use.
const ClassDef& slide_iterator_class();
const ClassDef& slide_layout_iterator_class();

PyRef make_media_info(MediaInfoRecord record);

// Adds the classes above to the module, in the order they are listed.
Status register_slide_classes(PyObject* module);

// --- Making the objects. `presentation` is a borrowed `Presentation`
// object; each maker takes its own shared claim on it (so a caller may hold
// a shared claim, not the exclusive one) and captures at the current
// revision.

// `Presentation.slides`, `Presentation.slide_layouts`,
// `Presentation.slide_masters`.
PyResult new_slide_collection(PyObject* presentation);
PyResult new_slide_layout_collection(PyObject* presentation);
PyResult new_slide_master_collection(PyObject* presentation);

// A `Slide` for slide `index`; the capture refusals when there is no such
// slide owner.
PyResult new_slide_handle(PyObject* presentation, std::uint64_t index);
// A `SlideLayout` for layout `index`; IndexError "layout owner is absent"
// when the owner table has none.
PyResult new_slide_layout_handle(PyObject* presentation, std::uint64_t index);
// A `SlideMaster` for master `index` (`Presentation.slide_master` passes 0);
// IndexError "slide master index out of range" when there is none.
PyResult new_slide_master_handle(PyObject* presentation, std::uint64_t index);

// Objects around a handle captured by the caller (for example against a
// prepared owner table, before its commit). No claim is taken.
PyResult make_slide_object(PyObject* presentation, ElementHandle handle);
PyResult make_slide_layout_object(PyObject* presentation, ElementHandle handle, std::uint64_t creation_index);

// --- Resolution, for the members of this family and of others. Each takes
// and releases a shared claim on the handle's `Presentation` object.

// The slide's current index; the handle errors, IndexError "owner is
// absent" or "slide index is missing".
Result<std::uint64_t> resolve_slide_handle(const SlidePayload& slide);
// The live slide count after the collection handle's checks.
Result<std::uint64_t> slide_collection_count(const SlideCollectionPayload& collection);
// The live layout count after the layout collection handle's checks.
Result<std::uint64_t> slide_layout_collection_count(const SlideLayoutCollectionPayload& collection);
// The same for any object that carries a slide's handle (notes, header and
// footer views).
Result<std::uint64_t> resolve_slide_owner(PyObject* presentation, const ElementHandle& handle);
// The layout's current index; the handle errors or IndexError "slide layout
// owner is absent".
Result<std::uint64_t> resolve_layout_handle(const SlideLayoutPayload& layout);
// The master's current index, found by its part name; the handle errors or
// IndexError "slide master owner is absent".
Result<std::uint64_t> resolve_master_handle(const SlideMasterPayload& master);
// The same for the views that keep a master's handle and part name.
Result<std::uint64_t> resolve_master_owner(PyObject* presentation, const ElementHandle& handle,
                                           std::string_view part_name);

}  // namespace kavlo::py
