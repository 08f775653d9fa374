// The shape classes and the shape iterator.
//
// Shapes and shape collections are handles over the live document of their
// `Presentation` object: every member checks its handle, resolves its path
// again and reads the typed shape tree as it is now. Nothing here edits.
#include "py/shape/shape.h"

#include <expected>
#include <string_view>
#include <utility>

#include "engine/document/presentation.h"
#include "owners/inventory.h"
#include "owners/resolve.h"
#include "pml/shape_tree/shape_tree_writer.h"
#include "py/dml/dml.h"
#include "py/binding/element.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape_ops.h"
#include "py/shape/shape_members.h"
#include "py/shape/shape_chart.h"
#include "py/table/table.h"
#include "py/text/text.h"
#include "xml/names.h"
#include "xml/reader.h"
#include "xml/writer.h"

namespace kavlo::py {

namespace {

// One wording for each way an index can miss: a shape whose path no longer resolves, a path that
// leads to no child, and an item that went away while its key was converted.
PendingError shape_out_of_range() { return pending(PyExc::IndexError, "shape index out of range"); }
// Used where the owner of a collection, rather than one shape in it, can no longer be found.
PendingError owner_absent() { return pending(PyExc::IndexError, "owner is absent"); }

// --- The typed tree

// The children of the part's p:spTree the path's part segment names; none
// when the part is gone.
const std::vector<pml::ShapeTreeChild>* part_children(const engine::Presentation& document, PartKind kind,
                                                      std::uint64_t index) {
  // The index is compared at its full 64-bit width, before the cast below could cut it short on a
  // platform with a narrower size_t.
  if (index >= document_part_count(document, kind)) return nullptr;
  const auto* model = document_part_model(document, kind, static_cast<std::size_t>(index));
  if (model == nullptr) return nullptr;
  // This is the address of the list inside the document's model, not a copy. It is good only while
  // the document stays unchanged, so callers hold a claim on the presentation for as long as they
  // use it.
  return &model->get().common_data.shape_tree.children;
}

// The children a collection below `child` lists: a group's, or those of
// an alternate-content element's fallback (a read-only view); none for any
// other child.
const std::vector<pml::ShapeTreeChild>* listed_children(const pml::ShapeTreeChild& child) {
  // An empty group gives a pointer to an empty list, not a null pointer. Null is kept for children
  // that cannot hold others at all.
  if (const auto* group = child.get<pml::GroupShape>()) return &group->children;
  // Both tests are needed: the child may be of another kind, and an alternate-content element may
  // have no fallback list to point to.
  if (const auto* alternate = child.get<pml::AlternateContent>(); alternate && alternate->fallback_children)
    return &*alternate->fallback_children;
  return nullptr;
}

// The child reached by the path's chain of shape indices: each index after
// the first descends into the group or alternate-content fallback reached
// so far. None for a path without a part or shape segment, an index out of
// range or a step below any other child.
const pml::ShapeTreeChild* find_typed_child(const engine::Presentation& document, const OwnerPath& path) {
  // The part segment gives the kind of part and its index, which select the tree that the first
  // shape index counts in.
  auto part = part_owner_of_path(path);
  if (!part) return nullptr;
  const std::vector<pml::ShapeTreeChild>* children = part_children(document, part->first, part->second);
  if (children == nullptr) return nullptr;
  // Null means that no step was taken yet. The loop uses this to tell the first index, which
  // counts in the part's own tree, from the later ones, and it is also the answer for a path
  // without shape segments.
  const pml::ShapeTreeChild* child = nullptr;
  // For the indices 2 and 0, the first round takes child 2 of the part's tree. The second round
  // finds child set, switches to the list of that child, a group for instance, and takes its child
  // 0.
  for (std::uint64_t i : collect_segment_indices(path)) {
    if (child != nullptr) {
      // The switch to the nested list comes before the range check, so that each index is measured
      // against the list it belongs to and not against its parent's.
      children = listed_children(*child);
      if (children == nullptr) return nullptr;
    }
    // Checked for each step, because the path may have been made when the list was longer. An
    // empty list refuses index 0 here as well.
    if (i >= children->size()) return nullptr;
    child = &(*children)[static_cast<std::size_t>(i)];
  }
  return child;
}

// The number of children a collection at `path` lists: the part's tree for
// a part-level path, a group's or an alternate-content fallback's children,
// and 0 for any other child or none.
std::uint64_t child_count(const engine::Presentation& document, const OwnerPath& path) {
  // A path without shape indices stands for the part itself. find_typed_child returns null for
  // such a path, so without this branch the top-level collection of a slide would count as empty.
  if (collect_segment_indices(path).empty()) {
    auto part = part_owner_of_path(path);
    if (!part) return 0;
    const auto* children = part_children(document, part->first, part->second);
    return children == nullptr ? 0 : children->size();
  }
  const pml::ShapeTreeChild* child = find_typed_child(document, path);
  if (child == nullptr) return 0;
  // A slide with three top-level shapes, one of them a group of two, gives 3 for the slide's path,
  // 2 for the group's path and 0 for the path of a picture.
  const auto* listed = listed_children(*child);
  return listed == nullptr ? 0 : listed->size();
}

// Writes one typed child as XML text of its own. A failure of the serializer is turned into a
// pending Python error that carries the serializer's message, so callers only pass it on.
Result<std::string> serialized_shape(const pml::ShapeTreeChild& child) {
  auto xml = pml::serialize_shape(child);
  if (!xml)
    return core_error_pending(engine::KavloError::InvalidShapeMutation{"serialize shape", xml.error().message()});
  return std::move(*xml);
}

// Alternate content is kept as the text it was read from, whose `mc` prefix
// is usually declared on the part's root: declare it on the element's own
// start tag when that tag does not, so that the view stands alone. Text that
// does not begin with a readable start tag comes back unchanged.
std::string declare_markup_compatibility(std::string text) {
  constexpr std::string_view kName = "xmlns:mc";
  xml::Reader reader(text);
  // Only the first event is read, since the declaration belongs on the outermost start tag and the
  // rest of the text does not matter here.
  auto ev = reader.next();
  if (!ev || !ev->is_element()) return text;
  auto cursor = ev->attributes(false);
  for (;;) {
    // Two levels of result: an outer failure means the attribute could not be read, and the text
    // goes back untouched; an empty inner value means the attributes are used up.
    auto a = cursor.next();
    if (!a) return text;
    // Reaching the end without a match is the one way on to the insertion below.
    if (!*a) break;
    // A second declaration of the same prefix on one tag would not be well-formed XML, so a tag
    // that has it already is left alone.
    if ((*a)->name == kName) return text;
  }
  std::string added;
  xml::append_attribute(added, kName, xml::kMarkupCompatibilityNamespace);
  // The name is a view into text, so its end minus the start of text is the offset just after the
  // element name. For "<mc:AlternateContent>" the name ends at offset 20, right before the closing
  // bracket. The offset has to be computed before the insert, which may move the buffer and leave
  // the view dangling.
  const auto at = static_cast<std::size_t>(ev->name.data() + ev->name.size() - text.data());
  text.insert(at, added);
  return text;
}

// --- Resolution under a shared claim on the `Presentation` object

struct Resolved {
  // The claim travels with what was read under it. As long as this struct lives, the presentation
  // stays claimed and the state pointer may be used.
  SharedClaim claim;
  // Not owned: it points into the Presentation object, which the caller must keep alive.
  const PresentationState* state;
  OwnerPath path;
};

// The collection's live path once its handle passed the checks; IndexError
// "owner is absent" or "shape part owner is missing" otherwise.
Result<Resolved> resolve_collection(PyObject* presentation, const ElementHandle& handle) {
  // The claim comes first, because the state, the handle check and the path lookup below all read
  // the presentation.
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(presentation);
  if (Status checked = lift(check_handle(state, handle, "shape collection", ".shapes")); !checked)
    return std::move(checked).error();
  // The path is worked out anew from the handle, so what comes back is where the owner is now,
  // which need not be where it was when the handle was captured.
  std::optional<ElementHandle> resolved = resolve_owner_path(state, handle);
  if (!resolved) return owner_absent();
  // A path that resolves but names no part still cannot serve as a collection; the error of the
  // path lookup is passed on as it is.
  if (auto part = part_owner_of_path(resolved->path); !part) return std::move(part.error());
  // Moving the claim into the result keeps it held after this function returns. If it stayed
  // local, the caller would read the document unclaimed.
  return Resolved{std::move(*claim), &state, std::move(resolved->path)};
}

// The claim ends with this function, so the number describes one moment only. Callers that go on
// to use an index count again, or check the index right after counting.
Result<std::uint64_t> collection_count(PyObject* presentation, const ElementHandle& handle) {
  Result<Resolved> at = resolve_collection(presentation, handle);
  if (!at) return std::move(at).error();
  return child_count(*at->state->document, at->path);
}

// The shape's live path and its typed child, once its handle passed the
// checks; IndexError "shape index out of range" when it leads to no child.
struct ShapeAt {
  // Holds the claim under which child was found. The child pointer leads into the document's shape
  // tree, so it must not be used once this claim is released.
  Resolved at;
  const pml::ShapeTreeChild* child;
};

// The common entry for members that need the typed shape itself. It claims the presentation,
// checks the handle, resolves the path and only then walks the tree, so each step relies on the
// one before it.
Result<ShapeAt> resolve_shape(const ShapePayload& shape) {
  PyObject* presentation = shape.presentation.get();
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(presentation);
  // The handle is checked before its path is resolved, so a handle that fails the check gives the
  // error of that check and not a misleading IndexError.
  if (Status checked = lift(check_handle(state, shape.handle, "shape")); !checked) return std::move(checked).error();
  std::optional<ElementHandle> resolved = resolve_owner_path(state, shape.handle);
  if (!resolved) return shape_out_of_range();
  // A path can resolve while the tree has no child there, so this lookup needs a check of its own.
  const pml::ShapeTreeChild* child = find_typed_child(*state.document, resolved->path);
  if (child == nullptr) return shape_out_of_range();
  // Moving the path into the result does not disturb child, which points into the document and not
  // into the path.
  return ShapeAt{Resolved{std::move(*claim), &state, std::move(resolved->path)}, child};
}

// A handle captured for `path` now, under a claim given back before return.
Result<ElementHandle> capture_at(PyObject* presentation, const OwnerPath& path) {
  // A claim separate from the one under which the path was found. Callers end theirs first and
  // pass in a copy of the path, so no pointer into the document crosses the gap between the two.
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const PresentationState& state = presentation_state(presentation);
  return lift(capture_handle_owner(state, state.slide_inventory, path));
}

// The child at `index` of the collection `handle` as a new `Shape`. The
// index is checked against the count by the caller.
PyResult new_shape_handle(PyObject* presentation, const ElementHandle& collection, std::uint64_t index) {
  // Declared outside the block so that the path outlives the claim taken inside it.
  OwnerPath path;
  {
    // The block gives the claim back before capture_at takes its own and before a Python object is
    // created.
    Result<SharedClaim> claim = claim_presentation_shared(presentation);
    if (!claim) return std::move(claim).error();
    // The handle is resolved but not checked here. Both callers in this file have just run
    // collection_count, which does that check.
    std::optional<ElementHandle> resolved = resolve_owner_path(presentation_state(presentation), collection);
    if (!resolved) return owner_absent();
    // Extends the collection's path by one step: for a collection on a slide and index 2, this is
    // the slide's path followed by shape 2. For a group, the new step follows the group's own
    // index.
    path = resolved->path.with(SegmentKind::Shape, index);
  }
  Result<ElementHandle> handle = capture_at(presentation, path);
  if (!handle) return std::move(handle).error();
  // The new Shape holds the presentation and a handle, not a pointer to the child. Its members can
  // therefore find the shape again after the tree has changed.
  return made(new_object<ShapePayload>(shape_class(), PyRef::borrow(presentation), std::move(*handle)));
}

// --- ShapeCollection and its iterator

struct Counted {
  // The claim on the collection object itself, not on the presentation. Returning it beside the
  // count keeps the object claimed until the calling member is done.
  SharedClaim own;
  std::uint64_t count;
};

// Shared start of len, getitem and iter: it claims the Python object, then counts. The
// presentation's claim has already ended when this returns, so these members may claim the
// presentation again.
Result<Counted> claim_and_count(ShapeCollectionPayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> count = collection_count(self.presentation.get(), self.handle);
  if (!count) return std::move(count).error();
  return Counted{std::move(*own), *count};
}

// Python wants a signed length, hence the cast. The count is that of the current tree, so len()
// follows shapes that are added or removed.
Result<Py_ssize_t> collection_len(ShapeCollectionPayload& self) {
  Result<Counted> counted = claim_and_count(self);
  if (!counted) return std::move(counted).error();
  return static_cast<Py_ssize_t>(counted->count);
}

// Runs in two stages. The first count gives sequence_getitem the length to work with; the callback
// then makes the Shape for an index after measuring it once more.
PyResult collection_getitem(ShapeCollectionPayload& self, PyObject* key) {
  Result<Counted> counted = claim_and_count(self);
  if (!counted) return std::move(counted).error();
  PyObject* presentation = self.presentation.get();
  return sequence_getitem(key, counted->count, "shape", [&](std::uint64_t i) -> PyResult {
    // Converting the key may run Python code that changed the deck: count
    // again before making each item.
    Result<std::uint64_t> now = collection_count(presentation, self.handle);
    if (!now) return std::move(now).error();
    // Suppose five shapes were counted and index 4 was accepted, but converting the key removed
    // one shape. The count is now 4, so 4 >= 4 holds and the result is an IndexError rather than a
    // handle to nothing.
    if (i >= *now) return shape_out_of_range();
    return new_shape_handle(presentation, self.handle, i);
  });
}

// The count itself is not used. Taking it resolves the collection, so iter() on a stale collection
// fails at once and not only at the first step.
PyResult collection_iter(ShapeCollectionPayload& self) {
  Result<Counted> counted = claim_and_count(self);
  if (!counted) return std::move(counted).error();
  // The iterator gets its own presentation reference and handle, so it does not depend on the
  // collection object, and it starts at position 0.
  return made(new_object<ShapeIteratorPayload>(shape_iterator_class(), self.presentation, self.handle,
                                               std::uint64_t{0}));
}

// One step against the count of the moment: shapes added at the end are
// visited, a stale collection fails the step.
PyResult iterator_next(ShapeIteratorPayload& self) {
  // Exclusive, unlike the claims of the collection's members, because a step changes position.
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::uint64_t> count = collection_count(self.presentation.get(), self.collection);
  if (!count) return std::move(count).error();
  // An empty reference without an error ends the iteration. With two shapes, positions 0 and 1
  // give items and position 2 ends it. The position does not move at the end, so a later call goes
  // on if shapes have been added by then.
  if (self.position >= *count) return PyRef();
  // Moves on before the item is made: when making it fails, the next call tries the following
  // index and not the same one again.
  const std::uint64_t position = self.position++;
  return new_shape_handle(self.presentation.get(), self.collection, position);
}

// --- Shape

PyResult shape_xml(ShapePayload& self) {
  // The shape object is claimed before the presentation, the same order the collection members
  // use.
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<ShapeAt> at = resolve_shape(self);
  if (!at) return std::move(at).error();
  // Must run while the claim inside at is held, since child points into the document.
  Result<std::string> xml = serialized_shape(*at->child);
  if (!xml) return std::move(xml).error();
  // The text is a string of its own by now, so the claim can go before the Python object is made.
  // The child must not be touched after this line.
  at->at.claim.release();
  // The length is passed explicitly, so the bytes object takes the whole text without looking for
  // a terminator. The text is as the serializer wrote it; the additions of shape_element_xml are
  // not made here.
  return made(PyRef::steal(PyBytes_FromStringAndSize(xml->data(), static_cast<Py_ssize_t>(xml->size()))));
}

// Gives a live view of the element instead of its text. It needs only the current path of the
// shape, from which a fresh handle is captured for the view.
PyResult shape_element(ShapePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  OwnerPath path;
  {
    // The block ends the claim of resolve_shape before capture_at claims the presentation anew;
    // the path moved out of it is all that is needed afterwards.
    Result<ShapeAt> at = resolve_shape(self);
    if (!at) return std::move(at).error();
    path = std::move(at->at.path);
  }
  Result<ElementHandle> handle = capture_at(self.presentation.get(), path);
  if (!handle) return std::move(handle).error();
  // The owner kind tells the view that its handle leads to a shape.
  return new_element_view(self.presentation.get(), *handle, ElementOwnerKind::Shape);
}

PyResult shape_private_element(ShapePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // Resolved although the result is not used: a stale or missing shape reports its own error
  // first, and only a shape that exists gets the NotImplementedError.
  Result<ShapeAt> at = resolve_shape(self);
  if (!at) return std::move(at).error();
  return pending(PyExc::NotImplementedError,
                 "Shape._element does not expose lxml; use shape.element.xml to inspect XML or "
                 "shape.element.replace_xml(...) for checked replacement");
}

// The children of this shape when it is a group; an empty collection for
// any other shape.
PyResult shape_shapes(ShapePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  OwnerPath path;
  {
    // Resolved here and not through resolve_shape, because the kind of shape is not needed and the
    // typed child is not looked up. An owner that is gone therefore reads "owner is absent" and
    // not "shape index out of range".
    Result<SharedClaim> claim = claim_presentation_shared(self.presentation.get());
    if (!claim) return std::move(claim).error();
    const PresentationState& state = presentation_state(self.presentation.get());
    if (Status checked = lift(check_handle(state, self.handle, "shape")); !checked) return std::move(checked).error();
    std::optional<ElementHandle> resolved = resolve_owner_path(state, self.handle);
    if (!resolved) return owner_absent();
    path = std::move(resolved->path);
  }
  // The shape's own path serves as the path of the collection. Whether it has members is decided
  // later: child_count lists a group's children and gives 0 for a picture or text box, which is
  // how the empty collection comes about.
  Result<ElementHandle> handle = capture_at(self.presentation.get(), path);
  if (!handle) return std::move(handle).error();
  return make_shape_collection(self.presentation.get(), std::move(*handle));
}

// Text for a property, so it starts with the description and has no signature line.
constexpr const char* kRotationDoc = "Clockwise rotation in degrees, normalized to `0.0 <= rotation < 360.0`.";
// For a built-in method, Python takes the part up to the line with two dashes as the text
// signature and shows only the rest as the doc string. The method name, the dashes and the blank
// line after them must keep this exact form, or inspect.signature finds nothing.
constexpr const char* kEffectiveGeometryDoc =
    "effective_geometry($self)\n--\n\n"
    "Left, top, width and height as rendering places the shape.\n"
    "\n"
    "A placeholder without its own transform reports the one it inherits\n"
    "from its layout and master, where `left` and the other properties\n"
    "report `None`.";
// One text covers both reading and assigning, since a Python property has a single doc string for
// its getter and setter.
constexpr const char* kAutoShapeTypeDoc =
    "The `MSO_SHAPE` member of an auto shape's preset geometry.\n"
    "\n"
    "A picture reports its mask, or `None` without a preset; any other shape raises `ValueError`.\n"
    "\n"
    "Replaces the preset geometry and resets its adjustments to defaults.";
// Neighbouring literals are joined without a separator, so each one has to end in a space or a
// line break where the sentence goes on.
constexpr const char* kThemeEffectIndexDoc =
    "The theme effect style index the shape's `p:style` references, or `None` without one. Writing 0 removes "
    "the theme's effect, such as the shadow of a connector from `add_connector`. The setter takes an `int` only: "
    "`None` is refused, because dropping `p:style` would leave a connector without a direct line invisible.";
constexpr const char* kTargetSlideDoc =
    "The slide the click action jumps to, or `None` for any other action.\n"
    "\n"
    "Assigning a slide makes the click action jump to it, and `None` removes it;\n"
    "the relationship the old click action used goes when nothing else on the\n"
    "slide uses it.";
constexpr const char* kShadowDoc =
    "The shadow of a shape, picture, connector, or group.\n"
    "A graphic frame raises `NotImplementedError`.";
// The star in the signature makes relative_to keyword-only, while reference may also be given by
// position.
constexpr const char* kAlignDoc =
    "align($self, shapes, alignment, reference=None, *, relative_to=None)\n--\n\n"
    "Lines up `shapes` (shapes of this collection) along one edge or centre line:\n"
    "`alignment` is \"left\", \"center\", \"right\", \"top\", \"middle\" or \"bottom\".\n"
    "They align to the box around the selection, or to the slide when\n"
    "`relative_to` (or `reference`) is \"slide\". Returns `None`; an unknown\n"
    "alignment or reference, an empty or repeated selection raise `ValueError`.";
// Takes the same arguments as align, except that a direction stands in place of the alignment.
constexpr const char* kDistributeDoc =
    "distribute($self, shapes, direction, reference=None, *, relative_to=None)\n--\n\n"
    "Spaces `shapes` (shapes of this collection) evenly, `direction` being\n"
    "\"horizontal\" or \"vertical\", within the box around the selection or, when\n"
    "`relative_to` (or `reference`) is \"slide\", across the slide. Returns `None`;\n"
    "an unknown direction or reference, an empty or repeated selection raise\n"
    "`ValueError`.";

}  // namespace

// The index and the type are registered with getter alone, without a setter, which is what makes
// this class read-only from Python.
const ClassDef& placeholder_format_class() {
  using P = PlaceholderFormatPayload;
  // Built on the first call and kept for the life of the program. The class functions in this file
  // hand out references to such statics, and register_shape_classes takes their addresses, so a
  // plain local would leave them dangling.
  static const ClassDef def =
      Class<P>("PlaceholderFormat", "Read-only placeholder metadata bound to its current causal shape owner. Tells which placeholder of "
          "the layout a placeholder shape fills (`shape.placeholder_format`).")
          .getter<&placeholder_format_idx>("idx", "The placeholder's index, which ties it to the layout placeholder it inherits from.")
          .getter<&placeholder_format_type>("type", "The placeholder's kind as a `PP_PLACEHOLDER` member (TITLE, BODY, PICTURE, ...).")
          .build();
  return def;
}

// Ties the Python names of the Shape members to the functions behind them. The functions are
// template arguments, so a wrong name or signature fails at build time, while the quoted names are
// the public Python interface and renaming one breaks scripts that use it.
const ClassDef& shape_class() {
  using P = ShapePayload;
  // One class serves all kinds of shape, so members are registered for every Shape whether or not
  // they fit it. A member that does not suit the shape at hand has to refuse at the call, as the
  // doc strings describe. Getter stands for read-only, and property pairs a getter with its
  // setter, in that order.
  static const ClassDef def = Class<P>("Shape", "One shape on a slide, layout or master: an auto shape, text box, picture, connector, group, table, "
      "chart or other graphic frame.\n\n"
      "Shapes come from `slide.shapes`; indexing it or iterating it gives `Shape` objects, and its `add_*` "
      "methods make new ones. Position and size (`left`, `top`, `width`, `height`) are `Length` values in "
      "EMU. Members that only some kinds of shape have (`text_frame`, `table`, `chart`, `image`, crops, "
      "connector ends) raise `ValueError` or `kavlo.KavloError` on shapes of another kind. A shape removed from its slide raises `kavlo.StaleElementError` when used; fetch it again from `slide.shapes`.")
                                  .getter<&shape_xml>("xml", "The shape element serialized on its own, as bytes.")
                                  .getter<&shape_element>("element", "The shape's XML element as an `Element`, to read or replace its markup.")
                                  .getter<&shape_private_element>("_element", "The shape's XML element, under the name other libraries use.")
                                  .getter<&shape_shapes>("shapes", "The shapes inside a group shape, as a live `ShapeCollection`.")
                                  .property<&shape_crop_left, &set_shape_crop_left>(
                                      "crop_left", "The share of the image cropped from the picture's left edge. A fraction of the image width, 0.0 for "
                                          "none; assigning a value that is not finite raises `ValueError`.")
                                  .property<&shape_crop_top, &set_shape_crop_top>(
                                      "crop_top", "The share of the image cropped from the picture's top edge. A fraction of the image height, 0.0 for "
                                          "none; assigning a value that is not finite raises `ValueError`.")
                                  .property<&shape_crop_right, &set_shape_crop_right>(
                                      "crop_right", "The share of the image cropped from the picture's right edge. A fraction of the image width, 0.0 "
                                          "for none; assigning a value that is not finite raises `ValueError`.")
                                  .property<&shape_crop_bottom, &set_shape_crop_bottom>(
                                      "crop_bottom", "The share of the image cropped from the picture's bottom edge. A fraction of the image height, 0.0 "
                                          "for none; assigning a value that is not finite raises `ValueError`.")
                                  .method<&shape_ungroup>("ungroup", "ungroup($self)\n--\n\n"
                                      "Dissolves a group shape: its members take its place on the slide, keeping where they show. Returns "
                                      "the list of the former members. A shape that is no group raises `kavlo.KavloError`.")
                                  .method<&shape_insert_picture>(
                                      "insert_picture", "insert_picture($self, image_file)\n--\n\n"
                                          "Replaces this picture placeholder and returns the new picture owner. `image_file` is a path, bytes "
                                          "or binary file. Raises `FileNotFoundError` for a missing file and `kavlo.KavloError` for data that is no image.")
                                  .method<&shape_replace_image>(
                                      "replace_image", "replace_image($self, image_file)\n--\n\n"
                                          "Replaces the picture's image, keeping its position, size, and crop. `image_file` is a path, bytes "
                                          "or binary file. Raises `FileNotFoundError` for a missing file and `kavlo.KavloError` for data that is no image.")
                                  .property<&shape_left, &set_shape_left>("left", "The distance from the left edge of the slide to the shape, as a `Length` in EMU (914400 per inch; "
                                      "`kavlo.util.Inches`, `Cm`, `Pt` make them); `None` for a placeholder that inherits its position. "
                                      "Assigning an `int` or `Length` moves the shape.")
                                  .property<&shape_top, &set_shape_top>("top", "The distance from the top edge of the slide to the shape, as a `Length` in EMU (914400 per inch; "
                                      "`kavlo.util.Inches`, `Cm`, `Pt` make them); `None` for a placeholder that inherits its position. "
                                      "Assigning an `int` or `Length` moves the shape.")
                                  .property<&shape_width, &set_shape_width>("width", "The shape's width, as a `Length` in EMU (914400 per inch; `kavlo.util.Inches`, `Cm`, `Pt` make "
                                      "them); `None` for a placeholder that inherits its size. A negative value raises `ValueError`.")
                                  .property<&shape_height, &set_shape_height>("height", "The shape's height, as a `Length` in EMU (914400 per inch; `kavlo.util.Inches`, `Cm`, `Pt` make "
                                      "them); `None` for a placeholder that inherits its size. A negative value raises `ValueError`.")
                                  .property<&shape_rotation, &set_shape_rotation>("rotation", kRotationDoc)
                                  .property<&shape_flip_h, &set_shape_flip_h>("flip_h", "Whether the shape is mirrored left to right.")
                                  .property<&shape_flip_v, &set_shape_flip_v>("flip_v", "Whether the shape is mirrored top to bottom.")
                                  .property<&shape_begin_x, &set_shape_begin_x>("begin_x", "The x coordinate of a connector's start point, as a `Length` in EMU (914400 per inch; "
                                      "`kavlo.util.Inches`, `Cm`, `Pt` make them). Another kind of shape raises `kavlo.KavloError`.")
                                  .property<&shape_begin_y, &set_shape_begin_y>("begin_y", "The y coordinate of a connector's start point, as a `Length` in EMU (914400 per inch; "
                                      "`kavlo.util.Inches`, `Cm`, `Pt` make them). Another kind of shape raises `kavlo.KavloError`.")
                                  .property<&shape_end_x, &set_shape_end_x>("end_x", "The x coordinate of a connector's end point, as a `Length` in EMU (914400 per inch; "
                                      "`kavlo.util.Inches`, `Cm`, `Pt` make them). Another kind of shape raises `kavlo.KavloError`.")
                                  .property<&shape_end_y, &set_shape_end_y>("end_y", "The y coordinate of a connector's end point, as a `Length` in EMU (914400 per inch; "
                                      "`kavlo.util.Inches`, `Cm`, `Pt` make them). Another kind of shape raises `kavlo.KavloError`.")
                                  .method<&shape_begin_connect>("begin_connect", "begin_connect($self, shape, site)\n--\n\n"
                                      "Glues the start of this connector to connection site `site` (an `int`, 0 for the first) of `shape` "
                                      "and moves the start point there. Raises `kavlo.KavloError` when this is no connector or for "
                                      "a site the shape does not have.")
                                  .method<&shape_end_connect>("end_connect", "end_connect($self, shape, site)\n--\n\n"
                                      "Glues the end of this connector to connection site `site` (an `int`, 0 for the first) of `shape` "
                                      "and moves the end point there. Raises `kavlo.KavloError` when this is no connector or for a "
                                      "site the shape does not have.")
                                  .method<&shape_effective_geometry>("effective_geometry", kEffectiveGeometryDoc)
                                  .property<&shape_name, &set_shape_name>("name", "The shape's name, as the selection pane shows it. Assigning a `str` renames it.")
                                  .getter<&shape_shape_id>("shape_id", "The shape's id, unique on its slide.")
                                  .property<&shape_text, &set_shape_text>("text", "All the text of the shape, paragraphs separated by line feeds. Assigning a `str` replaces it, "
                                      "keeping the first run's formatting.")
                                  .getter<&shape_has_text_frame>("has_text_frame", "Whether the shape can hold text (an auto shape, text box or placeholder).")
                                  .getter<&shape_is_placeholder>("is_placeholder", "Whether the shape is a placeholder that a layout defines.")
                                  .getter<&shape_placeholder_format>("placeholder_format", "The `PlaceholderFormat` of a placeholder. Another shape raises `ValueError`.")
                                  .getter<&shape_shape_type>("shape_type", "The kind of shape as an `MSO_SHAPE_TYPE` member (AUTO_SHAPE, PICTURE, GROUP, TABLE, CHART, ...), or "
                                      "`None` when it is of no known kind.")
                                  .property<&shape_auto_shape_type, &set_shape_auto_shape_type>("auto_shape_type", kAutoShapeTypeDoc)
                                  .getter<&shape_has_chart>("has_chart", "Whether the shape is a graphic frame holding a chart.")
                                  .getter<&shape_chart>("chart", "The `Chart` of a chart frame. Another shape raises `ValueError`.")
                                  .getter<&shape_has_table>("has_table", "Whether the shape is a graphic frame holding a table.")
                                  .getter<&shape_table>("table", "The `Table` of a table frame. Another shape raises `ValueError`.")
                                  .getter<&shape_image>("image", "The `Image` a picture shows (its bytes, content type and extension). Another shape raises "
                                      "`ValueError`.")
                                  .property<&shape_theme_effect_index, &set_shape_theme_effect_index>(
                                      "theme_effect_index", kThemeEffectIndexDoc)
                                  .property<&shape_decorative, &set_shape_decorative>("decorative", "Whether the shape is marked decorative, so that screen readers skip it.")
                                  .property<&shape_alt_text, &set_shape_alt_text>("alt_text", "The alternative text (description) screen readers read for the shape, or `None` without one.")
                                  .property<&shape_alt_title, &set_shape_alt_title>("alt_title", "The title of the alternative text, or `None` without one.")
                                  .getter<&shape_adjustments>("adjustments", "The preset geometry's adjustment values, as a live `AdjustmentCollection`.")
                                  .getter<&shape_click_action>("click_action", "What clicking the shape does in a slide show, as a live `ShapeClickAction`.")
                                  .getter<&shape_text_frame>("text_frame", "The shape's text, as a live `TextFrame`. A shape without a text frame raises `ValueError`.")
                                  .getter<&shape_fill>("fill", "The shape's fill as a live `FillFormat`.")
                                  .getter<&shape_line>("line", "The shape's outline as a live `LineFormat`.")
                                  .getter<&shape_shadow>("shadow", kShadowDoc)
                                  .build();
  return def;
}

const ClassDef& chart_series_class() {
  // Fields read the record stored in the object, without a handle or a claim. A series therefore
  // keeps its name and values when the chart changes later.
  static const ClassDef def = Class<ChartSeriesRecord>("ChartSeries", "One data series of a chart: its name and values.")
                                  .field<&ChartSeriesRecord::name>("name", "The series name.")
                                  .field<&ChartSeriesRecord::values>("values", "The series values, a list of `float`.")
                                  .build();
  return def;
}

// The action is split in two: the hyperlink is an object of its own with an address, while the
// slide jump is read and assigned directly on this class.
const ClassDef& shape_click_action_class() {
  using P = ShapeClickActionPayload;
  // hyperlink has no setter, so a link is changed through the address of the object it returns;
  // target_slide can be assigned here.
  static const ClassDef def = Class<P>("ShapeClickAction", "What clicking one shape does in a slide show: open a hyperlink or jump to a slide.")
                                  .getter<&click_action_hyperlink>("hyperlink", "The shape's click hyperlink as a live `ShapeHyperlink`.")
                                  .property<&click_action_target_slide, &set_click_action_target_slide>("target_slide", kTargetSlideDoc)
                                  .build();
  return def;
}

const ClassDef& shape_hyperlink_class() {
  using P = ShapeHyperlinkPayload;
  // Its single member is a property with a setter, so the link is read, set and removed through
  // the address alone.
  static const ClassDef def = Class<P>("ShapeHyperlink", "The hyperlink one shape opens when clicked in a slide show.").property<&hyperlink_address, &set_hyperlink_address>("address", "The address (URL or file) the shape's click opens, or `None` without one. Assigning a `str` sets "
      "it; `None` or \"\" removes it.").build();
  return def;
}

// Joins the sequence behaviour written above in this file with the methods that add, group, move
// and remove shapes. Because len, getitem and iter each count anew, a collection kept in a
// variable shows shapes added through it without being fetched again.
const ClassDef& shape_collection_class() {
  using P = ShapeCollectionPayload;
  // The class is used for the collections of groups too, since make_shape_collection creates it
  // for any owner path. The methods registered here are thus offered on a group's shapes as well
  // as on a slide's.
  static const ClassDef def = Class<P>("ShapeCollection", "The shapes of a slide, layout, master or group shape, in z-order (later shapes draw on top), as a "
      "live sequence: `len()`, indexing and iteration give `Shape` objects.\n\n"
      "The `add_*` methods append new shapes and return them; positions and sizes are `Length` values in "
      "EMU (`kavlo.util.Inches`, `Cm`, `Pt` make them).")
                                  .len<&collection_len>()
                                  .getitem<&collection_getitem>()
                                  .iter<&collection_iter>()
                                  .method<&collection_add_shape>(
                                      "add_shape", "add_shape($self, shape_type, left, top, width, height)\n--\n\n"
                                          "Appends an auto shape of preset `shape_type` (an `MSO_SHAPE` member) at `left`, `top` with `width` "
                                          "and `height` (EMU) and returns it. Raises `ValueError` for an unknown shape type or a negative size.")
                                  .method<&collection_add_textbox>("add_textbox",
                                                                   "add_textbox($self, left, top, width, height)\n--\n\n"
                                      "Appends an empty text box at `left`, `top` with `width` and `height` (EMU) and returns it; fill it "
                                      "through its `text_frame`.")
                                  .method<&collection_add_connector>(
                                      "add_connector",
                                      "add_connector($self, connector_type, begin_x, begin_y, end_x, end_y)\n--\n\n"
                                          "Appends a connector of `connector_type` (an `MSO_CONNECTOR` member: STRAIGHT, ELBOW or CURVE) from "
                                          "(`begin_x`, `begin_y`) to (`end_x`, `end_y`), in EMU, and returns it. Use `begin_connect` and "
                                          "`end_connect` to glue it to shapes.")
                                  .method<&collection_add_group_shape>(
                                      "add_group_shape", "add_group_shape($self)\n--\n\n"
                                          "Appends an empty group, which its own `shapes` collection populates. Returns the new group `Shape`.")
                                  .method<&collection_add_chart>(
                                      "add_chart", "add_chart($self, chart_type, left, top, width, height, chart_data)\n--\n\n"
                                          "Appends a chart of `chart_type` (an `XL_CHART_TYPE` member) at `left`, `top` with `width` and "
                                          "`height` (EMU), made from `chart_data`, any object whose `_data()` returns `(categories, series, number_format)`: the category labels, `(name, values)` pairs and a number format or `None`, and returns the chart's graphic frame. The chart types made are AREA, COLUMN_CLUSTERED, DOUGHNUT, LINE_MARKERS, PIE, RADAR and XY_SCATTER_LINES; another raises `ValueError`. Raises `TypeError` for chart data of the wrong kind and `ValueError` for "
                                          "values that are not finite.")
                                  .method<&collection_add_table>(
                                      "add_table", "add_table($self, rows, cols, left, top, width, height)\n--\n\n"
                                          "Appends a table of `rows` by `cols` cells at `left`, `top` with `width` and `height` (EMU) and "
                                          "returns its graphic frame; the table is its `table`. Raises `kavlo.KavloError` for a count below 1.")
                                  .method<&collection_add_picture>(
                                      "add_picture",
                                      "add_picture($self, image_file, left, top, width=None, height=None)\n--\n\n"
                                          "Appends a picture of `image_file` (a path, bytes or binary file; PNG, JPEG, GIF, BMP, TIFF, SVG and "
                                          "other common formats) at `left`, `top` and returns it. Without `width` and `height` the picture "
                                          "takes the image's own size; with one of them it keeps the image's aspect ratio. Raises `FileNotFoundError` for a missing file and `kavlo.KavloError` for data that is no image.")
                                  .method<&collection_add_movie>(
                                      "add_movie",
                                      "add_movie($self, movie_file, left, top, width, height, poster_frame_image=None, mime_type=None)\n--\n\n"
                                          "Adds a video, or an audio clip for an `audio/` type, played on click, with\n"
                                          "`poster_frame_image` shown until it plays; without a poster a black frame\n"
                                          "shows. `mime_type` defaults to the one the file extension names. Returns the new `Shape`. Raises "
                                          "`FileNotFoundError` for a missing file.")
                                  .method<&collection_group>("group", "group($self, shapes)\n--\n\n"
                                      "Groups `shapes` (an iterable of shapes of this collection) into a new group shape, which takes their place on the slide, and returns the group. Raises `ValueError` for an empty or repeated selection and "
                                      "for shapes of another collection.")
                                  .method<&collection_remove>(
                                      "remove", "remove($self, shape)\n--\n\n"
                                          "Removes one shape of this slide and the package parts only it used. `shape` must be a `Shape` of "
                                          "this collection (else `TypeError` or `ValueError`).")
                                  .method<&collection_move>(
                                      "move", "move($self, from_, to)\n--\n\n"
                                          "Moves the shape at `from_` to z-order index `to`; later shapes draw on top. Indices are zero-based; "
                                          "one out of range raises `IndexError`.")
                                  .getter<&collection_title>("title", "The title placeholder of the slide, or `None` without one.")
                                  .getter<&collection_placeholders>("placeholders", "The placeholder shapes of the slide, as a `PlaceholderCollection` indexed by placeholder `idx`.")
                                  .method<&collection_align>("align", kAlignDoc)
                                  .method<&collection_distribute>("distribute", kDistributeDoc)
                                  .build();
  return def;
}

const ClassDef& placeholder_collection_class() {
  using P = PlaceholderCollectionPayload;
  // Only item access is registered, with no length or iterator, since the key is the placeholder's
  // idx. On a slide whose placeholders have idx 0 and 10, the second one is found under 10 and not
  // under 1.
  static const ClassDef def = Class<P>("PlaceholderCollection", "The placeholders of a slide, layout or master, indexed by their placeholder `idx` (not by "
      "position): `placeholders[1]` is the placeholder with idx 1, and an idx with no placeholder raises `IndexError`.").getitem<&placeholder_collection_getitem>().build();
  return def;
}

const ClassDef& image_class() {
  // Holds the image data itself, as a chart series holds its values, so reading a field does not
  // go back to the presentation.
  static const ClassDef def = Class<ImageRecord>("Image", "A snapshot of the image one picture shows. Read it from `shape.image`; it does not change when the "
      "picture does.")
                                  .field<&ImageRecord::blob>("blob", "The image file's bytes.")
                                  .field<&ImageRecord::content_type>("content_type", "The image's MIME type.")
                                  .field<&ImageRecord::ext>("ext", "The usual file extension for the image, without the dot, such as \"png\".")
                                  .build();
  return def;
}

// The one class here that also supports del, which is registered separately from assignment
// because the two do different things: assigning stores a value and deleting brings back the
// default.
const ClassDef& adjustment_collection_class() {
  using P = AdjustmentCollectionPayload;
  // By the scale named in the doc string, a raw guide value of 50000 reads as 0.5, and assigning
  // 0.25 stands for 25000.
  static const ClassDef def = Class<P>("AdjustmentCollection",
                                       "The preset adjustments of one shape.\n\n"
      "Values are normalized so that 1.0 is the raw guide value 100000.\n\nIndex it from 0 to read or assign "
      "an adjustment (a `float`); `del` restores its default. An index out of range raises `IndexError`.")
                                  .len<&adjustments_len>()
                                  .getitem<&adjustments_getitem>()
                                  .setitem<&adjustments_setitem>()
                                  .delitem<&adjustments_delitem>()
                                  .iter<&adjustments_iter>()
                                  .build();
  return def;
}

// Left out of register_shape_classes, so a script gets such an object only by calling iter() on a
// collection or looping over it.
const ClassDef& shape_iterator_class() {
  using P = ShapeIteratorPayload;
  // iter_self lets the iterator itself stand in a for loop, as Python expects of iterators; next
  // is the step written above, which counts the shapes anew on each call.
  static const ClassDef def = Class<P>("PyShapeIterator", "Iterates over the shapes of a `ShapeCollection`, in z-order.").iter_self().next<&iterator_next>().build();
  return def;
}

// Takes the record over, so the values move into the new object when the caller gives up its copy.
PyRef make_chart_series(ChartSeriesRecord record) {
  return new_object<ChartSeriesRecord>(chart_series_class(), std::move(record));
}
// Does not check the handle or ask whether its owner can have children. Both come out at the first
// use of the collection, when resolve_collection checks the handle and child_count answers 0 for
// an owner without children.
PyResult make_shape_collection(PyObject* presentation, ElementHandle handle) {
  return made(new_object<ShapeCollectionPayload>(shape_collection_class(), PyRef::borrow(presentation),
                                                 std::move(handle)));
}

// The text behind an element view: the serialized shape, completed with the namespace declarations
// it needs to be read on its own. It works on the document it is given and takes no claim, so the
// caller must hold one for the whole call.
Result<std::string> shape_element_xml(const engine::Presentation& document, const OwnerPath& path) {
  const pml::ShapeTreeChild* child = find_typed_child(document, path);
  if (child == nullptr) return shape_out_of_range();
  Result<std::string> xml = serialized_shape(*child);
  if (!xml) return std::move(xml).error();
  // The shape was serialized apart from its part, so prefixes that the part's root declares may be
  // undeclared in the text; this step adds the fixed ones that are missing.
  std::string view = pml::declare_missing_fixed_prefixes(*xml);
  // Only alternate content goes through the second step, because it is kept as source text that
  // relies on the mc prefix; other kinds are returned as they are after the first step.
  if (child->kind() == pml::ShapeTreeChildKind::AlternateContent)
    return declare_markup_compatibility(std::move(view));
  return view;
}

// The record, with the image bytes in it, is moved into the object and not copied, provided that
// the caller moves it in.
PyRef make_image(ImageRecord record) { return new_object<ImageRecord>(image_class(), std::move(record)); }

// Makes the tree walk available outside this file. The pointer leads into the document, so it is
// valid only until the next edit, and it is null when the path leads to no shape.
const pml::ShapeTreeChild* find_shape_child(const engine::Presentation& document, const OwnerPath& path) {
  return find_typed_child(document, path);
}

// Follows the same rules as child_count but returns the list itself. Here null, meaning that
// nothing can be listed, differs from an empty list, while child_count gives 0 for both.
const std::vector<pml::ShapeTreeChild>* shape_collection_children(const engine::Presentation& document,
                                                                  const OwnerPath& path) {
  if (collect_segment_indices(path).empty()) {
    auto part = part_owner_of_path(path);
    // The lookup of the part gives a reason when it fails, but this function reports only null, so
    // a caller that needs the reason has to ask part_owner_of_path itself.
    return part ? part_children(document, part->first, part->second) : nullptr;
  }
  const pml::ShapeTreeChild* child = find_typed_child(document, path);
  return child == nullptr ? nullptr : listed_children(*child);
}

// The count is worked out from the document passed in, without a claim; a caller that does not
// hold one already needs it first.
std::uint64_t shape_child_count(const engine::Presentation& document, const OwnerPath& path) {
  return child_count(document, path);
}

// The index is not compared with the count here, and the collection's handle is resolved without
// the check. The caller does both beforehand, as collection_getitem does with collection_count.
PyResult make_shape_handle(PyObject* presentation, const ElementHandle& collection, std::uint64_t index) {
  return new_shape_handle(presentation, collection, index);
}

// Takes a claim on the presentation itself and gives it back before returning, so the handle can
// be kept while the document goes on changing.
Result<ElementHandle> capture_shape_path(PyObject* presentation, const OwnerPath& path) {
  return capture_at(presentation, path);
}

Status register_shape_classes(PyObject* module) {
  // Calling each function here also builds its definition if nothing has asked for it yet. The
  // order in the braces is the order in which the classes enter the module.
  for (const ClassDef* cls :
       {&placeholder_format_class(), &shape_class(), &chart_class(), &chart_series_class(),
        &shape_click_action_class(), &shape_hyperlink_class(), &shape_collection_class(),
        &placeholder_collection_class(), &image_class(), &adjustment_collection_class()}) {
    // Ends at the first class that cannot be registered and hands its error to the caller. Classes
    // registered before it are not taken back, so the caller has to treat the whole module as
    // failed.
    if (Status status = register_class(module, *cls); !status) return status;
  }
  return {};
}

}  // namespace kavlo::py
