// The working state of one text layout call: ICU's break iterators and its
// UTF-8 text object, the bidirectional analysis with its UTF-16 copy of the
// text, the shaper's buffers and the working lists of itemisation. Making a
// break iterator loads and compiles its rules, which costs more than most
// paragraphs take to lay out, so a call (a text body laid out, a fit
// measured) makes one workspace, passes it down to every layout step of its
// paragraphs, and drops it when it ends. Each part is made on first use.
// One thread uses a workspace at a time; nothing in it outlives its owner.
#pragma once

#include <memory>

namespace kavlo::text {

class LayoutWorkspace {
 public:
  LayoutWorkspace();
  ~LayoutWorkspace();
  LayoutWorkspace(const LayoutWorkspace&) = delete;
  LayoutWorkspace& operator=(const LayoutWorkspace&) = delete;
  LayoutWorkspace(LayoutWorkspace&&) noexcept;
  LayoutWorkspace& operator=(LayoutWorkspace&&) noexcept;

  // The parts, declared in text/workspace_parts.h for the layout steps.
  struct Parts;
  Parts& parts() { return *parts_; }

 private:
  std::unique_ptr<Parts> parts_;
};

}  // namespace kavlo::text
