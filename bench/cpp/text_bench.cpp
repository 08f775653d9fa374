// DrawingML text reading and writing rates, as ratios within one run.
//
//   text_bench [DECKS_DIR]
//   text_bench DECKS_DIR --profile-read ROUNDS   (only reads, for a profiler)
//   text_bench DECKS_DIR --profile-write ROUNDS  (reads once, then only writes)
//   text_bench DECKS_DIR --profile-tokenize ROUNDS  (only the baseline tokenizing, for a profiler)
//   text_bench DECKS_DIR --profile-cell-bodies ROUNDS  (only reads a short table-cell body)
//   text_bench DECKS_DIR --profile-linear runs|declarations N ROUNDS  (reads and writes one generated
//                                                 body, for instruction counts at two sizes)
//   text_bench DECKS_DIR --check-paths           (only compares the read paths)
//   text_bench DECKS_DIR --check-as-read         (only compares the two write paths)
//   text_bench DECKS_DIR --dump FILE             (writes every piece's model and bytes written, to
//                                                 compare two builds)
//
// Corpus: every p:txBody, a:txBody and PresentationML list style of the
// decks (default ../shared/corpus/decks) is cut out with the bindings in
// force at it. Baseline: the raw tokenizer over the same bytes. Printed:
// read rate / tokenizer rate (target at least 0.2) and write time / read
// time (target at most 1). Every piece is also read through the one-pass
// path and through the general readers alone, and the models compared; and
// written both as a model known to be as read and as any model, and the
// bytes compared: the bench fails when either differs.
//
// Linearity, reading and writing: a paragraph of 100,000 runs against one of
// 50,000 (target at most 2.2), and a root declaring N prefixes over N runs
// with fields, highlights and hyperlinks, N = 40,000 against 20,000 (target
// at most 2.5).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dml/text/properties/list_style.h"
#include "dml/text/paragraph_pass.h"
#include "dml/text/read_support.h"
#include "dml/text/text_body.h"
#include "dml/text/write_support.h"
#include "opc/package_io.h"
#include "xml/helpers.h"
#include "xml/reader.h"

namespace {

using namespace kavlo;
using namespace kavlo::dml::text;
using Clock = std::chrono::steady_clock;

struct Piece {
  std::string text;
  Bindings outer;
  bool body = true;
  std::string name;
};

void cut_pieces(std::string_view bytes, std::vector<Piece>& out) {
  xml::Reader reader(bytes);
  std::vector<Bindings> stack{Bindings{}};
  for (;;) {
    auto e = reader.next();
    if (!e || e->kind == xml::EventKind::Eof) return;
    if (e->kind == xml::EventKind::EndTag) {
      if (stack.size() > 1) stack.pop_back();
      continue;
    }
    if (!e->is_element()) continue;
    auto scope = resolve_start_tag_namespaces(*e, stack.back());
    if (!scope) return;
    std::string_view local = xml::local_name_of(e->name);
    bool body = local == "txBody";
    bool style = local == "defaultTextStyle" || local == "titleStyle" || local == "bodyStyle" ||
                 local == "otherStyle" || local == "notesStyle";
    if ((body || style) && e->kind == xml::EventKind::StartTag) {
      auto end = reader.skip_to_end();
      if (!end || end->kind == xml::EventKind::Eof) return;
      out.push_back({std::string(bytes.substr(e->start, end->end - e->start)), stack.back(), body, std::string(e->name)});
      continue;
    }
    if (e->kind == xml::EventKind::StartTag) stack.push_back(std::move(*scope));
  }
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The best of a few runs, to damp noise.
template <class F>
double best_of(int runs, F&& f) {
  double best = 1e100;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    f();
    best = std::min(best, seconds_since(t));
  }
  return best;
}

std::vector<Piece> load_pieces(const std::filesystem::path& dir) {
  std::vector<Piece> pieces;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    auto package = opc::read_package_from_file(f);
    if (!package) continue;
    for (const auto* entry : package->parts.sorted()) {
      auto type = package->content_types.content_type_of(entry->key);
      if (type && type->find("presentationml") != std::string::npos) cut_pieces(entry->value.view(), pieces);
    }
  }
  return pieces;
}

// Reads every piece `rounds` times and nothing else: a target for a profiler.
void profile_reads(const std::vector<Piece>& pieces, int rounds) {
  std::size_t read = 0;
  for (int run = 0; run < rounds; ++run) {
    for (const Piece& p : pieces) {
      if (p.body) read += read_text_body(p.text, "txBody", p.outer).has_value();
      else read += read_list_style_element(p.text, p.outer).has_value();
    }
  }
  std::printf("profile: %zu reads\n", read);
}

// Tokenizes every piece `rounds` times, as the baseline does: with
// --profile-read, instruction counts give the read/tokenizer ratio on a
// machine too loaded for the timed figure.
void profile_tokenize(const std::vector<Piece>& pieces, int rounds) {
  std::size_t events = 0;
  for (int run = 0; run < rounds; ++run) {
    for (const Piece& p : pieces) {
      xml::Reader r(p.text);
      for (;;) {
        auto e = r.next();
        if (!e || e->kind == xml::EventKind::Eof) break;
        ++events;
      }
    }
  }
  std::printf("profile: %zu events\n", events);
}

// Reads every piece through the one-pass path and through the general
// readers alone and compares the models (or the errors): they must agree.
// Returns the number of pieces where they differ.
std::size_t check_paths(const std::vector<Piece>& pieces) {
  std::size_t differ = 0;
  for (const Piece& p : pieces) {
    ElementScope context = open_text_body_context(p.outer);
    bool same;
    if (p.body) {
      auto fast = read_text_body(p.text, "txBody", context);
      auto general = read_text_body_general(p.text, "txBody", context);
      same = fast.has_value() == general.has_value() &&
             (fast ? *fast == *general : format_text_error(fast.error()) == format_text_error(general.error()));
    } else {
      auto fast = read_list_style(p.text, context);
      auto general = read_list_style_general(p.text, context);
      same = fast.has_value() == general.has_value() &&
             (fast ? *fast == *general : format_text_error(fast.error()) == format_text_error(general.error()));
    }
    if (!same && ++differ <= 5) std::printf("  paths differ on a %s of %zu bytes\n", p.name.c_str(), p.text.size());
  }
  std::printf("paths: %zu pieces read one-pass and by the general readers, %zu differ\n", pieces.size(), differ);
  return differ;
}

// Writes every piece read from the corpus twice, once known to be the model
// as read (WriteContext::as_read, as an unedited shape body is written) and once
// without, and compares the bytes: they must agree. Returns the number of
// pieces where they differ.
std::size_t check_as_read(const std::vector<Piece>& pieces) {
  std::size_t differ = 0, written = 0;
  for (const Piece& p : pieces) {
    std::string plain, as_read;
    bool same;
    if (p.body) {
      // Read as on its own, and as a shape reads it: only the DrawingML
      // bindings are carried by elements written on their own.
      std::vector<NamespaceBinding> drawing;
      for (const NamespaceBinding& b : p.outer.list())
        if (b.uri == kDrawingMlNamespace) drawing.push_back(b);
      const ElementScope scopes[] = {open_text_body_context(p.outer),
                                     ElementScope{Bindings(std::move(drawing)), p.outer, false}};
      same = true;
      for (const ElementScope& context : scopes) {
        auto b = read_text_body(p.text, "txBody", context);
        if (!b) continue;
        plain.clear();
        as_read.clear();
        auto ok = write_text_body_fragment(plain, *b, "p:txBody");
        auto ok2 = write_text_body_fragment(as_read, *b, "p:txBody", {.as_read = true});
        same = same && ok.has_value() == ok2.has_value() && plain == as_read;
      }
    } else {
      auto s = read_list_style_element(p.text, p.outer);
      if (!s) continue;
      auto ok = write_list_style(plain, *s, "p:bodyStyle");
      auto ok2 = write_list_style(as_read, *s, "p:bodyStyle", {.as_read = true});
      same = ok.has_value() == ok2.has_value() && plain == as_read;
    }
    ++written;
    if (!same && ++differ <= 5) std::printf("  writes differ on a %s of %zu bytes\n", p.name.c_str(), p.text.size());
  }
  std::printf("as read: %zu pieces written both ways, %zu differ\n", written, differ);
  return differ;
}

// Writes, for every piece, the error it reads with or the bytes written both
// ways, so that two builds can be compared with cmp.
int dump_pieces(const std::vector<Piece>& pieces, const char* path) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return 1;
  auto put = [&](std::string_view s) { std::fwrite(s.data(), 1, s.size(), f); };
  auto section = [&](std::string_view head, std::string_view body) {
    put(head);
    put(" ");
    put(std::to_string(body.size()));
    put("\n");
    put(body);
    put("\n");
  };
  for (const Piece& p : pieces) {
    std::string plain, as_read;
    if (p.body) {
      auto b = read_text_body(p.text, "txBody", p.outer);
      if (!b) {
        section("error", format_text_error(b.error()));
        continue;
      }
      auto ok = write_text_body_fragment(plain, *b, "p:txBody");
      section(ok ? "body" : "body-write-error", ok ? std::string_view(plain) : std::string_view(format_text_error(ok.error())));
      auto ok2 = write_text_body_fragment(as_read, *b, "p:txBody", {.as_read = true});
      section(ok2 ? "body-as-read" : "body-as-read-error", ok2 ? std::string_view(as_read) : std::string_view());
    } else {
      auto s = read_list_style_element(p.text, p.outer);
      if (!s) {
        section("error", format_text_error(s.error()));
        continue;
      }
      auto ok = write_list_style(plain, *s, "p:bodyStyle");
      section(ok ? "style" : "style-write-error", plain);
      auto ok2 = write_list_style(as_read, *s, "p:bodyStyle", {.as_read = true});
      section(ok2 ? "style-as-read" : "style-as-read-error", as_read);
    }
  }
  std::fclose(f);
  std::printf("dump: %zu pieces\n", pieces.size());
  return 0;
}

// Reads every piece once, then writes them all `rounds` times: a target
// for a profiler.
void profile_writes(const std::vector<Piece>& pieces, int rounds) {
  std::vector<TextBody> bodies;
  std::vector<ListStyle> styles;
  for (const Piece& p : pieces) {
    if (p.body) {
      if (auto b = read_text_body(p.text, "txBody", p.outer)) bodies.push_back(std::move(*b));
    } else if (auto s = read_list_style_element(p.text, p.outer)) {
      styles.push_back(std::move(*s));
    }
  }
  std::size_t written = 0;
  std::string out;
  for (int run = 0; run < rounds; ++run) {
    for (const TextBody& b : bodies) {
      out.clear();
      written += write_text_body_fragment(out, b, "p:txBody").has_value();
    }
    for (const ListStyle& s : styles) {
      out.clear();
      written += write_list_style(out, s, "p:bodyStyle").has_value();
    }
  }
  std::printf("profile: %zu writes\n", written);
}

void corpus_figures(const std::vector<Piece>& pieces) {
  std::size_t bytes = 0;
  for (const Piece& p : pieces) bytes += p.text.size();
  double tokenize = best_of(3, [&] {
    std::size_t events = 0;
    for (const Piece& p : pieces) {
      xml::Reader r(p.text);
      for (;;) {
        auto e = r.next();
        if (!e || e->kind == xml::EventKind::Eof) break;
        ++events;
      }
    }
    if (events == 0) std::puts("");
  });
  std::vector<TextBody> bodies;
  std::vector<ListStyle> styles;
  bodies.reserve(pieces.size());
  styles.reserve(pieces.size());
  // Models of the previous run are dropped outside the timed part.
  double read = 1e100;
  for (int run = 0; run < 3; ++run) {
    bodies.clear();
    styles.clear();
    read = std::min(read, best_of(1, [&] {
    for (const Piece& p : pieces) {
      if (p.body) {
        if (auto b = read_text_body(p.text, "txBody", p.outer)) bodies.push_back(std::move(*b));
      } else if (auto s = read_list_style_element(p.text, p.outer)) {
        styles.push_back(std::move(*s));
      }
    }
    }));
  }
  auto write_all = [&](WriteContext context) {
    std::string out;
    for (const TextBody& b : bodies) {
      out.clear();
      (void)write_text_body_fragment(out, b, "p:txBody", context);
    }
    for (const ListStyle& s : styles) {
      out.clear();
      (void)write_list_style(out, s, "p:bodyStyle", context);
    }
  };
  double write = best_of(3, [&] { write_all({}); });
  // The same models written as unedited shape bodies are: known to be the
  // models read, so unchanged elements come back from their sources
  // without a second read.
  double write_as_read = best_of(3, [&] { write_all({.as_read = true}); });
  std::printf("corpus: %zu elements, %.1f MB\n", pieces.size(), bytes / 1e6);
  std::printf("  tokenizer %.1f MB/s, read %.1f MB/s, write %.1f MB/s\n", bytes / tokenize / 1e6, bytes / read / 1e6,
              bytes / write / 1e6);
  std::printf("  read rate / tokenizer rate   %.3f  (target >= 0.2)\n", tokenize / read);
  std::printf("  write time / read time       %.3f  (target <= 1)\n", write / read);
  std::printf("figure\ttext read rate / tokenizer rate\t%.3f\t>= 0.2\n", tokenize / read);
  std::printf("figure\ttext write time / read time\t%.3f\t<= 1\n", write / read);
  std::printf("  write time / read time, models known as read   %.3f\n", write_as_read / read);
  std::printf("figure\ttext write time / read time, models known as read\t%.3f\t-\n", write_as_read / read);
}

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kGuid = "{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}";

std::string many_runs(int runs) {
  std::string s = "<a:txBody xmlns:a=\"" + kA + "\"><a:bodyPr/><a:p>";
  for (int i = 0; i < runs; ++i) s += "<a:r><a:rPr lang=\"en-US\" b=\"1\"/><a:t>run " + std::to_string(i) + "</a:t></a:r>";
  return s + "</a:p></a:txBody>";
}

std::string many_declarations(int n) {
  std::string s = "<p:txBody xmlns:a=\"" + kA +
                  "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                  "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
  for (int i = 0; i < n; ++i) s += " xmlns:n" + std::to_string(i) + "=\"urn:n" + std::to_string(i) + "\"";
  s += "><a:bodyPr/><a:p>";
  for (int i = 0; i < n; ++i) {
    if (i % 3 == 0)
      s += "<a:fld id=\"" + kGuid + "\" type=\"slidenum\"><a:rPr lang=\"en-US\"/><a:t>" + std::to_string(i) + "</a:t></a:fld>";
    else if (i % 3 == 1)
      s += "<a:r><a:rPr><a:highlight><a:srgbClr val=\"FFFF00\"/></a:highlight></a:rPr><a:t>h</a:t></a:r>";
    else
      s += "<a:r><a:rPr><a:hlinkClick r:id=\"rId" + std::to_string(i) + "\" tooltip=\"t\"/></a:rPr><a:t>l</a:t></a:r>";
  }
  return s + "</a:p></p:txBody>";
}

struct Times {
  double read = 0, write = 0;
};

Times time_body(const std::string& text, std::string_view root) {
  Times t;
  TextBody body;
  t.read = best_of(3, [&] {
    auto b = read_text_body(text, "txBody", Bindings{});
    if (!b) std::printf("  refused: %s\n", format_text_error(b.error()).c_str());
    else body = std::move(*b);
  });
  t.write = best_of(3, [&] {
    std::string out;
    (void)write_text_body_fragment(out, body, root);
  });
  return t;
}

void linear_figures() {
  Times small = time_body(many_runs(50000), "a:txBody");
  Times large = time_body(many_runs(100000), "a:txBody");
  std::printf("paragraph of 100,000 runs / 50,000: read %.2f, write %.2f  (target <= 2.2)\n", large.read / small.read,
              large.write / small.write);
  std::printf("figure\ttext paragraph read, 100,000 / 50,000 runs\t%.2f\t<= 2.2\n", large.read / small.read);
  std::printf("figure\ttext paragraph write, 100,000 / 50,000 runs\t%.2f\t<= 2.2\n", large.write / small.write);
  Times d1 = time_body(many_declarations(20000), "p:txBody");
  Times d2 = time_body(many_declarations(40000), "p:txBody");
  std::printf("40,000 declarations and items / 20,000: read %.2f, write %.2f  (target <= 2.5)\n", d2.read / d1.read,
              d2.write / d1.write);
  std::printf("figure\ttext read, 40,000 / 20,000 declarations and items\t%.2f\t<= 2.5\n", d2.read / d1.read);
  std::printf("figure\ttext write, 40,000 / 20,000 declarations and items\t%.2f\t<= 2.5\n", d2.write / d1.write);
}

// Reads and writes one generated body `rounds` times: a paragraph of N runs
// ("runs") or a root declaring N prefixes over N items ("declarations"). Two
// sizes under a profiler give the growth as instruction counts, which the
// load of the machine does not blur.
void profile_linear(std::string_view kind, int n, int rounds) {
  const std::string text = kind == "runs" ? many_runs(n) : many_declarations(n);
  std::size_t bytes = 0;
  for (int run = 0; run < rounds; ++run) {
    auto b = read_text_body(text, "txBody", Bindings{});
    if (!b) continue;
    std::string out;
    if (write_text_body_fragment(out, *b, kind == "runs" ? "a:txBody" : "p:txBody")) bytes += out.size();
  }
  std::printf("profile: %zu bytes written\n", bytes);
}

}  // namespace

// Reads a short table-cell body `rounds` times, in the context a table cell
// gives it (a and r bound for the writer, nothing declared in the source):
// the per-body fixed costs, for a profiler.
void profile_cell_bodies(int rounds) {
  const std::string text =
      "<a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>r1c2</a:t></a:r></a:p>"
      "</a:txBody>";
  const ElementScope context{
      Bindings{}, Bindings({{"a", std::string(kDrawingMlNamespace)}, {"r", std::string(kRelationshipsNs)}}), false};
  std::size_t read = 0;
  for (int run = 0; run < rounds; ++run) read += read_text_body(text, "txBody", context).has_value();
  std::printf("profile: %zu cell bodies read\n", read);
}

int main(int argc, char** argv) {
  std::filesystem::path dir = argc > 1 ? argv[1] : "../shared/corpus/decks";
  if (argc > 3 && std::string_view(argv[2]) == "--profile-cell-bodies") {
    profile_cell_bodies(std::atoi(argv[3]));
    return 0;
  }
  if (argc > 5 && std::string_view(argv[2]) == "--profile-linear") {
    profile_linear(argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    return 0;
  }
  if (argc > 3 && std::string_view(argv[2]) == "--profile-read") {
    profile_reads(load_pieces(dir), std::atoi(argv[3]));
    return 0;
  }
  if (argc > 3 && std::string_view(argv[2]) == "--profile-tokenize") {
    profile_tokenize(load_pieces(dir), std::atoi(argv[3]));
    return 0;
  }
  if (argc > 3 && std::string_view(argv[2]) == "--profile-write") {
    profile_writes(load_pieces(dir), std::atoi(argv[3]));
    return 0;
  }
  if (argc > 3 && std::string_view(argv[2]) == "--dump") {
    auto pieces = load_pieces(dir);
    pieces.push_back({many_runs(300), Bindings{}, true, "runs"});
    pieces.push_back({many_declarations(300), Bindings{}, true, "declarations"});
    return dump_pieces(pieces, argv[3]);
  }
  if (argc > 2 && std::string_view(argv[2]) == "--check-paths") return check_paths(load_pieces(dir)) == 0 ? 0 : 1;
  if (argc > 2 && std::string_view(argv[2]) == "--check-as-read") return check_as_read(load_pieces(dir)) == 0 ? 0 : 1;
  std::size_t differ = 0;
  if (std::filesystem::is_directory(dir)) {
    auto pieces = load_pieces(dir);
    corpus_figures(pieces);
    differ = check_paths(pieces) + check_as_read(pieces);
  } else {
    std::printf("no corpus at %s; corpus figures skipped\n", dir.c_str());
  }
  linear_figures();
  return differ == 0 ? 0 : 1;
}
