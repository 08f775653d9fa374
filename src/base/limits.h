// Every bound the library puts on untrusted input and on the files it
// touches, in one place. Readers take their defaults from here, and the
// messages that name a limit print these values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavlo::base {

// --- XML

// Deepest element nesting the XML reader accepts. Real decks stay far below
// it; readers above the tokenizer recurse per element, so it also bounds
// their stack.
inline constexpr std::size_t kMaxXmlDepth = 512;

// Longest single XML token (tag, text run, comment, CDATA section,
// reference, attribute value) the reader accepts.
inline constexpr std::size_t kMaxXmlTokenBytes = std::size_t{64} << 20;

// --- Shape trees

// How deep groups and alternate content may nest inside a shape tree (a
// container directly in the tree is depth 1).
inline constexpr std::size_t kMaxContainerNesting = 32;

// --- ZIP

// Deflate cannot expand data more than about 1032 times (a 258-byte match in
// two bits); a declared size beyond that bound is not taken at its word.
inline constexpr std::uint64_t kMaxDeflateRatio = 1032;

// --- Files

// Symbolic links followed from a save target before giving up, as the
// kernel's own bound on link chains.
inline constexpr unsigned kMaxLinkChain = 40;

// Longest file name (one path component, in bytes) the file system takes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The most bytes one font file given from Python may hold (64 MiB).
inline constexpr std::size_t kMaxFontInputBytes = 67'108'864;

// --- Packages

// Decks: entries (directories included), uncompressed bytes of one part and
// uncompressed bytes of all parts.
inline constexpr std::size_t kPresentationMaxEntries = 65536;
inline constexpr std::uint64_t kPresentationMaxPartBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kPresentationMaxTotalBytes = std::uint64_t{4} << 30;

// Workbooks embedded in charts, the same three.
inline constexpr std::size_t kWorkbookMaxEntries = 4096;
inline constexpr std::uint64_t kWorkbookMaxPartBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kWorkbookMaxTotalBytes = std::uint64_t{256} << 20;

}  // namespace kavlo::base
