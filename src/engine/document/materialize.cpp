#include "engine/document/materialize.h"

#include <algorithm>
#include <span>
#include <vector>

#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "opc/package_io.h"
#include "pml/properties/properties.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

using Status = std::expected<void, KavloError>;

// Where the parts written go: into the package, or beside it when the
// options ask (a comparison then copies no part map for the few it writes).
struct Output {
  opc::Package& package;
  std::vector<opc::PartBytes>* aside = nullptr;

  void set_part_bytes(std::string_view name, base::SharedBytes bytes) {
    if (aside != nullptr) aside->push_back(opc::PartBytes{std::string(name), std::move(bytes)});
    else package.set_part_bytes(name, std::move(bytes));
  }
  void set_part_bytes(std::string_view name, std::string bytes) {
    set_part_bytes(name, base::SharedBytes(std::move(bytes)));
  }
};

KavloError write_failure(std::string_view part_name, const xml::PartXmlError& error) {
  return KavloError::MalformedPart{std::string(part_name), error.message()};
}

// The writer's output for a model, computed once per unchanged model.
template <class T, class Write>
xml::XmlResult<base::SharedBytes> written_form(const SharedModel<T>& model, Write&& write) {
  if (auto cached = model.written()) return *cached;
  auto bytes = write(model.get());
  KAVLO_TRY(bytes);
  base::SharedBytes shared(std::move(*bytes));
  model.remember_written(shared);
  return shared;
}

// One modelled part. With `compare`, stored bytes that read back to the
// model stay; otherwise (or when they do not) the part is written, and the
// stored buffer is still kept when the writer gives the same bytes.
// `stored_model`, when given, is a model that may be known to be what the
// stored bytes read as (the model of the document an edit was staged from):
// it then stands for reading them.
template <class T, class Read, class Write>
Status materialize_part(const opc::Package& stored, Output& out, std::string_view name,
                        const SharedModel<T>& model, bool compare, Read&& read, Write&& write,
                        const SharedModel<T>* stored_model = nullptr) {
  const base::SharedBytes* payload = stored.part_bytes(name);
  if (compare && payload != nullptr) {
    if (model.read_from(*payload)) return {};
    // Bytes the writers made of this very model read back to it.
    if (auto written = model.written(); written && written->same_buffer(*payload)) return {};
    if (stored_model != nullptr && stored_model->read_from(*payload)) {
      if (stored_model->get() == model.get()) return {};
    } else if (!model.known_unlike(*payload)) {
      auto reread = read(payload->view());
      if (reread && *reread == model.get()) return {};
    }
  }
  auto written = written_form(model, write);
  if (!written) return std::unexpected(write_failure(name, written.error()));
  if (payload != nullptr) {
    if (written->same_buffer(*payload)) return {};
    if (written->size() == payload->size() && written->view() == payload->view()) {
      // The stored buffer becomes the remembered written form: the next
      // materialisation of this model then sees the same buffer and compares
      // nothing. Equal bytes read back as the written form did.
      model.remember_written(*payload, model.read_from(*written));
      return {};
    }
  }
  out.set_part_bytes(name, *written);
  return {};
}

void store_pending_media(const Presentation& doc, Output& out) {
  std::vector<const ImageStoreEntry*> pending;
  for (const ImageStoreEntry& e : doc.image_store.entries())
    if (e.pending) pending.push_back(&e);
  // Each entry writes its own part, but a shared Default is added by the
  // first of them in part-name order.
  std::sort(pending.begin(), pending.end(), [](const auto* a, const auto* b) { return a->part_name < b->part_name; });
  for (const ImageStoreEntry* e : pending) {
    out.set_part_bytes(e->part_name, e->bytes);
    auto current = out.package.content_types.content_type_of(e->part_name);
    if (!current) {
      out.package.content_types.ensure_default_content_type(e->extension, e->content_type);
    } else if (*current != e->content_type) {
      out.package.content_types.set_content_type_override(e->part_name, e->content_type);
    }
  }
}

bool has_core_relationship(const opc::Package& package) {
  return opc::find_relationship_by_type(package.package_relationships.relationships, rel::kCoreProperties) != nullptr;
}


// Whether two slide records hold the same models under the same names, with
// no comment change in either.
// `same` says that the two are one record held by both documents, which then
// shares everything but may still carry changed comments.
bool shares_models(const SlideEntry& a, const SlideEntry& b, bool same) {
  const bool comments_changed = (a.comments && a.comments->changed) || (b.comments && b.comments->changed);
  if (same) return !comments_changed;
  if (!a.slide.shares_with(b.slide) || a.part_name != b.part_name) return false;
  if (a.notes.has_value() != b.notes.has_value()) return false;
  if (a.notes && (!a.notes->notes.shares_with(b.notes->notes) || a.notes->part_name != b.notes->part_name))
    return false;
  return !comments_changed;
}

// One slide with its notes and comments.
Status materialize_slide(const SlideEntry& slide, const opc::Package& stored, Output& out, bool keep,
                         bool force) {
  KAVLO_TRY(materialize_part(stored, out, slide.part_name, slide.slide, keep, pml::read_slide_part,
                                pml::write_slide_part));
  if (slide.notes)
    KAVLO_TRY(materialize_part(stored, out, slide.notes->part_name, slide.notes->notes, keep,
                                  pml::read_notes_slide_part, pml::write_notes_slide_part));
  if (!slide.comments || !(slide.comments->changed || force)) return {};
  const std::string& name = slide.comments->part_name;
  const base::SharedBytes* payload = stored.part_bytes(name);
  // A list no edit touched is the one read from the stored bytes.
  const bool unchanged =
      !slide.comments->changed && payload != nullptr && payload->view() == slide.comments->comments.source.view();
  if (unchanged) return {};
  auto bytes = pml::write_modern_comment_list(slide.comments->comments);
  if (!bytes) return std::unexpected(write_failure(name, bytes.error()));
  out.set_part_bytes(name, std::move(*bytes));
  out.package.content_types.set_content_type_override(name, pml::kModernCommentsContentType);
  return {};
}

// The slides of `doc`, chunk by chunk. Compared with another document, only
// the chunks the two lists do not share and the shared ones carrying changed
// comments are looked at: a chunk both hold is one set of records in both.
Status materialize_slides(const Presentation& doc, const opc::Package& stored, Output& out,
                          const MaterializeOptions& options) {
  const bool force = options.force_all_flags;
  const bool keep = options.keep_unchanged;
  const SlideList* other = options.shared_with != nullptr && !force ? &options.shared_with->slides : nullptr;
  Status status;
  auto chunk = [&](std::size_t first, std::span<const SlideEntry> slides, bool shared) {
    // A chunk unchanged since loading holds models that the stored parts
    // read as, or that equal what they read as, and no changed comments
    // (loading leaves none, and changing any takes the chunk for change):
    // keeping unchanged parts, none of its slides is written.
    if (keep && !force && doc.slides.unchanged_since(doc.slides_as_loaded, first, base::StampPlace::anywhere))
      return true;
    for (std::size_t k = 0; k < slides.size(); ++k) {
      const std::size_t i = first + k;
      if (other != nullptr && i < other->size() && shares_models(slides[k], (*other)[i], shared)) continue;
      status = materialize_slide(slides[k], stored, out, keep, force);
      if (!status) return false;
    }
    return true;
  };
  if (other != nullptr) {
    doc.slides.for_each_chunk_unlike<CommentsChanged>(*other, chunk);
  } else if (!force) {
    // Only the chunks changed since loading can hold a slide to write.
    // Writing every model, neither can a chunk still as written: its stored
    // parts are the written forms of its models, and it carries no changed
    // comments (a reload takes over no slide whose comments changed). A
    // chunk counts wherever it now lies: its records name their parts.
    const ChunkStamps& as_loaded = keep ? doc.slides_as_loaded : doc.slides_as_written;
    doc.slides.for_each_chunk_changed_since(
        as_loaded, [&](std::size_t first) { if (status) chunk(first, doc.slides.chunk_of(first), false); },
        base::StampPlace::anywhere);
  } else {
    for (std::size_t i = 0; i < doc.slides.size() && status; i += doc.slides.chunk_of(i).size())
      chunk(i, doc.slides.chunk_of(i), false);
  }
  return status;
}

// Writes the model of `doc` into `out`, reading stored payloads from
// `stored`. The two may be one package: every part is read before anything
// is stored under its name.
Status materialize_into(const Presentation& doc, const opc::Package& stored, Output& out,
                        const MaterializeOptions& options) {
  const bool force = options.force_all_flags;
  const bool keep = options.keep_unchanged;
  const auto* core = doc.parts.get_or_null<CorePropertiesPart>();
  const bool core_changed = doc.parts.changed<CorePropertiesPart>() || (force && core);

  // Core properties.
  if (core_changed && core) {
    const std::string_view name = core_properties_part_name(doc);
    const base::SharedBytes* payload = stored.part_bytes(name);
    bool unchanged = false;
    if (payload != nullptr && has_core_relationship(stored)) {
      auto reread = pml::read_core_properties_xml(payload->view());
      unchanged = reread && *reread == core->get();
    }
    if (!unchanged) {
      out.set_part_bytes(name, pml::write_core_properties_xml(core->get()));
      out.package.content_types.set_content_type_override(name, pml::kCorePropertiesContentType);
      if (!has_core_relationship(out.package)) {
        std::string_view target = name;
        if (target.starts_with('/')) target.remove_prefix(1);
        opc::add_relationship(out.package.package_relationships, rel::kCoreProperties, target);
      }
    }
  }

  // The presentation part. After an edit of the slide list alone, the bytes
  // written for the model it was staged from give all but the list.
  const SharedModel<pml::PresentationPart>* base =
      options.staged_from != nullptr ? &options.staged_from->presentation : nullptr;
  using Bytes = base::SharedBytes;
  auto write_presentation = [base](const pml::PresentationPart& part) -> xml::XmlResult<Bytes> {
    if (base != nullptr)
      if (auto written = base->written())
        if (auto spliced = pml::rewrite_slide_list(base->get(), *written, part)) return std::move(*spliced);
    auto whole = pml::write_presentation_part(part);
    KAVLO_TRY(whole);
    return Bytes(std::move(*whole));
  };
  KAVLO_TRY(materialize_part(stored, out, doc.main_part_name, doc.presentation, keep, pml::read_presentation_part,
                                write_presentation, base));

  // Comment authors.
  const auto* authors = doc.parts.get_or_null<CommentAuthorsPart>();
  if (authors && (doc.parts.changed<CommentAuthorsPart>() || force)) {
    const std::string& name = *doc.parts.part_name<CommentAuthorsPart>();
    const base::SharedBytes* payload = stored.part_bytes(name);
    bool unchanged = false;
    if (payload != nullptr) {
      auto reread = pml::read_comment_authors(payload->view());
      unchanged = reread && *reread == authors->get();
    }
    if (!unchanged) {
      auto bytes = pml::write_comment_authors(authors->get());
      if (!bytes) return std::unexpected(write_failure(name, bytes.error()));
      out.set_part_bytes(name, std::move(*bytes));
      out.package.content_types.set_content_type_override(name, pml::kCommentAuthorsContentType);
    }
  }

  // Notes master and handout master.
  if (const auto* notes = doc.parts.get_or_null<NotesMasterPart>();
      notes && (doc.parts.changed<NotesMasterPart>() || force))
    KAVLO_TRY(materialize_part(stored, out, *doc.parts.part_name<NotesMasterPart>(), *notes, true,
                                  pml::read_notes_master_part, pml::write_notes_master_part));
  if (const auto* handout = doc.parts.get_or_null<HandoutMasterPart>();
      handout && (doc.parts.changed<HandoutMasterPart>() || force))
    KAVLO_TRY(materialize_part(stored, out, *doc.parts.part_name<HandoutMasterPart>(), *handout, true,
                                  pml::read_handout_master_part, pml::write_handout_master_part));

  // Masters.
  for (const MasterEntry& master : doc.masters) {
    if (!master.changed && !force) continue;
    KAVLO_TRY(materialize_part(stored, out, master.part_name, master.master, true, pml::read_slide_master_part,
                                  pml::write_slide_master_part));
  }

  // Layouts.
  for (const LayoutEntry& layout : doc.layouts) {
    if (!layout.changed && !force) continue;
    KAVLO_TRY(materialize_part(stored, out, layout.part_name, layout.layout, true, pml::read_slide_layout_part,
                                  pml::write_slide_layout_part));
  }

  KAVLO_TRY(materialize_slides(doc, stored, out, options));

  // Media parts that edits added: names of their own, never one of the
  // modelled parts above.
  store_pending_media(doc, out);
  return {};
}

// New core properties must not land on a part that is already there.
Status check_core_collision(const Presentation& doc, const MaterializeOptions& options) {
  const bool core_changed = doc.parts.changed<CorePropertiesPart>() ||
                            (options.force_all_flags && doc.parts.get_or_null<CorePropertiesPart>());
  const std::string_view name = core_properties_part_name(doc);
  if (core_changed && !has_core_relationship(doc.package) && doc.package.part_bytes(name) != nullptr)
    return std::unexpected(KavloError::CorePropertiesPartCollision{std::string(name)});
  return {};
}

}  // namespace

std::expected<opc::Package, KavloError> materialize_document_parts(const Presentation& doc,
                                                                   const MaterializeOptions& options) {
  KAVLO_TRY(check_core_collision(doc, options));
  opc::Package out = doc.package;
  Output output{out, options.parts_aside};
  KAVLO_TRY(materialize_into(doc, doc.package, output, options));
  return out;
}

std::expected<opc::Package, KavloError> materialize_staged_document(Presentation&& doc,
                                                                    const MaterializeOptions& options) {
  KAVLO_TRY(check_core_collision(doc, options));
  opc::Package out = std::move(doc.package);
  Output output{out, options.parts_aside};
  KAVLO_TRY(materialize_into(doc, out, output, options));
  return out;
}

}  // namespace kavlo::engine
