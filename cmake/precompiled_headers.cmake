# Precompiled standard headers. Nearly all of what a unit of this code base
# compiles is the standard library, parsed anew by every unit: compiled once
# per kind of target instead, it is loaded in a fraction of that time.
#
# A precompiled header only serves units compiled with the flags it was made
# with, and libraries (-fPIC) differ from executables (-fPIE): the libraries
# share one, made for kavlo_base; the test programs another, made for the
# first of them, that holds GoogleTest too; the other programs one more.
# -Winvalid-pch (added by CMake) with -Werror makes a mismatch an error
# rather than a silent slowdown.

set(KAVLO_PCH_STD_HEADERS
  <algorithm> <array> <atomic> <charconv> <cmath> <cstddef> <cstdint> <cstdlib>
  <cstring> <expected> <functional> <initializer_list> <iterator> <limits> <map>
  <memory> <new> <optional> <span> <string> <string_view> <type_traits>
  <unordered_map> <unordered_set> <utility> <variant> <vector>)

# kavlo_share_precompiled_headers(HEADERS h... TARGETS donor consumer...)
# Precompiles HEADERS for the first existing target and lets the others reuse it.
function(kavlo_share_precompiled_headers)
  cmake_parse_arguments(P "" "" "HEADERS;TARGETS" ${ARGN})
  set(donor "")
  foreach(target IN LISTS P_TARGETS)
    if(NOT TARGET ${target})
      continue()
    endif()
    if(donor STREQUAL "")
      set(donor ${target})
      target_precompile_headers(${target} PRIVATE ${P_HEADERS})
    else()
      target_precompile_headers(${target} REUSE_FROM ${donor})
    endif()
  endforeach()
endfunction()

# The programs of FOLDERS (each folder added to the build), split into
# GoogleTest programs (appended to OUT_TESTS) and others (OUT_PROGRAMS).
function(kavlo_collect_programs folders out_tests out_programs)
  set(tests ${${out_tests}})
  set(programs ${${out_programs}})
  foreach(dir IN LISTS folders)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "EXECUTABLE")
        continue()
      endif()
      get_target_property(libs ${target} LINK_LIBRARIES)
      if("GTest::gtest" IN_LIST libs)
        list(APPEND tests ${target})
      else()
        list(APPEND programs ${target})
      endif()
    endforeach()
  endforeach()
  set(${out_tests} ${tests} PARENT_SCOPE)
  set(${out_programs} ${programs} PARENT_SCOPE)
endfunction()

# Precompiled headers for every library and program of the build. FOLDERS
# are the source folders whose programs take part (each one added to the
# build); programs linking GoogleTest get it precompiled too.
#
# DOCUMENT_LIBRARIES and the test programs of DOCUMENT_FOLDERS work on the
# whole document: nearly every unit of theirs includes the presentation
# header and, through it, the package, XML, DrawingML and slide models. They
# get that header precompiled too, which spares each unit parsing it.
#
# The programs of TOOL_FOLDERS (the tools and benchmarks) compile with options
# of their own (cmake/programs.cmake) and so share headers of their own: the
# standard one, and the document one for those that link the engine.
function(kavlo_precompile_headers)
  cmake_parse_arguments(P "" "" "LIBRARIES;FOLDERS;DOCUMENT_LIBRARIES;DOCUMENT_FOLDERS;TOOL_FOLDERS" ${ARGN})
  set(document_headers ${KAVLO_PCH_STD_HEADERS} <engine/document/presentation.h>)
  kavlo_share_precompiled_headers(HEADERS ${KAVLO_PCH_STD_HEADERS} TARGETS ${P_LIBRARIES})
  kavlo_share_precompiled_headers(HEADERS ${document_headers} TARGETS ${P_DOCUMENT_LIBRARIES})
  set(tests "")
  set(programs "")
  kavlo_collect_programs("${P_FOLDERS}" tests programs)
  set(document_tests "")
  kavlo_collect_programs("${P_DOCUMENT_FOLDERS}" document_tests programs)
  kavlo_share_precompiled_headers(HEADERS ${KAVLO_PCH_STD_HEADERS} <gtest/gtest.h> TARGETS ${tests})
  kavlo_share_precompiled_headers(HEADERS ${document_headers} <gtest/gtest.h> TARGETS ${document_tests})
  kavlo_share_precompiled_headers(HEADERS ${KAVLO_PCH_STD_HEADERS} TARGETS ${programs})
  set(tool_tests "")
  set(tools "")
  kavlo_collect_programs("${P_TOOL_FOLDERS}" tool_tests tools)
  # Those that link the engine (or the owners above it) work on the whole
  # document like the document tests and share a header with it.
  set(plain_tools "")
  set(document_tools "")
  foreach(target IN LISTS tools tool_tests)
    get_target_property(libs ${target} LINK_LIBRARIES)
    if("kavlo_engine" IN_LIST libs OR "kavlo_owners" IN_LIST libs)
      list(APPEND document_tools ${target})
    else()
      list(APPEND plain_tools ${target})
    endif()
  endforeach()
  kavlo_share_precompiled_headers(HEADERS ${KAVLO_PCH_STD_HEADERS} TARGETS ${plain_tools})
  kavlo_share_precompiled_headers(HEADERS ${document_headers} TARGETS ${document_tools})
  if(DEFINED KAVLO_CHECKOUT_CCACHE)
    foreach(target IN LISTS P_DOCUMENT_LIBRARIES document_tests document_tools)
      if(TARGET ${target})
        set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER ${KAVLO_CHECKOUT_CCACHE})
      endif()
    endforeach()
  endif()
endfunction()
