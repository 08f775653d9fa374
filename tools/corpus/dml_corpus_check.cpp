// Reads every DrawingML property element of every XML part of the given decks
// (shape properties, style references, fills, picture fills, transforms,
// effect lists, outlines, theme fill style lists and colours met outside
// them), writes each alone and reads the written form back: it must be equal.
// Shape properties must write their source back while unchanged, so every
// part rebuilt from its pieces must equal the part as read.
//
//   dml_corpus_check [--edit-dir DIR] DECK|DIR...
//
// With --edit-dir, the first p:spPr of every slide part gets a solid fill of
// colour 123456 and the part is written there with the original beside it
// (NNN.before.xml, NNN.after.xml, NNN.element.before.xml,
// NNN.element.after.xml) for check_dml_corpus.py to compare.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dml/color.h"
#include "dml/effect.h"
#include "dml/fill.h"
#include "dml/fill_style_list.h"
#include "dml/line.h"
#include "dml/shape_properties.h"
#include "dml/style_ref.h"
#include "dml/transform.h"
#include "opc/package_io.h"
#include "xml/namespace.h"

namespace {

using namespace kavlo;
using namespace kavlo::dml;
using xml::Event;
using xml::EventKind;

// The maps are keyed by the kind that classify returns. An element counts as read or as refused,
// and an unequal one is also among those read.
struct Totals {
  std::size_t decks = 0, unreadable = 0, parts = 0, bytes = 0;
  std::map<std::string, std::size_t> read, refused, unequal;
  std::size_t parts_differ = 0, edits = 0;
};

// Flattens the scope into prefix and URI pairs, for readers that get an element's text cut out of
// its document and so cannot see the declarations of its ancestors.
NamespaceBindings bindings_of(const xml::NamespaceFrame& frame) {
  NamespaceBindings out;
  for (auto& [prefix, uri] : frame.flatten()) out.emplace_back(prefix, uri);
  return out;
}

template <class Read, class Write>
void check(Totals& t, const std::string& where, const std::string& kind, std::string_view text, Read read,
           Write write) {
  // Takes one element through read, write and read again. The read callback returns a model or an
  // error text, while the write callback returns an error text that is empty on success.
  auto model = read(text);
  if (!model) {
    ++t.refused[kind];
    std::printf("REFUSED %s %s: %s\n", where.c_str(), kind.c_str(), model.error().c_str());
    return;
  }
  ++t.read[kind];
  std::string out;
  auto written = write(out, *model);
  // A failed write is put into the reader's own result type, which gives both branches one type
  // and lets the test below treat it like a failed second read.
  auto again = written.empty() ? read(out) : decltype(read(out))(std::unexpected(written));
  // The models are compared, not the texts, so a written form that is spelled differently still
  // passes if it means the same to the reader.
  if (!again || !(*again == *model)) {
    ++t.unequal[kind];
    std::printf("UNEQUAL %s %s: %.200s\n", where.c_str(), kind.c_str(), out.c_str());
  }
}

// Adapters giving every reader the same shape: expected<Model, string>.
template <class R, class F>
auto as_text(R r, F format) -> std::expected<typename R::value_type, std::string> {
  // Turns a module's own error type into a string through the given formatter and moves the model
  // out, so that check needs to know no error type.
  if (!r) return std::unexpected(format(r.error()));
  return std::move(*r);
}
// The counterpart for writers. The empty string stands for success here, so a formatter has to
// return some text for every error.
template <class R, class F>
std::string error_text(R r, F format) {
  return r ? std::string() : format(r.error());
}

// check compares models with ==, so this wrapper maps that operator to shape_properties_equal.
struct ShapeModel {
  ShapeProperties sp;
  bool operator==(const ShapeModel& o) const { return shape_properties_equal(sp, o.sp); }
};

// Walks one XML part and checks the elements it knows. It keeps a reference to the totals and a
// view of the part's bytes, so both have to outlive it.
class PartCheck {
 public:
  PartCheck(Totals& t, std::string where, std::string_view data) : t_(t), where_(std::move(where)), data_(data) {}

  // Goes through the events with a stack of namespace scopes. An element that classify knows is
  // taken as a whole and its children are not visited, so a line inside shape properties is
  // checked as part of them and not again by itself. Alongside, the part is put together from
  // untouched stretches and rewritten shape properties, to be compared with the source at the end.
  void run(const std::filesystem::path* edit_dir, std::size_t& edit_counter, bool slide) {
    xml::Reader reader(data_);
    // The top of the stack is the scope in which the next element stands. The first entry is the
    // empty outer scope and is not popped.
    std::vector<xml::NamespaceFrame> frames{xml::NamespaceFrame{}};
    std::string rebuilt;
    std::size_t copied = 0;
    bool edited = false;
    std::string edited_part, element_before, element_after;
    while (true) {
      auto e = reader.next();
      if (!e || e->kind == EventKind::Eof) break;
      if (e->kind == EventKind::EndTag) {
        if (frames.size() > 1) frames.pop_back();
        continue;
      }
      if (!e->is_element()) continue;
      auto frame = xml::open_element_scope(frames.back(), *e);
      if (!frame) return;
      std::string_view local = xml::local_name_of(e->name);
      std::string kind = classify(local, xml::prefix_of(e->name));
      if (kind.empty()) {
        // Only a start tag pushes its scope, because an empty tag has no end tag that would pop it
        // again.
        if (e->kind == EventKind::StartTag) frames.push_back(std::move(*frame));
        continue;
      }
      std::size_t start = e->start;
      std::string_view text;
      if (e->kind == EventKind::EmptyTag) {
        text = e->raw;
      } else {
        // This also moves the reader past the element's end tag. The element's scope was not
        // pushed, so meeting that end tag in the loop would pop the parent's.
        auto view = xml::element_subtree_view(reader, *e);
        if (!view) return;
        text = *view;
      }
      // These are the bindings around the element, without its own: declarations on the element
      // itself are still in its text.
      NamespaceBindings parent = bindings_of(frames.back());
      run_one(kind, text, parent);
      if (kind == "spPr") {
        auto sp = read_shape_properties(text, parent);
        // run_one has already counted the refusal. As copied does not move, the source bytes of
        // this element are taken over with the next stretch.
        if (!sp) continue;
        // Copies what lies between the last rewritten element and this one. With an element at
        // bytes 100 to 150, the first stretch is 0 to 100 and copying goes on from 150.
        rebuilt.append(data_.substr(copied, start - copied));
        (void)write_shape_properties_preserving(rebuilt, *sp, "p:spPr");
        copied = start + text.size();
        // Only the first p:spPr of a slide part is edited, so each edited part differs from its
        // source in one element.
        if (edit_dir && slide && !edited && e->name == "p:spPr") {
          edited = true;
          // The fill is set on a copy, so the model that was read stays as it was. The element is
          // then written from the changed copy.
          ShapeProperties copy = *sp;
          copy.edit().fill = FillChoice{FillColor{ColorChoice{RgbColor{{0x12, 0x34, 0x56}}, {}, {}, {}}, {}, {}}};
          element_before = std::string(text);
          if (!write_shape_properties_preserving(element_after, copy, "p:spPr")) return;
          // The edited part is cut from the source bytes and not from the rebuilt text, so a
          // difference found there cannot leak into it.
          edited_part = std::string(data_.substr(0, start)) + element_after + std::string(data_.substr(start + text.size()));
        }
      }
    }
    // Adds the stretch after the last rewritten element, or the whole part when there was none.
    // The comparison that follows is byte for byte.
    rebuilt.append(data_.substr(copied));
    if (rebuilt != data_) {
      ++t_.parts_differ;
      std::printf("PART DIFFERS %s\n", where_.c_str());
    }
    // The flag is set only when a folder was given, so the pointer can be dereferenced here.
    if (edited) {
      ++t_.edits;
      // The counter belongs to main and runs on across parts and decks, so names such as
      // 0.before.xml and 1.before.xml do not collide within a run.
      std::string base = (*edit_dir / std::to_string(edit_counter++)).string();
      write_file(base + ".before.xml", data_);
      write_file(base + ".after.xml", edited_part);
      write_file(base + ".element.before.xml", element_before);
      write_file(base + ".element.after.xml", element_after);
      write_file(base + ".name", where_);
    }
  }

 private:
  static void write_file(const std::string& path, std::string_view data) {
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }

  // Names the kind of an element, or gives an empty string for one that the walk should descend
  // into. The prefix counts only for blipFill: under "p" it is a picture's fill, and under another
  // prefix it is left to the general fill test, which therefore has to come later.
  static std::string classify(std::string_view local, std::string_view prefix) {
    if (local == "spPr") return "spPr";
    if (local == "lnRef" || local == "fillRef" || local == "effectRef" || local == "fontRef") return "styleRef";
    if (local == "blipFill" && prefix == "p") return "pictureFill";
    if (is_fill_element_name(local)) return "fill";
    if (local == "xfrm") return "xfrm";
    if (local == "effectLst") return "effectLst";
    if (local == "ln") return "ln";
    // The two lists keep their own names as kinds because run_one hands the kind on to the list's
    // reader and writer.
    if (local == "fillStyleLst" || local == "bgFillStyleLst") return std::string(local);
    if (is_color_element_name(local)) return "colour";
    return {};
  }

  // Pairs each kind with its reader, writer and error formatter. A new kind in classify needs a
  // branch here too, or its elements would be passed over without being counted. Only shape
  // properties, lines and their like that need outside prefixes receive the parent bindings.
  void run_one(const std::string& kind, std::string_view text, const NamespaceBindings& parent) {
    if (kind == "spPr") {
      check(t_, where_, kind, text,
            [&](std::string_view s) -> std::expected<ShapeModel, std::string> {
              auto r = read_shape_properties(s, parent);
              if (!r) return std::unexpected(format_shape_properties_error(r.error()));
              return ShapeModel{std::move(*r)};
            },
            [](std::string& o, const ShapeModel& m) {
              return error_text(write_shape_properties(o, m.sp), format_shape_properties_error);
            });
    } else if (kind == "styleRef") {
      check(t_, where_, kind, text,
            [](std::string_view s) { return as_text(read_style_reference(s), format_style_reference_error); },
            [](std::string& o, const StyleReference& m) {
              return error_text(write_style_reference(o, m), format_style_reference_error);
            });
    } else if (kind == "pictureFill") {
      check(t_, where_, kind, text,
            [](std::string_view s) { return as_text(read_picture_blip_fill(s), format_fill_error); },
            [](std::string& o, const PictureFill& m) {
              // The writer is told the element name, which matches the "p" prefix that classify
              // requires for this kind.
              return error_text(write_blip_fill(o, m, "p:blipFill"), format_fill_error);
            });
    } else if (kind == "fill") {
      check(t_, where_, kind, text, [](std::string_view s) { return as_text(read_fill_choice(s), format_fill_error); },
            [](std::string& o, const FillChoice& m) { return error_text(write_fill(o, m), format_fill_error); });
    } else if (kind == "xfrm") {
      check(t_, where_, kind, text,
            [](std::string_view s) { return as_text(read_transform(s), format_transform_error); },
            [](std::string& o, const Transform2D& m) {
              return error_text(write_transform(o, m), format_transform_error);
            });
    } else if (kind == "effectLst") {
      check(t_, where_, kind, text,
            [](std::string_view s) { return as_text(read_effect_list(s), format_effect_error); },
            [](std::string& o, const EffectList& m) {
              return error_text(write_effect_list(o, m), format_effect_error);
            });
    } else if (kind == "ln") {
      check(t_, where_, kind, text,
            [&](std::string_view s) { return as_text(read_line_properties(s, parent), format_line_error); },
            [](std::string& o, const LineProperties& m) {
              return error_text(write_line_properties(o, m), format_line_error);
            });
    } else if (kind == "fillStyleLst" || kind == "bgFillStyleLst") {
      check(t_, where_, kind, text,
            [&](std::string_view s) -> std::expected<FillStyleList, std::string> {
              xml::Reader r(s);
              // The list reader works on a reader that has just delivered the list's start tag, so
              // anything before the first element is skipped. The loop also stops at an error or
              // at the end of input, and both become "no element".
              auto start = r.next();
              while (start && start->kind != EventKind::Eof && !start->is_element()) start = r.next();
              if (!start || !start->is_element()) return std::unexpected(std::string("no element"));
              return as_text(read_fill_style_list(r, *start, kind), format_fill_style_list_error);
            },
            [&](std::string& o, const FillStyleList& m) {
              return error_text(write_fill_style_list(o, m, kind), format_fill_style_list_error);
            });
    } else if (kind == "colour") {
      check(t_, where_, kind, text, [](std::string_view s) { return as_text(read_color_text(s), format_color_error); },
            [](std::string& o, const ColorChoice& m) {
              return error_text(write_color_choice(o, m), format_color_error);
            });
    }
  }

  Totals& t_;
  std::string where_;
  std::string_view data_;
};

// An unreadable deck is counted and skipped, so one bad file does not end the run.
void check_deck(Totals& t, const std::filesystem::path& path, const std::filesystem::path* edit_dir,
                std::size_t& edit_counter) {
  ++t.decks;
  auto package = opc::read_package_from_file(path);
  if (!package) {
    ++t.unreadable;
    return;
  }
  for (const auto* entry : package->parts.sorted()) {
    // Relationship parts end in .rels and so are left out.
    if (!entry->key.ends_with(".xml")) continue;
    ++t.parts;
    std::string_view data = entry->value.view();
    t.bytes += data.size();
    // Matches names like /ppt/slides/slide1.xml, but not layouts or masters, whose folders have
    // other names.
    bool slide = entry->key.find("/slides/slide") != std::string::npos;
    PartCheck(t, path.filename().string() + ":" + entry->key, data).run(edit_dir, edit_counter, slide);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Totals t;
  std::optional<std::filesystem::path> edit_dir;
  std::vector<std::filesystem::path> decks;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--edit-dir" && i + 1 < argc) {
      edit_dir = argv[++i];
      // Made at once because an output stream creates files but not folders.
      std::filesystem::create_directories(*edit_dir);
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& e : std::filesystem::directory_iterator(arg))
        if (e.is_regular_file()) decks.push_back(e.path());
    } else {
      decks.emplace_back(arg);
    }
  }
  // A folder is listed in no fixed order, so sorting keeps the report and the numbers of the edit
  // files the same from run to run.
  std::sort(decks.begin(), decks.end());
  std::size_t edit_counter = 0;
  // A null pointer stands for "no edits wanted" all the way down to PartCheck.
  for (const auto& deck : decks) check_deck(t, deck, edit_dir ? &*edit_dir : nullptr, edit_counter);
  std::size_t refused = 0, unequal = 0;
  // Looking up a kind that was not refused or unequal adds a zero entry, which prints as 0 and
  // does not change the sums below. A kind that was only refused gets no row here but still enters
  // the refused sum.
  for (auto& [k, n] : t.read) std::printf("%-16s read %zu, refused %zu, unequal %zu\n", k.c_str(), n, t.refused[k], t.unequal[k]);
  for (auto& [k, n] : t.refused) refused += n;
  for (auto& [k, n] : t.unequal) unequal += n;
  std::printf("%zu decks (%zu unreadable), %zu XML parts, %zu bytes; %zu refused, %zu unequal, %zu parts differ, %zu edits\n",
              t.decks, t.unreadable, t.parts, t.bytes, refused, unequal, t.parts_differ, t.edits);
  // Refused elements and unreadable decks are reported but do not fail the run; only a changed
  // model or a changed part does.
  return (unequal || t.parts_differ) ? 1 : 0;
}
