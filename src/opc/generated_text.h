// The writer's own form of a model, made when its bytes are first asked for.
//
// Publishing a structural edit needs the size of the content types and of a
// relationships part and a check of the lines that changed, not their text:
// the text is made from a copy of the model (copies share their chunks) only
// when someone reads it, at saving for instance.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "base/bytes.h"

namespace kavlo::opc::detail {

// `Generate(model)` must give exactly `size` bytes.
template <class Model, std::string (*Generate)(const Model&)>
class GeneratedText final : public base::DeferredBytes {
 public:
  GeneratedText(Model model, std::size_t size) : model_(std::move(model)), size_(size) {}

  static base::SharedBytes bytes(Model model, std::size_t size) {
    return base::SharedBytes::deferred(std::make_shared<const GeneratedText>(std::move(model), size));
  }

  std::size_t size_bound() const override { return size_; }

 protected:
  std::expected<base::SharedBytes, std::string> read() const override {
    std::string text = Generate(model_);
    // The size was promised to the limits and read-back checks before the
    // text existed: text of another size is refused, never written.
    if (text.size() != size_)
      return std::unexpected("generated text of " + std::to_string(text.size()) + " bytes where " +
                             std::to_string(size_) + " were recorded");
    return base::SharedBytes(std::move(text));
  }
  // Checking the bytes makes them; they are kept for the write that follows.
  bool read_is_cheap() const override { return true; }

 private:
  Model model_;
  std::size_t size_;
};

}  // namespace kavlo::opc::detail
