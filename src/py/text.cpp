// The text classes and the paragraph and run iterators.
#include "py/text.h"

namespace kavlo::py {

const ClassDef& text_frame_class() { return plain_class<TextFramePayload>("TextFrame"); }

const ClassDef& paragraph_class() { return plain_class<ParagraphPayload>("Paragraph"); }

const ClassDef& paragraph_collection_class() {
  using P = ParagraphCollectionPayload;
  static const ClassDef def = Class<P>("ParagraphCollection")
                                  .len<&NotYet<P>::len>()
                                  .getitem<&NotYet<P>::getitem>()
                                  .iter<&NotYet<P>::iter>()
                                  .build();
  return def;
}

const ClassDef& run_class() { return plain_class<RunPayload>("Run"); }

const ClassDef& run_collection_class() {
  using P = RunCollectionPayload;
  static const ClassDef def = Class<P>("RunCollection")
                                  .len<&NotYet<P>::len>()
                                  .getitem<&NotYet<P>::getitem>()
                                  .iter<&NotYet<P>::iter>()
                                  .build();
  return def;
}

const ClassDef& hyperlink_class() {
  return plain_class<HyperlinkPayload>("Hyperlink", "The click hyperlink of one run.");
}

const ClassDef& font_class() { return plain_class<FontPayload>("Font"); }

const ClassDef& master_text_styles_class() {
  return plain_class<MasterTextStylesPayload>(
      "MasterTextStyles", "Master title, body and other styles, bound to the existing physical owner.");
}

const ClassDef& text_style_list_class() {
  using P = TextStyleListPayload;
  static const ClassDef def =
      Class<P>("TextStyleList", "Nine master levels with the existing paragraph-format editing interface.")
          .len<&NotYet<P>::len>()
          .getitem<&NotYet<P>::getitem>()
          .build();
  return def;
}

const ClassDef& paragraph_iterator_class() {
  using P = ParagraphIteratorPayload;
  static const ClassDef def = Class<P>("PyParagraphIterator").iter_self().next<&NotYet<P>::next>().build();
  return def;
}

const ClassDef& run_iterator_class() {
  using P = RunIteratorPayload;
  static const ClassDef def = Class<P>("PyRunIterator").iter_self().next<&NotYet<P>::next>().build();
  return def;
}

Status register_text_classes(PyObject* module) {
  for (const ClassDef* cls : {&text_frame_class(), &paragraph_class(), &paragraph_collection_class(), &run_class(),
                              &run_collection_class(), &hyperlink_class(), &font_class(),
                              &master_text_styles_class(), &text_style_list_class()}) {
    if (Status status = register_class(module, *cls); !status) return status;
  }
  return {};
}

}  // namespace kavlo::py
