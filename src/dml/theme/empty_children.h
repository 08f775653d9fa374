// A fast walk over an element whose content is nothing but empty-element
// child tags separated by white space, the shape of most theme font
// collections. It reads the bytes straight from the reader's input and hands
// out each child as the event the reader would have returned; the reader
// itself is moved past the element only when the walk reaches its end tag.
// Anything else (a start tag, a comment, text, a reference, an end tag
// written other than as "</name>", a token over the reader's size limit, or
// bytes the reader would refuse) stops the walk as Unusual and leaves the
// reader where it was, so the caller reads the element the general way.
#pragma once

#include <cstddef>
#include <string_view>

#include "xml/reader.h"

namespace kavlo::dml::theme {

class EmptyChildWalk {
 public:
  enum class Step { Child, End, Unusual };

  // `reader` has just returned `start`, a start tag.
  EmptyChildWalk(const xml::Reader& reader, const xml::Event& start);
  // A walk over the content of `start`, a start tag that next_element of
  // `outer` has just handed out.
  EmptyChildWalk(const EmptyChildWalk& outer, const xml::Event& start);

  // The next child into `child`, or End after the element's end tag, or Unusual.
  Step next(xml::Event& child);
  // As next, but a child written as a start tag is handed out too (its kind
  // tells), for a caller that walks its content with a nested walk and then
  // resumes this one after it; the caller checks that the reader's depth
  // limit allows the child to open.
  Step next_element(xml::Event& child);
  // Moves the walk to `pos`, the end() of a nested walk that reached End.
  void resume_at(std::size_t pos) { pos_ = pos; }
  // The input from the next child on (white space before it skipped), for a
  // caller that recognises a common child from its bytes; `taken` then moves
  // past the `size` bytes it took, which must end with an empty-element tag
  // the reader would return as such. Empty when the white space runs over
  // the reader's token limit.
  std::string_view rest();
  void taken(std::size_t size) { pos_ = rest_ + size; }
  std::size_t max_token() const { return max_token_; }
  // After End: the offset just after the end tag, for Reader::skip_read_element.
  std::size_t end() const { return pos_; }

 private:
  std::string_view input_;
  std::string_view name_;
  std::size_t max_token_;
  std::size_t pos_;
  std::size_t rest_ = 0;  // where rest() began
};

}  // namespace kavlo::dml::theme
