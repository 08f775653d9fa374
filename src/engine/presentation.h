// The core document: the package a deck was loaded from together with the
// typed models of the parts the engine edits.
//
// A `Presentation` is a plain value. Copying it (staging an edit) copies
// pointers: part payloads are immutable shared buffers, and every part model
// sits behind a copy-on-write handle, so an edit copies only the models it
// touches and nothing mutable is ever shared between two documents.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pml/comments.h"
#include "engine/error.h"
#include "engine/media.h"
#include "base/bytes.h"
#include "opc/package.h"
#include "pml/notes_part.h"
#include "pml/presentation_part.h"
#include "pml/properties.h"
#include "pml/slide_part.h"

namespace kavlo::engine {

// A part model behind a copy-on-write handle.
//
// The handle remembers the payload the model was read from for as long as
// the model is unchanged, and the payload the writers made of it once asked,
// with whether that payload is known to read back to the model; both let
// materialisation and reloading skip work whose result is known. `mut()`
// gives the model for change: it copies a model that another handle still
// shares, and forgets both payloads.
template <class T>
class SharedModel {
 public:
  SharedModel() : node_(std::make_shared<Node>(T{})) {}
  explicit SharedModel(T value) : node_(std::make_shared<Node>(std::move(value))) {}
  // A model read from `source`.
  SharedModel(T value, base::SharedBytes source) : node_(std::make_shared<Node>(std::move(value))) {
    node_->source = std::move(source);
  }

  const T& get() const { return node_->value; }
  const T& operator*() const { return node_->value; }
  const T* operator->() const { return &node_->value; }

  T& mut() {
    if (node_.use_count() != 1) {
      node_ = std::make_shared<Node>(node_->value);
    } else {
      node_->source.reset();
      node_->written.store(nullptr);
    }
    return node_->value;
  }

  // The payload the model was read from, while the model is unchanged.
  const base::SharedBytes* source() const { return node_->source ? &*node_->source : nullptr; }
  // Whether `payload` is known to read to this model without reading it:
  // it is the source, or the written form once that was read back equal.
  bool read_from(const base::SharedBytes& payload) const {
    if (const base::SharedBytes* s = source(); s != nullptr && same_bytes(*s, payload)) return true;
    const auto w = node_->written.load();
    return w != nullptr && w->reads_back && same_bytes(w->bytes, payload);
  }
  // The writer's output for this model, once it has been computed.
  std::shared_ptr<const base::SharedBytes> written() const {
    auto w = node_->written.load();
    if (w == nullptr) return nullptr;
    return std::shared_ptr<const base::SharedBytes>(w, &w->bytes);
  }
  // Remembers the writer's output; `reads_back` records that reading these
  // bytes was seen to give this very model.
  void remember_written(base::SharedBytes bytes, bool reads_back = false) const {
    node_->written.store(std::make_shared<const Written>(Written{std::move(bytes), reads_back}));
  }
  // Whether both handles share one model.
  bool shares_with(const SharedModel& other) const { return node_ == other.node_; }

  friend bool operator==(const SharedModel& a, const SharedModel& b) {
    return a.node_ == b.node_ || a.get() == b.get();
  }

 private:
  struct Written {
    base::SharedBytes bytes;
    bool reads_back = false;
  };
  struct Node {
    explicit Node(T v) : value(std::move(v)) {}
    T value;
    std::optional<base::SharedBytes> source;
    // A cache filled by whichever holder writes the model first; the bytes
    // it caches never change while the model does not.
    mutable std::atomic<std::shared_ptr<const Written>> written;
  };
  static bool same_bytes(const base::SharedBytes& a, const base::SharedBytes& b) {
    return a.same_buffer(b) || a.view() == b.view();
  }
  std::shared_ptr<Node> node_;
};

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
  std::optional<SlideComments> comments;
};

struct LayoutEntry {
  std::string part_name;
  SharedModel<pml::SlidePart> layout;
  bool changed = false;
};

struct MasterEntry {
  std::string part_name;
  // The model, or the display text of the error that reading the part gave.
  std::variant<SharedModel<pml::SlidePart>, std::string> master;
  std::optional<std::uint32_t> master_id;
  bool changed = false;

  const SharedModel<pml::SlidePart>* model() const { return std::get_if<SharedModel<pml::SlidePart>>(&master); }
  SharedModel<pml::SlidePart>* model() { return std::get_if<SharedModel<pml::SlidePart>>(&master); }
  const std::string* parse_error() const { return std::get_if<std::string>(&master); }
};

struct Presentation {
  SharedModel<pml::PresentationPart> presentation;
  opc::Package package;
  ImageStore image_store;
  std::string main_part_name;

  std::string core_properties_part_name;
  std::optional<pml::CoreProperties> core_properties;
  // Never written back from here: their editors change the part bytes.
  std::optional<pml::AppProperties> app_properties;
  std::optional<pml::CustomProperties> custom_properties;
  // A property part that could not be read does not stop the deck from
  // opening: the failure is kept here and raised when the properties are read.
  std::optional<KavloError> app_properties_error;
  std::optional<KavloError> custom_properties_error;

  std::optional<std::string> comment_authors_part_name;
  pml::CommentAuthorList comment_authors;

  std::vector<LayoutEntry> layouts;
  std::vector<MasterEntry> masters;
  std::vector<SlideEntry> slides;

  std::optional<std::string> notes_master_part_name;
  std::optional<SharedModel<pml::NotesPart>> notes_master;
  std::optional<std::string> handout_master_part_name;
  std::optional<SharedModel<pml::NotesPart>> handout_master;

  bool core_properties_changed = false;
  bool comment_authors_changed = false;
  bool notes_master_changed = false;
  bool handout_master_changed = false;
  bool signatures_invalidated = false;
};

// The staging copy of a document: independent of the original in every
// observable way, sharing only immutable payloads and unchanged models.
Presentation clone_document(const Presentation& document);

}  // namespace kavlo::engine
