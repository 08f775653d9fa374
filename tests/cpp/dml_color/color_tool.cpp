// Reads lines "red green blue kind:val ..." (kind as its index in schema
// order) and prints "red green blue alpha" for each, the transforms applied.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "dml/color_resolve.h"

int main() {
  using namespace kavlo::dml;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    int r = 0, g = 0, b = 0;
    in >> r >> g >> b;
    std::vector<ColorTransform> transforms;
    std::string item;
    while (in >> item) {
      auto colon = item.find(':');
      ColorTransform t;
      t.kind = static_cast<ColorTransformKind>(std::stoi(item.substr(0, colon)));
      t.val = static_cast<std::int32_t>(std::stol(item.substr(colon + 1)));
      transforms.push_back(t);
    }
    Rgba out = apply_color_transforms(
        {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)}, transforms);
    std::printf("%d %d %d %d\n", out.red, out.green, out.blue, out.alpha);
  }
  return 0;
}
