// Shape.image: a snapshot of the image a picture shows.
#include <string>

#include "base/ascii.h"
#include "engine/shapes/picture_image.h"
#include "media/names.h"
#include "owners/resolve.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "py/presentation/presentation.h"
#include "py/shape/shape.h"
#include "py/shape/shape_ops.h"
#include "py/shape/shape_ops_support.h"

namespace kavlo::py {

namespace {

// The file extension of an image: from its content type, else the part
// name's, lower-cased; empty when the name has none.
std::string image_extension(std::string_view content_type, std::string_view part_name) {
  // The table comparison is exact, so lower-casing lets a type written in capitals match a
  // lower-case key. A type with anything appended falls through to the part name.
  const std::string type = base::ascii_lower(content_type);
  using namespace media;
  static constexpr std::pair<std::string_view, std::string_view> kByType[] = {
      {kPngContentType, "png"},       {kJpegContentType, "jpg"},      {kJpgContentType, "jpg"},
      {kGifContentType, "gif"},       {kBmpContentType, "bmp"},       {kXBmpContentType, "bmp"},
      {kTiffContentType, "tiff"},     {kWebPContentType, "webp"},     {kSvgContentType, "svg"},
      {kEmfContentType, "emf"},       {kEmfOfficeContentType, "emf"}, {kWmfContentType, "wmf"},
      {kWmfOfficeContentType, "wmf"}};
  for (const auto& [known, ext] : kByType)
    if (type == known) return std::string(ext);
  // The folder is cut off first so that a dot in it cannot count. For "/ppt/media/image1.PNG" the
  // last slash is at 10, the file is "image1.PNG", its dot is at 6 and the result is "png".
  const std::size_t slash = part_name.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? part_name : part_name.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return {};
  return base::ascii_lower(file.substr(dot + 1));
}

}  // namespace

PyResult shape_image(ShapePayload& self) {
  Result<SharedClaim> own = claim_shared(borrow_flag_of(self));
  if (!own) return std::move(own).error();
  PyObject* presentation = self.presentation.get();
  Result<ShapeTarget> target = resolve_shape_for_edit(self, "shape owner is absent");
  if (!target) return std::move(target).error();
  // The target was resolved before this claim, so the child is looked up again by path below. The
  // claim must last until the bytes are copied, as document and child refer to live state.
  Result<SharedClaim> claim = claim_presentation_shared(presentation);
  if (!claim) return std::move(claim).error();
  const engine::Presentation& document = *presentation_state(presentation).document;
  const pml::ShapeTreeChild* child = live_child(document, target->path);
  if (child == nullptr) return pending(PyExc::IndexError, "shape index out of range");
  const std::optional<std::uint32_t> id = pml::shape_id(*child);
  // A picture without an id gets the same error as a non-picture, because the image is read by
  // owner and id.
  if (child->get<pml::Picture>() == nullptr || !id) return pending(PyExc::ValueError, "shape is not a picture");
  auto image = engine::shapes::read_picture_image(document, target->owner, *id);
  if (!image) return owners::core_error_pending(image.error());
  // The extension must be worked out before the next statement moves content_type away. That
  // statement also copies the bytes into a string the record owns.
  std::string ext = image_extension(image->content_type, image->part_name);
  return make_image(ImageRecord{OwnedBytes{std::string(image->bytes.view())}, std::move(image->content_type),
                                std::move(ext)});
}

}  // namespace kavlo::py
