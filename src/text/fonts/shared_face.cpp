/*
 * Builds a face's coverage and HarfBuzz objects on the first get; the once flag makes concurrent
 * callers wait for that single result.
 */
#include "text/fonts/shared_face.h"

#include <utility>

#include "text/fonts/hb_handles.h"

namespace kavlo::text {

SharedFace::SharedFace(base::SharedBytes data, std::uint32_t collection_index)
    : data_(std::move(data)), collection_index_(collection_index) {}

const SharedFace::Made& SharedFace::get() const {
  std::call_once(once_, [this] {
    Made made;
    if (const auto parsed = SfntFace::parse(data_.view(), collection_index_))
      made.coverage = std::make_shared<const FaceCoverage>(*parsed, data_);
    else
      made.coverage = std::make_shared<const FaceCoverage>();
    if (const BlobHandle blob = blob_of(data_)) {
      auto face = share_face(hb_face_create(blob.get(), collection_index_));
      // HarfBuzz returns an empty face rather than null for an index it cannot find, so having no
      // table tags is the sign of failure.
      if (hb_face_get_table_tags(face.get(), 0, nullptr, nullptr) != 0) {
        hb_face_make_immutable(face.get());
        auto font = share_font(hb_font_create(face.get()));
        hb_font_make_immutable(font.get());
        made.face = std::move(face);
        made.font = std::move(font);
      }
    }
    // Stored last: if anything above throws, made_ is untouched and the next call tries again.
    made_ = std::move(made);
  });
  return made_;
}

}  // namespace kavlo::text
