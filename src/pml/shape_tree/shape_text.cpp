/*
 * Both constructors reduce a text to a buffer, an offset and a length.
 */
#include "pml/shape_tree/shape_text.h"

#include <utility>

namespace kavlo::pml {

// The length reads buffer_, which is declared first and therefore initialised first.
SharedText::SharedText(std::string owned)
    : buffer_(std::make_shared<const std::string>(std::move(owned))),
      offset_(0),
      length_(static_cast<std::uint32_t>(buffer_->size())) {}

// An empty view may have a null data pointer, so its offset is not computed.
SharedText::SharedText(SharedBuffer buffer, std::string_view inside)
    : buffer_(std::move(buffer)),
      offset_(inside.empty() ? 0 : static_cast<std::uint32_t>(inside.data() - buffer_->data())),
      length_(static_cast<std::uint32_t>(inside.size())) {}

}  // namespace kavlo::pml
