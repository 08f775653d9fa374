// The semantic export of a deck: the document shell (HTML head and body),
// one section or anchored heading per slide with its title, the shapes of
// each slide in reading order handed to the text, list, picture and table
// writers (charts and SmartArt drawn as pictures), and the speaker notes
// when asked. Markdown opens with a YAML block holding the title. What cannot be carried becomes
// a diagnostic; the document is only read.
#pragma once

#include <string>
#include <vector>

#include "engine/document/presentation.h"
#include "export/export_error.h"
#include "export/export_state.h"
#include "pml/shape_tree/shape_tree.h"

namespace kavlo::semantic {

// The text, assets and diagnostics of the deck in the options' format, or
// the first error (nothing of the call is kept then).
ExportResult<SemanticExport> export_semantic_document(const engine::Presentation& document,
                                                      const SemanticExportOptions& options);

// The document's title: the deck's core title when it has visible text,
// else the title of the first slide exported, else "Presentation".
std::string document_title(const engine::Presentation& document, bool skip_hidden);

// The slide's title placeholder: the first p:sp or p:pic placeholder of type
// title or ctrTitle, depth first through groups and the modelled branch of
// alternate content; null when there is none.
const pml::ShapeTreeChild* find_title_placeholder(const std::vector<pml::ShapeTreeChild>& children);

}  // namespace kavlo::semantic
