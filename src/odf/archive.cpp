/*
 * Reads a ZIP archive into a map of expanded entries, and escapes text for the XML the export
 * writes. Reading goes from cheap checks to costly ones: the declared count, the directory, then
 * each entry's name, flags, method and size before its data is expanded. The mimetype, content.xml
 * and the manifest are judged last, because those checks look entries up in the finished map. The
 * first failure ends the read, and no partial map is returned. The escaping and the size count
 * must agree on what each character becomes, since the exporter reserves room by one and writes by
 * the other.
 */
#include "odf/archive.h"

#include <cstdint>

#include "base/limits.h"
#include "base/propagate.h"
#include "odf/names.h"
#include "odf/xml_tree.h"
#include "opc/end_record.h"
#include "opc/zip.h"
#include "xml/writer.h"

namespace kavlo::odf {

namespace {

std::unexpected<OdpError> entry_fail(const std::string& name, std::string message) {
  return odp_fail(name, std::move(message));
}

// The manifest's root must be manifest:manifest and nothing below it may
// describe encryption.
OdpResult<void> check_manifest(const base::SharedBytes& bytes) {
  const std::string part(kManifestEntry);
  auto root = parse_odp_xml(part, bytes.view());
  if (!root) return std::unexpected(std::move(root.error()));
  if (!root->is(kManifestNamespace, "manifest")) return odp_fail(part, "invalid ODP manifest root");
  // The finding is kept in a flag and turned into an error after the walk, as a return inside the
  // lambda would leave only the lambda.
  bool encrypted = false;
  visit_odp_descendants(*root, [&](const OdpElement& element) {
    if (element.is(kManifestNamespace, "encryption-data")) encrypted = true;
  });
  if (encrypted) return odp_fail(part, "encrypted ODP content is unsupported");
  return {};
}

}  // namespace

OdpResult<void> check_odp_entry_name(std::string_view name) {
  auto unsafe = [&] { return odp_fail(std::string(name), "unsafe ODP archive entry name"); };
  if (name.empty() || name == "/" || name.front() == '/' || name.front() == '\\') return unsafe();
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return unsafe();
  std::string_view rest = name;
  // "Pictures/" is judged as the single segment "Pictures". "a//" loses one slash only, so an
  // empty segment remains after "a/" and the name fails.
  if (rest.back() == '/') rest.remove_suffix(1);
  while (true) {
    const std::size_t slash = rest.find('/');
    // For the last segment `slash` is npos and substr takes all that is left, so it is tested
    // before the loop ends.
    const std::string_view segment = rest.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return unsafe();
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return {};
}

OdpResult<OdpEntries> read_odp_archive(base::SharedBytes bytes) {
  // The declared entry count is judged before the directory is read, so an
  // archive declaring millions of entries costs nothing.
  auto declared = opc::precheck_entry_count(bytes.view());
  if (!declared) return odp_fail(std::nullopt, "invalid ODP ZIP: " + declared.error().message());
  if (*declared > base::kMaxOdpEntries) return odp_fail(std::nullopt, "ODP exceeds the entry limit");
  auto archive = opc::ZipArchive::open(bytes);
  if (!archive) return odp_fail(std::nullopt, "invalid ODP ZIP: " + archive.error().message());
  // Counted again on the directory as read, since the declared number is only the archive's own
  // claim.
  if (archive->size() > base::kMaxOdpEntries) return odp_fail(std::nullopt, "ODP exceeds the entry limit");
  if (archive->repeated_name()) return entry_fail(*archive->repeated_name(), "duplicate ODP archive entry");

  OdpEntries entries;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    const opc::ZipEntry& entry = archive->entry(i);
    const std::string& name = entry.name;
    KAVLO_TRY(check_odp_entry_name(name));
    if (entry.is_encrypted()) return entry_fail(name, "unsupported ODP archive entry");
    // Directories leave here, after the name and encryption checks but before those on method and
    // size, and never reach the map.
    if (entry.is_directory()) continue;
    if (entry.is_symlink()) return entry_fail(name, "unsupported ODP archive entry");
    if (entry.method != 0 && entry.method != 8) return entry_fail(name, "unsupported ODP compression method");
    if (entry.uncompressed_size > base::kMaxOdpEntryBytes) return entry_fail(name, "ODP part exceeds the size limit");
    // Checked after each addition, so the sum stays within one entry of the limit and cannot wrap.
    total += entry.uncompressed_size;
    if (total > base::kMaxOdpTotalBytes) return entry_fail(name, "ODP exceeds the total size limit");
    auto located = archive->fetch(i);
    if (!located) return entry_fail(name, "cannot read ODP entry: " + located.error().message());
    auto data = opc::read_entry_data(*located, entry.uncompressed_size);
    if (!data) return entry_fail(name, "cannot expand ODP entry: " + data.error().message());
    if (!entries.emplace(name, std::move(*data)).second) return entry_fail(name, "duplicate ODP archive entry");
  }

  const std::string mimetype(kMimetypeEntry);
  // This must come before `entry(0)`, which needs at least one entry.
  if (archive->size() == 0) return odp_fail(std::nullopt, "cannot read ODP mimetype: the archive has no entries");
  const opc::ZipEntry& first = archive->entry(0);
  if (first.name != kMimetypeEntry || first.method != 0)
    return odp_fail(mimetype, "ODP mimetype must be the first stored entry");
  auto found = entries.find(kMimetypeEntry);
  if (found == entries.end() || found->second.view() != kPresentationMediaType)
    return odp_fail(mimetype, "ODP mimetype is missing or invalid");
  if (!entries.contains(kContentEntry)) return odp_fail(std::string(kContentEntry), "required ODP content is missing");
  // A manifest is optional: without one the archive still passes, while one that is there must
  // parse and pass.
  if (auto manifest = entries.find(kManifestEntry); manifest != entries.end())
    KAVLO_TRY(check_manifest(manifest->second));
  return entries;
}

void append_escaped_odp_text(std::string& out, std::string_view text) {
  // The control characters XML cannot hold become U+FFFD; tab, line feed and
  // carriage return stay as they are. The rest is escaped by the XML writer.
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    // The cast matters where char is signed: the bytes of UTF-8 text above 0x7F would be negative
    // there and count as control characters.
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) kept += "\xEF\xBF\xBD";
    else kept += c;
  }
  xml::append_escaped(out, kept, xml::kEscapeQuotes);
}

// Keep this in step with `append_escaped_odp_text`: "a<b" counts 1 + 4 + 1 = 6 for "a&lt;b", and a
// byte 0x01 counts the three bytes of U+FFFD.
std::uint64_t escaped_odp_size(std::string_view text) {
  std::uint64_t n = 0;
  for (char c : text) {
    switch (c) {
      case '&': n += 5; break;
      case '<':
      case '>': n += 4; break;
      case '"':
      case '\'': n += 6; break;
      case '\t':
      case '\n':
      case '\r': n += 1; break;
      default: n += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? 3 : 1;
    }
  }
  return n;
}

std::string escape_odp_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_odp_text(out, text);
  return out;
}

}  // namespace kavlo::odf
