// Forward declarations of the core document and its part records, for
// headers that only pass them by reference or pointer. Units that read or
// build a document include "engine/presentation.h".
#pragma once

namespace kavlo::engine {

template <class T>
class SharedModel;

struct NotesSlideEntry;
struct SlideComments;
struct SlideEntry;
struct LayoutEntry;
struct MasterEntry;
struct Presentation;

}  // namespace kavlo::engine
