# The hyphenation tables of the text layer, generated at build time by
# tools/gen/gen_hyphenation.py from the standard TeX hyphenation patterns that
# Debian's texlive-lang-english, -german, -french and -spanish packages
# install (tools/bootstrap.sh installs them). Neither the pattern files nor
# the generated tables are committed.
#
# kavlo_hyphenation_tables(TARGET) adds the generated source to TARGET.

set(KAVLO_HYPHENATION_PATTERN_DIR "/usr/share/texlive/texmf-dist/tex/generic/hyph-utf8/patterns/txt"
    CACHE PATH "Where the hyph-utf8 pattern files (hyph-*.pat.txt) are")

function(kavlo_hyphenation_tables target)
  set(dir "${KAVLO_HYPHENATION_PATTERN_DIR}")
  # language|patterns|exceptions (optional)|Debian package
  set(rows
    "english|hyph-en-us.pat.txt|hyph-en-us.hyp.txt|texlive-lang-english"
    "german|hyph-de-1996.pat.txt||texlive-lang-german"
    "french|hyph-fr.pat.txt||texlive-lang-french"
    "spanish|hyph-es.pat.txt||texlive-lang-spanish")
  set(args "")
  set(depends "")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 language)
    list(GET fields 1 patterns)
    list(GET fields 2 exceptions)
    list(GET fields 3 package)
    if(NOT EXISTS "${dir}/${patterns}")
      message(FATAL_ERROR "Hyphenation patterns ${dir}/${patterns} are missing: "
                          "run tools/bootstrap.sh (Debian package ${package})")
    endif()
    set(files "${dir}/${patterns}")
    list(APPEND depends "${dir}/${patterns}")
    if(exceptions)
      if(NOT EXISTS "${dir}/${exceptions}")
        message(FATAL_ERROR "Hyphenation exceptions ${dir}/${exceptions} are missing: "
                            "run tools/bootstrap.sh (Debian package ${package})")
      endif()
      string(APPEND files ",${dir}/${exceptions}")
      list(APPEND depends "${dir}/${exceptions}")
    endif()
    list(APPEND args "${language}=${files}")
  endforeach()

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/hyphenation_tables.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tools/gen/gen_hyphenation.py" "${out}" ${args}
    DEPENDS "${PROJECT_SOURCE_DIR}/tools/gen/gen_hyphenation.py" ${depends}
    COMMENT "Generating the hyphenation tables"
    VERBATIM)
  set_source_files_properties("${out}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE "${out}")
endfunction()
