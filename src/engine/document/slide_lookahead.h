// Reading ahead along the slides of a deck.
//
// A pass over many slides reads, for each, a chain of records each in
// storage of its own: the part, its tree's children, the first shapes,
// their text bodies, paragraphs and run items. In a large deck these fall
// out of the nearer caches as soon as other work has run, and each read
// then waits on the one before it. `SlideLookahead` walks the chains of the
// slides ahead of the pass one step per slide visited, each step taken once
// from where the step before it stopped, and names the record of the next
// step: the waits of several slides overlap, and the pass finds each chain
// in the cache. The hints change no result.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/prefetch.h"
#include "dml/text/model.h"
#include "engine/document/presentation.h"
#include "pml/shape_tree/shape_text_body.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::engine {

// `Slides` gives `size()` and `operator[](j)` as a `const SlideEntry&`; the
// slides ahead of the one visited must stay in place while they are read
// ahead. With `Whole`, for a pass that releases each slide's records, the
// model's node, the shapes and the text bodies are named in full: releasing
// them reads every member, where a search reads only the lines that lead
// to the text.
template <class Slides, bool Whole = false>
class SlideLookahead {
 public:
  explicit SlideLookahead(const Slides& slides) : slides_(slides) {
    // The steps the visits before the first would have taken, the earliest
    // first: the visit v places before the first takes step s of slide
    // (kDepth - s) * kGap - v.
    for (std::size_t v = kAhead; v > 0; --v)
      for (std::size_t s = 0; s < kDepth; ++s) {
        const std::size_t ahead = (kDepth - s) * kGap;
        if (ahead >= v && ahead - v < slides.size()) advance(ahead - v, s);
      }
  }

  // Called as slide `i` is visited: takes step s of slide
  // i + (kDepth - s) * kGap.
  void visit(std::size_t i) {
    const std::size_t n = slides_.size();
    for (std::size_t s = 0; s < kDepth; ++s) {
      const std::size_t j = i + (kDepth - s) * kGap;
      if (j < n) advance(j, s);
    }
  }

 private:
  static constexpr std::size_t kDepth = 6;
  static constexpr std::size_t kShapes = 2;  // the first shapes of a tree
  static constexpr std::size_t kGap = 3;     // slides visited between two steps of one slide
  static constexpr std::size_t kAhead = kDepth * kGap;
  static constexpr std::size_t kRing = 32;   // above kAhead, a power of two

  struct Cursor {
    const std::vector<pml::ShapeTreeChild>* children = nullptr;
    std::size_t shapes = 0;
    const pml::ShapeElement* shape[kShapes] = {};
    const dml::text::TextBody* body[kShapes] = {};
    const dml::text::TextParagraph* paragraph[kShapes] = {};
  };

  void advance(std::size_t j, std::size_t step) {
    Cursor& c = ring_[j % kRing];
    switch (step) {
      case 0:
        c = Cursor{};
        c.children = &static_cast<const SlideEntry&>(slides_[j]).slide.get().common_data.shape_tree.children;
        if constexpr (Whole) static_cast<const SlideEntry&>(slides_[j]).slide.prefetch_node();
        else base::prefetch(c.children);
        return;
      case 1:
        if constexpr (Whole) {
          // The node has arrived: the records it alone leads to.
          const SlideEntry& entry = static_cast<const SlideEntry&>(slides_[j]);
          entry.slide.prefetch_written();
          const pml::GroupShape& tree = entry.slide.get().common_data.shape_tree;
          base::prefetch(tree.header_texts.storage());
          base::prefetch(tree.fragments.storage());
        }
        c.shapes = std::min(c.children->size(), kShapes);
        base::prefetch_span(c.children->data(), c.shapes * sizeof(pml::ShapeTreeChild), kShapes);
        return;
      case 2:
        for (std::size_t k = 0; k < c.shapes; ++k) {
          c.shape[k] = (*c.children)[k].template get<pml::ShapeElement>();
          if constexpr (Whole) base::prefetch_object(c.shape[k]);
          else base::prefetch(c.shape[k] != nullptr ? &c.shape[k]->text_body : nullptr);
        }
        return;
      case 3:
        for (std::size_t k = 0; k < c.shapes; ++k) {
          if (c.shape[k] == nullptr || !c.shape[k]->text_body) continue;
          c.body[k] = &c.shape[k]->text_body->get();
          if constexpr (Whole) base::prefetch_object(c.body[k]);
          else base::prefetch(&c.body[k]->paragraphs);
        }
        return;
      case 4:
        for (std::size_t k = 0; k < c.shapes; ++k) {
          if (c.body[k] == nullptr || c.body[k]->paragraphs.empty()) continue;
          c.paragraph[k] = c.body[k]->paragraphs.data();
          base::prefetch(c.paragraph[k]);
          if constexpr (Whole) base::prefetch(&c.body[k]->body_properties_source);
        }
        return;
      default:
        // The first item: its text leads it, and which kind of item it is
        // is kept at its end.
        for (std::size_t k = 0; k < c.shapes; ++k) {
          if (c.paragraph[k] == nullptr || c.paragraph[k]->items.empty()) continue;
          const dml::text::TextRunItem* item = c.paragraph[k]->items.data();
          base::prefetch(item);
          base::prefetch(reinterpret_cast<const char*>(item + 1) - 1);
        }
        return;
    }
  }

  const Slides& slides_;
  Cursor ring_[kRing];
};

}  // namespace kavlo::engine
