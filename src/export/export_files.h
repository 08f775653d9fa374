// Writing an export as files: the document at the caller's path and every
// asset under its own name beside it. Nothing is ever replaced: every name
// is checked before the first byte is written, a file already there with
// the very bytes to write counts as written, every other file is staged
// under a hidden name and flushed, the assets are published first and the
// document last, and a failure removes what the call made. Staging files
// that killed exports left in the folder are removed first.
#pragma once

#include <string_view>

#include "export/export_error.h"
#include "export/export_state.h"

namespace kavlo::semantic {

// Refusals at "save", before anything is made: "output has no filename"
// (the path's last component is a root, "." or ".."), "unsafe asset name"
// (not one path component beginning with "image-"), "output collision:
// {path} ..." (two targets name one path, or something other than a regular
// file of the same bytes, a dangling link included, exists at a target). A
// system failure is the core error's I/O error.
ExportResult<void> write_export_files(std::string_view path, const SemanticExport& result);

}  // namespace kavlo::semantic
