// The OpenDocument archive: reading it under its limits, the entry-name
// check shared with image references, and the escaping of text written into
// its XML.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "odf/error.h"

namespace kavlo::odf {

// The entries of an archive by exact name, in byte order of the names;
// directories are not entries.
using OdpEntries = std::map<std::string, base::SharedBytes, std::less<>>;

// Reads the archive: every entry under the entry, size and total limits,
// then the mimetype (first, stored, exact), content.xml's presence and the
// manifest's root and encryption entries.
OdpResult<OdpEntries> read_odp_archive(base::SharedBytes bytes);

// Fails with "unsafe ODP archive entry name" (the name as part) for an
// empty or absolute name, a backslash or NUL anywhere, or an empty, "." or
// ".." segment (one trailing "/" aside).
OdpResult<void> check_odp_entry_name(std::string_view name);

// The text made safe for XML character data and attribute values: the five
// markup characters as entities, TAB, LF and CR kept, every other control
// character and U+007F as U+FFFD.
std::string escape_odp_text(std::string_view text);
void append_escaped_odp_text(std::string& out, std::string_view text);
// The length of the text escaped so.
std::uint64_t escaped_odp_size(std::string_view text);

}  // namespace kavlo::odf
