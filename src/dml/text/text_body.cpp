#include "dml/text/text_body.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/recent.h"
#include "dml/text/properties/body_properties.h"
#include "dml/text/properties/list_style.h"
#include "dml/text/paragraph.h"
#include "dml/text/paragraph_pass.h"
#include "dml/text/read_support.h"
#include "dml/text/write_support.h"
#include "xml/helpers.h"
#include "base/utf8.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::dml::text {

namespace {

// Whether `part` lies within `whole`.
bool lies_within(std::string_view part, const std::string& whole) {
  const auto at = reinterpret_cast<std::uintptr_t>(part.data());
  const auto start = reinterpret_cast<std::uintptr_t>(whole.data());
  return at >= start && at - start <= whole.size() && part.size() <= whole.size() - (at - start);
}

}  // namespace

// The list styles one part read keeps, by their bytes and the context they
// were read in: the most recent few.
class KeptListStyles {
 public:
  static constexpr std::size_t kLongestKept = 4096;

  const std::shared_ptr<ListStyle>* find(std::size_t hash, std::string_view bytes, const ElementScope& scope,
                                         bool one_pass) const {
    const Kept* k = kept_.find([&](const Kept& k) {
      return k.hash == hash && k.one_pass == one_pass && k.text() == bytes &&
             k.context.fixed_prefix_check == scope.fixed_prefix_check &&
             k.context.source_bindings == scope.source_bindings && k.context.writer_bindings == scope.writer_bindings;
    });
    return k == nullptr ? nullptr : &k->style;
  }
  // The bytes are viewed in `input_bytes` when they lie there (the entry
  // then holds that buffer alive), else copied.
  std::shared_ptr<ListStyle> keep(std::size_t hash, std::string_view bytes, const ElementScope& scope, bool one_pass,
                                  ListStyle style, const std::shared_ptr<const std::string>* input_bytes) {
    const bool viewed = input_bytes != nullptr && *input_bytes != nullptr && lies_within(bytes, **input_bytes);
    Kept entry{hash, one_pass, viewed ? SourceText(bytes, input_bytes) : SourceText(),
               viewed ? std::string() : std::string(bytes),
               ReadContext{scope.source_bindings, scope.writer_bindings, scope.fixed_prefix_check},
               std::make_shared<ListStyle>(std::move(style))};
    std::shared_ptr<ListStyle> shared = entry.style;
    kept_.keep(std::move(entry));
    return shared;
  }

 private:
  struct Kept {
    std::size_t hash = 0;
    bool one_pass = false;
    SourceText viewed;
    std::string copied;
    std::string_view text() const { return viewed ? viewed.view() : std::string_view(copied); }
    ReadContext context;
    std::shared_ptr<ListStyle> style;
  };
  base::RecentlyKept<Kept, 128> kept_;
};

KeptListStyles& KeptReads::list_styles() {
  if (!list_styles_) list_styles_.reset(new KeptListStyles);
  return *list_styles_;
}

void KeptReads::Drop::operator()(KeptListStyles* kept) const { delete kept; }

namespace {

inline constexpr std::string_view kCommentNamespace = kModernCommentNamespace;
inline constexpr std::string_view kChartNamespace = kChartGraphicDataUri;
inline constexpr std::string_view kDiagramNs = kDiagramGraphicDataUri;

// A body's list style, shared with a body read lately in the same part read
// (the scope's kept reads) from the same bytes in the same context.
// Placeholders repeat their list styles byte for byte, and a style read
// again reads the same. The kept entries hold a reference of their own, so a
// body never changes a shared style in place: its first change copies it.
// Only styles read without error are kept; long ones are read afresh each
// time, as is every style of a read that keeps nothing. `input_bytes`, when
// given, is the buffer `bytes` lie in (see read_list_style).
TextResult<ListStyleBox> read_list_style_shared(std::string_view bytes, const ElementScope& scope, bool one_pass,
                                                const std::shared_ptr<const std::string>* input_bytes) {
  auto read = [&] {
    return one_pass ? read_list_style(bytes, scope, input_bytes) : read_list_style_general(bytes, scope);
  };
  if (bytes.size() > KeptListStyles::kLongestKept || scope.kept == nullptr) {
    auto style = read();
    KAVLO_TRY(style);
    return ListStyleBox(std::move(*style));
  }
  KeptListStyles& kept = scope.kept->list_styles();
  const std::size_t hash = std::hash<std::string_view>{}(bytes);
  if (const std::shared_ptr<ListStyle>* style = kept.find(hash, bytes, scope, one_pass)) return ListStyleBox(*style);
  auto style = read();
  KAVLO_TRY(style);
  ListStyleBox box(kept.keep(hash, bytes, scope, one_pass, std::move(*style), input_bytes));
  return box;
}

bool accepted_root_namespace(std::string_view local, std::string_view uri) {
  if (uri == kPresentationMlNamespace || uri == kDrawingMlNamespace) return true;
  if (local == "txBody") return uri == kCommentNamespace;
  if (local == "txPr") return uri == kChartNamespace;
  if (local == "t") return uri == kDiagramNs;
  return false;
}

// A reading over the start of a longer input: the options of its reader,
// how many root attribute texts the caller keeps, and where the body's text
// ends once read.
struct Leading {
  xml::ReaderOptions options;
  std::size_t root_attribute_limit = SIZE_MAX;
  std::size_t length = 0;
  const std::shared_ptr<const std::string>* input_bytes = nullptr;  // the buffer the input lies in
};

// The pass over the paragraphs of a body whose root opens `scope`, when
// `one_pass` asks for it and the scope allows it; over a leading input it
// views its records' sources in the buffer the input lies in.
std::optional<ParagraphPass> body_pass(const ElementScope& scope, bool one_pass, const Leading* leading) {
  std::optional<ParagraphPass> pass;
  if (one_pass) pass = ParagraphPass::for_scope(scope);
  if (pass && leading) pass->view_input_in(leading->input_bytes);
  return pass;
}

// Reads the children of the body root. With `one_pass`, paragraphs in the
// common shape are read in one pass over `reader` (see paragraph_pass.h);
// the others, and every paragraph without it, are copied out and read on
// their own under a capture scope over `text`.
//
// With `leading`, `text` and the reader's input run on past the body (see
// read_leading_text_body): only the pass is taken then, which never looks at
// `text` (its declarations come from the prefixes noted on the way, or there
// are no source bindings to declare), and a scope without it is refused.
// The root keeps at most the first `root_attribute_limit` of its attribute
// texts, and the pass views its records' sources in the input's buffer when
// `leading` names it.
TextResult<void> read_body_children(TextBody& body, std::string_view text, xml::Reader& reader,
                                    std::string_view root_local, const xml::Event& root, const ElementScope& context,
                                    bool one_pass, const Leading* leading = nullptr) {
  const std::size_t root_attribute_limit = leading ? leading->root_attribute_limit : SIZE_MAX;
  auto scope = read_element_attributes(root, context);
  KAVLO_TRY(scope);
  std::optional<ParagraphPass> pass = body_pass(*scope, one_pass, leading);
  if (leading && !pass) return std::unexpected(pass_refusal());
  // The pass reads forward only: the extents a capture scope notes would
  // serve nobody, and the prefix scans stay within what they are asked.
  std::optional<CaptureExtentScope> extents;
  if (!pass) extents.emplace(text);
  // With the pass, the declarations the root needs come from the prefixes
  // noted on the way through the body rather than from a scan of its whole
  // text beforehand: the same while every name noted is ASCII (no name can
  // be refused then). At a name beyond ASCII the pass gives up and the
  // general reading decides.
  const bool noted = pass && !context.source_bindings.empty();
  std::uint64_t used = 0;
  AttributeTokens root_tokens;
  if (noted) {
    auto tokens = tokenize_start_tag_attributes(root, leading ? leading->input_bytes : nullptr);
    KAVLO_TRY(tokens);
    root_tokens = std::move(*tokens);
    if (!pass->note_prefixes(root.raw, used)) return std::unexpected(pass_refusal());
  } else {
    auto whole = rest_from_root(reader, root);
    KAVLO_TRY(whole);
    auto texts = collect_standalone_attribute_texts(root, context, *whole);
    KAVLO_TRY(texts);
    body.root_attributes = std::move(*texts);
    if (body.root_attributes.size() > root_attribute_limit) body.root_attributes.resize(root_attribute_limit);
  }
  bool have_body_properties = false;
  std::size_t slot = 0;
  std::optional<xml::Reader> at_paragraph;  // where a paragraph the pass gives up on starts
  for (;;) {
    auto e = pull_event(reader);
    KAVLO_TRY(e);
    if (e->kind == xml::EventKind::Eof)
      return std::unexpected(missing_element("closing DrawingML " + std::string(root_local)));
    if (e->kind == xml::EventKind::EndTag) {
      if (xml::local_name_of(e->name) == root_local) break;
      continue;
    }
    if (!e->is_element()) {
      if (is_node_fragment(*e)) body.fragments.push_back({std::string(e->raw), slot});
      continue;
    }
    // An a:p that declares nothing is a paragraph: the pass walks its tag
    // with the checks the classification makes, or gives up.
    if (pass && is_name(e->name, "a:p") && e->attribute_area().find("xmlns") == std::string_view::npos) {
      // One saved cursor serves every paragraph: assigned over, it keeps its
      // room for the open elements.
      if (at_paragraph) *at_paragraph = reader;
      else at_paragraph.emplace(reader);
      // A body of one paragraph, the most common, holds it in place and is
      // not looked ahead in. The second paragraph takes room for all the
      // body seems to hold: the list is not grown step by step, each step
      // moving every record.
      if (body.paragraphs.size() == 1 && body.paragraphs.capacity() == 1)
        body.paragraphs.reserve(1 + elements_ahead(reader.input(), e->start, root.name, "a:", {"p"}));
      // Read in its place among the paragraphs; dropped when the pass gives up.
      if (read_paragraph_in_pass_into(reader, *e, *pass, used, body.paragraphs.emplace_back())) {
        slot = std::max(slot, body.paragraphs.size() + 2);
        continue;
      }
      body.paragraphs.pop_back();
      reader = *at_paragraph;
    }
    // A bare child under a (<a:bodyPr/>, <a:lstStyle/>) has nothing for the
    // classification to check: with the pass, a is bound to DrawingML main.
    auto child = pass && e->attribute_area().empty() && e->name.size() > 2 && e->name[0] == 'a' && e->name[1] == ':' && is_ascii_text(e->name)
                     ? TextResult<std::string_view>(e->name.substr(2))
                     : classify_drawingml_child(*e, *scope);
    KAVLO_TRY(child);
    if (is_name(*child, "bodyPr") && have_body_properties) return std::unexpected(duplicate_text_element_error("bodyPr"));
    if (is_name(*child, "lstStyle") && body.list_style) return std::unexpected(duplicate_text_element_error("lstStyle"));
    auto bytes = capture_child(reader, *e);
    KAVLO_TRY(bytes);
    if (noted && !pass->note_prefixes(*bytes, used)) return std::unexpected(pass_refusal());
    if (is_name(*child, "bodyPr")) {
      auto bp = read_body_properties(*bytes);
      KAVLO_TRY(bp);
      body.body_properties_source =
          BodyPropertiesSource{SourceText(*bytes, leading ? leading->input_bytes : nullptr), scope->source_bindings};
      body.body_properties = std::move(*bp);
      have_body_properties = true;
      slot = std::max<std::size_t>(slot, 1);
    } else if (is_name(*child, "lstStyle")) {
      auto style = read_list_style_shared(*bytes, *scope, one_pass, leading ? leading->input_bytes : nullptr);
      KAVLO_TRY(style);
      body.list_style.emplace(std::move(*style));
      slot = std::max<std::size_t>(slot, 2);
    } else if (is_name(*child, "p")) {
      auto paragraph = read_paragraph(*bytes, *scope);
      KAVLO_TRY(paragraph);
      body.paragraphs.push_back(std::move(*paragraph));
      slot = std::max(slot, body.paragraphs.size() + 2);
    } else {
      body.fragments.push_back({std::string(*bytes), slot});
    }
  }
  if (!have_body_properties) {
    return std::unexpected(TextError::make(TextError::Kind::MissingBodyProperties));
  }
  auto name = element_name_of(root);
  KAVLO_TRY(name);
  body.root_name = std::move(*name);
  if (noted) body.root_attributes = pass->root_attribute_texts(root, root_tokens, used, root_attribute_limit);
  return {};
}

TextResult<TextBody> read_body(std::string_view text, std::string_view root_local, const ElementScope& context,
                               bool one_pass, bool* refused_at_root = nullptr);

TextResult<void> read_body_into(TextBody& body, std::string_view text, std::string_view root_local,
                                const ElementScope& context, bool one_pass, bool* refused_at_root,
                                Leading* leading = nullptr);

}  // namespace

TextResult<TextBody> read_text_body(std::string_view text, std::string_view root_local, const Bindings& declarations) {
  return read_text_body(text, root_local, open_text_body_context(declarations));
}

TextResult<TextBody> read_text_body(std::string_view text, std::string_view root_local, const ElementScope& context) {
  // A body the one-pass reading refuses, or one that is not UTF-8 throughout,
  // is read again by the general readers, so that which fault is reported
  // (a markup error before bytes that are not UTF-8, say) never depends on
  // the path taken.
  // A body refused at its root tag, which both readings check alike before
  // any child, is refused the same way by the general readers: not read again.
  // One named result, so that the body is built where the caller gets it.
  bool refused_at_root = false;
  TextResult<TextBody> body = read_body(text, root_local, context, true, &refused_at_root);
  if ((!body && !refused_at_root) || (body && !is_utf8_text(text)))
    body = read_body(text, root_local, context, false);
  return body;
}

TextResult<TextBody> read_text_body_general(std::string_view text, std::string_view root_local,
                                            const ElementScope& context) {
  return read_body(text, root_local, context, false);
}

std::optional<std::size_t> read_leading_text_body(TextBody& body, std::string_view input, std::string_view root_local,
                                                  const ElementScope& context, const xml::ReaderOptions& options,
                                                  std::size_t root_attribute_limit,
                                                  const std::shared_ptr<const std::string>* input_bytes) {
  // Only the one-pass reading, and only a result it stands for: over UTF-8
  // text, read_text_body keeps what that reading gives.
  Leading leading{options, root_attribute_limit, 0, input_bytes};
  leading.options.check_end_names = true;
  leading.options.allow_unmatched_end = false;
  if (!read_body_into(body, input, root_local, context, true, nullptr, &leading)) return std::nullopt;
  if (!is_utf8_text(input.substr(0, leading.length))) return std::nullopt;
  return leading.length;
}

namespace {

// The body is built in the result the caller receives: no move of the
// whole record on the way out.
TextResult<TextBody> read_body(std::string_view text, std::string_view root_local, const ElementScope& context,
                               bool one_pass, bool* refused_at_root) {
  TextResult<TextBody> result{std::in_place};
  if (auto ok = read_body_into(*result, text, root_local, context, one_pass, refused_at_root); !ok)
    result = std::unexpected(std::move(ok.error()));
  return result;
}

// `refused_at_root`, when given, tells whether a refusal came from the checks
// of the root tag, which do not depend on `one_pass`.
//
// With `leading`, `text` starts with the body's start tag and may run on past
// its end tag: the reading stops there and notes the body's length.
TextResult<void> read_body_into(TextBody& body, std::string_view text, std::string_view root_local,
                                const ElementScope& context, bool one_pass, bool* refused_at_root, Leading* leading) {
  if (refused_at_root) *refused_at_root = true;
  const Bindings& declarations = context.writer_bindings;
  xml::Reader reader = leading ? xml::Reader(text, leading->options) : xml::Reader(text);
  auto root = first_element(reader, "DrawingML text body");
  KAVLO_TRY(root);
  if (xml::local_name_of(root->name) != root_local) return std::unexpected(unexpected_element(base::utf8_lossy(root->name)));
  if (root->kind == xml::EventKind::EmptyTag) {
    return std::unexpected(TextError::make(TextError::Kind::MissingBodyProperties));
  }
  auto resolved = resolve_start_tag_namespaces(*root, declarations);
  KAVLO_TRY(resolved);
  if (auto bad = base::validate_utf8(root->name)) return std::unexpected(xml_error(xml::PartXmlError::from_utf8(*bad)));
  if (auto uri = lookup_binding(*resolved, xml::prefix_of(root->name)); uri && !accepted_root_namespace(root_local, *uri))
    return std::unexpected(unexpected_element("foreign text body namespace"));
  if (refused_at_root) *refused_at_root = false;
  if (auto ok = read_body_children(body, text, reader, root_local, *root, context, one_pass, leading); !ok)
    return ok;
  if (leading) {
    // The children loop ends at an end tag: with end names checked, the
    // root's own, which closes every element the reader opened.
    if (reader.depth() != 0) return std::unexpected(pass_refusal());
    leading->length = reader.position();
    return {};
  }
  return ensure_no_trailing_xml(reader);
}

}  // namespace

bool body_properties_equal(const BodyProperties& a, const BodyProperties& b) { return a == b; }

namespace {

// Whether `properties` are what their source bytes read as: always so while
// the body is the one read; otherwise the bytes are read again and compared.
bool body_properties_as_read(const BodyProperties& properties, std::string_view source, WriteContext context) {
  if (context.as_read) return true;
  auto read = read_body_properties(source);
  return read && body_properties_equal(properties, *read);
}

}  // namespace

TextResult<void> write_text_body_fragment(std::string& out, const TextBody& body, std::string_view root_name,
                                          WriteContext context) {
  auto planned = plan_text_root_namespaces(root_name, body.root_name, body.root_attributes);
  KAVLO_TRY(planned);
  std::string end_name = planned->content.substr(0, planned->name_length);
  auto root_declarations = planned_tag_declarations(*planned);
  KAVLO_TRY(root_declarations);
  // A body holds at least one paragraph: one without any gets an empty one.
  std::size_t n = std::max<std::size_t>(body.paragraphs.size(), 1);
  SlotWriter slots(body.fragments, end_name, body.paragraphs.size() + 2);
  if (auto ok = slots.check(); !ok) return ok;
  OutputGuard guard(out);
  out.push_back('<');
  out.append(planned->content);
  out.push_back('>');
  slots.write(out, 0);
  const auto& capture = body.body_properties_source;
  // A body as read holds the properties its capture was taken of: the
  // comparison, which reads both records, is left out then.
  if (capture && !capture->bindings.empty() && body_properties_as_read(body.body_properties, capture->source, context)) {
    out.append(capture->source);
  } else {
    if (auto ok = write_rebound(out, *root_declarations,
                                [&](std::string& s) { return write_body_properties(s, body.body_properties); });
        !ok)
      return ok;
  }
  slots.write(out, 1);
  if (body.list_style) {
    if (auto ok = write_rebound(out, *root_declarations,
                                [&](std::string& s) { return write_list_style(s, **body.list_style, "a:lstStyle", context); });
        !ok)
      return ok;
  }
  slots.write(out, 2);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < body.paragraphs.size()) {
      if (auto ok = write_rebound(out, *root_declarations,
                                  [&](std::string& s) { return write_paragraph(s, body.paragraphs[i], context); });
          !ok)
        return ok;
    } else if (auto ok = append_rebound(out, "<a:p/>", *root_declarations); !ok) {
      return ok;
    }
    slots.write(out, i + 3);
  }
  if (auto ok = slots.finish(out); !ok) return ok;
  xml::append_end_tag(out, end_name);
  guard.commit();
  return {};
}

TextResult<std::string> write_text_body(const TextBody& body) {
  std::string out;
  KAVLO_TRY(write_text_body_fragment(out, body, "a:txBody"));
  return out;
}

}  // namespace kavlo::dml::text
