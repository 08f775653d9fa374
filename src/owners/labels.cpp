#include "owners/labels.h"

#include <algorithm>
#include <array>

namespace kavlo::owners {

namespace {

using namespace labels;

template <std::size_t N>
bool one_of(std::string_view label, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), label) != list.end();
}

}  // namespace

InventoryRetirement inventory_retirement(std::string_view label, std::size_t live_layouts, std::size_t staged_layouts,
                                         std::size_t live_masters, std::size_t staged_masters, bool import_masters) {
  // A slide-list edit keeps the slide collection, as duplicating or removing
  // a layout keeps the layout collection: each counts its items afresh on
  // every access, and the items' own owners carry the change (a removed
  // slide's or layout's owners retire, later ones move).
  if (label == kSlideCollectionImportSlide || label == kSlideCollectionImportSlideWithDiagnostics ||
      label == kSlideCollectionImportSlides)
    return {false, live_layouts != staged_layouts, live_masters != staged_masters};
  if (label == kPresentationApplyTheme) return {false, import_masters, import_masters};
  return {};
}

bool label_compares_bytes(std::string_view label) {
  static constexpr std::array<std::string_view, 35> kLabels = {
      kShapeTop,        kShapeLeft,         kShapeWidth,          kShapeHeight,
      kShapeRotation,   kShapeName,         kShapeAltText,        kShapeAltTitle,
      kShapeDecorative, kShapeAutoShapeType, kShapeThemeEffectIndex, kShapeFlipH,
      kShapeFlipV,      kShapeBeginX,       kShapeBeginY,         kShapeEndX,
      kShapeEndY,       kShapeBeginConnect, kShapeEndConnect,     kShapeCropTop,
      kShapeCropLeft,   kShapeCropRight,    kShapeCropBottom,     kShapeCollectionAlign,
      kShapeCollectionDistribute, kChartReplaceData, kChartLegend, kElementReplaceXml,
      kThemeName,       kNotesTextFrameText, kPresentationEmbedFont, kPresentationRemoveFont,
      kPresentationRemoveEmbeddedFont, kPresentationSetSaveSubsetFonts, kPresentationSetEmbedTrueTypeFonts};
  return one_of(label, kLabels);
}

bool label_republishes_staging(std::string_view label) {
  static constexpr std::array<std::string_view, 13> kLabels = {
      kSlideMoveReply,           kSlideMoveComment,
      kSlideReplaceMedia,        kSlideRemoveComment,
      kSlideResolveComment,      kPresentationSetHeaderFooter,
      kPresentationSlideNumberStart, kSlideTransitionApplyToAll,
      kPresentationEmbedFont,    kPresentationRemoveFont,
      kPresentationRemoveEmbeddedFont, kPresentationSetSaveSubsetFonts,
      kPresentationSetEmbedTrueTypeFonts};
  return one_of(label, kLabels);
}

ProofBuilder proof_builder_for(std::string_view label) {
  static constexpr std::array<std::string_view, 7> kSlideList = {
      kSlideCollectionAddSlideAt, kSlideCollectionDuplicate,   kSlideCollectionRemove,
      kSlideCollectionMove,       kSlideCollectionImportSlide, kSlideCollectionImportSlideWithDiagnostics,
      kSlideCollectionImportSlides};
  static constexpr std::array<std::string_view, 8> kTextMutation = {
      kShapeText,    kTextFrameText,       kTextFrameTryReplaceText, kParagraphText,
      kCellText,     kNotesTextFrameText,  kSlideNotesText,          kSlideNotesSlide};
  static constexpr std::array<std::string_view, 4> kSlideWide = {
      kPresentationSetHeaderFooter, kSlideHeaderFooter, kSlideTransition, kSlideTransitionApplyToAll};
  static constexpr std::array<std::string_view, 4> kChangedText = {
      kSlideTryReplaceText, kPresentationReplaceAll, kPresentationReplaceText, kPresentationTryReplaceText};
  static constexpr std::array<std::string_view, 4> kGrid = {kRowCollectionAddRow, kRowCollectionRemove,
                                                            kColumnCollectionAddColumn, kColumnCollectionRemove};
  if (one_of(label, kSlideList)) return ProofBuilder::SlideList;
  if (label == kShapeCollectionMove) return ProofBuilder::Move;
  if (label == kShapeCollectionRemove || label == kSlideRemoveMedia) return ProofBuilder::Removal;
  if (label == kShapeUngroup) return ProofBuilder::Ungroup;
  if (one_of(label, kGrid)) return ProofBuilder::TableGrid;
  if (label == kCellMerge || label == kCellSplit) return ProofBuilder::CellRange;
  if (one_of(label, kTextMutation)) return ProofBuilder::TextMutation;
  if (label == kTextFrameAddParagraph || label == kParagraphAddRun || label == kParagraphAddField)
    return ProofBuilder::TextAppend;
  if (one_of(label, kSlideWide)) return ProofBuilder::SlideWide;
  if (one_of(label, kChangedText)) return ProofBuilder::ChangedText;
  if (label == kElementReplaceXml) return ProofBuilder::UnchangedOwners;
  if (label == kShapeInsertPicture) return ProofBuilder::OutsidePath;
  if (label == kShapeCollectionGroup) return ProofBuilder::GroupSpan;
  if (label == kSlideLayoutCollectionRemove) return ProofBuilder::LayoutRemoval;
  return ProofBuilder::Snapshot;
}

}  // namespace kavlo::owners
