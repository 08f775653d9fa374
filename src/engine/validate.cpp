/*
 * Checks a loaded presentation for structural problems and renders each finding as one line of
 * text. validate() runs the checks in turn; they append to one list per issue kind, and the lists
 * are joined in the order of the ValidationIssue variant. The relationship check must come before
 * the orphan media check, which needs the set of lowercased targets it has reached. Checks that
 * read XML get it from CurrentPartXml, which serves modelled parts as the writer would emit them
 * now and other parts from the stored package bytes. Shape checks work on a flat outline of each
 * slide's tree instead.
 */
#include "engine/validate.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <unordered_map>

#include "pml/notes_part.h"
#include "pml/presentation_part.h"
#include "pml/retained.h"
#include "pml/shape_ids.h"
#include "pml/slide_part.h"
#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::engine {

namespace {

using xml::NamespaceFrame;

// Relationship types are compared byte for byte with these constants, so a type spelled in any
// other way does not count as a layout or a theme.
constexpr std::string_view kSlideLayoutType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";
constexpr std::string_view kThemeType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
constexpr std::string_view kChartGraphicUri = "http://schemas.openxmlformats.org/drawingml/2006/chart";
// Must stay lowercase, because it is compared with lowercased part names. The closing slash keeps
// out a sibling folder whose name merely begins with "media".
constexpr std::string_view kMediaFolder = "/ppt/media/";

// ---------------------------------------------------------------------------
// Message text

struct CodePointRange {
  // Both ends belong to the range, so a single code point is written with first equal to last.
  char32_t first;
  char32_t last;
};

// Code points a message writes as \u{...}: the general categories Cc, Cf, Cs,
// Co, Cn, Zl, Zp and Zs (U+0020 excepted), and every Grapheme_Extend
// character. Unicode 15.0; sorted, disjoint, maximal runs.
constexpr CodePointRange kEscapedInMessages[] = {
    {0x0, 0x1F}, {0x7F, 0xA0}, {0xAD, 0xAD}, {0x300, 0x36F}, {0x378, 0x379}, {0x380, 0x383}, {0x38B, 0x38B},
    {0x38D, 0x38D}, {0x3A2, 0x3A2}, {0x483, 0x489}, {0x530, 0x530}, {0x557, 0x558}, {0x58B, 0x58C}, {0x590, 0x5BD},
    {0x5BF, 0x5BF}, {0x5C1, 0x5C2}, {0x5C4, 0x5C5}, {0x5C7, 0x5CF}, {0x5EB, 0x5EE}, {0x5F5, 0x605}, {0x610, 0x61A},
    {0x61C, 0x61C}, {0x64B, 0x65F}, {0x670, 0x670}, {0x6D6, 0x6DD}, {0x6DF, 0x6E4}, {0x6E7, 0x6E8}, {0x6EA, 0x6ED},
    {0x70E, 0x70F}, {0x711, 0x711}, {0x730, 0x74C}, {0x7A6, 0x7B0}, {0x7B2, 0x7BF}, {0x7EB, 0x7F3}, {0x7FB, 0x7FD},
    {0x816, 0x819}, {0x81B, 0x823}, {0x825, 0x827}, {0x829, 0x82F}, {0x83F, 0x83F}, {0x859, 0x85D}, {0x85F, 0x85F},
    {0x86B, 0x86F}, {0x88F, 0x89F}, {0x8CA, 0x902}, {0x93A, 0x93A}, {0x93C, 0x93C}, {0x941, 0x948}, {0x94D, 0x94D},
    {0x951, 0x957}, {0x962, 0x963}, {0x981, 0x981}, {0x984, 0x984}, {0x98D, 0x98E}, {0x991, 0x992}, {0x9A9, 0x9A9},
    {0x9B1, 0x9B1}, {0x9B3, 0x9B5}, {0x9BA, 0x9BC}, {0x9BE, 0x9BE}, {0x9C1, 0x9C6}, {0x9C9, 0x9CA}, {0x9CD, 0x9CD},
    {0x9CF, 0x9DB}, {0x9DE, 0x9DE}, {0x9E2, 0x9E5}, {0x9FE, 0xA02}, {0xA04, 0xA04}, {0xA0B, 0xA0E}, {0xA11, 0xA12},
    {0xA29, 0xA29}, {0xA31, 0xA31}, {0xA34, 0xA34}, {0xA37, 0xA37}, {0xA3A, 0xA3D}, {0xA41, 0xA58}, {0xA5D, 0xA5D},
    {0xA5F, 0xA65}, {0xA70, 0xA71}, {0xA75, 0xA75}, {0xA77, 0xA82}, {0xA84, 0xA84}, {0xA8E, 0xA8E}, {0xA92, 0xA92},
    {0xAA9, 0xAA9}, {0xAB1, 0xAB1}, {0xAB4, 0xAB4}, {0xABA, 0xABC}, {0xAC1, 0xAC8}, {0xACA, 0xACA}, {0xACD, 0xACF},
    {0xAD1, 0xADF}, {0xAE2, 0xAE5}, {0xAF2, 0xAF8}, {0xAFA, 0xB01}, {0xB04, 0xB04}, {0xB0D, 0xB0E}, {0xB11, 0xB12},
    {0xB29, 0xB29}, {0xB31, 0xB31}, {0xB34, 0xB34}, {0xB3A, 0xB3C}, {0xB3E, 0xB3F}, {0xB41, 0xB46}, {0xB49, 0xB4A},
    {0xB4D, 0xB5B}, {0xB5E, 0xB5E}, {0xB62, 0xB65}, {0xB78, 0xB82}, {0xB84, 0xB84}, {0xB8B, 0xB8D}, {0xB91, 0xB91},
    {0xB96, 0xB98}, {0xB9B, 0xB9B}, {0xB9D, 0xB9D}, {0xBA0, 0xBA2}, {0xBA5, 0xBA7}, {0xBAB, 0xBAD}, {0xBBA, 0xBBE},
    {0xBC0, 0xBC0}, {0xBC3, 0xBC5}, {0xBC9, 0xBC9}, {0xBCD, 0xBCF}, {0xBD1, 0xBE5}, {0xBFB, 0xC00}, {0xC04, 0xC04},
    {0xC0D, 0xC0D}, {0xC11, 0xC11}, {0xC29, 0xC29}, {0xC3A, 0xC3C}, {0xC3E, 0xC40}, {0xC45, 0xC57}, {0xC5B, 0xC5C},
    {0xC5E, 0xC5F}, {0xC62, 0xC65}, {0xC70, 0xC76}, {0xC81, 0xC81}, {0xC8D, 0xC8D}, {0xC91, 0xC91}, {0xCA9, 0xCA9},
    {0xCB4, 0xCB4}, {0xCBA, 0xCBC}, {0xCBF, 0xCBF}, {0xCC2, 0xCC2}, {0xCC5, 0xCC6}, {0xCC9, 0xCC9}, {0xCCC, 0xCDC},
    {0xCDF, 0xCDF}, {0xCE2, 0xCE5}, {0xCF0, 0xCF0}, {0xCF4, 0xD01}, {0xD0D, 0xD0D}, {0xD11, 0xD11}, {0xD3B, 0xD3C},
    {0xD3E, 0xD3E}, {0xD41, 0xD45}, {0xD49, 0xD49}, {0xD4D, 0xD4D}, {0xD50, 0xD53}, {0xD57, 0xD57}, {0xD62, 0xD65},
    {0xD80, 0xD81}, {0xD84, 0xD84}, {0xD97, 0xD99}, {0xDB2, 0xDB2}, {0xDBC, 0xDBC}, {0xDBE, 0xDBF}, {0xDC7, 0xDCF},
    {0xDD2, 0xDD7}, {0xDDF, 0xDE5}, {0xDF0, 0xDF1}, {0xDF5, 0xE00}, {0xE31, 0xE31}, {0xE34, 0xE3E}, {0xE47, 0xE4E},
    {0xE5C, 0xE80}, {0xE83, 0xE83}, {0xE85, 0xE85}, {0xE8B, 0xE8B}, {0xEA4, 0xEA4}, {0xEA6, 0xEA6}, {0xEB1, 0xEB1},
    {0xEB4, 0xEBC}, {0xEBE, 0xEBF}, {0xEC5, 0xEC5}, {0xEC7, 0xECF}, {0xEDA, 0xEDB}, {0xEE0, 0xEFF}, {0xF18, 0xF19},
    {0xF35, 0xF35}, {0xF37, 0xF37}, {0xF39, 0xF39}, {0xF48, 0xF48}, {0xF6D, 0xF7E}, {0xF80, 0xF84}, {0xF86, 0xF87},
    {0xF8D, 0xFBD}, {0xFC6, 0xFC6}, {0xFCD, 0xFCD}, {0xFDB, 0xFFF}, {0x102D, 0x1030}, {0x1032, 0x1037},
    {0x1039, 0x103A}, {0x103D, 0x103E}, {0x1058, 0x1059}, {0x105E, 0x1060}, {0x1071, 0x1074}, {0x1082, 0x1082},
    {0x1085, 0x1086}, {0x108D, 0x108D}, {0x109D, 0x109D}, {0x10C6, 0x10C6}, {0x10C8, 0x10CC}, {0x10CE, 0x10CF},
    {0x1249, 0x1249}, {0x124E, 0x124F}, {0x1257, 0x1257}, {0x1259, 0x1259}, {0x125E, 0x125F}, {0x1289, 0x1289},
    {0x128E, 0x128F}, {0x12B1, 0x12B1}, {0x12B6, 0x12B7}, {0x12BF, 0x12BF}, {0x12C1, 0x12C1}, {0x12C6, 0x12C7},
    {0x12D7, 0x12D7}, {0x1311, 0x1311}, {0x1316, 0x1317}, {0x135B, 0x135F}, {0x137D, 0x137F}, {0x139A, 0x139F},
    {0x13F6, 0x13F7}, {0x13FE, 0x13FF}, {0x1680, 0x1680}, {0x169D, 0x169F}, {0x16F9, 0x16FF}, {0x1712, 0x1714},
    {0x1716, 0x171E}, {0x1732, 0x1733}, {0x1737, 0x173F}, {0x1752, 0x175F}, {0x176D, 0x176D}, {0x1771, 0x177F},
    {0x17B4, 0x17B5}, {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x17DD, 0x17DF}, {0x17EA, 0x17EF},
    {0x17FA, 0x17FF}, {0x180B, 0x180F}, {0x181A, 0x181F}, {0x1879, 0x187F}, {0x1885, 0x1886}, {0x18A9, 0x18A9},
    {0x18AB, 0x18AF}, {0x18F6, 0x18FF}, {0x191F, 0x1922}, {0x1927, 0x1928}, {0x192C, 0x192F}, {0x1932, 0x1932},
    {0x1939, 0x193F}, {0x1941, 0x1943}, {0x196E, 0x196F}, {0x1975, 0x197F}, {0x19AC, 0x19AF}, {0x19CA, 0x19CF},
    {0x19DB, 0x19DD}, {0x1A17, 0x1A18}, {0x1A1B, 0x1A1D}, {0x1A56, 0x1A56}, {0x1A58, 0x1A60}, {0x1A62, 0x1A62},
    {0x1A65, 0x1A6C}, {0x1A73, 0x1A7F}, {0x1A8A, 0x1A8F}, {0x1A9A, 0x1A9F}, {0x1AAE, 0x1B03}, {0x1B34, 0x1B3A},
    {0x1B3C, 0x1B3C}, {0x1B42, 0x1B42}, {0x1B4D, 0x1B4F}, {0x1B6B, 0x1B73}, {0x1B7F, 0x1B81}, {0x1BA2, 0x1BA5},
    {0x1BA8, 0x1BA9}, {0x1BAB, 0x1BAD}, {0x1BE6, 0x1BE6}, {0x1BE8, 0x1BE9}, {0x1BED, 0x1BED}, {0x1BEF, 0x1BF1},
    {0x1BF4, 0x1BFB}, {0x1C2C, 0x1C33}, {0x1C36, 0x1C3A}, {0x1C4A, 0x1C4C}, {0x1C89, 0x1C8F}, {0x1CBB, 0x1CBC},
    {0x1CC8, 0x1CD2}, {0x1CD4, 0x1CE0}, {0x1CE2, 0x1CE8}, {0x1CED, 0x1CED}, {0x1CF4, 0x1CF4}, {0x1CF8, 0x1CF9},
    {0x1CFB, 0x1CFF}, {0x1DC0, 0x1DFF}, {0x1F16, 0x1F17}, {0x1F1E, 0x1F1F}, {0x1F46, 0x1F47}, {0x1F4E, 0x1F4F},
    {0x1F58, 0x1F58}, {0x1F5A, 0x1F5A}, {0x1F5C, 0x1F5C}, {0x1F5E, 0x1F5E}, {0x1F7E, 0x1F7F}, {0x1FB5, 0x1FB5},
    {0x1FC5, 0x1FC5}, {0x1FD4, 0x1FD5}, {0x1FDC, 0x1FDC}, {0x1FF0, 0x1FF1}, {0x1FF5, 0x1FF5}, {0x1FFF, 0x200F},
    {0x2028, 0x202F}, {0x205F, 0x206F}, {0x2072, 0x2073}, {0x208F, 0x208F}, {0x209D, 0x209F}, {0x20C1, 0x20FF},
    {0x218C, 0x218F}, {0x2427, 0x243F}, {0x244B, 0x245F}, {0x2B74, 0x2B75}, {0x2B96, 0x2B96}, {0x2CEF, 0x2CF1},
    {0x2CF4, 0x2CF8}, {0x2D26, 0x2D26}, {0x2D28, 0x2D2C}, {0x2D2E, 0x2D2F}, {0x2D68, 0x2D6E}, {0x2D71, 0x2D7F},
    {0x2D97, 0x2D9F}, {0x2DA7, 0x2DA7}, {0x2DAF, 0x2DAF}, {0x2DB7, 0x2DB7}, {0x2DBF, 0x2DBF}, {0x2DC7, 0x2DC7},
    {0x2DCF, 0x2DCF}, {0x2DD7, 0x2DD7}, {0x2DDF, 0x2DFF}, {0x2E5E, 0x2E7F}, {0x2E9A, 0x2E9A}, {0x2EF4, 0x2EFF},
    {0x2FD6, 0x2FEF}, {0x2FFC, 0x3000}, {0x302A, 0x302F}, {0x3040, 0x3040}, {0x3097, 0x309A}, {0x3100, 0x3104},
    {0x3130, 0x3130}, {0x318F, 0x318F}, {0x31E4, 0x31EF}, {0x321F, 0x321F}, {0xA48D, 0xA48F}, {0xA4C7, 0xA4CF},
    {0xA62C, 0xA63F}, {0xA66F, 0xA672}, {0xA674, 0xA67D}, {0xA69E, 0xA69F}, {0xA6F0, 0xA6F1}, {0xA6F8, 0xA6FF},
    {0xA7CB, 0xA7CF}, {0xA7D2, 0xA7D2}, {0xA7D4, 0xA7D4}, {0xA7DA, 0xA7F1}, {0xA802, 0xA802}, {0xA806, 0xA806},
    {0xA80B, 0xA80B}, {0xA825, 0xA826}, {0xA82C, 0xA82F}, {0xA83A, 0xA83F}, {0xA878, 0xA87F}, {0xA8C4, 0xA8CD},
    {0xA8DA, 0xA8F1}, {0xA8FF, 0xA8FF}, {0xA926, 0xA92D}, {0xA947, 0xA951}, {0xA954, 0xA95E}, {0xA97D, 0xA982},
    {0xA9B3, 0xA9B3}, {0xA9B6, 0xA9B9}, {0xA9BC, 0xA9BD}, {0xA9CE, 0xA9CE}, {0xA9DA, 0xA9DD}, {0xA9E5, 0xA9E5},
    {0xA9FF, 0xA9FF}, {0xAA29, 0xAA2E}, {0xAA31, 0xAA32}, {0xAA35, 0xAA3F}, {0xAA43, 0xAA43}, {0xAA4C, 0xAA4C},
    {0xAA4E, 0xAA4F}, {0xAA5A, 0xAA5B}, {0xAA7C, 0xAA7C}, {0xAAB0, 0xAAB0}, {0xAAB2, 0xAAB4}, {0xAAB7, 0xAAB8},
    {0xAABE, 0xAABF}, {0xAAC1, 0xAAC1}, {0xAAC3, 0xAADA}, {0xAAEC, 0xAAED}, {0xAAF6, 0xAB00}, {0xAB07, 0xAB08},
    {0xAB0F, 0xAB10}, {0xAB17, 0xAB1F}, {0xAB27, 0xAB27}, {0xAB2F, 0xAB2F}, {0xAB6C, 0xAB6F}, {0xABE5, 0xABE5},
    {0xABE8, 0xABE8}, {0xABED, 0xABEF}, {0xABFA, 0xABFF}, {0xD7A4, 0xD7AF}, {0xD7C7, 0xD7CA}, {0xD7FC, 0xF8FF},
    {0xFA6E, 0xFA6F}, {0xFADA, 0xFAFF}, {0xFB07, 0xFB12}, {0xFB18, 0xFB1C}, {0xFB1E, 0xFB1E}, {0xFB37, 0xFB37},
    {0xFB3D, 0xFB3D}, {0xFB3F, 0xFB3F}, {0xFB42, 0xFB42}, {0xFB45, 0xFB45}, {0xFBC3, 0xFBD2}, {0xFD90, 0xFD91},
    {0xFDC8, 0xFDCE}, {0xFDD0, 0xFDEF}, {0xFE00, 0xFE0F}, {0xFE1A, 0xFE2F}, {0xFE53, 0xFE53}, {0xFE67, 0xFE67},
    {0xFE6C, 0xFE6F}, {0xFE75, 0xFE75}, {0xFEFD, 0xFF00}, {0xFF9E, 0xFF9F}, {0xFFBF, 0xFFC1}, {0xFFC8, 0xFFC9},
    {0xFFD0, 0xFFD1}, {0xFFD8, 0xFFD9}, {0xFFDD, 0xFFDF}, {0xFFE7, 0xFFE7}, {0xFFEF, 0xFFFB}, {0xFFFE, 0xFFFF},
    {0x1000C, 0x1000C}, {0x10027, 0x10027}, {0x1003B, 0x1003B}, {0x1003E, 0x1003E}, {0x1004E, 0x1004F},
    {0x1005E, 0x1007F}, {0x100FB, 0x100FF}, {0x10103, 0x10106}, {0x10134, 0x10136}, {0x1018F, 0x1018F},
    {0x1019D, 0x1019F}, {0x101A1, 0x101CF}, {0x101FD, 0x1027F}, {0x1029D, 0x1029F}, {0x102D1, 0x102E0},
    {0x102FC, 0x102FF}, {0x10324, 0x1032C}, {0x1034B, 0x1034F}, {0x10376, 0x1037F}, {0x1039E, 0x1039E},
    {0x103C4, 0x103C7}, {0x103D6, 0x103FF}, {0x1049E, 0x1049F}, {0x104AA, 0x104AF}, {0x104D4, 0x104D7},
    {0x104FC, 0x104FF}, {0x10528, 0x1052F}, {0x10564, 0x1056E}, {0x1057B, 0x1057B}, {0x1058B, 0x1058B},
    {0x10593, 0x10593}, {0x10596, 0x10596}, {0x105A2, 0x105A2}, {0x105B2, 0x105B2}, {0x105BA, 0x105BA},
    {0x105BD, 0x105FF}, {0x10737, 0x1073F}, {0x10756, 0x1075F}, {0x10768, 0x1077F}, {0x10786, 0x10786},
    {0x107B1, 0x107B1}, {0x107BB, 0x107FF}, {0x10806, 0x10807}, {0x10809, 0x10809}, {0x10836, 0x10836},
    {0x10839, 0x1083B}, {0x1083D, 0x1083E}, {0x10856, 0x10856}, {0x1089F, 0x108A6}, {0x108B0, 0x108DF},
    {0x108F3, 0x108F3}, {0x108F6, 0x108FA}, {0x1091C, 0x1091E}, {0x1093A, 0x1093E}, {0x10940, 0x1097F},
    {0x109B8, 0x109BB}, {0x109D0, 0x109D1}, {0x10A01, 0x10A0F}, {0x10A14, 0x10A14}, {0x10A18, 0x10A18},
    {0x10A36, 0x10A3F}, {0x10A49, 0x10A4F}, {0x10A59, 0x10A5F}, {0x10AA0, 0x10ABF}, {0x10AE5, 0x10AEA},
    {0x10AF7, 0x10AFF}, {0x10B36, 0x10B38}, {0x10B56, 0x10B57}, {0x10B73, 0x10B77}, {0x10B92, 0x10B98},
    {0x10B9D, 0x10BA8}, {0x10BB0, 0x10BFF}, {0x10C49, 0x10C7F}, {0x10CB3, 0x10CBF}, {0x10CF3, 0x10CF9},
    {0x10D24, 0x10D2F}, {0x10D3A, 0x10E5F}, {0x10E7F, 0x10E7F}, {0x10EAA, 0x10EAC}, {0x10EAE, 0x10EAF},
    {0x10EB2, 0x10EFF}, {0x10F28, 0x10F2F}, {0x10F46, 0x10F50}, {0x10F5A, 0x10F6F}, {0x10F82, 0x10F85},
    {0x10F8A, 0x10FAF}, {0x10FCC, 0x10FDF}, {0x10FF7, 0x10FFF}, {0x11001, 0x11001}, {0x11038, 0x11046},
    {0x1104E, 0x11051}, {0x11070, 0x11070}, {0x11073, 0x11074}, {0x11076, 0x11081}, {0x110B3, 0x110B6},
    {0x110B9, 0x110BA}, {0x110BD, 0x110BD}, {0x110C2, 0x110CF}, {0x110E9, 0x110EF}, {0x110FA, 0x11102},
    {0x11127, 0x1112B}, {0x1112D, 0x11135}, {0x11148, 0x1114F}, {0x11173, 0x11173}, {0x11177, 0x11181},
    {0x111B6, 0x111BE}, {0x111C9, 0x111CC}, {0x111CF, 0x111CF}, {0x111E0, 0x111E0}, {0x111F5, 0x111FF},
    {0x11212, 0x11212}, {0x1122F, 0x11231}, {0x11234, 0x11234}, {0x11236, 0x11237}, {0x1123E, 0x1123E},
    {0x11241, 0x1127F}, {0x11287, 0x11287}, {0x11289, 0x11289}, {0x1128E, 0x1128E}, {0x1129E, 0x1129E},
    {0x112AA, 0x112AF}, {0x112DF, 0x112DF}, {0x112E3, 0x112EF}, {0x112FA, 0x11301}, {0x11304, 0x11304},
    {0x1130D, 0x1130E}, {0x11311, 0x11312}, {0x11329, 0x11329}, {0x11331, 0x11331}, {0x11334, 0x11334},
    {0x1133A, 0x1133C}, {0x1133E, 0x1133E}, {0x11340, 0x11340}, {0x11345, 0x11346}, {0x11349, 0x1134A},
    {0x1134E, 0x1134F}, {0x11351, 0x1135C}, {0x11364, 0x113FF}, {0x11438, 0x1143F}, {0x11442, 0x11444},
    {0x11446, 0x11446}, {0x1145C, 0x1145C}, {0x1145E, 0x1145E}, {0x11462, 0x1147F}, {0x114B0, 0x114B0},
    {0x114B3, 0x114B8}, {0x114BA, 0x114BA}, {0x114BD, 0x114BD}, {0x114BF, 0x114C0}, {0x114C2, 0x114C3},
    {0x114C8, 0x114CF}, {0x114DA, 0x1157F}, {0x115AF, 0x115AF}, {0x115B2, 0x115B7}, {0x115BC, 0x115BD},
    {0x115BF, 0x115C0}, {0x115DC, 0x115FF}, {0x11633, 0x1163A}, {0x1163D, 0x1163D}, {0x1163F, 0x11640},
    {0x11645, 0x1164F}, {0x1165A, 0x1165F}, {0x1166D, 0x1167F}, {0x116AB, 0x116AB}, {0x116AD, 0x116AD},
    {0x116B0, 0x116B5}, {0x116B7, 0x116B7}, {0x116BA, 0x116BF}, {0x116CA, 0x116FF}, {0x1171B, 0x1171F},
    {0x11722, 0x11725}, {0x11727, 0x1172F}, {0x11747, 0x117FF}, {0x1182F, 0x11837}, {0x11839, 0x1183A},
    {0x1183C, 0x1189F}, {0x118F3, 0x118FE}, {0x11907, 0x11908}, {0x1190A, 0x1190B}, {0x11914, 0x11914},
    {0x11917, 0x11917}, {0x11930, 0x11930}, {0x11936, 0x11936}, {0x11939, 0x1193C}, {0x1193E, 0x1193E},
    {0x11943, 0x11943}, {0x11947, 0x1194F}, {0x1195A, 0x1199F}, {0x119A8, 0x119A9}, {0x119D4, 0x119DB},
    {0x119E0, 0x119E0}, {0x119E5, 0x119FF}, {0x11A01, 0x11A0A}, {0x11A33, 0x11A38}, {0x11A3B, 0x11A3E},
    {0x11A47, 0x11A4F}, {0x11A51, 0x11A56}, {0x11A59, 0x11A5B}, {0x11A8A, 0x11A96}, {0x11A98, 0x11A99},
    {0x11AA3, 0x11AAF}, {0x11AF9, 0x11AFF}, {0x11B0A, 0x11BFF}, {0x11C09, 0x11C09}, {0x11C30, 0x11C3D},
    {0x11C3F, 0x11C3F}, {0x11C46, 0x11C4F}, {0x11C6D, 0x11C6F}, {0x11C90, 0x11CA8}, {0x11CAA, 0x11CB0},
    {0x11CB2, 0x11CB3}, {0x11CB5, 0x11CFF}, {0x11D07, 0x11D07}, {0x11D0A, 0x11D0A}, {0x11D31, 0x11D45},
    {0x11D47, 0x11D4F}, {0x11D5A, 0x11D5F}, {0x11D66, 0x11D66}, {0x11D69, 0x11D69}, {0x11D8F, 0x11D92},
    {0x11D95, 0x11D95}, {0x11D97, 0x11D97}, {0x11D99, 0x11D9F}, {0x11DAA, 0x11EDF}, {0x11EF3, 0x11EF4},
    {0x11EF9, 0x11F01}, {0x11F11, 0x11F11}, {0x11F36, 0x11F3D}, {0x11F40, 0x11F40}, {0x11F42, 0x11F42},
    {0x11F5A, 0x11FAF}, {0x11FB1, 0x11FBF}, {0x11FF2, 0x11FFE}, {0x1239A, 0x123FF}, {0x1246F, 0x1246F},
    {0x12475, 0x1247F}, {0x12544, 0x12F8F}, {0x12FF3, 0x12FFF}, {0x13430, 0x13440}, {0x13447, 0x143FF},
    {0x14647, 0x167FF}, {0x16A39, 0x16A3F}, {0x16A5F, 0x16A5F}, {0x16A6A, 0x16A6D}, {0x16ABF, 0x16ABF},
    {0x16ACA, 0x16ACF}, {0x16AEE, 0x16AF4}, {0x16AF6, 0x16AFF}, {0x16B30, 0x16B36}, {0x16B46, 0x16B4F},
    {0x16B5A, 0x16B5A}, {0x16B62, 0x16B62}, {0x16B78, 0x16B7C}, {0x16B90, 0x16E3F}, {0x16E9B, 0x16EFF},
    {0x16F4B, 0x16F4F}, {0x16F88, 0x16F92}, {0x16FA0, 0x16FDF}, {0x16FE4, 0x16FEF}, {0x16FF2, 0x16FFF},
    {0x187F8, 0x187FF}, {0x18CD6, 0x18CFF}, {0x18D09, 0x1AFEF}, {0x1AFF4, 0x1AFF4}, {0x1AFFC, 0x1AFFC},
    {0x1AFFF, 0x1AFFF}, {0x1B123, 0x1B131}, {0x1B133, 0x1B14F}, {0x1B153, 0x1B154}, {0x1B156, 0x1B163},
    {0x1B168, 0x1B16F}, {0x1B2FC, 0x1BBFF}, {0x1BC6B, 0x1BC6F}, {0x1BC7D, 0x1BC7F}, {0x1BC89, 0x1BC8F},
    {0x1BC9A, 0x1BC9B}, {0x1BC9D, 0x1BC9E}, {0x1BCA0, 0x1CF4F}, {0x1CFC4, 0x1CFFF}, {0x1D0F6, 0x1D0FF},
    {0x1D127, 0x1D128}, {0x1D165, 0x1D165}, {0x1D167, 0x1D169}, {0x1D16E, 0x1D182}, {0x1D185, 0x1D18B},
    {0x1D1AA, 0x1D1AD}, {0x1D1EB, 0x1D1FF}, {0x1D242, 0x1D244}, {0x1D246, 0x1D2BF}, {0x1D2D4, 0x1D2DF},
    {0x1D2F4, 0x1D2FF}, {0x1D357, 0x1D35F}, {0x1D379, 0x1D3FF}, {0x1D455, 0x1D455}, {0x1D49D, 0x1D49D},
    {0x1D4A0, 0x1D4A1}, {0x1D4A3, 0x1D4A4}, {0x1D4A7, 0x1D4A8}, {0x1D4AD, 0x1D4AD}, {0x1D4BA, 0x1D4BA},
    {0x1D4BC, 0x1D4BC}, {0x1D4C4, 0x1D4C4}, {0x1D506, 0x1D506}, {0x1D50B, 0x1D50C}, {0x1D515, 0x1D515},
    {0x1D51D, 0x1D51D}, {0x1D53A, 0x1D53A}, {0x1D53F, 0x1D53F}, {0x1D545, 0x1D545}, {0x1D547, 0x1D549},
    {0x1D551, 0x1D551}, {0x1D6A6, 0x1D6A7}, {0x1D7CC, 0x1D7CD}, {0x1DA00, 0x1DA36}, {0x1DA3B, 0x1DA6C},
    {0x1DA75, 0x1DA75}, {0x1DA84, 0x1DA84}, {0x1DA8C, 0x1DEFF}, {0x1DF1F, 0x1DF24}, {0x1DF2B, 0x1E02F},
    {0x1E06E, 0x1E0FF}, {0x1E12D, 0x1E136}, {0x1E13E, 0x1E13F}, {0x1E14A, 0x1E14D}, {0x1E150, 0x1E28F},
    {0x1E2AE, 0x1E2BF}, {0x1E2EC, 0x1E2EF}, {0x1E2FA, 0x1E2FE}, {0x1E300, 0x1E4CF}, {0x1E4EC, 0x1E4EF},
    {0x1E4FA, 0x1E7DF}, {0x1E7E7, 0x1E7E7}, {0x1E7EC, 0x1E7EC}, {0x1E7EF, 0x1E7EF}, {0x1E7FF, 0x1E7FF},
    {0x1E8C5, 0x1E8C6}, {0x1E8D0, 0x1E8FF}, {0x1E944, 0x1E94A}, {0x1E94C, 0x1E94F}, {0x1E95A, 0x1E95D},
    {0x1E960, 0x1EC70}, {0x1ECB5, 0x1ED00}, {0x1ED3E, 0x1EDFF}, {0x1EE04, 0x1EE04}, {0x1EE20, 0x1EE20},
    {0x1EE23, 0x1EE23}, {0x1EE25, 0x1EE26}, {0x1EE28, 0x1EE28}, {0x1EE33, 0x1EE33}, {0x1EE38, 0x1EE38},
    {0x1EE3A, 0x1EE3A}, {0x1EE3C, 0x1EE41}, {0x1EE43, 0x1EE46}, {0x1EE48, 0x1EE48}, {0x1EE4A, 0x1EE4A},
    {0x1EE4C, 0x1EE4C}, {0x1EE50, 0x1EE50}, {0x1EE53, 0x1EE53}, {0x1EE55, 0x1EE56}, {0x1EE58, 0x1EE58},
    {0x1EE5A, 0x1EE5A}, {0x1EE5C, 0x1EE5C}, {0x1EE5E, 0x1EE5E}, {0x1EE60, 0x1EE60}, {0x1EE63, 0x1EE63},
    {0x1EE65, 0x1EE66}, {0x1EE6B, 0x1EE6B}, {0x1EE73, 0x1EE73}, {0x1EE78, 0x1EE78}, {0x1EE7D, 0x1EE7D},
    {0x1EE7F, 0x1EE7F}, {0x1EE8A, 0x1EE8A}, {0x1EE9C, 0x1EEA0}, {0x1EEA4, 0x1EEA4}, {0x1EEAA, 0x1EEAA},
    {0x1EEBC, 0x1EEEF}, {0x1EEF2, 0x1EFFF}, {0x1F02C, 0x1F02F}, {0x1F094, 0x1F09F}, {0x1F0AF, 0x1F0B0},
    {0x1F0C0, 0x1F0C0}, {0x1F0D0, 0x1F0D0}, {0x1F0F6, 0x1F0FF}, {0x1F1AE, 0x1F1E5}, {0x1F203, 0x1F20F},
    {0x1F23C, 0x1F23F}, {0x1F249, 0x1F24F}, {0x1F252, 0x1F25F}, {0x1F266, 0x1F2FF}, {0x1F6D8, 0x1F6DB},
    {0x1F6ED, 0x1F6EF}, {0x1F6FD, 0x1F6FF}, {0x1F777, 0x1F77A}, {0x1F7DA, 0x1F7DF}, {0x1F7EC, 0x1F7EF},
    {0x1F7F1, 0x1F7FF}, {0x1F80C, 0x1F80F}, {0x1F848, 0x1F84F}, {0x1F85A, 0x1F85F}, {0x1F888, 0x1F88F},
    {0x1F8AE, 0x1F8AF}, {0x1F8B2, 0x1F8FF}, {0x1FA54, 0x1FA5F}, {0x1FA6E, 0x1FA6F}, {0x1FA7D, 0x1FA7F},
    {0x1FA89, 0x1FA8F}, {0x1FABE, 0x1FABE}, {0x1FAC6, 0x1FACD}, {0x1FADC, 0x1FADF}, {0x1FAE9, 0x1FAEF},
    {0x1FAF9, 0x1FAFF}, {0x1FB93, 0x1FB93}, {0x1FBCB, 0x1FBEF}, {0x1FBFA, 0x1FFFF}, {0x2A6E0, 0x2A6FF},
    {0x2B73A, 0x2B73F}, {0x2B81E, 0x2B81F}, {0x2CEA2, 0x2CEAF}, {0x2EBE1, 0x2F7FF}, {0x2FA1E, 0x2FFFF},
    {0x3134B, 0x3134F}, {0x323B0, 0x10FFFF},
};

// Binary search that depends on the table being sorted and disjoint: the range before the first
// one starting after c is the sole range that can hold c. For U+0301 the search lands on {0x378,
// 0x379}, steps back to {0x300, 0x36F} and returns true. For 'A' (0x41) it steps back to {0x0,
// 0x1F} and returns false.
bool escaped_in_messages(char32_t c) {
  const auto* end = std::end(kEscapedInMessages);
  const auto* it = std::upper_bound(std::begin(kEscapedInMessages), end, c,
                                    [](char32_t v, const CodePointRange& r) { return v < r.first; });
  // Keeps the decrement below valid. While the table starts at 0 the search cannot end here, but
  // it could if the first range were moved up.
  if (it == std::begin(kEscapedInMessages)) return false;
  --it;
  return c <= it->last;
}

void append_code_point_escape(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Eight digits hold any 32-bit value, so the buffer cannot overflow.
  char digits[8];
  std::size_t n = 0;
  do {
    digits[n++] = kHex[c & 0xF];
    c >>= 4;
  } while (c != 0);
  out.append("\\u{");
  while (n > 0) out.push_back(digits[--n]);
  out.push_back('}');
}

// Picks one to four bytes by the size of the value and does not check it, so the caller must pass
// a real scalar value, not a surrogate. U+FFFD takes the three-byte branch and becomes EF BF BD.
void append_utf8_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The scalar value of the UTF-8 sequence at `pos` and its length; nothing
// for an invalid, overlong, surrogate or truncated sequence.
std::optional<std::pair<char32_t, std::size_t>> decode_scalar(std::string_view text, std::size_t pos) {
  // Reads without a bounds check: pos must be less than text.size().
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 0;
  char32_t value = 0;
  // The smallest value that needs this sequence length. Anything below it was encoded with more
  // bytes than necessary.
  char32_t minimum = 0;
  // C0 and C1 could start nothing but overlong forms, 80 to BF are continuation bytes, and leads
  // from F5 on would exceed U+10FFFF, so all of them fall through to the failure branch. ASCII
  // does too, which is why the caller handles bytes below 0x80 itself.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // The subtraction cannot wrap because pos lies inside the text. Testing the length here lets the
  // loop below read its continuation bytes without further checks.
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
    // 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  // The lead byte alone does not rule out bad values: E0 80 80 decodes to 0, below the minimum of
  // 0x800, ED A0 80 gives the surrogate 0xD800, and F4 90 80 80 gives 0x110000.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return std::pair{value, length};
}

// One line: the variant name, then its fields between " { " and " }".
class MessageLine {
 public:
  // The opening brace is written at once and the closing one by finish(), so a complete line reads
  // like EmptyTextBody { slide: 0, shape: 3 }.
  explicit MessageLine(std::string_view variant) {
    out_.append(variant);
    out_.append(" { ");
  }
  // Numbers are written bare while the text overload quotes and escapes. Slide indices and 32-bit
  // ids widen to 64 bits without loss.
  MessageLine& field(std::string_view name, std::uint64_t value) {
    begin_field(name);
    out_.append(std::to_string(value));
    return *this;
  }
  MessageLine& field(std::string_view name, std::string_view value) {
    begin_field(name);
    // Quoting goes through the shared escaper, so a quote or line break inside a part name can
    // neither end the field early nor split the line.
    append_quoted_message_text(out_, value);
    return *this;
  }
  // Moves the buffer out, so it must be the last call on the object. It returns a value, which
  // ends the chain of field() calls.
  std::string finish() {
    out_.append(" }");
    return std::move(out_);
  }

 private:
  // Writes the separator before a field instead of after it, so no trailing comma has to be
  // removed when the line is finished.
  void begin_field(std::string_view name) {
    if (!first_) out_.append(", ");
    first_ = false;
    out_.append(name);
    out_.append(": ");
  }
  std::string out_;
  bool first_ = true;
};

// Merges several lambdas into one visitor by inheriting from each and exposing all their call
// operators, so that std::visit selects the lambda by the type of the held alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets Overloaded{...} deduce its bases from the lambdas given, whose types cannot be spelled out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// ---------------------------------------------------------------------------
// XML helpers

enum class Ns : std::uint8_t { Other, PresentationMl, DrawingMl, MarkupCompatibility };

// A name whose namespace does not resolve is treated like one from a foreign namespace. Callers
// compare against a specific value, so such an element simply fails to match and the walk goes on.
Ns element_namespace(const NamespaceFrame& frame, std::string_view qname) {
  const auto uri = xml::resolve_element_namespace(frame, qname);
  if (!uri) return Ns::Other;
  if (*uri == pml::kPresentationMlNamespace) return Ns::PresentationMl;
  if (*uri == pml::kDrawingMlNamespace) return Ns::DrawingMl;
  if (*uri == pml::kMarkupCompatibilityNamespace) return Ns::MarkupCompatibility;
  return Ns::Other;
}

// An unsigned 32-bit decimal: an optional single "+", then digits only.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  // Strips one sign at most: in "++5" the second plus reaches the digit test and the text is
  // rejected.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Tested after the sign is removed, so that a lone "+" is refused as well as empty text.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit accumulator far from overflow however long the
    // text is. "4294967295" passes, while "4294967296" is rejected at its last digit.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// ---------------------------------------------------------------------------
// Shape tree outline: what the checks read of a slide's shape tree.

enum class ChildKind : std::uint8_t { Shape, Picture, GraphicFrame, Group, Connector, AlternateContent };

// Nodes live in one flat vector and name their children by index, because pointers into the vector
// would go stale as it grows.
struct OutlineNode {
  // The default is what the root keeps, since outline_of sets the kind of the other nodes only.
  ChildKind kind = ChildKind::Group;
  std::optional<std::uint32_t> id;
  // Needed beside the paragraph count: a count of 0 also describes a shape with no text body at
  // all, and that is not an issue.
  bool has_text_body = false;
  std::size_t paragraphs = 0;
  std::optional<std::uint32_t> placeholder_idx;  // explicit idx of the placeholder
  bool has_fallback = false;                     // alternate content
  bool has_choice_frame = false;                 // alternate content: its id is the frame's
  std::vector<std::size_t> children;             // group children; the fallback's of alternate content
};

// The outline of a typed tree, the root (p:spTree) first: one walk with an
// explicit stack, children in document order.
std::vector<OutlineNode> outline_of(const pml::GroupShape& tree) {
  // Starts with one node, so the root has index 0 and the vector is never empty. Callers rely on
  // this when they use front().
  std::vector<OutlineNode> nodes(1);
  nodes[0].id = tree.non_visual.id;
  // One open child list: the list itself, the position of the next child to visit, and the outline
  // index of the node that owns the list.
  struct Level {
    const std::vector<pml::ShapeTreeChild>* children;
    std::size_t next;
    std::size_t node;
  };
  // Nodes are numbered as they are met, a parent before its children. For a tree of shape A, group
  // B holding C, and shape D, they get indices 1, 2, 3 and 4; the root's children are {1, 2, 4}
  // and B's are {3}.
  std::vector<Level> stack{{&tree.children, 0, 0}};
  while (!stack.empty()) {
    // This reference points into the stack and is invalid once a new level is pushed, so nothing
    // may use it after the push that ends the loop body.
    Level& top = stack.back();
    // A finished list is dropped, and the level below resumes at its own stored position, which
    // already points past the group just walked.
    if (top.next == top.children->size()) {
      stack.pop_back();
      continue;
    }
    const pml::ShapeTreeChild& child = (*top.children)[top.next++];
    const std::size_t parent = top.node;
    OutlineNode node;
    // The value is cast, not mapped, so the enumerators of ChildKind must keep the same numbering
    // as the kind reported by the shape tree child. Reordering either one would make the checks
    // treat, say, pictures as shapes.
    node.kind = static_cast<ChildKind>(child.kind());
    node.id = pml::shape_id(child);
    const pml::NonVisualAppProperties* app = nullptr;
    const std::vector<pml::ShapeTreeChild>* inner = nullptr;
    if (const auto* shape = child.get<pml::ShapeElement>()) {
      app = &shape->non_visual.app_properties;
      if (shape->text_body) {
        node.has_text_body = true;
        node.paragraphs = shape->text_body->outline.paragraph_runs.size();
      }
    } else if (const auto* pic = child.get<pml::Picture>()) {
      app = &pic->non_visual.app_properties;
    } else if (const auto* group = child.get<pml::GroupShape>()) {
      inner = &group->children;
    } else if (const auto* alt = child.get<pml::AlternateContent>()) {
      // Only the fallback branch of alternate content is descended into. Without a fallback the
      // node stays a leaf, and the choice branch adds nothing beyond the id and the flag kept on
      // the node.
      node.has_fallback = alt->fallback_children.has_value();
      node.has_choice_frame = alt->choice_frame.has_value();
      if (alt->fallback_children) inner = &*alt->fallback_children;
    }
    // Only shapes and pictures set app, so other kinds never carry a placeholder index. A
    // placeholder without an explicit idx leaves the field empty.
    if (app && app->placeholder) node.placeholder_idx = app->placeholder->idx;
    // Taken before the push so that it names the new node. The parent is then reached by index
    // again, because the push may have moved the whole vector.
    const std::size_t index = nodes.size();
    nodes.push_back(std::move(node));
    nodes[parent].children.push_back(index);
    if (inner) stack.push_back(Level{inner, 0, index});
  }
  return nodes;
}

// ---------------------------------------------------------------------------
// Relationship references in XML

// Walks `text` with a namespace frame per open element over a root frame.
// Every start or self-closing tag goes to `on_element(tag, frame, depth)`
// (its own frame opened, `depth` the frames open before it, root included),
// which returns false to stop; every end tag goes to `on_end(depth)` before
// its frame closes. False when the XML does not read, an end tag closes
// nothing, the input ends with an element open, or `on_element` said so.
template <class OnElement, class OnEnd>
bool walk_elements(std::string_view text, OnElement&& on_element, OnEnd&& on_end) {
  // Keeps no element stack of its own: the cursor tracks nesting and namespace scopes, and the
  // callbacks see those scopes through the tag they are given.
  xml::Reader reader(text);
  xml::ElementCursor cursor(reader);
  for (;;) {
    auto ev = cursor.next_event();
    if (!ev) return false;
    switch (ev->kind) {
      // A self-closing tag is reported here and gets no on_end call, so a callback that opens some
      // state on a tag has to tell the two kinds apart.
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: {
        const xml::CursorElement& e = cursor.current();
        if (!on_element(e.tag, e.scope, e.level + 1)) return false;
        break;
      }
      case xml::EventKind::EndTag:
        // The frames open before this end tag: its element's and those around it.
        on_end(cursor.depth() + 2);
        break;
      case xml::EventKind::Eof:
        // Input that stops inside an element counts as unreadable, even though the callbacks have
        // already seen everything before that point. Callers therefore discard what they collected
        // when the result is false.
        return cursor.depth() == 0;
      default:
        break;
    }
  }
}

// Hands the decoded value of every attribute of `tag` that `wanted(name)`
// accepts and whose prefix resolves to the relationships namespace to
// `on_value`, in order; false when an attribute does not read.
template <class Wanted, class OnValue>
bool for_each_relationship_attribute(const xml::Event& tag, const NamespaceFrame& frame, Wanted&& wanted,
                                     OnValue&& on_value) {
  auto cursor = tag.attributes(true);
  for (;;) {
    auto attribute = cursor.next();
    // The result has two layers: an empty outer value means the attribute could not be read, an
    // empty inner one means the tag has no more attributes.
    if (!attribute) return false;
    if (!*attribute) return true;
    if (!wanted((*attribute)->name)) continue;
    const auto uri = xml::resolve_prefix(frame, (*attribute)->name);
    // Attributes skipped here or by the name filter are not decoded, so a decoding error in a
    // value outside the relationships namespace does not make this function fail.
    if (!uri || *uri != xml::kRelationshipsNamespace) continue;
    auto value = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape,
                                             tag.offset_of((*attribute)->value));
    if (!value) return false;
    on_value(std::move(*value));
  }
}

// The non-empty values of every attribute in the relationships namespace,
// in document order; nothing when the XML does not read.
std::optional<std::vector<std::string>> collect_relationship_references(std::string_view text) {
  std::vector<std::string> out;
  const bool read = walk_elements(
      text,
      [&](const xml::Event& tag, const NamespaceFrame& frame, std::size_t) {
        // Accepts any attribute name, so r:id, r:embed and r:link all count as references.
        // Repeated values are kept here and reduced to one report by check_part_relationships.
        return for_each_relationship_attribute(
            tag, frame, [](std::string_view) { return true; },
            [&](std::string value) {
              // An empty value such as r:embed="" names no relationship and is not treated as a
              // reference.
              if (!value.empty()) out.push_back(std::move(value));
            });
      },
      [](std::size_t) {});
  // References gathered before a read error are thrown away. A partial list would make
  // relationships used further down the text look unused.
  if (!read) return std::nullopt;
  return out;
}

// The r:id values of a p:sld tag, empty ones included.
bool collect_sld_relationship_id(const xml::Event& tag, const NamespaceFrame& frame, std::vector<std::string>& out) {
  // Returns true for other elements because true means "keep walking"; false is kept for a tag
  // whose attributes do not read.
  if (element_namespace(frame, tag.name) != Ns::PresentationMl || xml::local_name_of(tag.name) != "sld") return true;
  return for_each_relationship_attribute(
      tag, frame,
      [](std::string_view name) { return xml::local_name_of(name) == "id" && !xml::prefix_of(name).empty(); },
      [&](std::string value) { out.push_back(std::move(value)); });
}

// The slide references inside p:custShowLst, in document order; nothing when
// the XML does not read or the list is not closed.
std::optional<std::vector<std::string>> custom_show_references(std::string_view text) {
  std::size_t list_depth = 0;  // frames open inside the list; 0 outside it
  std::vector<std::string> out;
  const bool read = walk_elements(
      text,
      [&](const xml::Event& tag, const NamespaceFrame& frame, std::size_t depth) {
        // Inside the list p:sld is recognized at any depth, so the p:custShow elements between the
        // list and its slides need no handling of their own.
        if (list_depth != 0) return collect_sld_relationship_id(tag, frame, out);
        // A self-closing list is ignored: with no end tag to reset list_depth, the list would be
        // taken as still open and later p:sld elements would be collected by mistake.
        if (tag.kind == xml::EventKind::StartTag && xml::local_name_of(tag.name) == "custShowLst" &&
            element_namespace(frame, tag.name) == Ns::PresentationMl)
          list_depth = depth + 1;
        return true;
      },
      [&](std::size_t depth) {
        // Only the list's own end tag matches. For a list directly under the document element,
        // depth is 2 at its start tag, so list_depth becomes 3; its end tag reports 3 again,
        // whereas a p:custShow closing inside it reports 4. Outside the list the value is 0, which
        // no end tag reports.
        if (list_depth == depth) list_depth = 0;
      });
  if (!read) return std::nullopt;
  return out;
}

// The number after "rId" in an unresolved slide reference; 0 when the
// reference has no such form.
std::uint32_t reference_number(std::string_view reference) {
  // "rId12" gives 12. "rId", "rIdx" and "rid12" give 0, so a 0 cannot be told apart from a genuine
  // "rId0". "rId+7" gives 7, since the number parser accepts a leading plus.
  if (!reference.starts_with("rId")) return 0;
  return parse_decimal_u32(reference.substr(3)).value_or(0);
}

// ---------------------------------------------------------------------------
// Current XML of parts

// The writer's output for a model, computed once per unchanged model.
template <class T, class Write>
std::optional<opc::SharedBytes> written_form(const SharedModel<T>& model, Write&& write) {
  // Returns the remembered bytes when the model has them, which spares a second serialization when
  // a part is read by more than one check.
  if (auto cached = model.written()) return *cached;
  auto bytes = write(model.get());
  // A failed write is not remembered: the caller sees no XML, and the next request tries the
  // writer again.
  if (!bytes) return std::nullopt;
  opc::SharedBytes shared(std::move(*bytes));
  model.remember_written(shared);
  return shared;
}

// Which modelled part a name is, looked up once per name.
class CurrentPartXml {
 public:
  // Keeps a reference to the document and stores positions into its lists. The document must
  // outlive this object and its lists must not change meanwhile, or entries would point at the
  // wrong slide, master or layout.
  explicit CurrentPartXml(const Presentation& document) : document_(document) {
    add(document.main_part_name, Owner::Main, 0);
    for (std::size_t i = 0; i < document.slides.size(); ++i) add(document.slides[i].part_name, Owner::Slide, i);
    for (std::size_t i = 0; i < document.slides.size(); ++i)
      if (document.slides[i].notes) add(document.slides[i].notes->part_name, Owner::Notes, i);
    // Masters and layouts are indexed only once changed; unchanged ones are read from the stored
    // package bytes. Slides and notes go through the writer in either case.
    for (std::size_t i = 0; i < document.masters.size(); ++i)
      if (document.masters[i].changed) add(document.masters[i].part_name, Owner::Master, i);
    for (std::size_t i = 0; i < document.layouts.size(); ++i)
      if (document.layouts[i].changed) add(document.layouts[i].part_name, Owner::Layout, i);
  }

  std::optional<opc::SharedBytes> get(std::string_view part_name) const {
    // The name is lowercased just as in add(), so a part is found whatever ASCII case the caller
    // uses.
    auto it = owners_.find(opc::ascii_lower(part_name));
    if (it == owners_.end()) {
      // Parts without a model end up here. A name that the package does not hold either gives no
      // XML, which is a normal result: a relationship set may belong to a source that is not a
      // part.
      const opc::SharedBytes* bytes = document_.package.part_bytes(part_name);
      if (bytes == nullptr) return std::nullopt;
      return *bytes;
    }
    const std::size_t i = it->second.index;
    switch (it->second.owner) {
      case Owner::Main:
        return written_form(document_.presentation, pml::write_presentation_part);
      case Owner::Slide:
        return written_form(document_.slides[i].slide, pml::write_slide_part);
      case Owner::Notes:
        // The notes pointer is set here, because the constructor adds a Notes entry only for
        // slides that have notes.
        return written_form(document_.slides[i].notes->notes, pml::write_notes_slide_part);
      case Owner::Master: {
        const SharedModel<pml::SlidePart>* model = document_.masters[i].model();
        // A master may come without a model. It then has no XML, and the reference checks are
        // skipped for it.
        if (model == nullptr) return std::nullopt;
        return written_form(*model, pml::write_slide_master_part);
      }
      case Owner::Layout:
        return written_form(document_.layouts[i].layout, pml::write_slide_layout_part);
    }
    return std::nullopt;
  }

 private:
  enum class Owner : std::uint8_t { Main, Slide, Notes, Master, Layout };
  struct Entry {
    Owner owner;
    // Position in slides for both Slide and Notes entries, in masters or layouts for those owners,
    // and unused for Main.
    std::size_t index;
  };
  // Names that are equal ignoring ASCII case lower alike; the first owner wins.
  void add(std::string_view name, Owner owner, std::size_t index) {
    // try_emplace leaves an existing entry alone, so the order of the calls in the constructor
    // decides which owner keeps a shared name: main part, slides, notes, masters, then layouts.
    owners_.try_emplace(opc::ascii_lower(name), Entry{owner, index});
  }

  const Presentation& document_;
  std::unordered_map<std::string, Entry> owners_;
};

// ---------------------------------------------------------------------------
// The checks

using IssueLists = std::array<std::vector<ValidationIssue>, ValidationIssue::kKindCount>;

// Finds the slot by putting a default Kind into the variant and asking for its index. The position
// in the array thus follows the variant's order, and each kind must be default constructible and
// occur once in the variant.
template <class Kind>
std::vector<ValidationIssue>& list_of(IssueLists& lists) {
  return lists[ValidationIssue::Value(Kind{}).index()];
}

// Duplicate shape ids, empty text bodies and repeated placeholder indices.
void check_shape_trees(const Presentation& document, IssueLists& lists) {
  auto& duplicate_ids = list_of<ValidationIssue::DuplicateShapeId>(lists);
  auto& empty_bodies = list_of<ValidationIssue::EmptyTextBody>(lists);
  auto& duplicate_idx = list_of<ValidationIssue::DuplicatePlaceholderIdx>(lists);
  for (std::size_t slide = 0; slide < document.slides.size(); ++slide) {
    const std::vector<OutlineNode> nodes = outline_of(document.slides[slide].slide->common_data.shape_tree);
    // Both sets are created anew for each slide, since shape ids and placeholder indices have to
    // be unique within one slide and not across the deck.
    std::unordered_set<std::uint32_t> ids;
    std::unordered_set<std::uint32_t> placeholder_indices;
    // The root's id is entered first, so a shape that reuses it is reported, while the root itself
    // never is.
    if (nodes.front().id) ids.insert(*nodes.front().id);

    // Filled in reverse because the walk takes from the back; this way nodes are visited, numbered
    // and reported in document order.
    std::vector<std::size_t> pending(nodes.front().children.rbegin(), nodes.front().children.rend());
    std::size_t shape = 0;
    auto placeholder_test = [&](const OutlineNode& node) {
      // Nothing is recorded for a shape without an explicit index, and the value 0xFFFFFFFF may
      // occur many times on a slide without a report.
      if (!node.placeholder_idx || *node.placeholder_idx == 0xFFFFFFFFu) return;
      // Each repeat after the first gives one issue: three placeholders with index 1 yield two.
      if (!placeholder_indices.insert(*node.placeholder_idx).second)
        duplicate_idx.push_back(ValidationIssue::DuplicatePlaceholderIdx{slide, *node.placeholder_idx});
    };
    while (!pending.empty()) {
      const OutlineNode& node = nodes[pending.back()];
      pending.pop_back();
      // Every visited node takes a number, groups and alternate content included, and the root
      // takes none. With shape A, group B holding C, and shape D, an empty text body in C is
      // reported as shape 2 and one in D as shape 3.
      const std::size_t number = shape++;
      // The id test applies to every kind of node, whereas the switch below picks the tests that
      // concern certain kinds.
      if (node.id && !ids.insert(*node.id).second)
        duplicate_ids.push_back(ValidationIssue::DuplicateShapeId{slide, *node.id});
      switch (node.kind) {
        case ChildKind::Shape:
          if (node.has_text_body && node.paragraphs == 0)
            empty_bodies.push_back(ValidationIssue::EmptyTextBody{slide, number});
          placeholder_test(node);
          break;
        case ChildKind::Picture:
          placeholder_test(node);
          break;
        case ChildKind::Group:
        case ChildKind::AlternateContent:
          // The children go on top of the remaining siblings, so a group's content is finished
          // before the walk moves on. The reference to the node stays valid, as it points into
          // nodes and not into pending.
          pending.insert(pending.end(), node.children.rbegin(), node.children.rend());
          break;
        case ChildKind::GraphicFrame:
        case ChildKind::Connector:
          break;
      }
    }
  }
}

// The slide number in these issues is the position in the presentation's slide id list. The two
// tests are independent, so a repeated id of 200 shows up under both kinds.
void check_slide_list(const pml::PresentationPart& presentation, IssueLists& lists) {
  auto& out_of_range = list_of<ValidationIssue::SlideIdOutOfRange>(lists);
  auto& duplicates = list_of<ValidationIssue::DuplicateSlideId>(lists);
  std::unordered_set<std::uint32_t> seen;
  const auto& entries = presentation.slides.entries;
  for (std::size_t slide = 0; slide < entries.size(); ++slide) {
    // An entry without an id is skipped but still uses up its position, so the numbers of later
    // slides do not shift.
    if (!entries[slide].id) continue;
    // Ids from 256 to 2147483647 pass the range test below: 255 is reported, and so is 2147483648,
    // which turns into -2147483648 when cast.
    const std::uint32_t id = *entries[slide].id;
    // Read as a signed 32-bit number, ids from 2147483648 on are negative.
    if (static_cast<std::int32_t>(id) <= 255) out_of_range.push_back(ValidationIssue::SlideIdOutOfRange{slide, id});
    // A duplicate is recorded by id alone, once for every repeat after the first entry.
    if (!seen.insert(id).second) duplicates.push_back(ValidationIssue::DuplicateSlideId{id});
  }
}

using SortedParts = std::vector<const opc::PartMap::Entry*>;

// A part passes if a content type is found for its name or if a default exists for its extension.
// Issues follow the sorted order of the parts.
void check_content_types(const opc::Package& package, const SortedParts& parts, IssueLists& lists) {
  auto& missing = list_of<ValidationIssue::MissingContentTypeOverride>(lists);
  for (const auto* entry : parts) {
    const std::string& name = entry->key;
    if (package.content_types.content_type_of(name)) continue;
    const std::size_t dot = name.rfind('.');
    // The extension is lowercased before an exact lookup, so "/ppt/media/image1.PNG" is looked up
    // as "png". A name without a dot has no extension to try and is reported straight away.
    if (dot != std::string::npos &&
        package.content_types.defaults.find_exact(opc::ascii_lower(std::string_view(name).substr(dot + 1))) != nullptr)
      continue;
    missing.push_back(ValidationIssue::MissingContentTypeOverride{name});
  }
}

// Every source of relationships, checked in byte order of its name; returns
// the reached targets.
std::unordered_set<std::string> check_relationships(const Presentation& document, const CurrentPartXml& current,
                                                    const SortedParts& parts, IssueLists& lists) {
  const opc::Package& package = document.package;
  auto& dangling = list_of<ValidationIssue::DanglingRelationship>(lists);
  auto& unreachable = list_of<ValidationIssue::UnreachableRelationshipTarget>(lists);
  std::unordered_set<std::string> reached;
  // The package's own relationships have no XML that could refer to them. With no text passed,
  // only their targets are resolved and recorded, and no dangling relationship can come from this
  // call.
  check_part_relationships(package.parts, "/", std::nullopt, package.package_relationships.relationships, reached,
                           dangling, unreachable);

  // Sources are the union of parts and owners of relationship sets. A part without a set may still
  // hold references that lead nowhere, and a set may belong to a name that is no part. The views
  // point at keys inside the package, which is not modified here.
  std::vector<std::string_view> sources;
  sources.reserve(parts.size() + package.relationship_sets.size());
  for (const auto* entry : parts) sources.push_back(entry->key);
  const std::size_t part_count = sources.size();
  for (const auto* entry : package.relationship_sets.sorted()) sources.push_back(entry->key);
  // Works only because both halves are already sorted. The merge puts equal names side by side, as
  // the unique call below requires: parts /a and /c with sets for /b and /c become /a, /b, /c.
  std::inplace_merge(sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(part_count), sources.end());
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());

  for (std::string_view source : sources) {
    const opc::RelationshipSet* set = package.relationship_set(source);
    std::span<const opc::Relationship> relationships;
    if (set != nullptr) relationships = set->relationships;
    // Held in a named variable because the call below gets a view into these bytes, which must
    // stay alive until it returns.
    const std::optional<opc::SharedBytes> xml = current.get(source);
    check_part_relationships(package.parts, source,
                             xml ? std::optional<std::string_view>(xml->view()) : std::nullopt, relationships,
                             reached, dangling, unreachable);
  }
  return reached;
}

// A media part counts as used when any internal relationship targets it, even one from a source
// that nothing refers to. This is a single lookup, not a walk from the package root.
void check_orphan_media(const SortedParts& parts, const std::unordered_set<std::string>& reached, IssueLists& lists) {
  auto& orphans = list_of<ValidationIssue::OrphanMedia>(lists);
  for (const auto* entry : parts) {
    // The reached targets were lowercased when stored, so the name must be lowercased for the
    // lookup. The issue keeps the part's own spelling.
    const std::string lowered = opc::ascii_lower(entry->key);
    if (lowered.starts_with(kMediaFolder) && !reached.contains(lowered))
      orphans.push_back(ValidationIssue::OrphanMedia{entry->key});
  }
}

void check_custom_shows(const Presentation& document, const CurrentPartXml& current, IssueLists& lists) {
  // Reads the main part as it would be written now, so the custom show list and the slide list
  // compared below belong to the same state of the document.
  const std::optional<opc::SharedBytes> xml = current.get(document.main_part_name);
  if (!xml) return;
  const auto references = custom_show_references(xml->view());
  // Without readable XML the check reports nothing, since the absence of a list cannot be told
  // from a failure to read it.
  if (!references) return;
  std::unordered_set<std::string_view> listed;
  for (const pml::IdListEntry& entry : document.presentation->slides.entries) listed.insert(entry.rel_id);
  auto& out = list_of<ValidationIssue::CustomShowReference>(lists);
  // Every unresolved occurrence is reported, repeats included. The issue carries the number taken
  // from the reference, so "rId9" is reported as 9 although the message calls the field slide_id.
  for (const std::string& reference : *references)
    if (!listed.contains(reference)) out.push_back(ValidationIssue::CustomShowReference{reference_number(reference)});
}

// External targets lie outside the package, so resolving them to a part name and looking that up
// would make no sense.
bool is_internal(const opc::Relationship& r) { return !opc::is_external_target_mode(r); }

// A slide needs exactly one internal layout relationship. None at all and two or more are reported
// under the same kind, so the issue does not tell which case it was.
void check_layout_relationships(const Presentation& document, IssueLists& lists) {
  auto& missing = list_of<ValidationIssue::MissingLayoutRel>(lists);
  for (std::size_t slide = 0; slide < document.slides.size(); ++slide) {
    // A slide without a relationship set counts as having no layout and is reported.
    const opc::RelationshipSet* set = document.package.relationship_set(document.slides[slide].part_name);
    std::size_t layouts = 0;
    if (set != nullptr)
      for (const opc::Relationship& r : set->relationships)
        if (r.type == kSlideLayoutType && is_internal(r)) ++layouts;
    if (layouts != 1) missing.push_back(ValidationIssue::MissingLayoutRel{slide});
  }
}

void check_theme_relationships(const Presentation& document, IssueLists& lists) {
  auto& missing = list_of<ValidationIssue::MissingThemeRel>(lists);
  const opc::Package& package = document.package;
  const opc::RelationshipSet* main_set = package.relationship_set(document.main_part_name);
  // When an id occurs twice, try_emplace keeps the first relationship. Keys and pointers refer to
  // data inside the package, which outlives the map.
  std::unordered_map<std::string_view, const opc::Relationship*> by_id;
  if (main_set != nullptr)
    for (const opc::Relationship& r : main_set->relationships) by_id.try_emplace(r.id, &r);

  const auto& entries = document.presentation->slide_masters.entries;
  for (std::size_t master = 0; master < entries.size(); ++master) {
    // Stays false when any link in the chain is absent: the master's id has no relationship, the
    // resolved part has no relationship set, or that set has no internal theme. All three end in
    // the same issue.
    bool themed = false;
    if (auto it = by_id.find(entries[master].rel_id); it != by_id.end()) {
      const std::string master_part = opc::resolve_relationship_target(document.main_part_name, it->second->target);
      // One internal theme is enough here, and further ones are not reported, unlike the exact
      // count demanded for slide layouts.
      if (const opc::RelationshipSet* set = package.relationship_set(master_part))
        themed = std::any_of(set->relationships.begin(), set->relationships.end(),
                             [](const opc::Relationship& r) { return r.type == kThemeType && is_internal(r); });
    }
    if (!themed) missing.push_back(ValidationIssue::MissingThemeRel{master});
  }
}

}  // namespace

// ---------------------------------------------------------------------------

std::string_view ValidationIssue::kind() const { return kValidationIssueKinds[value.index()]; }

// Covers each kind with a lambda of its own and has no catch-all, so adding an alternative to the
// variant fails to compile until its text is written here.
std::string ValidationIssue::message() const {
  return std::visit(
      Overloaded{
          [](const DuplicateShapeId& v) {
            return MessageLine("DuplicateShapeId").field("slide", v.slide).field("id", v.id).finish();
          },
          [](const SlideIdOutOfRange& v) {
            return MessageLine("SlideIdOutOfRange").field("slide", v.slide).field("id", v.id).finish();
          },
          [](const DuplicateSlideId& v) { return MessageLine("DuplicateSlideId").field("id", v.id).finish(); },
          [](const MissingContentTypeOverride& v) {
            return MessageLine("MissingContentTypeOverride").field("part", v.part).finish();
          },
          [](const DanglingRelationship& v) {
            // The target shown depends on the case found: for a reference without a relationship
            // it repeats the id, and for a relationship nobody refers to it is the target as
            // written there.
            return MessageLine("DanglingRelationship")
                .field("part", v.part)
                .field("r_id", v.r_id)
                .field("target", v.target)
                .finish();
          },
          [](const UnreachableRelationshipTarget& v) {
            // Shows the resolved part name; finding_message() shows the relationship id and the
            // target as written instead.
            return MessageLine("UnreachableRelationshipTarget")
                .field("part", v.part)
                .field("target", v.target)
                .finish();
          },
          [](const EmptyTextBody& v) {
            return MessageLine("EmptyTextBody").field("slide", v.slide).field("shape", v.shape).finish();
          },
          [](const DuplicatePlaceholderIdx& v) {
            return MessageLine("DuplicatePlaceholderIdx").field("slide", v.slide).field("idx", v.idx).finish();
          },
          [](const OrphanMedia& v) { return MessageLine("OrphanMedia").field("part", v.part).finish(); },
          [](const CustomShowReference& v) {
            return MessageLine("CustomShowReference").field("slide_id", v.slide_id).finish();
          },
          [](const MissingLayoutRel& v) { return MessageLine("MissingLayoutRel").field("slide", v.slide).finish(); },
          [](const MissingThemeRel& v) { return MessageLine("MissingThemeRel").field("master", v.master).finish(); },
      },
      value);
}

// Rewords only a few kinds, with other field names or other fields. For those, overload resolution
// prefers the exact lambda over the generic one at the end, which sends the remaining kinds,
// including any added later, to message().
std::string ValidationIssue::finding_message() const {
  return std::visit(
      Overloaded{
          [](const SlideIdOutOfRange& v) {
            return MessageLine("SlideIdOutOfRange").field("slide", v.slide).field("slide_id", v.id).finish();
          },
          [](const DuplicateSlideId& v) { return MessageLine("DuplicateSlideId").field("slide_id", v.id).finish(); },
          [](const DanglingRelationship& v) {
            return MessageLine("DanglingRelationship").field("part", v.part).field("r_id", v.r_id).finish();
          },
          [](const UnreachableRelationshipTarget& v) {
            return MessageLine("UnreachableRelationshipTarget")
                .field("part", v.part)
                .field("r_id", v.r_id)
                .field("target", v.written_target)
                .finish();
          },
          [this](const auto&) { return message(); },
      },
      value);
}

// Accepts any bytes, valid UTF-8 or not. Each pass of the loop moves ahead by at least one byte,
// so it ends on any input, and empty text gives just the two quotes.
void append_quoted_message_text(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      // These characters have short escapes, which win over the hex form. The quote and the
      // backslash are absent from the range table, so without their cases here they would be
      // copied raw and make the quoted text ambiguous.
      switch (byte) {
        case '\t': out.append("\\t"); break;
        case '\r': out.append("\\r"); break;
        case '\n': out.append("\\n"); break;
        case '\0': out.append("\\0"); break;
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        default:
          if (escaped_in_messages(byte)) append_code_point_escape(out, byte);
          else out.push_back(static_cast<char>(byte));
      }
      ++pos;
      continue;
    }
    const auto scalar = decode_scalar(text, pos);
    // One replacement character is written per rejected byte, and decoding restarts at the next
    // one. Text that ends in the cut-off sequence E2 82 therefore yields two of them, as neither
    // byte starts a valid sequence.
    if (!scalar) {
      append_utf8_code_point(out, 0xFFFD);
      ++pos;
      continue;
    }
    if (escaped_in_messages(scalar->first)) append_code_point_escape(out, scalar->first);
    else out.append(text.substr(pos, scalar->second));
    pos += scalar->second;
  }
  out.push_back('"');
}

// Builds the whole name index for a single lookup. Code that reads many parts should keep one
// CurrentPartXml, as validate() does.
std::optional<opc::SharedBytes> current_part_xml(const Presentation& document, std::string_view part_name) {
  return CurrentPartXml(document).get(part_name);
}

void check_part_relationships(const opc::PartMap& parts, std::string_view source, std::optional<std::string_view> xml,
                              std::span<const opc::Relationship> relationships,
                              std::unordered_set<std::string>& reached_targets,
                              std::vector<ValidationIssue>& dangling, std::vector<ValidationIssue>& unreachable) {
  // Stays empty when there is no XML or it does not read. Both dangling tests are then skipped,
  // while the targets below are still resolved and checked.
  std::optional<std::vector<std::string>> references;
  bool names_namespace = false;
  if (xml) {
    references = collect_relationship_references(*xml);
    if (references) {
      const std::string_view needle = xml::kRelationshipsNamespace;
      // Searches the raw text for the namespace name, so it may sit in any declaration. If it is
      // absent, the XML has no way to refer to a relationship, and unused ones are not reported.
      names_namespace = std::search(xml->begin(), xml->end(),
                                    std::boyer_moore_horspool_searcher(needle.begin(), needle.end())) != xml->end();
    }
  }

  // These views point at strings held in references, which must not be changed or destroyed while
  // the set is in use.
  std::unordered_set<std::string_view> used;
  if (references) {
    std::unordered_set<std::string_view> ids;
    for (const opc::Relationship& r : relationships) ids.insert(r.id);
    // Limits the report to one per missing id and source: a picture id "rId9" that is used three
    // times without a relationship gives a single issue.
    std::unordered_set<std::string_view> reported;
    for (const std::string& reference : *references) {
      used.insert(reference);
      if (!ids.contains(reference) && reported.insert(reference).second)
        dangling.push_back(ValidationIssue::DanglingRelationship{std::string(source), reference, reference});
    }
  }

  // Runs after the references, so for one source the ids without a relationship are listed before
  // the relationships without a reference. With references rId2 and rId9 and relationships rId1
  // and rId2, rId9 is reported first and then rId1, if its type is one that XML refers to.
  for (const opc::Relationship& r : relationships) {
    if (references && names_namespace && opc::is_xml_referenced_relationship_type(r.type) && !used.contains(r.id))
      dangling.push_back(ValidationIssue::DanglingRelationship{std::string(source), r.id, r.target});
    // Placed after the unused test, so an external relationship that nothing refers to is still
    // reported as dangling, but its target is not looked up.
    if (!is_internal(r)) continue;
    std::string resolved = opc::resolve_relationship_target(source, r.target);
    // Recorded before the existence test, because resolved may be moved into the issue below.
    // Targets that do not exist land in the set too, which changes nothing for the media check,
    // since it looks up existing parts only.
    reached_targets.insert(opc::ascii_lower(resolved));
    if (parts.find(resolved) == nullptr)
      unreachable.push_back(
          ValidationIssue::UnreachableRelationshipTarget{std::string(source), std::move(resolved), r.id, r.target});
  }
}

// Leaves the document's content as it is; the one thing that may be stored along the way is the
// written form remembered by a model.
std::vector<ValidationIssue> validate(const Presentation& document) {
  IssueLists lists;
  // Built once and shared by the relationship and custom show checks. Like the sorted part list
  // below, it refers into the document, which must not change until this function returns.
  const CurrentPartXml current(document);
  const SortedParts parts = document.package.parts.sorted();

  check_shape_trees(document, lists);
  check_slide_list(document.presentation.get(), lists);
  check_content_types(document.package, parts, lists);
  const std::unordered_set<std::string> reached = check_relationships(document, current, parts, lists);
  check_orphan_media(parts, reached, lists);
  check_custom_shows(document, current, lists);
  check_layout_relationships(document, lists);
  check_theme_relationships(document, lists);

  // Counted first so that the result is allocated once.
  std::size_t total = 0;
  for (const auto& list : lists) total += list.size();
  std::vector<ValidationIssue> out;
  out.reserve(total);
  // Within one kind the issues keep the order in which they were found: by slide and document
  // order for shapes, by part name for content types and media.
  for (auto& list : lists) std::move(list.begin(), list.end(), std::back_inserter(out));
  return out;
}

}  // namespace kavlo::engine
