# The built-in faces of the text layer, taken at build time from Debian's
# font packages (tools/bootstrap.sh installs them), thinned by
# tools/gen/thin_fonts.py where only a few characters are kept, and assembled
# into the library with .incbin. Font files are never committed.
#
# kavlo_builtin_fonts(TARGET) adds the generated source to TARGET.

set(KAVLO_SYSTEM_FONT_DIR "/usr/share/fonts" CACHE PATH "Where Debian's font packages put their files")
set(KAVLO_EXTRA_FONT_DIR "${PROJECT_SOURCE_DIR}/../shared/fonts" CACHE PATH
    "A folder holding fonts Debian does not package (Gelasio); used when present")

# The interpreter that runs the thinning script: the first of the build's
# Python and Debian's own that imports fontTools.
function(kavlo_find_fonttools_python out)
  foreach(candidate IN ITEMS ${KAVLO_FONTTOOLS_PYTHON} ${Python3_EXECUTABLE} ${Python_EXECUTABLE} /usr/bin/python3)
    if(candidate AND EXISTS "${candidate}")
      execute_process(COMMAND "${candidate}" -c "import fontTools.subset"
                      RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
      if(NOT failed)
        set(${out} "${candidate}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "No Python with fontTools found: run tools/bootstrap.sh (python3-fonttools)")
endfunction()

function(kavlo_builtin_fonts target)
  set(sys "${KAVLO_SYSTEM_FONT_DIR}")
  set(cjk "${sys}/opentype/noto/NotoSansCJK-Regular.ttc")
  set(thin_dir "${CMAKE_CURRENT_BINARY_DIR}/fonts")
  # One line per row of the built-in table: "file|<path>", "extra|<name>"
  # (optional, from KAVLO_EXTRA_FONT_DIR), "thin|<face>|<source>" or "none".
  set(rows
    "file|${sys}/truetype/crosextra/Carlito-Regular.ttf"
    "file|${sys}/truetype/crosextra/Carlito-Bold.ttf"
    "file|${sys}/truetype/crosextra/Carlito-Italic.ttf"
    "file|${sys}/truetype/crosextra/Carlito-BoldItalic.ttf"
    "file|${sys}/truetype/crosextra/Caladea-Regular.ttf"
    "file|${sys}/truetype/crosextra/Caladea-Bold.ttf"
    "file|${sys}/truetype/crosextra/Caladea-Italic.ttf"
    "file|${sys}/truetype/crosextra/Caladea-BoldItalic.ttf"
    "extra|Gelasio[wght].ttf"
    "extra|Gelasio-Italic[wght].ttf"
    "none"
    "none"
    "thin|symbols2|${sys}/truetype/noto/NotoSansSymbols2-Regular.ttf"
    "file|${sys}/truetype/liberation2/LiberationSans-Regular.ttf"
    "file|${sys}/truetype/liberation2/LiberationSans-Bold.ttf"
    "file|${sys}/truetype/liberation2/LiberationSans-Italic.ttf"
    "file|${sys}/truetype/liberation2/LiberationSans-BoldItalic.ttf"
    "file|${sys}/truetype/liberation2/LiberationSerif-Regular.ttf"
    "file|${sys}/truetype/liberation2/LiberationSerif-Bold.ttf"
    "file|${sys}/truetype/liberation2/LiberationSerif-Italic.ttf"
    "file|${sys}/truetype/liberation2/LiberationSerif-BoldItalic.ttf"
    "file|${sys}/truetype/liberation2/LiberationMono-Regular.ttf"
    "file|${sys}/truetype/liberation2/LiberationMono-Bold.ttf"
    "file|${sys}/truetype/liberation2/LiberationMono-Italic.ttf"
    "file|${sys}/truetype/liberation2/LiberationMono-BoldItalic.ttf"
    "file|${sys}/truetype/noto/NotoSansArabic-Regular.ttf"
    "file|${sys}/truetype/noto/NotoSansDevanagari-Regular.ttf"
    "file|${sys}/truetype/noto/NotoSansThai-Regular.ttf"
    "thin|sc|${cjk}"
    "thin|hebrew|${sys}/truetype/noto/NotoSansHebrew-Regular.ttf"
    "thin|kr|${cjk}"
    "thin|jp|${cjk}")

  set(asm "")
  set(table "")
  set(depends "")
  set(row 0)
  foreach(line IN LISTS rows)
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 0 kind)
    set(path "")
    if(kind STREQUAL "file")
      list(GET fields 1 path)
      if(NOT EXISTS "${path}")
        message(FATAL_ERROR "Built-in font ${path} is missing: run tools/bootstrap.sh")
      endif()
    elseif(kind STREQUAL "extra")
      list(GET fields 1 name)
      if(EXISTS "${KAVLO_EXTRA_FONT_DIR}/${name}")
        set(path "${KAVLO_EXTRA_FONT_DIR}/${name}")
      endif()
    elseif(kind STREQUAL "thin")
      list(GET fields 1 face)
      list(GET fields 2 source)
      if(NOT EXISTS "${source}")
        message(FATAL_ERROR "Font ${source} is missing: run tools/bootstrap.sh")
      endif()
      if(NOT kavlo_fonttools_python)
        kavlo_find_fonttools_python(kavlo_fonttools_python)
      endif()
      set(path "${thin_dir}/${face}.font")
      add_custom_command(
        OUTPUT "${path}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${thin_dir}"
        COMMAND "${kavlo_fonttools_python}" "${PROJECT_SOURCE_DIR}/tools/gen/thin_fonts.py" ${face} "${source}" "${path}"
        DEPENDS "${PROJECT_SOURCE_DIR}/tools/gen/thin_fonts.py" "${source}"
        COMMENT "Thinning built-in font ${face}"
        VERBATIM)
    endif()
    if(path)
      string(APPEND asm "    \".balign 16\\n\"\n"
                        "    \".globl kavlo_builtin_font_${row}\\n.hidden kavlo_builtin_font_${row}\\n\"\n"
                        "    \"kavlo_builtin_font_${row}:\\n\"\n"
                        "    \".incbin \\\"${path}\\\"\\n\"\n"
                        "    \".globl kavlo_builtin_font_${row}_end\\n.hidden kavlo_builtin_font_${row}_end\\n\"\n"
                        "    \"kavlo_builtin_font_${row}_end:\\n\"\n")
      string(APPEND table "extern \"C\" const unsigned char kavlo_builtin_font_${row}[], kavlo_builtin_font_${row}_end[];\n")
      list(APPEND depends "${path}")
      set(entry_${row} "{reinterpret_cast<const char*>(kavlo_builtin_font_${row}), std::size_t(kavlo_builtin_font_${row}_end - kavlo_builtin_font_${row})}")
    else()
      set(entry_${row} "{}")
    endif()
    math(EXPR row "${row} + 1")
  endforeach()
  set(entries "")
  math(EXPR last "${row} - 1")
  foreach(i RANGE ${last})
    string(APPEND entries "    ${entry_${i}},\n")
  endforeach()

  set(out "${CMAKE_CURRENT_BINARY_DIR}/builtin_font_data.cpp")
  file(CONFIGURE OUTPUT "${out}.in" CONTENT [=[
// Generated by cmake/builtin_fonts.cmake: the bytes of the built-in faces.
#include <cstddef>
#include <string_view>

#include "text/fonts/builtin_faces.h"

__asm__(
    ".pushsection .rodata.kavlo_builtin_fonts,\"a\"\n"
@asm@    ".popsection\n");

@table@
namespace kavlo::text {

const std::string_view kBuiltinFontBytes[kBuiltinFaceCount] = {
@entries@};

}  // namespace kavlo::text
]=] @ONLY)
  # Rewritten only when it changes, so that a configure run does not force
  # the fonts to be assembled again.
  configure_file("${out}.in" "${out}" COPYONLY)
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${depends}" SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE "${out}")
endfunction()
