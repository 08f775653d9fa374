// The decorative flag of a shape (a:extLst / a:ext / adec:decorative inside
// its non-visual drawing properties), edited in the retained p:cNvPr text
// by splicing bytes. The text is replaced only on success.
#pragma once

#include <string>

#include "xml/helpers.h"
#include "xml/namespace.h"

namespace kavlo::dml {

// Sets (flag true) or clears the decorative flag inside a retained p:cNvPr
// text: a:extLst / a:ext with the decorative uri / decorative element with
// val "1" or "0". `frame` is the scope the p:cNvPr stands in; prefixes are
// resolved where they are written. Setting adds whatever part of the path is
// missing as the last child of its parent, each new element declaring its
// own namespace. Clearing writes "0" into an existing decorative element and
// otherwise changes nothing. Duplicates on the path fail whatever the flag.
xml::XmlResult<void> set_decorative_flag(std::string& cnvpr_text, bool flag, const xml::NamespaceFrame& frame);

}  // namespace kavlo::dml
