#include "export/export_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "opc/atomic_file.h"
#include "opc/error.h"

namespace kavlo::semantic {

namespace {

constexpr std::string_view kSave = "save";
constexpr std::string_view kAssetPrefix = "image-";

std::atomic<std::uint64_t> g_save_calls{0};

// The directory and the file name of a path, the way path types read it:
// trailing separators and "." components ignored, repeated separators as
// one. None when the last component is no ordinary name.
struct PathSplit {
  std::string directory;
  std::string name;
};

std::optional<PathSplit> split_path(std::string_view path) {
  std::string_view s = path;
  for (;;) {
    while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
    if (s.size() >= 2 && s.ends_with("/.")) {
      s.remove_suffix(2);
      if (s.empty()) s = "/";
      continue;
    }
    break;
  }
  const std::size_t slash = s.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? s : s.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string_view directory = slash == std::string_view::npos ? std::string_view() : s.substr(0, slash);
  while (directory.size() > 1 && directory.back() == '/') directory.remove_suffix(1);
  if (slash == 0) directory = "/";
  return PathSplit{directory.empty() ? std::string(".") : std::string(directory), std::string(name)};
}

std::string join(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// The components of a path, "." and empty ones dropped, with whether it is
// absolute: paths equal in this form name the same place.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  out.push_back(path.starts_with('/') ? "/" : "");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") out.push_back(part);
    start = end + 1;
  }
  return out;
}

bool exists_without_following(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

ExportError save_refusal(std::string_view message) { return html_export_error(kSave, message); }

}  // namespace

ExportResult<void> write_export_files(std::string_view path, const SemanticExport& result) {
  const std::optional<PathSplit> split = split_path(path);
  if (!split) return std::unexpected(save_refusal("output has no filename"));
  struct Target {
    std::string path;
    std::string_view bytes;
  };
  std::vector<Target> targets;
  targets.reserve(result.assets.size() + 1);
  targets.push_back({join(split->directory, split->name), result.text});
  for (const ExportAsset& asset : result.assets) {
    const std::string_view name = asset.name;
    if (name.size() < kAssetPrefix.size() || !name.starts_with(kAssetPrefix) ||
        name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
      return std::unexpected(save_refusal("unsafe asset name"));
    targets.push_back({join(split->directory, name), asset.data.view()});
  }
  std::vector<std::vector<std::string_view>> seen;
  for (const Target& target : targets) {
    std::vector<std::string_view> parts = components(target.path);
    for (const auto& earlier : seen)
      if (earlier == parts) return std::unexpected(save_refusal("output collision"));
    if (target.path.find('\0') == std::string::npos && exists_without_following(target.path))
      return std::unexpected(save_refusal("output collision"));
    seen.push_back(std::move(parts));
  }

  const std::string prefix = ".kavlo-semantic-" + std::to_string(static_cast<std::uint64_t>(::getpid())) + "-" +
                             std::to_string(g_save_calls.fetch_add(1)) + "-";
  // The assets first, the document last: a reader that finds the document
  // finds every image it names.
  std::vector<opc::NewFile> files;
  files.reserve(targets.size());
  for (std::size_t i = 1; i <= targets.size(); ++i) {
    const std::size_t k = i % targets.size();
    files.push_back({targets[k].path, join(split->directory, prefix + std::to_string(k)), targets[k].bytes});
  }
  if (auto written = opc::publish_new_files(files); !written) {
    const opc::FileError& error = written.error();
    return std::unexpected(ExportError(engine::KavloError(opc::OpcError::io(error.message(), error.os_errno))));
  }
  return {};
}

}  // namespace kavlo::semantic
