// The media members of a slide: Slide.media lists the audio and video
// pictures among the slide's top-level shapes; extract_media reads one's
// media bytes; replace_media and remove_media are transactions on one,
// chosen by its shape id. resolve_media_type settles the content type and
// file name of media handed over from Python (ShapeCollection.add_movie
// uses it too).
#pragma once

#include <string>

#include "py/binding/binding.h"
#include "py/binding/image_input.h"
#include "py/slide/slide.h"

namespace kavlo::py {

// The media bytes, the file name they go by and their content type.
struct MediaInput {
  std::string bytes;
  std::string name;
  std::string content_type;
};

// Reads `media_file` as an image argument is read; without `mime_type` the
// content type comes from the file name's extension (ValueError "pass
// mime_type, such as "video/mp4", for media without a known extension"
// when it names none); with it, the type is taken as given and a name
// without extension becomes "media." and the type's extension ("bin" for a
// type without one).
Result<MediaInput> resolve_media_type(PyObject* media_file, const std::optional<std::string>& mime_type);

PyResult slide_media(SlidePayload& self);
PyResult slide_extract_media(SlidePayload& self, PyObject* args, PyObject* kwargs);
PyResult slide_replace_media(SlidePayload& self, PyObject* args, PyObject* kwargs);
PyResult slide_remove_media(SlidePayload& self, PyObject* args, PyObject* kwargs);

}  // namespace kavlo::py
