#include "engine/document/presentation.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/document/slide_lookahead.h"
#include "pml/properties/properties.h"

namespace kavlo::engine {

std::string_view core_properties_part_name(const Presentation& document) {
  const std::string* name = document.parts.part_name<CorePropertiesPart>();
  return name != nullptr ? std::string_view(*name) : pml::kCorePropertiesPartName;
}

Presentation clone_document(const Presentation& document) { return document; }

void release_slides(Presentation& document) {
  SlideList& slides = document.slides;
  // The entries that alone hold their slide's model, in chunks this list
  // alone holds, in order: releasing them releases their models. The other
  // entries only let go of what they share.
  std::vector<SlideEntry*> alone;
  for (std::size_t c = 0, end = 0; c < slides.size(); c = end) {
    end = c + std::as_const(slides).chunk_of(c).size();
    if (!slides.holds_alone(c)) continue;
    for (std::size_t i = c; i < end; ++i) std::as_const(slides)[i].slide.prefetch_count();
    for (std::size_t i = c; i < end; ++i)
      if (slides[i].slide.sole_holder()) alone.push_back(&slides[i]);
  }
  struct Alone {
    const std::vector<SlideEntry*>& entries;
    std::size_t size() const { return entries.size(); }
    const SlideEntry& operator[](std::size_t j) const { return *entries[j]; }
  };
  const Alone view{alone};
  SlideLookahead<Alone, true> lookahead(view);
  for (std::size_t k = 0; k < alone.size(); ++k) {
    lookahead.visit(k);
    SlideEntry released = std::move(*alone[k]);
  }
  slides.clear();
}

}  // namespace kavlo::engine
