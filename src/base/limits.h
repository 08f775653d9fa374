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

// Longest single XML token (tag, comment, CDATA section, reference,
// attribute value) the reader accepts. Character data between markup has
// its own, larger bound (kMaxXmlTextBytes below).
inline constexpr std::size_t kMaxXmlTokenBytes = std::size_t{64} << 20;

// --- Shape trees and text

// How deep groups and alternate content may nest inside a shape tree (a
// container directly in the tree is depth 1), on reading and on edits.
inline constexpr std::size_t kMaxShapeTreeNesting = 32;

// How deep time nodes may nest in a slide's timing tree.
inline constexpr std::size_t kMaxTimeNodeNesting = 32;

// The largest text a shared buffer may hold: its offsets are 32-bit.
inline constexpr std::size_t kMaxSharedTextBytes = 0xFFFFFFFFu;

// --- Geometry

// Guides of one list, paths of one geometry and commands of one path read
// from outside input.
inline constexpr std::size_t kMaxGuidesPerList = 10000;
inline constexpr std::size_t kMaxPaths = 10000;
inline constexpr std::size_t kMaxCommandsPerPath = 1000000;
// Guide evaluations of one call (guides are evaluated again for every path).
inline constexpr std::size_t kMaxGuideEvaluations = std::size_t{1} << 22;
// Segments one path evaluation may produce, arcs included.
inline constexpr std::size_t kMaxSegments = std::size_t{1} << 20;

// --- Tables

// The most cells a new table may have.
inline constexpr std::uint64_t kMaxNewTableCells = 1048576;

// --- ZIP

// Deflate cannot expand data more than about 1032 times (a 258-byte match in
// two bits); a declared size beyond that bound is not taken at its word.
inline constexpr std::uint64_t kMaxDeflateRatio = 1032;
// Slack added to that bound, so that short entries are never refused for
// their declared size alone.
inline constexpr std::uint64_t kDeflateRatioSlack = 1024;

// --- Files

// Symbolic links followed from a save target before giving up, as the
// kernel's own bound on link chains.
inline constexpr unsigned kMaxLinkChain = 40;

// Longest file name (one path component, in bytes) the file system takes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The most bytes one font file may hold (64 MiB): a font given from Python
// to embed, a caller font given to a render or fit call (as bytes or found
// in a font directory), and a font embedded in a deck.
inline constexpr std::size_t kMaxFontInputBytes = 67'108'864;

// Tables of one sfnt face's directory a stored or embedded face may have.
inline constexpr std::size_t kMaxFontTables = 512;
// Decoded embedded-font bytes one inventory of a deck may hold (256 MiB).
inline constexpr std::size_t kMaxDecodedFontBytes = 268'435'456;
// Characters one plain-text core document property (title, subject ...) may hold.
inline constexpr std::size_t kMaxCorePropertyChars = 255;
// A license identity given for embedding a font, in UTF-8 bytes.
inline constexpr std::size_t kMaxFontLicenseIdentityBytes = 4096;

// The most bytes one image given from Python may hold (1 GiB).
inline constexpr std::size_t kMaxImageInputBytes = 1073741824;

// --- Pictures

// Bounded decoding proves a picture decodes without letting it claim more
// than these. The input itself (128 MiB) is tested first.
inline constexpr std::size_t kMaxPictureInputBytes = 134'217'728;
// Each side in 1..16384 pixels and at most 16,777,216 pixels in all, which
// is 64 MiB as 8-bit RGBA.
inline constexpr std::uint64_t kMaxPictureSide = 16384;
inline constexpr std::uint64_t kMaxPicturePixels = 16'777'216;
// Decoded pixels of one picture: the JPEG output buffer, and the running
// total of every GIF frame's or TIFF page's RGBA buffer.
inline constexpr std::uint64_t kMaxPictureDecodedBytes = 67'108'864;
// Metafile and SVG pictures: their input (32 MiB), the records of one
// metafile, the size of one record (16 MiB), the objects table, the saved
// device states, and the path segments, text runs and bitmaps a metafile's
// display list holds in all (each text run and bitmap counted as a few).
// SVG pictures are drawn into pixels at 300 pixels per inch of their frame,
// at most 8,388,608 pixels (32 MiB as 8-bit RGBA), each side at most
// kMaxPictureSide and at least 1.
inline constexpr std::size_t kMaxMetafileInputBytes = 33'554'432;
inline constexpr std::size_t kMaxMetafileRecords = 4'194'304;
inline constexpr std::size_t kMaxMetafileRecordBytes = 16'777'216;
inline constexpr std::size_t kMaxMetafileObjects = 65'536;
inline constexpr std::size_t kMaxMetafileSavedStates = 1024;
inline constexpr std::size_t kMaxMetafileSegments = 4'194'304;
// A metafile tiled over a fill is drawn once a tile, for at most 256 tiles;
// past that it covers the fill once.
inline constexpr std::uint64_t kMaxMetafileTiles = 256;
inline constexpr std::size_t kMaxMetafileSvgBytes = 67'108'864;
inline constexpr double kMetafileDrawingDpi = 300;
inline constexpr std::uint64_t kMaxMetafileDrawingPixels = 8'388'608;
// Frames of one GIF and pages (image directories) of one TIFF.
inline constexpr std::size_t kMaxPictureFrames = 1024;
// TIFF: the values of one directory entry, and any one buffer the TIFF
// library allocates for a page (strips, tiles, arrays read from entries).
inline constexpr std::uint64_t kMaxTiffEntryValueBytes = 1'048'576;
inline constexpr std::uint64_t kMaxTiffSingleAllocation = 16'777'216;
// JPEG: the decoder's own working memory (a progressive image keeps every
// coefficient: two bytes per sample, four components at the pixel bound),
// and the scans one image may hold; each scan passes over the whole image,
// so without a bound a small file could demand hours of decoding.
inline constexpr std::uint64_t kMaxJpegWorkingBytes = 201'326'592;
inline constexpr std::size_t kMaxJpegScans = 1000;

// --- Packages

// Decks: entries (directories included), uncompressed bytes of one part and
// uncompressed bytes of all parts.
inline constexpr std::size_t kPresentationMaxEntries = 65536;
inline constexpr std::uint64_t kPresentationMaxPartBytes = std::uint64_t{1} << 30;
// Longest run of character data (the text between two pieces of markup) the
// XML reader accepts: as long as a part may be, so that any text the writer
// puts in a part reads back. Text is returned as a view of the input and
// scanned once, so it needs no tighter bound.
inline constexpr std::size_t kMaxXmlTextBytes = kPresentationMaxPartBytes;
inline constexpr std::uint64_t kPresentationMaxTotalBytes = std::uint64_t{4} << 30;
// The XML a deck may make us read when it is opened (the content types, the
// relationships and the XML parts they reach): what the model is then built
// from. Media, other binary parts and entries nothing refers to are read
// only when first needed, so this bounds what opening a deck may hold.
inline constexpr std::uint64_t kPresentationMaxOpenXmlBytes = std::uint64_t{1} << 30;
// The bytes of a deck's archive itself. Everything the writer makes within
// the total above fits: deflate adds at most a few bytes per 64 KiB block
// to data it cannot shrink, and the headers of the entries stay far below
// the slack.
inline constexpr std::uint64_t kPresentationMaxArchiveBytes = kPresentationMaxTotalBytes + (std::uint64_t{64} << 20);

// Workbooks embedded in charts, the same three.
inline constexpr std::size_t kWorkbookMaxEntries = 4096;
inline constexpr std::uint64_t kWorkbookMaxPartBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kWorkbookMaxTotalBytes = std::uint64_t{256} << 20;
// Elements one SpreadsheetML part of a chart workbook may hold ("worksheet
// XML node limit"): the flat element list of a part is bounded by it.
inline constexpr std::size_t kMaxWorksheetXmlNodes = 1'000'000;
// Cells the ranges of one chart data replacement may cover in all, old and
// new ranges counted apart ("chart-owned cell edit limit of 4194304 cells").
inline constexpr std::uint64_t kMaxChartOwnedCells = 4'194'304;
// Bytes of a chart series formula taken as a range of the chart's own
// workbook; a longer one is refused as an external workbook formula.
inline constexpr std::size_t kMaxChartFormulaBytes = 4096;

// --- Charts

// Elements a chart part that add_chart or replace_data writes may hold:
// data that would write more is refused before anything is written.
inline constexpr std::size_t kMaxChartSourceNodes = 1'000'000;
// The bytes of one chart part read into the chart model or its source list:
// a chart part is read on demand, never at opening, and is held to the bound
// of the XML an opening may read.
inline constexpr std::uint64_t kMaxChartPartBytes = kPresentationMaxOpenXmlBytes;
// Categories a natively drawn chart annotates on one category or radar axis
// ("logical category count {} exceeds 16384").
inline constexpr std::uint32_t kMaxChartAnnotatedCategories = 16384;
// Points one series of a natively drawn pie or doughnut chart may show as
// slices ("slice count {} exceeds 16384"): more than a page can tell apart.
inline constexpr std::size_t kMaxChartPieSlices = 16384;
// Entries of a natively drawn chart's legend ("legend entry limit").
inline constexpr std::size_t kMaxChartLegendEntries = 16384;
// Bands a natively drawn surface chart is coloured in, and points of its
// grid (categories times series): more than a page can tell apart.
inline constexpr std::size_t kMaxChartSurfaceBands = 64;
inline constexpr std::size_t kMaxChartSurfacePoints = 40000;
// Pieces (filled band pieces and line pieces) a surface chart is drawn in:
// a grid whose every cell crosses many bands stops here.
inline constexpr std::size_t kMaxChartSurfacePieces = 262144;

// --- Fonts and text layout

// Every font embedded in one deck together.
inline constexpr std::uint64_t kMaxEmbeddedFontTotalBytes = std::uint64_t{256} << 20;
// Embedded font parts of one deck, and faces in them all.
inline constexpr std::size_t kMaxEmbeddedFontFaces = 4096;
// Faces one collection file may announce.
inline constexpr std::uint32_t kMaxFontCollectionFaces = 256;
// Typeface names of all embedded font parts, their bytes counted four times,
// and the bytes of one name.
inline constexpr std::size_t kMaxEmbeddedFontNames = 16384;
inline constexpr std::uint64_t kMaxEmbeddedFontAliasBytes = std::uint64_t{4} << 20;
inline constexpr std::size_t kMaxEmbeddedFontNameBytes = 4096;
// Faces times names of the embedded fonts.
inline constexpr std::uint64_t kMaxEmbeddedFontFaceNames = 262144;
// Records of one name table, and the bytes of the name strings read from
// all embedded faces.
inline constexpr std::size_t kMaxFontNameRecords = 1024;
inline constexpr std::uint64_t kMaxFontNameStringBytes = std::uint64_t{4} << 20;
// Requests kept by the family resolution cache of one font database, and
// faces remembered per style by the per-character fallback.
inline constexpr std::size_t kMaxFamilyResolutionEntries = 256;
inline constexpr std::size_t kMaxRememberedFallbackFaces = 256;
// Characters remembered as covered by no face.
inline constexpr std::size_t kMaxUncoveredCharacters = 4096;
// Installed faces listed for characters no face of a call covers (a machine
// with more keeps the first by path), installed font files one call takes
// in, and files the process keeps read.
inline constexpr std::size_t kMaxSystemFaces = 16384;
inline constexpr std::size_t kMaxSystemFilesPerCall = 16;
inline constexpr std::size_t kMaxKeptSystemFiles = 16;
// Shaped runs kept by the shaping cache of one font database, the bytes
// charged to them, and the fixed charge per run besides its payload.
inline constexpr std::size_t kMaxShapingCacheEntries = 2048;
// Texts whose shaper output one item shaper keeps for shaping them again
// (at any size), and the glyphs all of them hold together.
inline constexpr std::size_t kMaxShapedTextEntries = 2048;
inline constexpr std::size_t kMaxShapedTextGlyphs = std::size_t{1} << 17;
inline constexpr std::uint64_t kMaxShapingCacheBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kShapedRunOverheadBytes = 112;
// Records and bytes of font-use capture scopes, and the charge per slot.
inline constexpr std::size_t kMaxCaptureRecords = 4096;
inline constexpr std::uint64_t kMaxCaptureBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kCaptureSlotBytes = 32;
// The deepest bidirectional embedding level.
inline constexpr std::uint8_t kMaxBidiLevel = 126;
// The most glyphs one tab leader draws: a tab stop far beyond any page
// would otherwise ask for millions of dots. 8192 dots of a 1 pt font reach
// past the widest slide.
inline constexpr std::size_t kMaxTabLeaderGlyphs = 8192;
// The longest word hyphenation looks at, in characters: longer ones are
// left whole (no language's words come near it, and the pattern walk grows
// with the word).
inline constexpr std::size_t kMaxHyphenatedWordCharacters = 256;

// --- Scene building

// The most cells a colour-grid paint may hold (path gradients and patterns
// use fixed grids below it; the bound keeps any other grid from growing with
// its input).
inline constexpr std::size_t kMaxColorGridCells = 65536;

// How deep groups of page items may nest inside a prebuilt group that a
// page draws (the group itself is depth 1); transform groups and plain
// groups both count.
inline constexpr std::size_t kMaxRenderGroupNesting = 32;

// The most tiles one tiled picture may ask for. A tiled picture is one page
// item whatever its count (a repeating pattern in every output), so the
// bound keeps no memory: it refuses tiles so small that a viewer stepping
// through them one by one would take unbounded time (a million tiles on a
// 960-by-540-point page are still some 3 pixels at 300 dpi).
inline constexpr std::uint64_t kMaxPictureTiles = 1048576;
// --- Text drawing

// Bytes of text one text body lays out for drawing; the text after them is
// not laid out (a diagnostic says so). A 10-by-7.5-inch page shows some
// 650,000 characters of 1-point text, so no page shows more of one body,
// while the layout of a longer text would grow with it.
inline constexpr std::size_t kMaxLaidOutTextBytes = std::size_t{1} << 20;

// Resolved runs one text body keeps for reuse, and the bytes charged to
// them (a fixed charge per entry slot plus what each entry holds).
inline constexpr std::size_t kMaxRunFontCacheEntries = 4096;
inline constexpr std::uint64_t kMaxRunFontCacheBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kRunFontCacheSlotBytes = 672;
// Requested family names remembered for one paragraph, and their bytes.
inline constexpr std::size_t kMaxRequestedFamilies = 4096;
inline constexpr std::uint64_t kMaxRequestedFamilyBytes = std::uint64_t{16} << 20;

// --- Value ranges of the file format

// The widest coordinate or extent a position or size takes, in EMU
// (2147483647 points), and the lowest position (-2147483648 points).
inline constexpr std::int64_t kMaxCoordinate = 27273042316900;
inline constexpr std::int64_t kMinPosition = -27273042329600;
// The largest slide side, text margin and text indent, in EMU (56 inches).
inline constexpr std::int64_t kMaxPageCoordinate = 51206400;
// The widest line, in EMU (1584 points).
inline constexpr std::int64_t kMaxLineWidth = 20116800;
// The largest spacing before, after or between lines given in points, in EMU
// (1584 points).
inline constexpr std::int64_t kMaxTextSpacing = 20116800;
// The lowest and highest slide id of the slide id list.
inline constexpr std::int64_t kMinSlideId = 256;
inline constexpr std::int64_t kMaxSlideId = 2147483647;

// Modern comments: the threads of one comment part, the replies of one
// thread and the authors of the author list, as read and as added.
inline constexpr std::size_t kMaxCommentThreads = 65536;
inline constexpr std::size_t kMaxCommentReplies = 65536;
inline constexpr std::size_t kMaxCommentAuthors = 65536;

// --- Raster output

// Resolution of raster output, in dots per inch.
inline constexpr double kMaxRasterDpi = 600;
// Pixels of one page pixmap of a raster call, 4 bytes each (256 MiB). Pages
// are painted and encoded one at a time, so a call of any length holds one.
inline constexpr std::uint64_t kMaxRasterDecodedBytes = 268'435'456;
// Alive at once while one page is painted: its pixmap, layers, clip masks
// and shadow buffers (1 GiB: room for a page at the limit with a layer and
// a shadow of the whole page).
inline constexpr std::uint64_t kMaxRasterWorkingBytes = 1'073'741'824;
// Decoded pictures one raster call keeps for the pages after the first that
// shows them (256 MiB).
inline constexpr std::uint64_t kMaxRasterPictureCacheBytes = 268'435'456;
// Cairo makes no image surface wider or taller than this.
inline constexpr std::uint32_t kMaxRasterSurfaceSide = 32767;
// A page pixmap's row of 4-byte pixels must fit 32 bits.
inline constexpr std::uint64_t kMaxRasterPageWidth = 536'870'911;
// Widest and tallest JPEG, as the format's 16-bit header fields allow.
inline constexpr std::uint32_t kMaxJpegOutputSide = 65535;
// Dash periods one stroke may be cut into; beyond it the stroke is drawn
// solid (its dashes are then far below a pixel, or the path runs far off the
// page), so that a tiny dash cannot make painting run for hours.
inline constexpr double kMaxDashPeriods = 1'000'000;
// The widest stroke the rasteriser draws, in pixels; wider ones are drawn at
// this width (round joins and caps of a wider pen would need more vertices
// than memory holds).
inline constexpr double kMaxStrokePixels = 1'000'000;
// Groups nested inside one another on a page the rasteriser follows; the
// renderer stays far below it.
inline constexpr std::size_t kMaxRasterGroupNesting = 256;

// --- Package signatures

// Signature XML is read at every load of a signed package: its size in
// nodes, its nesting, the attributes of one element and the references of
// one signature are bounded. A signature of a deck of the largest allowed
// entry count needs about ten nodes and one reference per entry.
inline constexpr std::size_t kMaxSignatureXmlNodes = 2'000'000;
inline constexpr std::size_t kMaxSignatureXmlDepth = 64;
inline constexpr std::size_t kMaxSignatureXmlAttributes = 256;
inline constexpr std::size_t kMaxSignatureReferences = 200'000;
// Signing material (a key or a certificate) given by the caller, in bytes.
inline constexpr std::size_t kMaxSigningMaterialBytes = 1'048'576;
// RSA moduli a signature is made or checked with, in bits.
inline constexpr unsigned kMinRsaModulusBits = 2048;
inline constexpr unsigned kMaxRsaModulusBits = 8192;

// --- Autofit authoring

// The largest whole point size fit_text tries (a run size of 400000
// hundredths of a point, the largest a:rPr sz).
inline constexpr std::uint32_t kMaxFitPointSize = 4000;
// Offsets a resized shape may be given, in EMU: the 32-bit point range.
inline constexpr double kMinAutofitCoordinate = -27273042329600.0;  // -2^31 points
inline constexpr double kMaxAutofitCoordinate = 27273042316900.0;   // (2^31 - 1) points

// --- OpenDocument presentations

// An imported archive: its entries, one entry's declared size and the sum
// of all declared sizes.
inline constexpr std::size_t kMaxOdpEntries = 4096;
inline constexpr std::uint64_t kMaxOdpEntryBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxOdpTotalBytes = std::uint64_t{128} << 20;
// One XML part of an archive: elements, open elements and text bytes.
inline constexpr std::size_t kMaxOdpXmlElements = 300'000;
inline constexpr std::size_t kMaxOdpXmlDepth = 256;
inline constexpr std::uint64_t kMaxOdpXmlTextBytes = std::uint64_t{64} << 20;
// Imported pages, objects of one page and cells of one table.
inline constexpr std::size_t kMaxOdpPages = 10'000;
inline constexpr std::size_t kMaxOdpPageObjects = 10'000;
inline constexpr std::size_t kMaxOdpTableCells = 65'536;
// Spaces one text:s may stand for.
inline constexpr std::uint64_t kMaxOdpSpaceRun = 10'000;
// Diagnostics of one conversion.
inline constexpr std::size_t kMaxOdpDiagnostics = 10'000;
// Output: the content document, pictures, one picture (or the styles
// document), all entries and the finished archive. The content's bound
// admits whatever an imported content document can give: up to 64 MiB of
// text escaped at most six times over, with the markup of its elements.
inline constexpr std::uint64_t kMaxOdpOutputContentBytes = std::uint64_t{512} << 20;
inline constexpr std::uint64_t kMaxOdpOutputPartBytes = std::uint64_t{64} << 20;
inline constexpr std::size_t kMaxOdpOutputPictures = 4093;
inline constexpr std::uint64_t kMaxOdpOutputTotalBytes = std::uint64_t{640} << 20;
// A file read by from_odp: the archive limit and one byte, to tell an
// oversized file from one at the limit.
inline constexpr std::uint64_t kMaxOdpInputBytes = std::uint64_t{128} << 20;
// --- SmartArt

// Nesting of the layout nodes and instructions of one layout definition.
inline constexpr std::size_t kMaxSmartArtInstructionDepth = 64;
// Instructions projected from one layout definition, points and connections
// of one data part, style and colour labels of one definition, shapes of
// one cached drawing: the step budget of a diagram's reading.
inline constexpr std::size_t kMaxSmartArtInstructions = 100000;
inline constexpr std::size_t kMaxSmartArtModelItems = 100000;
inline constexpr std::size_t kMaxSmartArtLabels = 10000;
inline constexpr std::size_t kMaxSmartArtDrawingShapes = 100000;
// The elements of the shapes of one chart drawing (the shapes over a chart).
inline constexpr std::size_t kMaxChartUserShapeElements = 100000;
// A diagram drawn from its layout program: the points and connections of
// its graph, the interpreter steps of one evaluation of the program
// (variables collected and instructions evaluated), and the repetitions of
// one iteration.
inline constexpr std::size_t kMaxSmartArtGraphNodes = 1024;
inline constexpr std::size_t kMaxSmartArtGraphConnections = 4096;
inline constexpr std::uint64_t kMaxSmartArtProgramWork = 65536;
inline constexpr std::uint64_t kMaxSmartArtIterations = 1024;
// An image a SmartArt page resolves for drawing: its encoded bytes, its
// pixels (four bytes each, so 64 MiB decoded) and the inflated data of a
// PNG.
inline constexpr std::uint64_t kMaxRenderImageBytes = 16777216;
inline constexpr std::uint64_t kMaxRenderImagePixels = 16777216;
inline constexpr std::uint64_t kMaxRenderPngData = 67108864;

// A part copied with everything its relationships reach (a chart with its
// workbook, a diagram with its drawing) is followed this many links deep at
// most, so that a crafted chain of parts ends with a clear error instead of
// exhausting the stack.
inline constexpr std::size_t kMaxPartClosureDepth = 64;
// A slide duplicated within its deck copies at most this many SmartArt parts.
inline constexpr std::size_t kMaxDiagramCopyParts = 128;
// The equivalence test of a copied part against a destination part compares
// at most this many pairs of parts; past it the test fails with an error.
inline constexpr std::size_t kMaxPartEquivalencePairs = 4096;

}  // namespace kavlo::base
