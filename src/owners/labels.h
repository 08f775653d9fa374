// Operation labels: the name under which a structural edit commits ("Class.member",
// and "Chart legend"), which a stale handle later reports as the cause. Also
// what each label decides beyond its name: which inventory tokens it
// retires, whether it publishes only when the package bytes change, and
// which proof builder it uses.
#pragma once

#include <cstdint>
#include <string_view>

namespace kavlo::owners::labels {

// Cell
inline constexpr std::string_view kCellMerge = "Cell.merge";
inline constexpr std::string_view kCellSplit = "Cell.split";
inline constexpr std::string_view kCellText = "Cell.text";
// Chart
inline constexpr std::string_view kChartReplaceData = "Chart.replace_data";
inline constexpr std::string_view kChartLegend = "Chart legend";
// ColumnCollection
inline constexpr std::string_view kColumnCollectionAddColumn = "ColumnCollection.add_column";
inline constexpr std::string_view kColumnCollectionRemove = "ColumnCollection.remove";
// Element
inline constexpr std::string_view kElementReplaceXml = "Element.replace_xml";
// FillFormat
inline constexpr std::string_view kFillFormatFill = "FillFormat.fill";
inline constexpr std::string_view kFillFormatPicture = "FillFormat.picture";
// MasterTextStyles
inline constexpr std::string_view kMasterTextStylesLevel = "MasterTextStyles.level";
// NotesTextFrame
inline constexpr std::string_view kNotesTextFrameText = "NotesTextFrame.text";
// Paragraph
inline constexpr std::string_view kParagraphAddField = "Paragraph.add_field";
inline constexpr std::string_view kParagraphAddRun = "Paragraph.add_run";
inline constexpr std::string_view kParagraphText = "Paragraph.text";
// Presentation
inline constexpr std::string_view kPresentationAddCommentAuthor = "Presentation.add_comment_author";
inline constexpr std::string_view kPresentationApplyTheme = "Presentation.apply_theme";
inline constexpr std::string_view kPresentationEmbedFont = "Presentation.embed_font";
inline constexpr std::string_view kPresentationRemoveEmbeddedFont = "Presentation.remove_embedded_font";
inline constexpr std::string_view kPresentationRemoveFont = "Presentation.remove_font";
inline constexpr std::string_view kPresentationReplaceAll = "Presentation.replace_all";
inline constexpr std::string_view kPresentationReplaceText = "Presentation.replace_text";
inline constexpr std::string_view kPresentationSetEmbedTrueTypeFonts = "Presentation.set_embed_true_type_fonts";
inline constexpr std::string_view kPresentationSetHeaderFooter = "Presentation.set_header_footer";
inline constexpr std::string_view kPresentationSetSaveSubsetFonts = "Presentation.set_save_subset_fonts";
inline constexpr std::string_view kPresentationSign = "Presentation.sign";
inline constexpr std::string_view kPresentationSlideNumberStart = "Presentation.slide_number_start";
inline constexpr std::string_view kPresentationTryReplaceText = "Presentation.try_replace_text";
// RowCollection
inline constexpr std::string_view kRowCollectionAddRow = "RowCollection.add_row";
inline constexpr std::string_view kRowCollectionRemove = "RowCollection.remove";
// Shape
inline constexpr std::string_view kShapeAltText = "Shape.alt_text";
inline constexpr std::string_view kShapeAltTitle = "Shape.alt_title";
inline constexpr std::string_view kShapeAutoShapeType = "Shape.auto_shape_type";
inline constexpr std::string_view kShapeBeginConnect = "Shape.begin_connect";
inline constexpr std::string_view kShapeBeginX = "Shape.begin_x";
inline constexpr std::string_view kShapeBeginY = "Shape.begin_y";
inline constexpr std::string_view kShapeCropBottom = "Shape.crop_bottom";
inline constexpr std::string_view kShapeCropLeft = "Shape.crop_left";
inline constexpr std::string_view kShapeCropRight = "Shape.crop_right";
inline constexpr std::string_view kShapeCropTop = "Shape.crop_top";
inline constexpr std::string_view kShapeDecorative = "Shape.decorative";
inline constexpr std::string_view kShapeEndConnect = "Shape.end_connect";
inline constexpr std::string_view kShapeEndX = "Shape.end_x";
inline constexpr std::string_view kShapeEndY = "Shape.end_y";
inline constexpr std::string_view kShapeFlipH = "Shape.flip_h";
inline constexpr std::string_view kShapeFlipV = "Shape.flip_v";
inline constexpr std::string_view kShapeHeight = "Shape.height";
inline constexpr std::string_view kShapeInsertPicture = "Shape.insert_picture";
inline constexpr std::string_view kShapeLeft = "Shape.left";
inline constexpr std::string_view kShapeName = "Shape.name";
inline constexpr std::string_view kShapeRotation = "Shape.rotation";
inline constexpr std::string_view kShapeText = "Shape.text";
inline constexpr std::string_view kShapeThemeEffectIndex = "Shape.theme_effect_index";
inline constexpr std::string_view kShapeTop = "Shape.top";
inline constexpr std::string_view kShapeUngroup = "Shape.ungroup";
inline constexpr std::string_view kShapeWidth = "Shape.width";
// ShapeCollection
inline constexpr std::string_view kShapeCollectionAddChart = "ShapeCollection.add_chart";
inline constexpr std::string_view kShapeCollectionAddConnector = "ShapeCollection.add_connector";
inline constexpr std::string_view kShapeCollectionAddGroupShape = "ShapeCollection.add_group_shape";
inline constexpr std::string_view kShapeCollectionAddMovie = "ShapeCollection.add_movie";
inline constexpr std::string_view kShapeCollectionAddPicture = "ShapeCollection.add_picture";
inline constexpr std::string_view kShapeCollectionAddShape = "ShapeCollection.add_shape";
inline constexpr std::string_view kShapeCollectionAddTable = "ShapeCollection.add_table";
inline constexpr std::string_view kShapeCollectionAddTextbox = "ShapeCollection.add_textbox";
inline constexpr std::string_view kShapeCollectionAlign = "ShapeCollection.align";
inline constexpr std::string_view kShapeCollectionDistribute = "ShapeCollection.distribute";
inline constexpr std::string_view kShapeCollectionGroup = "ShapeCollection.group";
inline constexpr std::string_view kShapeCollectionMove = "ShapeCollection.move";
inline constexpr std::string_view kShapeCollectionRemove = "ShapeCollection.remove";
// Slide
inline constexpr std::string_view kSlideAddComment = "Slide.add_comment";
inline constexpr std::string_view kSlideFollowMasterBackground = "Slide.follow_master_background";
inline constexpr std::string_view kSlideHeaderFooter = "Slide.header_footer";
inline constexpr std::string_view kSlideMoveComment = "Slide.move_comment";
inline constexpr std::string_view kSlideMoveReply = "Slide.move_reply";
inline constexpr std::string_view kSlideNotesSlide = "Slide.notes_slide";
inline constexpr std::string_view kSlideNotesText = "Slide.notes_text";
inline constexpr std::string_view kSlideRemoveComment = "Slide.remove_comment";
inline constexpr std::string_view kSlideRemoveMedia = "Slide.remove_media";
inline constexpr std::string_view kSlideReplaceMedia = "Slide.replace_media";
inline constexpr std::string_view kSlideReplyToComment = "Slide.reply_to_comment";
inline constexpr std::string_view kSlideResolveComment = "Slide.resolve_comment";
inline constexpr std::string_view kSlideShowMasterShapes = "Slide.show_master_shapes";
inline constexpr std::string_view kSlideSlideLayout = "Slide.slide_layout";
inline constexpr std::string_view kSlideTransition = "Slide.transition";
inline constexpr std::string_view kSlideTryReplaceText = "Slide.try_replace_text";
// SlideCollection
inline constexpr std::string_view kSlideCollectionAddSlide = "SlideCollection.add_slide";
inline constexpr std::string_view kSlideCollectionAddSlideAt = "SlideCollection.add_slide_at";
inline constexpr std::string_view kSlideCollectionDuplicate = "SlideCollection.duplicate";
inline constexpr std::string_view kSlideCollectionImportSlide = "SlideCollection.import_slide";
inline constexpr std::string_view kSlideCollectionImportSlideWithDiagnostics =
    "SlideCollection.import_slide_with_diagnostics";
inline constexpr std::string_view kSlideCollectionImportSlides = "SlideCollection.import_slides";
inline constexpr std::string_view kSlideCollectionMove = "SlideCollection.move";
inline constexpr std::string_view kSlideCollectionRemove = "SlideCollection.remove";
// SlideLayout
inline constexpr std::string_view kSlideLayoutFollowMasterBackground = "SlideLayout.follow_master_background";
inline constexpr std::string_view kSlideLayoutShowMasterShapes = "SlideLayout.show_master_shapes";
// SlideLayoutCollection
inline constexpr std::string_view kSlideLayoutCollectionDuplicate = "SlideLayoutCollection.duplicate";
inline constexpr std::string_view kSlideLayoutCollectionRemove = "SlideLayoutCollection.remove";
// SlideTransition
inline constexpr std::string_view kSlideTransitionApplyToAll = "SlideTransition.apply_to_all";
// Table
inline constexpr std::string_view kTableFormatting = "Table.formatting";
// TextFrame
inline constexpr std::string_view kTextFrameAddParagraph = "TextFrame.add_paragraph";
inline constexpr std::string_view kTextFrameText = "TextFrame.text";
inline constexpr std::string_view kTextFrameTryReplaceText = "TextFrame.try_replace_text";
// Theme
inline constexpr std::string_view kThemeColors = "Theme.colors";
inline constexpr std::string_view kThemeFonts = "Theme.fonts";
inline constexpr std::string_view kThemeName = "Theme.name";

}  // namespace kavlo::owners::labels

namespace kavlo::owners {

// Which of the three inventory tokens a commit retires.
struct InventoryRetirement {
  bool slides = false;
  bool layouts = false;
  bool masters = false;
  bool operator==(const InventoryRetirement&) const = default;
};

// The inventory tokens `label` retires. The slide imports also retire the
// layout or master inventory when the number of layouts or masters changed;
// `Presentation.apply_theme` retires both when it imported masters.
InventoryRetirement inventory_retirement(std::string_view label, std::size_t live_layouts, std::size_t staged_layouts,
                                         std::size_t live_masters, std::size_t staged_masters,
                                         bool import_masters = false);

// Whether an edit under `label` publishes only when the package bytes change.
bool label_compares_bytes(std::string_view label);

// Whether the core edit of `label` publishes the staging copy through the
// engine (write, reopen) before proofs are taken.
bool label_republishes_staging(std::string_view label);

// The proof builder each label uses.
enum class ProofBuilder : std::uint8_t {
  Snapshot,
  SlideList,          // collect_slide_owner_proofs
  Move,               // collect_move_proofs
  Removal,            // collect_removal_proofs
  Ungroup,            // prove_group_children
  TableGrid,          // prove_table_grid_survival
  CellRange,          // collect_cell_range_proofs
  TextMutation,       // prove_text_mutation_owner
  TextAppend,         // prove_text_append_owner
  SlideWide,          // collect_slide_wide_owner_proofs
  ChangedText,        // collect_changed_text_owners
  UnchangedOwners,    // snapshot filtered by retain_unchanged_owners
  OutsidePath,        // snapshot filtered by retain_owners_outside_path
  GroupSpan,          // collect_group_span_proofs
  LayoutRemoval,      // collect_layout_removal_proofs
};
ProofBuilder proof_builder_for(std::string_view label);

}  // namespace kavlo::owners
