// Shared owners of HarfBuzz objects, and a blob over shared font bytes.
// The text layer and the writers that draw or embed its faces (PDF, raster)
// include this header.
#pragma once

#include <hb-ot.h>
#include <hb.h>

#include <memory>

#include "base/bytes.h"

namespace kavlo::text {

inline std::shared_ptr<hb_face_t> share_face(hb_face_t* face) { return {face, hb_face_destroy}; }
inline std::shared_ptr<hb_font_t> share_font(hb_font_t* font) { return {font, hb_font_destroy}; }

struct BlobDeleter {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
using BlobHandle = std::unique_ptr<hb_blob_t, BlobDeleter>;

struct FaceDeleter {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
using FaceHandle = std::unique_ptr<hb_face_t, FaceDeleter>;

struct FontDeleter {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
using FontHandle = std::unique_ptr<hb_font_t, FontDeleter>;

// A read-only blob that keeps `bytes` alive; null when HarfBuzz cannot make
// one (allocation failure or a file beyond its 32-bit lengths).
inline BlobHandle blob_of(const base::SharedBytes& bytes) {
  const std::string_view view = bytes.view();
  if (view.size() > 0xFFFFFFFFu) return nullptr;
  auto* keeper = new base::SharedBytes(bytes);
  return BlobHandle(hb_blob_create_or_fail(view.data(), static_cast<unsigned>(view.size()), HB_MEMORY_MODE_READONLY,
                                           keeper, [](void* p) { delete static_cast<base::SharedBytes*>(p); }));
}

}  // namespace kavlo::text
