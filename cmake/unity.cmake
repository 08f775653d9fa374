# Unity builds of the libraries: each library's sources compile in batches
# of KAVLO_UNITY_BATCH_SIZE files, so the inline code of the standard library
# and of the project's headers is generated once per batch instead of once
# per file.
#
# One batch is one unit: two files of a batch may not both define a
# file-local name of the same spelling. The files listed below still share
# such names with another file of their library and compile on their own;
# a file leaves the list once its names are its own.

# kavlo_compile_alone(FOLDER FILE...): FILEs of FOLDER (relative to it)
# compile outside the batches.
function(kavlo_compile_alone folder)
  set(paths "")
  foreach(file IN LISTS ARGN)
    list(APPEND paths "${PROJECT_SOURCE_DIR}/${folder}/${file}")
  endforeach()
  set_source_files_properties(${paths} DIRECTORY "${PROJECT_SOURCE_DIR}/${folder}"
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

foreach(library kavlo_base kavlo_media kavlo_xml kavlo_text kavlo_opc kavlo_sig kavlo_xlsx kavlo_dml kavlo_pml
                kavlo_scene kavlo_render kavlo_pdf kavlo_raster kavlo_engine kavlo_owners kavlo_binding)
  if(TARGET ${library})
    set_target_properties(${library} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KAVLO_UNITY_BATCH_SIZE})
  endif()
endforeach()

kavlo_compile_alone(src/dml
  color.cpp
  effect.cpp
  fill_read.cpp
  fill_write.cpp
  geometry/guides.cpp
  geometry/paths.cpp
  geometry/presets.cpp
  geometry/read_support.cpp
  geometry/reader.cpp
  geometry/reader_paths.cpp
  geometry/sites.cpp
  geometry/writer.cpp
  line.cpp
  retained.cpp
  shape_properties.cpp
  shape_properties_merge.cpp
  style_ref.cpp
  text/edit.cpp
  text/error.cpp
  text/merge.cpp
  text/paragraph_pass.cpp
  text/read_support.cpp
  theme/conventions.cpp
  theme/font_collection.cpp
  transform.cpp)
kavlo_compile_alone(src/pml
  parts/common_slide_data.cpp
  parts/media_timing.cpp
  parts/retained.cpp
  parts/slide_part.cpp
  shape_tree/media_picture.cpp
  shape_tree/read/shape_reading.cpp
  shape_tree/shape_text_body.cpp
  shape_tree/shape_tree_writer.cpp
  shape_tree/shape_type.cpp)
kavlo_compile_alone(src/engine
  autofit/fit_frames.cpp
  autofit/fit_search.cpp
  comments/comments.cpp
  deck/deck_settings.cpp
  document/error.cpp
  document/load.cpp
  document/materialize.cpp
  document/owner.cpp
  document/publish.cpp
  document/resolve.cpp
  document/signatures.cpp
  elements/element_xml.cpp
  elements/part_xml.cpp
  elements/replace_element.cpp
  elements/replacement_refs.cpp
  elements/replacement_xml.cpp
  elements/root_namespaces.cpp
  fills/backgrounds.cpp
  fills/fills.cpp
  hyperlinks/run_hyperlinks.cpp
  hyperlinks/shape_hyperlinks.cpp
  output/raster_output.cpp
  output/render_pipeline.cpp
  output/text_layout_report.cpp
  shapes/connect.cpp
  shapes/picture.cpp
  shapes/picture_replace.cpp
  shapes/shape_scan.cpp
  slides/footer_templates.cpp
  slides/header_footer.cpp
  slides/notes_slides.cpp
  slides/slide_ops.cpp
  tables/tables.cpp
  text/replace_text.cpp
  themes/theme_edits.cpp
  validate/validate.cpp)
kavlo_compile_alone(src/py
  binding/image_input.cpp
  dml/dml_fill.cpp
  dml/dml_shadow.cpp
  dml/dml_views.cpp
  presentation/fit_entries.cpp
  presentation/presentation.cpp
  shape/shape.cpp
  shape/shape_ops_edit.cpp
  slide/layout.cpp
  slide/slide.cpp
  slide/slide_members.cpp
  table/table.cpp
  table/table_cell.cpp
  text/text_frame.cpp
  text/text_hyperlink.cpp
  text/text_run.cpp)
kavlo_compile_alone(src/scene
  prepared_dump.cpp
  build.cpp
  prepared_text.cpp
  sources.cpp)
kavlo_compile_alone(src/owners
  inventory.cpp
  proofs.cpp
  transaction.cpp)
kavlo_compile_alone(src/text
  item_shaping.cpp
  hyphenation.cpp
  itemize.cpp)
kavlo_compile_alone(src/render
  line_layout.cpp
  multilingual.cpp
  text_item.cpp)
kavlo_compile_alone(src/opc
  error.cpp
  package.cpp
  zip_data.cpp
  zip_writer.cpp)
