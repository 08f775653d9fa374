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

  // The next child into `child`, or End after the element's end tag, or Unusual.
  Step next(xml::Event& child);
  // When the next child is written exactly as `head`, a value, `middle`, a
  // value and `tail` (both values free of '"'; `head` starts with "<" and a
  // name, `tail` ends with "/>"), moves past it and gives the two values.
  // False, without moving, for anything else.
  bool take_written(std::string_view head, std::string_view middle, std::string_view tail, std::string_view& first,
                    std::string_view& second);
  // After End: the offset just after the end tag, for Reader::skip_read_element.
  std::size_t end() const { return pos_; }

 private:
  std::string_view input_;
  std::string_view name_;
  std::size_t max_token_;
  std::size_t pos_;
};

}  // namespace kavlo::dml::theme
