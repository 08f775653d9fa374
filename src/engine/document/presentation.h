// The core document: the package a deck was loaded from together with the
// typed models of the parts the engine edits.
//
// A `Presentation` is a plain value. Copying it (staging an edit) copies
// pointers: part payloads are immutable shared buffers, and every part model
// sits behind a copy-on-write handle, so an edit copies only the models it
// touches and nothing mutable is ever shared between two documents.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/box.h"
#include "engine/document/chunked_list.h"
#include "engine/document/error.h"
#include "engine/document/media.h"
#include "engine/document/part_reads.h"
#include "engine/document/part_roles.h"
#include "engine/document/part_table.h"
#include "engine/document/presentation_fwd.h"
#include "engine/document/publish_stats.h"
#include "engine/document/shared_model.h"
#include "opc/package.h"
#include "pml/parts/comments.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/presentation_part.h"
#include "pml/parts/slide_part.h"

namespace kavlo::engine {

struct NotesSlideEntry {
  std::string part_name;
  SharedModel<pml::NotesPart> notes;
};

struct SlideComments {
  std::string part_name;
  pml::ModernCommentList comments;
  bool changed = false;
};

struct SlideEntry {
  std::string part_name;
  SharedModel<pml::SlidePart> slide;
  std::uint32_t slide_id = 0;
  std::optional<NotesSlideEntry> notes;
  // Boxed: few slides have comments, and the entries are copied by the
  // chunk whenever a slide changes, so a compact entry is cheaper to copy,
  // to search through and to release.
  base::Box<SlideComments> comments;
};

// Whether a slide record carries changed comments: the mark slide list
// chunks are walked by, so that the chunks holding none are passed over.
struct CommentsChanged {
  bool operator()(const SlideEntry& slide) const { return slide.comments && slide.comments->changed; }
};

// The hashes of the part names of a chunk of slide records (each slide's,
// notes slide's and comments part's), sorted: a name whose hash is not
// among them is none of them, so a chunk can be told apart from a few
// changed names without reading its records. The hash is
// PackageChanges::name_hash's. It also tells whether a slide of the chunk
// has comments, so the few that do are found without reading every record.
// Folded over a page, and so over the list, it keeps whether any slide has
// comments and, instead of the hashes, a bit for each (a bit set for no
// name of the page rules the name out): a deck without comments is told in
// a step per page, and so is a page that holds none of a few changed names.
struct SlideNamesDigest {
  static constexpr std::size_t kFilterWords = 64;
  struct Value {
    // A chunk's: its names' hashes, sorted.
    std::vector<std::uint64_t> name_hashes;
    // A fold's: kFilterWords words of bits, one set for each hash of the
    // chunks folded in (by filter_bit); empty for a chunk.
    std::vector<std::uint64_t> filter;
    bool any_comments = false;
    // The slides with a notes slide and the hidden slides (summed by a
    // fold), which the application properties count at every publication.
    std::size_t notes = 0;
    std::size_t hidden = 0;
    bool may_hold(std::uint64_t hash) const;
  };
  Value operator()(std::span<const SlideEntry> slides) const;
  static void fold(Value& into, const Value& next);
  static std::size_t filter_bit(std::uint64_t hash) { return static_cast<std::size_t>(hash >> 52) % (kFilterWords * 64); }
};

struct LayoutEntry {
  std::string part_name;
  SharedModel<pml::SlidePart> layout;
  bool changed = false;
};

struct MasterEntry {
  std::string part_name;
  // A master that does not read is refused at opening, as a slide or a
  // layout is: every entry holds its model.
  SharedModel<pml::SlidePart> master;
  std::optional<std::uint32_t> master_id;
  bool changed = false;

  // The model, through a pointer as code shared with other part kinds
  // takes it (never null).
  const SharedModel<pml::SlidePart>* model() const { return &master; }
  SharedModel<pml::SlidePart>* model() { return &master; }
};

struct Presentation {
  SharedModel<pml::PresentationPart> presentation;
  opc::Package package;
  ImageStore image_store;
  std::string main_part_name;

  // The parts modelled once each (document properties, comment authors,
  // the notes and handout masters), by part name, with their change flags.
  // A property part that could not be read does not stop the deck from
  // opening: the table keeps the failure, raised when the properties are read.
  PartTable parts;

  std::vector<LayoutEntry> layouts;
  std::vector<MasterEntry> masters;
  SlideList slides;
  // The stamps of `slides` when the load that made this document finished:
  // a chunk still carrying its stamp holds the slides as loaded, each model
  // known to be what its stored part reads as (or to be equal to it), so
  // materialising needs not look at them. Empty for a document not loaded.
  ChunkStamps slides_as_loaded;
  // The stamps of the chunks of `slides` whose slides' stored parts and
  // notes slide parts, in the package this document was loaded from, are
  // the written forms their models remember: a publication wrote every
  // slide of the document it reloaded from, and a chunk of that document
  // this one still holds carries its stamp. Publishing a chunk still
  // carrying its stamp writes nothing. Empty unless loaded from a
  // publication.
  ChunkStamps slides_as_written;

  bool signatures_invalidated = false;
  // Set on the document a publication reloads: an edit was published since
  // the deck was loaded. Edits made in place on the live document are found
  // by comparing what it writes with its package instead.
  bool changed_since_load = false;
  // The counts of the application properties (AppStatistics) that the
  // caller set since loading, one bit each: a save keeps them as set.
  std::uint8_t app_counts_set = 0;
  // What the first slide was drawn from when the deck was loaded (see
  // thumbnail.h); set by the first publication, null before it.
  std::shared_ptr<const ThumbnailBasis> thumbnail_basis;
  // What the load that made this document read and took over.
  LoadStats load_stats;
  // What readers kept of the part buffers (the charts' parsed models):
  // shared with the staging copies, which read the same buffers, and let go
  // of with the last of them. The one thing copies share that changes, and
  // it changes only by adding what reading the same bytes again would give.
  std::shared_ptr<PartReads> part_reads = std::make_shared<PartReads>();
  // The media clips its last publication counted, with the relationship
  // sets it counted them in (app_statistics.h): the next publication counts
  // only the sets changed since. Immutable and shared with the staging
  // copies; null before the first publication.
  std::shared_ptr<const MediaClipSources> media_clip_sources;
};

// The name core properties are written under: their part's, or the default
// one for a deck that has none yet.
std::string_view core_properties_part_name(const Presentation& document);

// The staging copy of a document: independent of the original in every
// observable way, sharing only immutable payloads and unchanged models.
Presentation clone_document(const Presentation& document);

// Empties the slide list of `document`, releasing the slides that only it
// holds from the first to the last while reading the ones ahead, so that a
// large deck whose slides an edit replaced is let go without waiting on
// each of its records in turn. Slides that other documents share are only
// let go of. The rest of the document is released as usual with it.
void release_slides(Presentation& document);

}  // namespace kavlo::engine
