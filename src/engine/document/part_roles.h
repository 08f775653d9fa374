// The roles of the parts a document models once each, for its `PartTable`.
// A role names the model its part reads to; the part's reader and writer
// stay with the code that loads and materialises it.
#pragma once

namespace kavlo::pml {
struct CoreProperties;
struct AppProperties;
struct CustomProperties;
struct CommentAuthorList;
struct NotesPart;
}  // namespace kavlo::pml

namespace kavlo::engine {

struct CorePropertiesPart {
  using Model = pml::CoreProperties;
};
// Application and custom properties are never written back from the table:
// their editors change the part bytes.
struct AppPropertiesPart {
  using Model = pml::AppProperties;
};
struct CustomPropertiesPart {
  using Model = pml::CustomProperties;
};
struct CommentAuthorsPart {
  using Model = pml::CommentAuthorList;
};
struct NotesMasterPart {
  using Model = pml::NotesPart;
};
struct HandoutMasterPart {
  using Model = pml::NotesPart;
};

}  // namespace kavlo::engine
