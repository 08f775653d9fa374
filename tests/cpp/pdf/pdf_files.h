// Helpers of the tests that write whole PDF files: a page model made by hand
// and the body of one object of a written file.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scene/page_model.h"

namespace kavlo::pdf::testing {

inline std::shared_ptr<const scene::PageModel> page(std::vector<scene::PageItem> items, double w = 720,
                                                    double h = 540) {
  auto p = std::make_shared<scene::PageModel>();
  p->items = std::move(items);
  p->width = w;
  p->height = h;
  return p;
}

// What lies between "n 0 obj" and "endobj" of object n; empty when the file has none.
inline std::string object_body(const std::string& pdf, int number) {
  const std::string head = "\n" + std::to_string(number) + " 0 obj\n";
  const auto at = pdf.find(head);
  if (at == std::string::npos) return {};
  const auto end = pdf.find("\nendobj\n", at);
  return pdf.substr(at + head.size(), end - at - head.size());
}

}  // namespace kavlo::pdf::testing
