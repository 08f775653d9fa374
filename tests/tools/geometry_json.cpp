// Prints what the geometry core computes, as JSON lines, for the Python
// oracle tests.
//
//   geometry_json texts     one line per preset: {"name": ..., "text": ...}
//   geometry_json eval      reads lines "name w h [adj=value ...]" from stdin
//                           and prints per line either {"error": message} or
//                           {"paths": [[[kind, x, y, ...], ...], ...],
//                            "rect": [l, t, r, b] or null, "sites": [[x, y], ...]}
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "base/number_text.h"
#include "dml/geometry/adjustments.h"
#include "dml/geometry/number.h"

namespace geo = kavlo::dml::geometry;

namespace {

void json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
}

void json_number(std::string& out, double v) {
  char buf[40];
  // Seventeen significant digits are enough for a reader to get the very same double back. The
  // longest finite value takes 24 characters, well within the buffer.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  out += buf;
}

std::string error_line(const geo::DrawingGeometryError& e) {
  std::string out = "{\"error\": ";
  json_string(out, geo::format_geometry_error(e));
  return out + "}";
}

// Answers one request with one JSON object. The adjustments are set before anything is computed,
// and a failure at any stage returns an error object in place of the whole answer, so no partial
// result is printed.
std::string evaluate(const std::string& line) {
  std::istringstream in(line);
  std::string name, w_text, h_text;
  in >> name >> w_text >> h_text;
  geo::PresetGeometry geometry;
  geometry.prst = name;
  std::string adjustment;
  while (in >> adjustment) {
    auto eq = adjustment.find('=');
    auto value = kavlo::base::parse_xsd_double(adjustment.substr(eq + 1));
    if (!geo::set_adjustment_guide(geometry, adjustment.substr(0, eq), value.value_or(0))) return "{\"error\": \"bad request\"}";
  }
  double w = kavlo::base::parse_xsd_double(w_text).value_or(0), h = kavlo::base::parse_xsd_double(h_text).value_or(0);
  auto result = geo::evaluate_preset_geometry(geometry, w, h);
  if (!result) return error_line(result.error());
  // The sites come from a second call with the same geometry and size, so they belong to the same
  // adjusted shape as the paths.
  auto sites = geo::preset_connection_sites(geometry, w, h);
  if (!sites) return error_line(sites.error());
  std::string out = "{\"paths\": [";
  for (std::size_t i = 0; i < result->paths.size(); ++i) {
    out += i ? ", [" : "[";
    for (std::size_t j = 0; j < result->paths[i].size(); ++j) {
      const auto& s = result->paths[i][j];
      out += j ? ", [" : "[";
      out += '"';
      // The enum value indexes the letters, so the order of SegmentKind has to match them, with
      // Cubic at 2 and ClosePath at 3.
      out += "MLCZ"[static_cast<int>(s.kind)];
      out += '"';
      // A cubic segment has three points, a closing one none and the others one. A cubic therefore
      // prints its letter and six numbers, and a close prints just ["Z"].
      std::size_t points = s.kind == geo::SegmentKind::Cubic ? 3 : s.kind == geo::SegmentKind::ClosePath ? 0 : 1;
      for (std::size_t k = 0; k < points; ++k) {
        out += ", ";
        json_number(out, s.points[k].x);
        out += ", ";
        json_number(out, s.points[k].y);
      }
      out += ']';
    }
    out += ']';
  }
  out += "], \"rect\": ";
  if (result->text_rect) {
    const auto& r = *result->text_rect;
    out += '[';
    for (double v : {r.l, r.t, r.r, r.b}) {
      json_number(out, v);
      out += ", ";
    }
    // Every number was followed by a comma and a space, so the last two characters are cut: "[0,
    // 0, 10, 5, " becomes "[0, 0, 10, 5" before the bracket closes.
    out.resize(out.size() - 2);
    out += ']';
  } else {
    out += "null";
  }
  out += ", \"sites\": [";
  // The range loop has no index, so this flag tells whether a comma is due.
  bool first = true;
  for (const auto& site : **sites) {
    out += first ? "[" : ", [";
    first = false;
    json_number(out, site.x);
    out += ", ";
    json_number(out, site.y);
    out += ']';
  }
  return out + "]}";
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "texts") {
    for (std::size_t i = 0; i < geo::preset_count(); ++i) {
      std::string out = "{\"name\": ";
      json_string(out, geo::preset_name(i));
      out += ", \"text\": ";
      json_string(out, *geo::preset_geometry_xml(geo::preset_name(i)));
      std::cout << out << "}\n";
    }
    return 0;
  }
  // Each input line gives one output line in the same order. A failed request is reported inside
  // its own line, and the exit code stays 0.
  if (mode == "eval") {
    std::string line;
    while (std::getline(std::cin, line)) std::cout << evaluate(line) << '\n';
    return 0;
  }
  std::cerr << "usage: geometry_json texts|eval\n";
  return 2;
}
