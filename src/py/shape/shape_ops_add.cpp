// The add methods of ShapeCollection: one append procedure, each method
// with its own argument conversion and core addition.
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "engine/shapes/add.h"
#include "engine/shapes/picture.h"
#include "engine/shapes/slide_media.h"
#include "media/image_format.h"
#include "engine/charts/chart_edits.h"
#include "engine/tables/tables.h"
#include "owners/labels.h"
#include "owners/transaction.h"
#include "py/binding/arguments.h"
#include "py/binding/image_input.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape_chart.h"
#include "py/shape/shape_ops.h"
#include "py/shape/shape_ops_support.h"
#include "py/slide/slide_media.h"

namespace kavlo::py {

namespace {

namespace labels = owners::labels;

using CoreAdd = std::function<std::expected<std::size_t, engine::KavloError>(engine::Presentation&, engine::PartOwner,
                                                                            std::span<const std::size_t>)>;

// Steps 3 to 9 of the append procedure, the caller holding the claim on
// the collection object: check the collection, stage, add, commit under
// `label`, and hand out the new shape.
PyResult append_child(ShapeCollectionPayload& self, std::string_view label, const CoreAdd& add) {
  PyObject* presentation = self.presentation.get();
  // Resolving happens here, not in the callers, so the edit works from the collection as it stands
  // after all argument conversion and file reading. The target supplies the path, the owner and
  // the chain used below.
  Result<CollectionTarget> target = resolve_collection_for_edit(presentation, self.handle);
  if (!target) return std::move(target).error();
  // The path is all that leaves the block. The exclusive claim on the presentation ends at the
  // closing brace at the latest, before make_shape_at runs.
  OwnerPath path;
  {
    Result<ExclusiveClaim> claim = claim_presentation_exclusive(presentation);
    if (!claim) return std::move(claim).error();
    // The state below is a reference into the presentation object, so a strong reference is held
    // for as long as the state is in use.
    PyRef keep = PyRef::borrow(presentation);
    PresentationState& state = presentation_state(presentation);
    // This acts on the live state, not on the clone, and comes before the proof snapshot further
    // down, which therefore sees state.owners as this call left it.
    owners::release_unheld_part_tokens(state, target->path);
    // The addition is made on a clone. When it fails, the function returns without having touched
    // *state.document, and the half-edited copy is simply dropped.
    engine::Presentation staged = engine::clone_document(*state.document);
    // The callback answers with the index of the new child within this collection, not within the
    // whole slide. An index of 3 gives the collection's own path plus one more segment, Shape 3.
    auto index = add(staged, target->owner, target->chain);
    if (!index) return owners::core_error_pending(index.error());
    path = target->path.with(SegmentKind::Shape, *index);
    // An append leaves the existing siblings at their indices, so the owners are taken as they
    // are. Moving and removing shift siblings and build their proofs from the indices involved
    // instead.
    const owners::OwnerProofs proofs = owners::snapshot_owner_proofs(state.owners);
    // The commit consumes the staged document, so nothing after this line may read it. On failure
    // the error goes back to the caller and no shape object is made.
    if (Status done = commit_structural_edit(*claim, state, std::move(staged), label, proofs); !done)
      return std::move(done).error();
  }
  return make_shape_at(presentation, path);
}

// A position and size in EMU. The two converters below write through pointers to these fields, and
// each hands the box out only when all four values have been stored.
struct Box {
  std::int64_t left = 0, top = 0, width = 0, height = 0;
};

// left, top, width, height in that order as integers; the edit checks their ranges.
Result<Box> box_integers(PyObject* left, PyObject* top, PyObject* width, PyObject* height) {
  Box box;
  // The order of the entries decides which error the caller sees: with both left and width
  // unusable, left is the one reported. Each entry is copied by the loop, but its last member
  // points into the box, so the write lands there. Only the type is tested here, so a negative
  // width passes and is left to the edit.
  for (auto [object, name, out] : {std::tuple{left, "left", &box.left}, std::tuple{top, "top", &box.top},
                                   std::tuple{width, "width", &box.width}, std::tuple{height, "height", &box.height}}) {
    Result<std::int64_t> value = arg_i64(object, name);
    if (!value) return std::move(value).error();
    *out = *value;
  }
  return box;
}

// left, top, width, height in that order, each in its range.
Result<Box> convert_box(PyObject* left, PyObject* top, PyObject* width, PyObject* height) {
  Box box;
  struct Item {
    PyObject* object;
    const char* name;
    std::int64_t* out;
    std::int64_t minimum;
  };
  // Each value is converted and range-checked before the next one is looked at, so a left out of
  // range is reported ahead of a top that is no integer. Positions may be negative down to
  // kMinPositionEmu, while sizes start at 0: a width of 0 is accepted and a width of -1 is
  // refused.
  for (const Item& item : {Item{left, "left", &box.left, kMinPositionEmu}, Item{top, "top", &box.top, kMinPositionEmu},
                           Item{width, "width", &box.width, 0}, Item{height, "height", &box.height, 0}}) {
    Result<std::int64_t> value = arg_i64(item.object, item.name);
    if (!value) return std::move(value).error();
    if (Status ok = check_emu_range(item.name, *value, item.minimum); !ok) return std::move(ok).error();
    *item.out = *value;
  }
  return box;
}

// The four values share one type and are matched to the Placement by position alone, so a swapped
// pair would still compile. Keep the order left, top, width, height.
engine::shapes::Placement placement_of(const Box& box) { return {box.left, box.top, box.width, box.height}; }

// The preset token of a str, an integer or an MSO_SHAPE member.
Result<std::string> mso_shape_token(PyObject* shape_type) {
  // A str is taken as the token itself and is not looked up in the enumeration, so an unknown name
  // is first met by the core addition.
  if (PyUnicode_Check(shape_type)) return arg_str(shape_type, "shape_type");
  // PyNumber_Index accepts an int and any object with __index__, which covers integer enum
  // members. A float raises TypeError, and that exception is passed on as it is.
  PyRef index = PyRef::steal(PyNumber_Index(shape_type));
  if (!index) return error_set;
  long long value = PyLong_AsLongLong(index.get());
  // -1 is both a possible value and the error marker, so only the pending exception tells them
  // apart. An integer too large for long long also ends here, with OverflowError.
  if (value == -1 && PyErr_Occurred()) return error_set;
  // The import runs at call time and only for non-str arguments. Python keeps loaded modules, so
  // later calls normally get the same module back without loading it again.
  PyRef module = PyRef::steal(PyImport_ImportModule("kavlo.enum.shapes"));
  if (!module) return error_set;
  PyRef cls = PyRef::steal(PyObject_GetAttrString(module.get(), "MSO_SHAPE"));
  if (!cls) return error_set;
  // Calling the enumeration class with a number looks up the member of that value, so a plain
  // integer and an enum member take the same route from here on.
  PyRef member = PyRef::steal(PyObject_CallFunction(cls.get(), "L", value));
  if (!member) {
    // Whatever the lookup raised is dropped, so callers see one ValueError with a fixed text for
    // every number that yields no member.
    PyErr_Clear();
    return pending(PyExc::ValueError, "unsupported MSO_SHAPE value");
  }
  PyRef token = PyRef::steal(PyObject_GetAttrString(member.get(), "xml_value"));
  if (!token) return error_set;
  // str() is applied first so that arg_str receives a str even when xml_value is some other kind
  // of object.
  PyRef text = PyRef::steal(PyObject_Str(token.get()));
  if (!text) return error_set;
  return arg_str(text.get(), "shape_type");
}

}  // namespace

// The box is converted before the shape type, so when both are bad the error is about the box.
// Both are finished before append_child, which means that a bad argument never costs a clone of
// the document.
PyResult collection_add_shape(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const kKeywords[] = {"shape_type", "left", "top", "width", "height", nullptr};
  PyObject *shape_type = nullptr, *left = nullptr, *top = nullptr, *width = nullptr, *height = nullptr;
  if (!parse_arguments(args, kwargs, "OOOOO:add_shape", kKeywords, &shape_type, &left, &top, &width, &height))
    return error_set;
  // The claim on the collection object is taken before the conversions because these can run
  // Python code, such as __index__ or the enum lookup. It lasts until the method returns, so
  // append_child runs under it as its contract demands.
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<Box> box = convert_box(left, top, width, height);
  if (!box) return std::move(box).error();
  Result<std::string> token = mso_shape_token(shape_type);
  if (!token) return std::move(token).error();
  // The callback captures the token and the box by reference. That holds because append_child
  // calls it before returning and does not keep it.
  return append_child(self, labels::kShapeCollectionAddShape,
                      [&](engine::Presentation& staged, engine::PartOwner owner, std::span<const std::size_t> chain) {
                        return engine::shapes::add_auto_shape(staged, owner, chain, *token, placement_of(*box));
                      });
}

// This follows the same course as collection_add_shape without a preset token: the four numbers
// are the only input, and their ranges are checked before the document is staged.
PyResult collection_add_textbox(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const kKeywords[] = {"left", "top", "width", "height", nullptr};
  PyObject *left = nullptr, *top = nullptr, *width = nullptr, *height = nullptr;
  if (!parse_arguments(args, kwargs, "OOOO:add_textbox", kKeywords, &left, &top, &width, &height)) return error_set;
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<Box> box = convert_box(left, top, width, height);
  if (!box) return std::move(box).error();
  return append_child(self, labels::kShapeCollectionAddTextbox,
                      [&](engine::Presentation& staged, engine::PartOwner owner, std::span<const std::size_t> chain) {
                        return engine::shapes::add_textbox(staged, owner, chain, placement_of(*box));
                      });
}

// All type conversions come first, then the connector kind, then the coordinate ranges. A call
// with kind 9 and a str as end_y is therefore refused for end_y, not for the kind.
PyResult collection_add_connector(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const kKeywords[] = {"connector_type", "begin_x", "begin_y", "end_x", "end_y", nullptr};
  PyObject *type = nullptr, *bx = nullptr, *by = nullptr, *ex = nullptr, *ey = nullptr;
  if (!parse_arguments(args, kwargs, "OOOOO:add_connector", kKeywords, &type, &bx, &by, &ex, &ey)) return error_set;
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::int64_t> kind = arg_i64(type, "connector_type");
  if (!kind) return std::move(kind).error();
  std::int64_t points[4] = {};
  const char* names[4] = {"begin_x", "begin_y", "end_x", "end_y"};
  PyObject* objects[4] = {bx, by, ex, ey};
  // The three arrays run in parallel, so the name at a position must belong to the object at the
  // same position. Otherwise an error would blame the wrong argument.
  for (int i = 0; i < 4; ++i) {
    Result<std::int64_t> value = arg_i64(objects[i], names[i]);
    if (!value) return std::move(value).error();
    points[i] = *value;
  }
  // Kinds 1, 2 and 3 pass and 0 or 4 do not. This also makes the later cast to int exact.
  if (*kind < 1 || *kind > 3) return pending(PyExc::ValueError, "unsupported MSO_CONNECTOR value");
  // All four numbers are positions, not sizes, so each may be negative down to kMinPositionEmu.
  // The end point may lie left of or above the begin point, as nothing here compares the two.
  for (int i = 0; i < 4; ++i)
    if (Status ok = check_emu_range(names[i], points[i], kMinPositionEmu); !ok) return std::move(ok).error();
  return append_child(self, labels::kShapeCollectionAddConnector,
                      [&](engine::Presentation& staged, engine::PartOwner owner, std::span<const std::size_t> chain) {
                        return engine::shapes::add_connector(staged, owner, chain, static_cast<int>(*kind), points[0],
                                                             points[1], points[2], points[3]);
                      });
}

// There are no arguments to convert, so the claim is followed directly by the append. The core
// addition gets only the place in the tree, without any placement.
PyResult collection_add_group_shape(ShapeCollectionPayload& self) {
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  return append_child(self, labels::kShapeCollectionAddGroupShape,
                      [&](engine::Presentation& staged, engine::PartOwner owner, std::span<const std::size_t> chain) {
                        return engine::shapes::add_group_shape(staged, owner, chain);
                      });
}

// The sizes are checked by the chart service inside the edit; the data
// object is called before any claim is taken, on the presentation or on
// this collection, so that a data provider may read the collection.
PyResult collection_add_chart(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const kKeywords[] = {"chart_type", "left", "top", "width", "height", "chart_data", nullptr};
  PyObject *type = nullptr, *left = nullptr, *top = nullptr, *width = nullptr, *height = nullptr, *data = nullptr;
  if (!parse_arguments(args, kwargs, "OOOOOO:add_chart", kKeywords, &type, &left, &top, &width, &height, &data))
    return error_set;
  // These conversions already run without a claim on the collection. The sizes are only turned
  // into integers, so a negative width is not refused at this point.
  Result<Box> box = box_integers(left, top, width, height);
  if (!box) return std::move(box).error();
  // A Shape segment in the path means that the collection lies inside a shape. The refusal comes
  // before the data object is called, and the callback below depends on it: it ignores the chain
  // and passes only the owner's index.
  if (self.handle.path.contains(SegmentKind::Shape))
    return pending(PyExc::ValueError, "nested shape collections cannot remove or move shapes");
  Result<ChartDataInput> input = extract_chart_data(type, data);
  if (!input) return std::move(input).error();
  // The data has been extracted by now, so no provider code runs under this claim. The edit
  // resolves the collection anew, which covers changes the provider made to the deck.
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // Only the presence of a Slide segment matters here. The index handed to the chart service is
  // that of the freshly resolved owner.
  const std::optional<std::size_t> slide = self.handle.path.first_of(SegmentKind::Slide);
  if (!slide) return pending(PyExc::IndexError, "slide index is missing");
  return append_child(self, labels::kShapeCollectionAddChart,
                      [&](engine::Presentation& staged, engine::PartOwner owner, std::span<const std::size_t>) {
                        return engine::charts::add_chart(staged, owner.index, input->family, box->left, box->top,
                                                         box->width, box->height, input->data);
                      });
}

// The counts and the extent are checked by the table builder inside the
// edit, so that a stale collection is reported before them.
PyResult collection_add_table(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const kKeywords[] = {"rows", "cols", "left", "top", "width", "height", nullptr};
  PyObject *rows = nullptr, *cols = nullptr, *left = nullptr, *top = nullptr, *width = nullptr, *height = nullptr;
  if (!parse_arguments(args, kwargs, "OOOOOO:add_table", kKeywords, &rows, &cols, &left, &top, &width, &height))
    return error_set;
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  // The counts are read as unsigned 64-bit integers in the order rows, cols, box, which is also
  // the order in which type errors surface. A count of 0 is not singled out here and goes on to
  // the table builder.
  Result<std::uint64_t> row_count = arg_u64(rows, "rows");
  if (!row_count) return std::move(row_count).error();
  Result<std::uint64_t> col_count = arg_u64(cols, "cols");
  if (!col_count) return std::move(col_count).error();
  Result<Box> box = box_integers(left, top, width, height);
  if (!box) return std::move(box).error();
  return append_child(self, labels::kShapeCollectionAddTable,
                      [&](engine::Presentation& staged, engine::PartOwner owner, std::span<const std::size_t> chain) {
                        return engine::add_table(staged, owner, chain, *row_count, *col_count, placement_of(*box));
                      });
}

PyResult collection_add_picture(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const kKeywords[] = {"image_file", "left", "top", "width", "height", nullptr};
  // The format makes width and height optional. An omitted one stays null and reaches
  // arg_optional_i64 that way.
  PyObject *image = nullptr, *left = nullptr, *top = nullptr, *width = nullptr, *height = nullptr;
  if (!parse_arguments(args, kwargs, "OOO|OO:add_picture", kKeywords, &image, &left, &top, &width, &height))
    return error_set;
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<std::int64_t> x = arg_i64(left, "left");
  if (!x) return std::move(x).error();
  Result<std::int64_t> y = arg_i64(top, "top");
  if (!y) return std::move(y).error();
  // Two layers are nested here: the outer Result carries a conversion error, the inner optional
  // says whether a size was given. So *w asks whether there is a width and **w is its number.
  Result<std::optional<std::int64_t>> w = arg_optional_i64(width, "width");
  if (!w) return std::move(w).error();
  Result<std::optional<std::int64_t>> h = arg_optional_i64(height, "height");
  if (!h) return std::move(h).error();
  if (Status ok = check_emu_range("left", *x, kMinPositionEmu); !ok) return std::move(ok).error();
  if (Status ok = check_emu_range("top", *y, kMinPositionEmu); !ok) return std::move(ok).error();
  // A size that was left out has no range to check. One that was given must be at least 0, so 0
  // itself passes.
  if (*w)
    if (Status ok = check_emu_range("width", **w, 0); !ok) return std::move(ok).error();
  if (*h)
    if (Status ok = check_emu_range("height", **h, 0); !ok) return std::move(ok).error();
  // A reader is Python code that may change the deck: the collection is
  // checked before and again after reading.
  if (Result<CollectionTarget> before = resolve_collection_for_edit(self.presentation.get(), self.handle); !before)
    return std::move(before).error();
  // The claim on the collection is still held while the image is read, but no claim on the
  // presentation taken in this method is. The input must stay alive until append_child returns,
  // since the callback refers to its bytes and name.
  Result<ImageInput> input = read_image_input(image);
  if (!input) return std::move(input).error();
  return append_child(self, labels::kShapeCollectionAddPicture,
                      [&](engine::Presentation& staged, engine::PartOwner owner, std::span<const std::size_t> chain) {
                        // Absent sizes are handed on as absent, so the choice of a size is made by
                        // the core addition and not here.
                        return engine::shapes::add_picture(staged, owner, chain, input->bytes, input->name, *x, *y,
                                                           *w, *h);
                      });
}

PyResult collection_add_movie(ShapeCollectionPayload& self, PyObject* args, PyObject* kwargs) {
  static const char* const kKeywords[] = {"movie_file", "left", "top", "width", "height", "poster_frame_image",
                                          "mime_type", nullptr};
  PyObject *movie = nullptr, *left = nullptr, *top = nullptr, *width = nullptr, *height = nullptr;
  // Starting from None makes an omitted argument and an explicit None the same case for both the
  // poster and the MIME type.
  PyObject *poster = Py_None, *mime = Py_None;
  if (!parse_arguments(args, kwargs, "OOOOO|OO:add_movie", kKeywords, &movie, &left, &top, &width, &height, &poster,
                       &mime))
    return error_set;
  Result<ExclusiveClaim> own = claim_exclusive(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  Result<Box> box = box_integers(left, top, width, height);
  if (!box) return std::move(box).error();
  Result<std::optional<std::string>> mime_type = arg_optional_str(mime, "mime_type");
  if (!mime_type) return std::move(mime_type).error();
  // The collection is resolved before any file is touched, so an unsuitable collection is refused
  // without reading the movie or the poster.
  Result<CollectionTarget> target = resolve_collection_for_edit(self.presentation.get(), self.handle);
  if (!target) return std::move(target).error();
  if (target->owner.kind != engine::PartOwner::Kind::Slide)
    return pending(PyExc::ValueError, "movies require a slide owner");
  // An empty chain stands for the slide's own shape tree. A chain such as {2} leads into the group
  // at index 2 and is refused.
  if (!target->chain.empty())
    return pending(PyExc::ValueError, "a movie goes on the slide's own shapes, not in a group");
  Result<MediaInput> media = resolve_media_type(movie, *mime_type);
  if (!media) return std::move(media).error();
  // The default poster is copied into owned strings, so the later code handles it exactly like one
  // that was read from an argument.
  ImageInput poster_input{std::string(media::kDefaultPosterPng), std::string(media::kDefaultPosterName)};
  if (poster != Py_None) {
    // A poster that cannot be read fails the whole call. The default is used only when no poster
    // was asked for, not as a fallback.
    Result<ImageInput> read = read_image_input(poster);
    if (!read) return std::move(read).error();
    poster_input = std::move(*read);
  }
  // The kind follows the content type exactly as given: audio/ in lower case.
  const bool is_video = !media->content_type.starts_with("audio/");
  // The label, the media and the poster are fixed before the edit starts, so nothing is read from
  // a file object while the presentation is claimed exclusively.
  return append_child(self, labels::kShapeCollectionAddMovie,
                      [&](engine::Presentation& staged, engine::PartOwner owner,
                          std::span<const std::size_t> chain) -> std::expected<std::size_t, engine::KavloError> {
                        // Reading the movie or the poster may have run Python code that changed
                        // the deck. append_child has resolved the collection again since, so both
                        // conditions are tested once more on the new target. The error goes out as
                        // a core error because the callback can return no other kind.
                        if (owner.kind != engine::PartOwner::Kind::Slide || !chain.empty())
                          return std::unexpected(engine::KavloError::InvalidMediaMutation{
                              "add media", "the collection is no longer the slide's own shapes"});
                        engine::shapes::MediaSource source;
                        source.bytes = media->bytes;
                        source.file_name = media->name;
                        source.content_type = media->content_type;
                        engine::shapes::PosterImage poster_image{poster_input.bytes, poster_input.name};
                        return engine::shapes::add_media(staged, owner.index, is_video, source, poster_image,
                                                         box->left, box->top, box->width, box->height, {});
                      });
}

}  // namespace kavlo::py
