// Forward declarations of the core document and its part records, for
// headers that only pass them by reference or pointer. Units that read or
// build a document include "engine/presentation.h".
#pragma once

#include <cstddef>

namespace kavlo::base {
// The third parameter, the chunk digest, is void for lists without one.
template <class T, std::size_t ChunkSize, class Digest>
class ChunkedList;
}  // namespace kavlo::base

namespace kavlo::engine {

template <class T>
class SharedModel;

struct NotesSlideEntry;
struct SlideComments;
struct SlideEntry;
struct LayoutEntry;
struct MasterEntry;
struct Presentation;

using base::ChunkedList;
// The slides of a document, copy-on-write by chunks (base/chunked_list.h):
// staging an edit copies a pointer per chunk, and changing a slide copies
// its chunk only. Sixteen entries a chunk: a one-slide change copies, and
// its publication later releases, every entry of the chunk (part names and
// model references), while each staging and publication copies and releases
// a pointer per chunk; sixteen costs least of the two together on decks of
// hundreds to thousands of slides.
// Each chunk keeps a filter of its slides' part names (SlideNamesDigest,
// engine/presentation.h).
struct SlideNamesDigest;
using SlideList = ChunkedList<SlideEntry, 16, SlideNamesDigest>;

}  // namespace kavlo::engine
