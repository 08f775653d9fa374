/*
 * Round-trips a theme fill list between XML and a model that holds parsed fills in one vector and
 * the raw bytes of other children in another. Reading gives each raw child a slot, the count of
 * fills read so far, and writing asks for the raw children of slot k just before fill k, so the
 * original order returns. Output is appended straight to the caller's string and cut back when a
 * step fails.
 */
#include "dml/fill_style_list.h"
#include "dml/child_walk.h"
#include "base/propagate.h"

namespace kavlo::dml {

using xml::Event;
using xml::EventKind;
using xml::PartXmlError;

namespace {

using Error = FillStyleListError;
using K = FillStyleListError::Kind;

}  // namespace

FillStyleListError missing_style_list(std::string_view local_name) {
  return Error::make(K::MissingChild, std::string(local_name));
}

FillStyleListResult<FillStyleList> read_fill_style_list(xml::Reader& reader, const Event& start,
                                                        std::string_view local_name) {
  FillStyleList list;
  auto attrs = retained_attributes(start, {});
  if (!attrs) return std::unexpected(Error::from_xml(std::move(attrs.error())));
  list.attributes = std::move(*attrs);
  // Without a start tag there is no content to walk; reading on would consume what follows the
  // list.
  if (start.kind != EventKind::StartTag) return list;
  KAVLO_TRY(read_child_elements<Error>(
      reader,
      [&](const Event& child) -> std::expected<void, Error> {
        const Event* e = &child;
        auto bytes = capture_child(reader, *e);
        if (!bytes) return std::unexpected(Error::from_xml(std::move(bytes.error())));
        if (!is_fill_element_name(xml::local_name_of(e->name))) {
          // With two fills around an unknown child, that child gets slot 1.
          list.fragments.push_back({std::move(*bytes), list.fills.size()});
          return {};
        }
        auto fill = read_fill_choice(*bytes);
        KAVLO_TRY(fill);
        list.fills.push_back(std::move(*fill));
        return {};
      },
      [](PartXmlError e) { return Error::from_xml(std::move(e)); },
      [&] { return Error::from_xml(PartXmlError::missing_element("closing DrawingML " + std::string(local_name))); }));
  return list;
}

FillStyleListResult<void> write_fill_style_list(std::string& out, const FillStyleList& list,
                                                std::string_view local_name) {
  const std::size_t mark = out.size();
  std::string name = "a:" + std::string(local_name);
  open_tag(out, name);
  put_attributes(out, list.attributes);
  if (list.fills.empty() && list.fragments.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  FragmentCursor cursor(list.fragments);
  // Runs once more than there are fills: two fills give slots 0, 1 and 2, the last for trailing
  // fragments.
  for (std::size_t k = 0; k <= list.fills.size(); ++k) {
    if (!cursor.emit(out, k)) break;
    if (k == list.fills.size()) break;
    if (auto ok = write_fill(out, list.fills[k]); !ok) {
      out.resize(mark);
      return std::unexpected(std::move(ok.error()));
    }
  }
  // With two fills a fragment at slot 5 is never asked for, so the write fails instead of dropping
  // it.
  if (!cursor.done()) {
    out.resize(mark);
    return std::unexpected(Error::internal(fragment_slot_error(local_name)));
  }
  end_tag(out, name);
  return {};
}

}  // namespace kavlo::dml
