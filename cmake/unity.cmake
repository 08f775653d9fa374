# Unity builds of the libraries (cmake/unity_groups.cmake): each library's
# sources compile in batches, so the inline code of the standard library and
# of the project's headers is generated once per batch instead of once per
# file.
#
# One batch is one unit: two files of a batch may not both define a
# file-local name of the same spelling. KAVLO_UNITY_FAMILIES_<library> lists
# the families of files that share such names with the rest of their library
# but not with each other (each family has been compiled as one unit); a file
# leaves its family once its names are its own. A file of a library can also
# be left out of the batches with kavlo_compile_alone.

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

set(KAVLO_UNITY_FAMILIES_kavlo_dml
  "paths.cpp line.cpp text/merge.cpp paragraph_pass.cpp"
  "shape_properties_merge.cpp text/read_support.cpp transform.cpp")
set(KAVLO_UNITY_FAMILIES_kavlo_pml
  "custom_properties.cpp common_slide_data.cpp shape_type.cpp"
  "shape_picture_fill.cpp shape_tree_reader.cpp media_picture.cpp")
set(KAVLO_UNITY_FAMILIES_kavlo_engine
  "fit_frames.cpp fit_search.cpp comments.cpp validate.cpp"
  "load.cpp owner.cpp signatures.cpp element_xml.cpp replacement_refs.cpp raster_output.cpp
   text_layout_report.cpp header_footer.cpp notes_slides.cpp theme_edits.cpp"
  "publish.cpp resolve.cpp replacement_xml.cpp render_pipeline.cpp connect.cpp footer_templates.cpp"
  "part_xml.cpp replace_element.cpp fills.cpp run_hyperlinks.cpp picture.cpp tables.cpp"
  "backgrounds.cpp shape_hyperlinks.cpp picture_replace.cpp"
  "shape_scan.cpp"
  "replace_text.cpp")
set(KAVLO_UNITY_FAMILIES_kavlo_binding
  "dml_line.cpp image_input.cpp"
  "shape_access.cpp text_font.cpp text_paragraph_format.cpp"
  "dml_fill.cpp shape.cpp slide_members.cpp text_hyperlink.cpp"
  "text_bullets.cpp"
  "dml_shadow.cpp dml_views.cpp fit_entries.cpp presentation.cpp layout.cpp"
  "shape_ops_edit.cpp slide.cpp table_cell.cpp text_styles.cpp"
  "table.cpp text_frame.cpp"
  "text_run.cpp")
set(KAVLO_UNITY_FAMILIES_kavlo_scene
  "build.cpp prepared_dump.cpp"
  "prepared_text.cpp"
  "sources.cpp")
set(KAVLO_UNITY_FAMILIES_kavlo_owners
  "proofs.cpp")
set(KAVLO_UNITY_FAMILIES_kavlo_text
  "hyphenation.cpp itemize.cpp"
  "item_shaping.cpp")
set(KAVLO_UNITY_FAMILIES_kavlo_render
  "line_layout.cpp multilingual.cpp"
  "text_item.cpp")
set(KAVLO_UNITY_FAMILIES_kavlo_opc
  "zip_reader.cpp"
  "error.cpp"
  "zip_data.cpp")
set(KAVLO_UNITY_FAMILIES_kavlo_chart
  "plot_area_reader.cpp")
set(KAVLO_UNITY_FAMILIES_kavlo_pdf
  "metadata.cpp")

# The batches (cmake/unity_groups.cmake), once the files above are marked.
foreach(library kavlo_base kavlo_media kavlo_xml kavlo_text kavlo_opc kavlo_sig kavlo_xlsx kavlo_dml kavlo_chart
                kavlo_pml kavlo_timing kavlo_smartart kavlo_scene kavlo_render kavlo_pdf kavlo_raster kavlo_engine kavlo_export
                kavlo_odf kavlo_owners kavlo_binding)
  if(TARGET ${library})
    kavlo_unity(${library} LARGE_BATCHES FAMILIES ${KAVLO_UNITY_FAMILIES_${library}})
  endif()
endforeach()
