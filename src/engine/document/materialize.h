// Writing the document model back into package parts.
//
// The result is a copy of the document's package in which every modelled
// part whose model changed carries freshly written bytes. A part whose
// stored bytes read back to a model equal to the one in memory keeps those
// bytes, so unchanged parts survive byte for byte even where the writers
// would format them differently. Parts the model does not cover are copied
// through untouched. The document itself is never changed.
#pragma once

#include <expected>
#include <vector>

#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "opc/package.h"

namespace kavlo::engine {

struct MaterializeOptions {
  // True: the presentation part, slides and notes slides keep their stored
  // bytes when those read back to the model. False (publication): those
  // parts are written from the model whatever they hold.
  bool keep_unchanged = true;
  // For tests: act as if every change flag of the document were set. The
  // result must equal that of the flags as they are; a difference means an
  // edit that forgot its flag would be lost.
  bool force_all_flags = false;
  // For comparing two documents (a staged edit against the live one): a
  // slide whose slide and notes models this document shares with the slide
  // at the same position of `shared_with`, under the same part names and
  // with no comment change in either, keeps its stored bytes, as it does in
  // the other document's materialisation with the same option. Writing it
  // would give both packages the same bytes again, so the comparison costs
  // the slides the edit touched, not the deck.
  const Presentation* shared_with = nullptr;
  // The document this one was staged from (publication): when the
  // presentation model differs from that document's only in slide list
  // entries, the part is written by writing the slide list into the bytes
  // written for that document's model, instead of writing it whole.
  const Presentation* staged_from = nullptr;
  // For comparisons: the parts written are listed here, in the order
  // written, instead of being stored in the package returned, which then
  // holds the stored parts only (opc::written_entries_differ takes the two
  // together).
  std::vector<opc::PartBytes>* parts_aside = nullptr;
};

std::expected<opc::Package, KavloError> materialize_document_parts(const Presentation& document,
                                                                   const MaterializeOptions& options);
// The same for a staged copy that is about to be dropped: its package is
// taken over instead of copied.
std::expected<opc::Package, KavloError> materialize_staged_document(Presentation&& document,
                                                                    const MaterializeOptions& options);
inline std::expected<opc::Package, KavloError> materialize_document_parts(const Presentation& document,
                                                                          bool keep_unchanged) {
  return materialize_document_parts(document, MaterializeOptions{keep_unchanged, false});
}

}  // namespace kavlo::engine
