// Forward declarations of the core document and its part records, for
// headers that only pass them by reference or pointer. Units that read or
// build a document include "engine/document/presentation.h".
#pragma once

#include <cstddef>

namespace kavlo::base {
// The third parameter, the chunk digest, is void for lists without one; the
// fourth is the number of chunks a page holds.
template <class T, std::size_t ChunkSize, class Digest, std::size_t PageChunks>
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
struct MediaClipSources;
struct ThumbnailBasis;

using base::ChunkedList;
// The slides of a document, copy-on-write by chunks in pages
// (base/chunked_list.h): staging an edit copies a pointer per page, and
// changing a slide copies its page of chunk pointers and its chunk only.
// Sixteen entries a chunk: a one-slide change copies, and its publication
// later releases, every entry of the chunk (part names and model
// references). Sixteen chunks a page: a change copies and later releases a
// page's chunk pointers, while each staging and publication copies and
// releases a pointer per page; about as many pages as chunks a page on
// decks of thousands of slides. Each chunk keeps the hashes of its slides'
// part names (SlideNamesDigest, engine/document/presentation.h).
struct SlideNamesDigest;
using SlideList = ChunkedList<SlideEntry, 16, SlideNamesDigest, 16>;

}  // namespace kavlo::engine
