// Shared by the corpus tools: the deck files named on a command line and
// the bytes of one file.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kavlo_tools {

// Every argument that is a folder gives its regular files, any other
// argument itself; sorted so that runs print in a stable order.
inline std::vector<std::filesystem::path> deck_paths(int argc, char** argv) {
  std::vector<std::filesystem::path> decks;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) decks.push_back(e.path());
    } else {
      decks.push_back(p);
    }
  }
  std::sort(decks.begin(), decks.end());
  return decks;
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace kavlo_tools
