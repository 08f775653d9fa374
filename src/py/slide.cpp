// Classes 20 to 33 and the slide and layout iterators.
#include "py/slide.h"

namespace kavlo::py {

const ClassDef& slide_master_class() {
  using P = SlideMasterPayload;
  static const ClassDef def = Class<P>("SlideMaster").compare<&NotYet<P>::compare>().build();
  return def;
}

const ClassDef& slide_master_collection_class() {
  using P = SlideMasterCollectionPayload;
  static const ClassDef def = Class<P>("SlideMasterCollection")
                                  .len<&NotYet<P>::len>()
                                  .getitem<&NotYet<P>::getitem>()
                                  .iter<&NotYet<P>::iter>()
                                  .build();
  return def;
}

const ClassDef& theme_class() {
  static const ClassDef def =
      Class<ThemePayload>("Theme", "A live view that resolves its original master part on every access.").build();
  return def;
}

const ClassDef& theme_colors_class() {
  using P = ThemeColorsPayload;
  static const ClassDef def =
      Class<P>("ThemeColors", "Live access to the twelve concrete color-scheme slots of the owning theme.")
          .len<&NotYet<P>::len>()
          .getitem<&NotYet<P>::getitem>()
          .setitem<&NotYet<P>::setitem>()
          .iter<&NotYet<P>::iter>()
          .build();
  return def;
}

const ClassDef& theme_fonts_class() {
  static const ClassDef def =
      Class<ThemeFontsPayload>("ThemeFonts", "The owning theme's heading and body font collections.").build();
  return def;
}

const ClassDef& theme_font_set_class() {
  static const ClassDef def =
      Class<ThemeFontSetPayload>("ThemeFontSet",
                                 "Live typefaces in one theme collection, empty when the source names none.")
          .build();
  return def;
}

const ClassDef& header_footer_class() {
  static const ClassDef def = Class<HeaderFooterPayload>("HeaderFooter").build();
  return def;
}

const ClassDef& slide_transition_class() {
  static const ClassDef def =
      Class<SlideTransitionPayload>("SlideTransition",
                                    "One slide's transition, read and written live (kavlo extension).\n"
                                    "\n"
                                    "`type` is one of `fade`, `push`, `wipe`, `split`, `cover`, `uncover`,\n"
                                    "`cut`, `zoom`, or `None`. Another producer's effect reads as its element\n"
                                    "name and cannot be assigned. Durations are in seconds.")
          .build();
  return def;
}

const ClassDef& slide_layout_class() {
  using P = SlideLayoutPayload;
  static const ClassDef def = Class<P>("SlideLayout").compare<&NotYet<P>::compare>().build();
  return def;
}

const ClassDef& slide_layout_collection_class() {
  using P = SlideLayoutCollectionPayload;
  static const ClassDef def = Class<P>("SlideLayoutCollection")
                                  .len<&NotYet<P>::len>()
                                  .getitem<&NotYet<P>::getitem>()
                                  .iter<&NotYet<P>::iter>()
                                  .build();
  return def;
}

const ClassDef& slide_class() {
  using P = SlidePayload;
  static const ClassDef def = Class<P>("Slide").compare<&NotYet<P>::compare>().build();
  return def;
}

const ClassDef& media_info_class() {
  using R = MediaInfoRecord;
  static const ClassDef def = Class<R>("MediaInfo", "An immutable media inventory snapshot in slide draw order.")
                                  .field<&R::slide_index>("slide_index")
                                  .field<&R::shape_id>("shape_id")
                                  .field<&R::kind>("kind")
                                  .field<&R::part_name>("part_name")
                                  .field<&R::content_type>("content_type")
                                  .field<&R::target>("target")
                                  .field<&R::poster_relationship_id>("poster_relationship_id")
                                  .field<&R::trim_start_ms>("trim_start_ms")
                                  .field<&R::trim_end_ms>("trim_end_ms")
                                  .field<&R::volume>("volume")
                                  .field<&R::looped>("looped")
                                  .field<&R::show_when_stopped>("show_when_stopped")
                                  .field<&R::trigger>("trigger")
                                  .object_member<&R::diagnostics>("diagnostics")
                                  .build();
  return def;
}

const ClassDef& slide_collection_class() {
  using P = SlideCollectionPayload;
  static const ClassDef def = Class<P>("SlideCollection")
                                  .len<&NotYet<P>::len>()
                                  .getitem<&NotYet<P>::getitem>()
                                  .iter<&NotYet<P>::iter>()
                                  .build();
  return def;
}

const ClassDef& background_class() {
  static const ClassDef def = Class<BackgroundPayload>("Background", "The background of one slide.").build();
  return def;
}

const ClassDef& slide_iterator_class() {
  using P = SlideIteratorPayload;
  static const ClassDef def = Class<P>("PySlideIterator").iter_self().next<&NotYet<P>::next>().build();
  return def;
}

const ClassDef& slide_layout_iterator_class() {
  using P = SlideLayoutIteratorPayload;
  static const ClassDef def = Class<P>("PySlideLayoutIterator").iter_self().next<&NotYet<P>::next>().build();
  return def;
}

PyRef make_media_info(MediaInfoRecord record) {
  return new_object<MediaInfoRecord>(media_info_class(), std::move(record));
}

Status register_slide_classes(PyObject* module) {
  for (const ClassDef* cls :
       {&slide_master_class(), &slide_master_collection_class(), &theme_class(), &theme_colors_class(),
        &theme_fonts_class(), &theme_font_set_class(), &header_footer_class(), &slide_transition_class(),
        &slide_layout_class(), &slide_layout_collection_class(), &slide_class(), &media_info_class(),
        &slide_collection_class(), &background_class()}) {
    if (Status status = register_class(module, *cls); !status) return status;
  }
  return {};
}

}  // namespace kavlo::py
