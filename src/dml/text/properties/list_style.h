// List styles: a:lstStyle and the PresentationML text styles
// (p:defaultTextStyle, p:titleStyle, p:bodyStyle, p:otherStyle,
// p:notesStyle): reader and writer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dml/text/error.h"
#include "dml/text/model.h"
#include "dml/text/read_support.h"

namespace kavlo::dml::text {

// Reads one list-style element in the parent's scope. With `input_bytes`,
// the buffer `text` lies in, its levels may view their sources in it
// (holding it alive) instead of copying them; without, they view them in
// one copy of `text` that the style's records share.
TextResult<ListStyle> read_list_style(std::string_view text, const ElementScope& parent,
                                      const std::shared_ptr<const std::string>* input_bytes = nullptr);
// The same from the bindings in scope at a PresentationML container.
TextResult<ListStyle> read_list_style_element(std::string_view text, const Bindings& declarations);

bool is_list_style_name(std::string_view qualified_name);

// Appends the list style under `element_name` ("a:lstStyle", "p:titleStyle" ...).
TextResult<void> write_list_style(std::string& out, const ListStyle& style, std::string_view element_name,
                                  WriteContext context = {});
// The list style as one standalone a:lstStyle element.
TextResult<std::string> write_list_style_xml(const ListStyle& style);

}  // namespace kavlo::dml::text
