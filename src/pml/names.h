// The PresentationML vocabulary: namespaces, relationship types, content
// types and extension URIs of presentation parts, compared byte for byte.
#pragma once

#include <string_view>

#include "dml/names.h"
#include "opc/names.h"
#include "xml/names.h"

namespace kavlo::pml {

// The names of the layers below that presentation parts use most.
using dml::kDrawingMlNamespace;
using dml::kModernCommentNamespace;
using dml::kPresentationMlNamespace;
using xml::kMarkupCompatibilityNamespace;
using xml::kRelationshipsNamespace;

// VML, and the Office namespace of its o:relid attributes.
inline constexpr std::string_view kVmlNamespace = "urn:schemas-microsoft-com:vml";
inline constexpr std::string_view kVmlOfficeNamespace = "urn:schemas-microsoft-com:office:office";
// The uri of the a:graphicData of an OLE object frame.
inline constexpr std::string_view kOleGraphicDataUri = "http://schemas.openxmlformats.org/presentationml/2006/ole";
// PowerPoint 2010 (p14) and 2012 (p15) extensions.
inline constexpr std::string_view kP14Namespace = "http://schemas.microsoft.com/office/powerpoint/2010/main";
inline constexpr std::string_view kP15Namespace = "http://schemas.microsoft.com/office/powerpoint/2012/main";
// PowerPoint 2015 extensions: the morph transition.
inline constexpr std::string_view kPowerPoint2015Namespace = "http://schemas.microsoft.com/office/powerpoint/2015/09/main";
// Modern comments (p188): the namespace is dml::kModernCommentNamespace.
inline constexpr std::string_view kCommentAuthorsContentType = "application/vnd.ms-powerpoint.authors+xml";
inline constexpr std::string_view kModernCommentsContentType = "application/vnd.ms-powerpoint.comments+xml";
// The monikers of modern comment anchors: drawing elements (ac) and the
// deck and its slides (pc).
inline constexpr std::string_view kDrawingCommandNamespace =
    "http://schemas.microsoft.com/office/drawing/2013/main/command";
inline constexpr std::string_view kPowerPointCommandNamespace =
    "http://schemas.microsoft.com/office/powerpoint/2013/main/command";

// Document properties.
inline constexpr std::string_view kCorePropertiesContentType =
    "application/vnd.openxmlformats-package.core-properties+xml";
inline constexpr std::string_view kCorePropertiesNamespace =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
inline constexpr std::string_view kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kDublinCoreTermsNamespace = "http://purl.org/dc/terms/";
inline constexpr std::string_view kDcmiTypeNamespace = "http://purl.org/dc/dcmitype/";
inline constexpr std::string_view kAppPropertiesContentType =
    "application/vnd.openxmlformats-officedocument.extended-properties+xml";
inline constexpr std::string_view kExtendedPropertiesNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr std::string_view kDocPropsVTypesNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
// Embedded font faces: their parts and the relationship from the presentation part.
inline constexpr std::string_view kFontDataContentType = "application/x-fontdata";
inline constexpr std::string_view kCustomPropertiesContentType =
    "application/vnd.openxmlformats-officedocument.custom-properties+xml";
inline constexpr std::string_view kCustomPropertiesNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";

// Content types of the main part, one per kind of deck.
inline constexpr std::string_view kPresentationMainContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
inline constexpr std::string_view kMacroPresentationMainContentType =
    "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml";
inline constexpr std::string_view kTemplateMainContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml";
inline constexpr std::string_view kMacroTemplateMainContentType =
    "application/vnd.ms-powerpoint.template.macroEnabled.main+xml";
inline constexpr std::string_view kSlideshowMainContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml";
inline constexpr std::string_view kMacroSlideshowMainContentType =
    "application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml";

// Content types of the slide-like parts this library creates.
inline constexpr std::string_view kSlideContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
inline constexpr std::string_view kNotesSlideContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml";
inline constexpr std::string_view kSlideLayoutContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml";
inline constexpr std::string_view kSlideMasterContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml";
inline constexpr std::string_view kNotesMasterContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.notesMaster+xml";
inline constexpr std::string_view kHandoutMasterContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.handoutMaster+xml";
inline constexpr std::string_view kPresPropsContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.presProps+xml";
inline constexpr std::string_view kViewPropsContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.viewProps+xml";
inline constexpr std::string_view kClassicCommentAuthorsContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.commentAuthors+xml";
inline constexpr std::string_view kVbaProjectContentType = "application/vnd.ms-office.vbaProject";
using dml::kThemeContentType;

// Relationship types of a presentation package.
namespace rel {
inline constexpr std::string_view kOfficeDocument = opc::kOfficeDocumentRelationshipType;
// The officeDocument relationship of ISO/IEC 29500 Strict packages.
inline constexpr std::string_view kStrictOfficeDocument =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";
inline constexpr std::string_view kCoreProperties = opc::kCorePropertiesRelationshipType;
inline constexpr std::string_view kExtendedProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
inline constexpr std::string_view kCustomProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties";
inline constexpr std::string_view kFont = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/font";
inline constexpr std::string_view kSlideMaster =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster";
inline constexpr std::string_view kSlideLayout =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";
inline constexpr std::string_view kSlide = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
inline constexpr std::string_view kNotesSlide =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide";
inline constexpr std::string_view kNotesMaster =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesMaster";
inline constexpr std::string_view kHandoutMaster =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/handoutMaster";
inline constexpr std::string_view kTheme = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
inline constexpr std::string_view kTableStyles =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/tableStyles";
inline constexpr std::string_view kAuthors = "http://schemas.microsoft.com/office/2018/10/relationships/authors";
inline constexpr std::string_view kComments = "http://schemas.microsoft.com/office/2018/10/relationships/comments";
// The legacy (VML) drawing of a part, where older decks keep the preview
// pictures of their OLE objects.
inline constexpr std::string_view kVmlDrawing =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing";
// A slide's classic (legacy) comment list, p:cmLst.
inline constexpr std::string_view kClassicComments =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
// The main part's classic (legacy) comment author list, p:cmAuthorLst.
inline constexpr std::string_view kClassicCommentAuthors =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/commentAuthors";
// The main part's macro project.
inline constexpr std::string_view kVbaProject = "http://schemas.microsoft.com/office/2006/relationships/vbaProject";
// Parts a slide reaches that a copy of the slide carries along.
inline constexpr std::string_view kDiagramData =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/diagramData";
inline constexpr std::string_view kDiagramLayout =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/diagramLayout";
inline constexpr std::string_view kDiagramQuickStyle =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/diagramQuickStyle";
inline constexpr std::string_view kDiagramColors =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/diagramColors";
inline constexpr std::string_view kDiagramDrawing =
    "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing";
// The same drawing under the transitional relationships namespace, as some
// producers write it.
inline constexpr std::string_view kOpenXmlDiagramDrawing =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/diagramDrawing";
inline constexpr std::string_view kChartEx = "http://schemas.microsoft.com/office/2014/relationships/chartEx";
inline constexpr std::string_view kOleObject =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject";
inline constexpr std::string_view kStrictOleObject =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/oleObject";
inline constexpr std::string_view kTags = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/tags";
inline constexpr std::string_view kChartStyle = "http://schemas.microsoft.com/office/2011/relationships/chartStyle";
inline constexpr std::string_view kChartColorStyle =
    "http://schemas.microsoft.com/office/2011/relationships/chartColorStyle";
inline constexpr std::string_view kThemeOverride =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/themeOverride";
inline constexpr std::string_view kChartUserShapes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartUserShapes";
inline constexpr std::string_view kCommentAuthors = kClassicCommentAuthors;
}  // namespace rel

}  // namespace kavlo::pml
