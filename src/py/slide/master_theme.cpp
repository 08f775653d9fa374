/*
 * Serves the theme of one slide master to Python through small live views for the theme, its
 * colours, its font collections and one set of typefaces. A view stores the presentation, a handle
 * and the master's part name, but no theme data. Reads go through read_theme_snapshot, which finds
 * the master again and parses its theme part; writes go through run_theme_edit, which changes a
 * staged clone and commits it. Calls that reach the document claim the view object before the
 * presentation, and the snapshot owns its values, so nothing read from the document is used after
 * its claim ends.
 */
#include "py/slide/master_theme.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dml/color_resolve.h"
#include "dml/theme/theme.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/themes/theme_master_edits.h"
#include "engine/document/theme_masters.h"
#include "owners/labels.h"
#include "owners/transaction.h"
#include "py/binding/convert.h"
#include "py/presentation/presentation.h"
#include "py/slide/slide_access.h"

namespace kavlo::py {

namespace {

// The order is part of the contract: read_theme_snapshot uses a position here as the index into
// the parsed colour scheme, and Python sees the names in this order. Moving a name would pair it
// with another slot's colour.
constexpr std::array<std::string_view, 12> kSlots{"dk1",     "lt1",     "dk2",     "lt2",   "accent1", "accent2",
                                                  "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};

// What every theme view holds.
struct View {
  // None of the three pointers is owned. They lead into the payload the view was made from, so a
  // View must not outlive that payload.
  PyObject* presentation;
  const ElementHandle* handle;
  const std::string* part_name;
};

// Works for each payload type here because they all have members named presentation, handle and
// part_name.
template <class P>
View view_of(const P& self) {
  return View{self.presentation.get(), &self.handle, &self.part_name};
}

// One theme read afresh: its name, the twelve slot colours (absent when a
// slot does not resolve to RGB) and the major and minor typefaces.
struct ThemeSnapshot {
  std::optional<std::string> name;
  // Indexed like kSlots, so colors[4] belongs to "accent1" and colors[11] to "folHlink".
  std::array<std::optional<dml::Rgb>, 12> colors;
  std::array<std::string, 3> major;  // latin, east_asian, complex_script
  std::array<std::string, 3> minor;
};

// The order latin, ea, cs has to match kScripts: font_set_get reads by position here, while
// font_set_set writes by the name at the same position there.
std::array<std::string, 3> typefaces(const dml::theme::FontCollection& c) {
  return {c.latin.typeface, c.ea.typeface, c.cs.typeface};
}

// A part without a relationship set counts as having no theme, the same as a set in which no entry
// has the theme type.
bool has_theme_relationship(const engine::Presentation& document, const std::string& master_part) {
  const opc::RelationshipSet* set = document.package.relationship_set(master_part);
  if (set == nullptr) return false;
  for (const auto& relationship : set->relationships)
    if (relationship.type == engine::kThemeRelationship) return true;
  return false;
}

// Runs from handle to master index, theme part name, part bytes and parsed theme, and stops at the
// first step that fails. The result holds copies, so it stays usable after the presentation claim
// ends on return.
Result<ThemeSnapshot> read_theme_snapshot(const View& view) {
  // This takes and gives back a shared claim of its own, so the document is claimed again below
  // before it is read.
  Result<std::uint64_t> master = resolve_master_owner(view.presentation, *view.handle, *view.part_name);
  if (!master) return std::move(master).error();
  Result<SharedClaim> claim = claim_presentation_shared(view.presentation);
  if (!claim) return std::move(claim).error();
  const engine::Presentation& document = *presentation_state(view.presentation).document;
  // A reader names the slide master that lacks its theme; the edits keep
  // the engine's own text.
  if (auto master_part = engine::master_part_name(document, static_cast<std::size_t>(*master));
      master_part && *master_part && !has_theme_relationship(document, **master_part))
    return core_error_pending(engine::new_rewrite_error(**master_part, "slide master has no theme relationship"));
  auto part = engine::master_theme_part_name(document, static_cast<std::size_t>(*master));
  if (!part) return core_error_pending(part.error());
  auto payload = engine::part_bytes_or_missing(document.package, *part);
  if (!payload) return core_error_pending(payload.error());
  auto theme = dml::theme::read_theme_part(*payload);
  if (!theme)
    return core_error_pending(engine::KavloError::MalformedPart{*part, dml::theme::format_theme_error(theme.error())});
  ThemeSnapshot snapshot;
  snapshot.name = theme->name;
  // Scheme colours are resolved against the default colour map, not against a map read from the
  // master.
  const dml::ColorMap map = dml::ColorMap::default_map();
  for (std::size_t i = 0; i < kSlots.size(); ++i) {
    auto rgba = dml::resolve_color(theme->elements.color_scheme.slots[i].color, map, {});
    // A slot that does not resolve stays empty and does not fail the whole read;
    // theme_colors_getitem then returns None for it. Alpha is dropped, since the snapshot keeps
    // red, green and blue alone.
    if (rgba) snapshot.colors[i] = dml::Rgb{rgba->red, rgba->green, rgba->blue};
  }
  snapshot.major = typefaces(theme->elements.font_scheme.major);
  snapshot.minor = typefaces(theme->elements.font_scheme.minor);
  return snapshot;
}

// The shared claim on the view object lasts until `pick` has returned, but the claim on the
// presentation has already ended with read_theme_snapshot. `pick` may therefore run Python code
// without blocking the document, and must work from the snapshot alone.
template <class P, class Pick>
PyResult read_view(P& self, Pick pick) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<ThemeSnapshot> snapshot = read_theme_snapshot(view_of(self));
  if (!snapshot) return std::move(snapshot).error();
  return pick(*snapshot);
}

// The transaction of a theme edit: `edit` runs on a staging copy of the
// live document (publishing it when the theme changed) and the copy is
// committed under `label`. With `only_when_changed`, an edit that leaves
// the theme part's bytes as they were commits nothing.
template <class Edit>
Status run_theme_edit(const View& view, std::string_view label, bool only_when_changed, Edit edit) {
  // The master is resolved before the exclusive claim because resolving takes a shared claim on
  // the same presentation, which cannot be had while the exclusive one is held.
  Result<std::uint64_t> master = resolve_master_owner(view.presentation, *view.handle, *view.part_name);
  if (!master) return std::move(master).error();
  Result<ExclusiveClaim> claim = claim_presentation_exclusive(view.presentation);
  if (!claim) return std::move(claim).error();
  // The view only borrows the presentation, so the edit holds a reference of its own while it
  // works on the state inside it.
  PyRef keep = PyRef::borrow(view.presentation);
  PresentationState& state = presentation_state(view.presentation);
  const std::size_t m = static_cast<std::size_t>(*master);
  // Looked up in the live document before the edit; the same name then finds the bytes on both
  // sides of the comparison below.
  auto part = engine::master_theme_part_name(*state.document, m);
  if (!part) return core_error_pending(part.error());
  // The edit sees the clone only. If it fails, the function returns before the live document has
  // been touched.
  engine::Presentation staged = engine::clone_document(*state.document);
  if (auto edited = edit(staged, m); !edited) return core_error_pending(edited.error());
  if (only_when_changed) {
    const base::SharedBytes* before = state.document->package.part_bytes(*part);
    const base::SharedBytes* after = staged.package.part_bytes(*part);
    // The contents are compared, not the buffers' addresses. If either side has no such part there
    // is nothing to compare, and the edit is committed.
    if (before != nullptr && after != nullptr && before->view() == after->view()) return {};
  }
  return commit_staged_edit(*claim, state, std::move(staged), label, snapshot_owner_proofs(state.owners));
}

// ---------------------------------------------------------------------------
// Theme

PyResult theme_name(ThemePayload& self) {
  return read_view(self, [](const ThemeSnapshot& s) -> PyResult { return to_python(s.name); });
}

// The value is converted before any claim is taken, so a wrong argument is reported ahead of a
// stale view. Because the edit passes true for only_when_changed, a rename that leaves the theme
// part's bytes alike adds no commit.
Status set_theme_name(ThemePayload& self, PyObject* value) {
  Result<std::string> name = arg_str(value, "value");
  if (!name) return std::move(name).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  return run_theme_edit(view_of(self), labels::kThemeName, true, [&](engine::Presentation& staged, std::size_t m) {
    return engine::set_master_theme_name(staged, m, *name);
  });
}

// Makes a colours or fonts view that addresses the same master, with copies of this view's handle
// and part name.
template <class P>
PyResult new_sibling(P& self, const ClassDef& cls) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // The snapshot is thrown away; the read is there so that a stale handle or an unreadable theme
  // fails here, when the view is asked for, and not at its first use.
  if (Result<ThemeSnapshot> read = read_theme_snapshot(view_of(self)); !read) return std::move(read).error();
  // Classes are told apart by address, which works because each accessor returns its one static
  // definition. Anything other than the colours class gets a fonts payload, so a third kind of
  // view would need its own branch.
  if (&cls == &theme_colors_class())
    return made(new_object<ThemeColorsPayload>(cls, self.presentation, self.handle, self.part_name));
  return made(new_object<ThemeFontsPayload>(cls, self.presentation, self.handle, self.part_name));
}

PyResult theme_colors(ThemePayload& self) { return new_sibling(self, theme_colors_class()); }
PyResult theme_fonts(ThemePayload& self) { return new_sibling(self, theme_fonts_class()); }

// ---------------------------------------------------------------------------
// ThemeColors

PyRef slot_names() {
  std::vector<PyRef> names;
  for (std::string_view slot : kSlots) {
    PyRef name = to_python(std::string(slot));
    if (!name) return PyRef();
    names.push_back(std::move(name));
  }
  return tuple_of(std::move(names));
}

// The names are constant, yet the theme is read first, so a view whose master has gone raises here
// as its other reads do.
PyResult theme_colors_keys(ThemeColorsPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {nullptr};
  if (!parse_arguments(args, kwargs, ":keys", keywords)) return error_set;
  return read_view(self, [](const ThemeSnapshot&) -> PyResult { return made(slot_names()); });
}

// The theme is read for its errors alone; on success the length is the fixed 12, counting slots
// that have no RGB value. The steps of read_view are written out because that helper returns a
// Python object, not a size.
Result<Py_ssize_t> theme_colors_len(ThemeColorsPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  if (Result<ThemeSnapshot> read = read_theme_snapshot(view_of(self)); !read) return std::move(read).error();
  return static_cast<Py_ssize_t>(kSlots.size());
}

// Iterates over a tuple of names made now, so changing colours during a loop does not disturb the
// iteration.
PyResult theme_colors_iter(ThemeColorsPayload& self) {
  return read_view(self, [](const ThemeSnapshot&) -> PyResult {
    PyRef names = slot_names();
    if (!names) return error_set;
    return made(PyRef::steal(PyObject_GetIter(names.get())));
  });
}

// Matching is exact and case-sensitive: "accent1" gives 4, while "Accent1" gives nothing.
std::optional<std::size_t> slot_index(std::string_view key) {
  for (std::size_t i = 0; i < kSlots.size(); ++i)
    if (kSlots[i] == key) return i;
  return std::nullopt;
}

// The colour class lives in a Python module and is looked up at each call. The format "iii" reads
// three C ints from the variable arguments, hence the explicit conversion of the channels.
PyResult rgb_color(const dml::Rgb& rgb) {
  PyRef module = PyRef::steal(PyImport_ImportModule("kavlo.dml.color"));
  if (!module) return error_set;
  PyRef cls = PyRef::steal(PyObject_GetAttrString(module.get(), "RGBColor"));
  if (!cls) return error_set;
  return made(PyRef::steal(PyObject_CallFunction(cls.get(), "iii", int{rgb.red}, int{rgb.green}, int{rgb.blue})));
}

// The theme is read before the name is looked up, so a stale view is reported ahead of an unknown
// slot. A known slot without an RGB value gives None, which keeps it apart from the KeyError for
// an unknown name.
PyResult theme_colors_getitem(ThemeColorsPayload& self, PyObject* key) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::string> name = arg_str(key, "key");
  if (!name) return std::move(name).error();
  Result<ThemeSnapshot> snapshot = read_theme_snapshot(view_of(self));
  if (!snapshot) return std::move(snapshot).error();
  std::optional<std::size_t> index = slot_index(*name);
  if (!index) {
    PyErr_SetObject(PyExc_KeyError, key);
    return error_set;
  }
  const std::optional<dml::Rgb>& rgb = snapshot->colors[*index];
  if (!rgb) return py_none();
  return rgb_color(*rgb);
}

Status theme_colors_setitem(ThemeColorsPayload& self, PyObject* key, PyObject* value) {
  // Python's item-assignment slot signals deletion with a null value, so this must come before the
  // value is used.
  if (value == nullptr) return pending(PyExc::NotImplementedError, "can't delete item");
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::string> name = arg_str(key, "key");
  if (!name) return std::move(name).error();
  // The index is not used; the call reports a stale or absent master before the value is examined.
  // run_theme_edit resolves the master again for the edit itself.
  Result<std::uint64_t> master = resolve_master_owner(self.presentation.get(), self.handle, self.part_name);
  if (!master) return std::move(master).error();
  Result<RgbValue> rgb = extract_rgb_argument(value, "Theme.colors");
  if (!rgb) return std::move(rgb).error();
  // With only_when_changed false, assigning the colour a slot already has still makes a commit.
  // The slot name goes to the engine as given, without a lookup in kSlots.
  return run_theme_edit(view_of(self), labels::kThemeColors, false, [&](engine::Presentation& staged, std::size_t m) {
    return engine::set_master_theme_color(staged, m, *name, rgb->red, rgb->green, rgb->blue);
  });
}

Status theme_colors_delitem(ThemeColorsPayload&, PyObject*) {
  return pending(PyExc::NotImplementedError, "can't delete item");
}

// ---------------------------------------------------------------------------
// ThemeFonts and ThemeFontSet

PyResult font_set(ThemeFontsPayload& self, bool major) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  return made(new_object<ThemeFontSetPayload>(theme_font_set_class(), self.presentation, self.handle, self.part_name,
                                              major));
}

PyResult theme_fonts_major(ThemeFontsPayload& self) { return font_set(self, true); }
PyResult theme_fonts_minor(ThemeFontsPayload& self) { return font_set(self, false); }

// Names for the engine call in font_set_set, in the order of the arrays that typefaces() fills.
constexpr std::array<std::string_view, 3> kScripts{"latin", "east_asian", "complex_script"};

// Slot is a compile-time position, 0 to 2, so one body serves three properties; latin of the major
// collection is s.major[0].
template <std::size_t Slot>
PyResult font_set_get(ThemeFontSetPayload& self) {
  const bool major = self.major;
  return read_view(self, [major](const ThemeSnapshot& s) -> PyResult {
    return to_python((major ? s.major : s.minor)[Slot]);
  });
}

// As for colours, a successful assignment commits even when the typeface is the one already set.
// `major` comes from the payload and is fixed for the object's life.
template <std::size_t Slot>
Status font_set_set(ThemeFontSetPayload& self, PyObject* value) {
  Result<std::string> typeface = arg_str(value, "value");
  if (!typeface) return std::move(typeface).error();
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  const bool major = self.major;
  return run_theme_edit(view_of(self), labels::kThemeFonts, false, [&](engine::Presentation& staged, std::size_t m) {
    return engine::set_master_theme_font(staged, m, major, kScripts[Slot], *typeface);
  });
}

}  // namespace

// Returns a Theme without reading the theme part, so a master that lacks one still gives an object
// here and the error comes with the first member. The handle is captured for the index the master
// has now, and the part name is copied along as the key by which later calls find it.
PyResult slide_master_theme(SlideMasterPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> master = resolve_master_handle(self);
  if (!master) return std::move(master).error();
  Result<ElementHandle> handle = capture_owner_now(self.presentation.get(), OwnerPath{{SegmentKind::SlideMaster, *master}});
  if (!handle) return std::move(handle).error();
  return made(new_object<ThemePayload>(theme_class(), self.presentation, std::move(*handle), self.part_name));
}

// The definition is a function-local static: built once at the first call, with the same address
// at every later one.
const ClassDef& theme_class() {
  using P = ThemePayload;
  static const ClassDef def =
      Class<P>("Theme", "A live view that resolves its original master part on every access.\n\n"
          "The theme of one slide master (`master.theme`): its name, its colour scheme (`colors`) and its font "
          "scheme (`fonts`). Changes apply to every slide that uses the master.")
          .property<&theme_name, &set_theme_name>("name", "The theme's name, such as \"Office Theme\". Assigning a `str` renames it.")
          .getter<&theme_fonts>("fonts", "The theme's heading and body typefaces, as a live `ThemeFonts`.")
          .getter<&theme_colors>("colors", "The theme's colour scheme, as a live `ThemeColors` mapping.")
          .build();
  return def;
}

// In method texts, the part before the "--" line is the signature in CPython's convention. It has
// to begin with the method's own name, or Python shows the line as plain documentation.
const ClassDef& theme_colors_class() {
  using P = ThemeColorsPayload;
  static const ClassDef def =
      Class<P>("ThemeColors", "Live access to the twelve concrete color-scheme slots of the owning theme.\n\n"
          "A mapping from slot names (\"dk1\", \"lt1\", \"dk2\", \"lt2\", \"accent1\" to \"accent6\", \"hlink\", \"folHlink\") "
          "to `RGBColor` values: read `colors[\"accent1\"]`, assign an `RGBColor` to change a slot. An unknown "
          "slot raises `KeyError`.")
          .len<&theme_colors_len>()
          .getitem<&theme_colors_getitem>()
          .setitem<&theme_colors_setitem>()
          .delitem<&theme_colors_delitem>()
          .iter<&theme_colors_iter>()
          .method<&theme_colors_keys>("keys", "keys($self)\n--\n\n"
              "Returns the slot names, as a tuple, in scheme order.")
          .build();
  return def;
}

const ClassDef& theme_fonts_class() {
  using P = ThemeFontsPayload;
  static const ClassDef def = Class<P>("ThemeFonts", "The owning theme's heading and body font collections.\n\n"
      "`major` holds the heading typefaces and `minor` the body typefaces.")
                                  .getter<&theme_fonts_major>("major", "The heading typefaces, as a live `ThemeFontSet`.")
                                  .getter<&theme_fonts_minor>("minor", "The body typefaces, as a live `ThemeFontSet`.")
                                  .build();
  return def;
}

// The template numbers must fit the property names: 0 latin, 1 east_asian and 2 complex_script, as
// in kScripts.
const ClassDef& theme_font_set_class() {
  using P = ThemeFontSetPayload;
  static const ClassDef def =
      Class<P>("ThemeFontSet", "Live typefaces in one theme collection, empty when the source names none.\n\n"
          "Each property is a typeface name; assigning a `str` changes it for the whole deck.")
          .property<&font_set_get<0>, &font_set_set<0>>("latin", "The typeface for Latin text, such as \"Calibri\".")
          .property<&font_set_get<1>, &font_set_set<1>>("east_asian", "The typeface for East Asian text, empty when the theme names none.")
          .property<&font_set_get<2>, &font_set_set<2>>("complex_script", "The typeface for complex scripts (Arabic, Hebrew, Thai, ...), empty when the theme names none.")
          .build();
  return def;
}

}  // namespace kavlo::py
