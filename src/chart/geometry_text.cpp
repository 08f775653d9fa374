// Chart geometry: label texts broken onto lines at their spaces.
#include <algorithm>
#include <string>
#include <vector>

#include "chart/geometry.h"
#include "chart/geometry_internal.h"

namespace kavlo::chart {

// Fills lines greedily, measuring each candidate line whole through chart_label rather than adding
// up word widths. Runs of spaces, and spaces at either end, yield empty words that are dropped.
WrappedText wrap_label_text(const std::string& text, const ChartTextStyle& style, double width,
                            const LabelMeasure& measure) {
  WrappedText out;
  auto width_of = [&](const std::string& s) { return measure(chart_label(s, style, 0, 0)); };
  std::string line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    const std::string joined = line.empty() ? word : line + " " + word;
    // The first word of a line is taken unmeasured, so a word wider than width gets a line of its
    // own and fits comes out false.
    if (line.empty() || width_of(joined) <= width) {
      line = joined;
    } else {
      out.lines.push_back(std::move(line));
      line = word;
    }
  }
  // Blank text still yields one empty line.
  if (!line.empty() || out.lines.empty()) out.lines.push_back(std::move(line));
  for (const std::string& l : out.lines) out.widest = std::max(out.widest, width_of(l));
  out.fits = out.widest <= width;
  return out;
}

}  // namespace kavlo::chart
