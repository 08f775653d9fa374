// Figures of the DrawingML property readers and writers, each as a ratio
// against a baseline measured in the same run (best of several runs):
//
//   dml_bench DECKS_DIR
//   dml_bench DECKS_DIR --dump FILE
//   dml_bench DECKS_DIR --profile-read ROUNDS
//   dml_bench DECKS_DIR --profile-tokenize ROUNDS
//
// With --profile-read (--profile-tokenize), no figures: the elements are only
// read (tokenized), ROUNDS times over, for perf record or callgrind.
// With --dump, no figures: every element's reading outcome (its error text,
// or what its writer makes of the model) goes to FILE, one per line, to
// compare two builds byte for byte.
//
// 1. Reading every property element of the decks (shape properties, fills,
//    transforms, effect lists, outlines, style references) against the
//    tokenizer's raw pass over the same bytes (target: 1/3 or more of its MB/s).
// 2. Writing an unchanged p:spPr against copying its bytes (target: at most
//    1.5x), and finding two equal shape properties equal against writing one
//    (target: below 1).
// 3. Writing a gradient of 100,000 stops and 100,000 stop-list fragments
//    against one of 10,000 of each (target: within 12x).
// 4. A staged copy of a slide's shape properties carrying 1 MB of retained
//    effect XML against one carrying none (target: within 1.5x).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dml/effect.h"
#include "dml/fill.h"
#include "dml/line.h"
#include "dml/shape_properties.h"
#include "dml/style_ref.h"
#include "dml/transform.h"
#include "opc/package_io.h"
#include "xml/reader.h"

namespace {

using namespace kavlo;
using namespace kavlo::dml;
using Clock = std::chrono::steady_clock;

double best_seconds(int runs, const std::function<void()>& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t).count());
  }
  return best;
}

volatile std::size_t g_sink = 0;  // updated as g_sink = g_sink + x: compound assignment to a volatile is deprecated

struct Element {
  std::string kind;
  std::string text;
  int reader = 0;  // which reader reads it, looked up once so the timed loop only reads
};

int reader_of(std::string_view kind) {
  static constexpr std::string_view kKinds[] = {"spPr", "fill", "xfrm", "effectLst", "ln"};
  for (int i = 0; i < 5; ++i)
    if (kKinds[i] == kind) return i;
  return 5;
}

std::vector<Element> collect(const std::filesystem::path& dir) {
  std::vector<Element> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    auto package = opc::read_package_from_file(entry.path());
    if (!package) continue;
    for (const auto* part : package->parts.sorted()) {
      if (!part->key.ends_with(".xml")) continue;
      std::string_view data = part->value.view();
      xml::Reader reader(data);
      while (true) {
        auto e = reader.next();
        if (!e || e->kind == xml::EventKind::Eof) break;
        if (!e->is_element()) continue;
        std::string_view local = xml::local_name_of(e->name);
        std::string kind;
        if (local == "spPr") kind = "spPr";
        else if (is_fill_element_name(local)) kind = "fill";
        else if (local == "xfrm") kind = "xfrm";
        else if (local == "effectLst") kind = "effectLst";
        else if (local == "ln") kind = "ln";
        else if (local == "lnRef" || local == "fillRef" || local == "effectRef" || local == "fontRef") kind = "ref";
        if (kind.empty()) continue;
        std::string_view text = e->raw;
        if (e->kind == xml::EventKind::StartTag) {
          auto view = xml::element_subtree_view(reader, *e);
          if (!view) break;
          text = *view;
        }
        out.push_back({kind, std::string(text), reader_of(kind)});
      }
    }
  }
  return out;
}

std::size_t read_one(const Element& e) {
  switch (e.reader) {
    case 0: return read_shape_properties(e.text).has_value();
    case 1: return read_fill_choice(e.text).has_value();
    case 2: return read_transform(e.text).has_value();
    case 3: return read_effect_list(e.text).has_value();
    case 4: return read_line_properties(e.text).has_value();
    default: return read_style_reference(e.text).has_value();
  }
}

std::size_t tokenize(const std::string& text) {
  xml::Reader r(text);
  std::size_t n = 0;
  while (true) {
    auto e = r.next();
    if (!e || e->kind == xml::EventKind::Eof) return n;
    ++n;
  }
}

void reading(const std::vector<Element>& elements) {
  std::size_t bytes = 0;
  for (const auto& e : elements) bytes += e.text.size();
  double raw = best_seconds(5, [&] {
    for (const auto& e : elements) g_sink = g_sink + tokenize(e.text);
  });
  double typed = best_seconds(5, [&] {
    for (const auto& e : elements) g_sink = g_sink + read_one(e);
  });
  for (const char* kind : {"spPr", "fill", "xfrm", "effectLst", "ln", "ref"}) {
    std::vector<const Element*> some;
    std::size_t some_bytes = 0;
    for (const auto& e : elements)
      if (e.kind == kind) {
        some.push_back(&e);
        some_bytes += e.text.size();
      }
    double r = best_seconds(5, [&] {
      for (const auto* e : some) g_sink = g_sink + tokenize(e->text);
    });
    double t = best_seconds(5, [&] {
      for (const auto* e : some) g_sink = g_sink + read_one(*e);
    });
    std::printf("   %-9s %6zu elements, %5.2f MB: ratio %.2f\n", kind, some.size(), some_bytes / 1e6, r / t);
  }
  std::printf("1. reading %zu property elements (%.1f MB): tokenizer %.0f MB/s, readers %.0f MB/s, ratio %.2f (target >= 0.33)\n",
              elements.size(), bytes / 1e6, bytes / raw / 1e6, bytes / typed / 1e6, raw / typed);
  std::printf("figure\tdml property readers / tokenizer rate\t%.2f\t>= 0.33\n", raw / typed);
}

void unchanged_writes(const std::vector<Element>& elements) {
  std::vector<ShapeProperties> models;
  for (const auto& e : elements)
    if (e.kind == "spPr")
      if (auto sp = read_shape_properties(e.text)) models.push_back(std::move(*sp));
  std::vector<ShapeProperties> copies = models;
  std::string out;
  double copy = best_seconds(9, [&] {
    out.clear();
    for (const auto& m : models) out.append(m.source());
    g_sink = g_sink + out.size();
  });
  double preserve = best_seconds(9, [&] {
    out.clear();
    for (const auto& m : models) (void)write_shape_properties_preserving(out, m, "p:spPr");
    g_sink = g_sink + out.size();
  });
  double build = best_seconds(9, [&] {
    out.clear();
    for (const auto& m : models) (void)write_shape_properties(out, m, "p:spPr");
    g_sink = g_sink + out.size();
  });
  // Equal models that share nothing: compared field by field.
  std::vector<ShapeProperties> fresh;
  for (const auto& e : elements)
    if (e.kind == "spPr")
      if (auto sp = read_shape_properties(e.text)) fresh.push_back(std::move(*sp));
  double equal = best_seconds(9, [&] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < models.size(); ++i) n += shape_properties_equal(models[i], fresh[i]);
    g_sink = g_sink + n;
  });
  std::printf("2. %zu unchanged p:spPr: writing against copying the bytes %.2f (target <= 1.5); "
              "equality of equal models against writing one %.2f (target < 1)\n",
              models.size(), preserve / copy, equal / build);
  std::printf("figure\tdml unchanged p:spPr write / copying its bytes\t%.2f\t<= 1.5\n", preserve / copy);
  std::printf("figure\tdml equality of equal models / writing one\t%.2f\t< 1\n", equal / build);
}

GradientFill gradient(std::size_t n) {
  GradientFill g;
  for (std::size_t i = 0; i < n; ++i) {
    g.stops.push_back(FillGradientStop{static_cast<std::int32_t>(i % 100001), {}});
    g.stop_list_fragments.push_back({"<a:extLst/>", i});
  }
  return g;
}

void big_gradients() {
  FillChoice small = gradient(10000), large = gradient(100000);
  std::string out;
  auto write = [&](const FillChoice& fill) {
    return best_seconds(1, [&] {
      out.clear();
      (void)write_fill(out, fill);
      g_sink = g_sink + out.size();
    });
  };
  // The two sizes take turns, so that both meet the same load; each keeps
  // its fastest round.
  double a = 1e300, b = 1e300;
  for (int round = 0; round < 7; ++round) {
    a = std::min(a, write(small));
    b = std::min(b, write(large));
  }
  std::printf("3. writing a gradient of 100,000 stops and fragments against 10,000: %.2f (target <= 12)\n", b / a);
  std::printf("figure\tdml gradient write, 100,000 / 10,000 stops\t%.2f\t<= 12\n", b / a);
}

void staged_copies() {
  auto make = [](std::size_t effect_bytes) {
    std::string effect = "<a:effectLst><a:glow rad=\"1\"><a:srgbClr val=\"000000\"/></a:glow>";
    std::string pad = "<a:extLst><a:ext uri=\"x\">" + std::string(effect_bytes, 'x') + "</a:ext></a:extLst>";
    std::vector<ShapeProperties> shapes;
    for (int i = 0; i < 100; ++i) {
      std::string text = "<p:spPr><a:xfrm><a:off x=\"1\" y=\"2\"/></a:xfrm><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>" +
                         effect + (effect_bytes ? pad : "") + "</a:effectLst></p:spPr>";
      shapes.push_back(*read_shape_properties(text));
    }
    return shapes;
  };
  auto none = make(0), heavy = make(10000);  // 100 shapes of 10 kB: 1 MB
  double a = best_seconds(9, [&] {
    auto copy = none;
    g_sink = g_sink + copy.size();
  });
  double b = best_seconds(9, [&] {
    auto copy = heavy;
    g_sink = g_sink + copy.size();
  });
  std::printf("4. staged copy of 100 shape properties with 1 MB of retained effect XML against none: %.2f (target <= 1.5)\n",
              b / a);
  std::printf("figure\tdml staged copy with 1 MB retained effect XML / none\t%.2f\t<= 1.5\n", b / a);
}

// One element read and written again, or its error text.
template <class Read, class Write, class Format>
std::string outcome(const std::string& text, Read read, Write write, Format format) {
  auto model = read(text);
  if (!model) return "error: " + format(model.error());
  std::string out;
  if (auto ok = write(out, *model); !ok) return "write error: " + format(ok.error());
  return out;
}

std::string dump_one(const Element& e) {
  if (e.kind == "spPr")
    return outcome(e.text, [](const std::string& t) { return read_shape_properties(t); },
                   [](std::string& o, const ShapeProperties& m) { return write_shape_properties(o, m, "p:spPr"); },
                   format_shape_properties_error);
  if (e.kind == "fill")
    return outcome(e.text, [](const std::string& t) { return read_fill_choice(t); },
                   [](std::string& o, const FillChoice& m) { return write_fill(o, m); }, format_fill_error);
  if (e.kind == "xfrm")
    return outcome(e.text, [](const std::string& t) { return read_transform(t); },
                   [](std::string& o, const Transform2D& m) { return write_transform(o, m); }, format_transform_error);
  if (e.kind == "effectLst")
    return outcome(e.text, [](const std::string& t) { return read_effect_list(t); },
                   [](std::string& o, const EffectList& m) { return write_effect_list(o, m); }, format_effect_error);
  if (e.kind == "ln")
    return outcome(e.text, [](const std::string& t) { return read_line_properties(t); },
                   [](std::string& o, const LineProperties& m) { return write_line_properties(o, m); },
                   format_line_error);
  return outcome(e.text, [](const std::string& t) { return read_style_reference(t); },
                 [](std::string& o, const StyleReference& m) { return write_style_reference(o, m); },
                 format_style_reference_error);
}

int dump(const std::vector<Element>& elements, const char* path) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  for (const auto& e : elements) {
    std::string line = e.kind + "\t" + dump_one(e) + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dml_bench DECKS_DIR\n");
    return 2;
  }
  auto elements = collect(argv[1]);
  if (argc > 3 && std::strcmp(argv[2], "--dump") == 0) return dump(elements, argv[3]);
  if (argc > 3 && std::strcmp(argv[2], "--profile-read") == 0) {
    for (int r = std::atoi(argv[3]); r > 0; --r)
      for (const auto& e : elements) g_sink = g_sink + read_one(e);
    return 0;
  }
  if (argc > 3 && std::strcmp(argv[2], "--profile-tokenize") == 0) {
    for (int r = std::atoi(argv[3]); r > 0; --r)
      for (const auto& e : elements) g_sink = g_sink + tokenize(e.text);
    return 0;
  }
  reading(elements);
  unchanged_writes(elements);
  big_gradients();
  staged_copies();
  return 0;
}
