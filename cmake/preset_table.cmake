# The preset geometry table, generated at build time from ECMA-376's
# presetShapeDefinitions.xml into the build tree and linked into kavlo_dml.
# By default the nearest shared/data/ooxml beside the checkout or beside one of
# its parent folders (a worktree or a CI clone may sit deeper than ../).
set(kavlo_ooxml_default "${PROJECT_SOURCE_DIR}/../shared/data/ooxml")
set(kavlo_search "${PROJECT_SOURCE_DIR}")
foreach(level RANGE 6)
  get_filename_component(kavlo_search "${kavlo_search}" DIRECTORY)
  if(EXISTS "${kavlo_search}/shared/data/ooxml/presetShapeDefinitions.xml")
    set(kavlo_ooxml_default "${kavlo_search}/shared/data/ooxml")
    break()
  endif()
endforeach()
set(KAVLO_OOXML_DATA_DIR "${kavlo_ooxml_default}" CACHE PATH
    "Folder holding ECMA-376's presetShapeDefinitions.xml")
set(KAVLO_PRESET_DEFINITIONS "${KAVLO_OOXML_DATA_DIR}/presetShapeDefinitions.xml")
if(NOT EXISTS "${KAVLO_PRESET_DEFINITIONS}")
  message(FATAL_ERROR "presetShapeDefinitions.xml not found at ${KAVLO_PRESET_DEFINITIONS}; "
                      "set KAVLO_OOXML_DATA_DIR to the folder that holds it")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(KAVLO_PRESET_TABLE_CPP "${PROJECT_BINARY_DIR}/generated/preset_table_data.cpp")
add_custom_command(
  OUTPUT "${KAVLO_PRESET_TABLE_CPP}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/generated"
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tools/gen_preset_table.py"
          "${KAVLO_PRESET_DEFINITIONS}" "${KAVLO_PRESET_TABLE_CPP}"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/gen_preset_table.py" "${KAVLO_PRESET_DEFINITIONS}"
  COMMENT "Generating the preset geometry table"
  VERBATIM)
add_library(kavlo_preset_table STATIC "${KAVLO_PRESET_TABLE_CPP}")
target_include_directories(kavlo_preset_table PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kavlo_dml PUBLIC kavlo_preset_table)
