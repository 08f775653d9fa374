// Fuzzes the archive reader: the end-record precheck, opening, fetching and
// reading every entry under a 1 MiB bound. Also cross-checks what must hold
// for any input: merged names are unique, and read data respects its bounds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "opc/end_record.h"
#include "opc/zip.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavlo::opc;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)precheck_entry_count(bytes);

  auto archive = ZipArchive::open(kavlo::base::SharedBytes(std::move(bytes)));
  if (!archive) return 0;
  require(archive->size() <= archive->declared_entry_count());

  constexpr std::uint64_t kMaxBytes = 1 << 20;
  std::unordered_set<std::string> names;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    const ZipEntry& e = archive->entry(i);
    require(names.insert(e.name).second);
    (void)e.is_directory();
    (void)e.is_symlink();
    auto located = archive->fetch(i);
    if (!located) continue;
    require(located->compressed.size() == e.compressed_size);
    auto content = read_entry_data(*located, kMaxBytes);
    if (!content) continue;
    require(content->size() <= kMaxBytes && content->size() <= e.uncompressed_size);
    require(crc32_of(content->view()) == e.crc32);
  }
  return 0;
}
