# Options of the programs of the build: the test suites, the fuzz replays,
# the tools and the benchmarks (every executable and object library below
# the folders named), not the libraries and the extension they test.
#
# KAVLO_PROGRAM_COMPILE_OPTIONS are added to their compile lines. The
# sanitizer preset compiles them at -O0: the code under test is the
# libraries', compiled at their own level; what a test unit compiles is
# mostly GoogleTest's and the standard library's inline code, which -O0
# generates in a fraction of the time. It also lets the compiler collect its
# garbage less often there (--param=ggc-min-*): a unit then takes a few
# hundred megabytes more and a tenth less time, with the same output.
#
# The programs link with mold where it is installed (the bootstrap installs
# it): linking the many sanitized programs is a noticeable share of a build.

set(KAVLO_PROGRAM_COMPILE_OPTIONS "" CACHE STRING
    "Compile options added to the test programs, fuzz replays, tools and benchmarks")
option(KAVLO_PROGRAMS_USE_MOLD "Link the programs with mold where it is installed" ON)
if(KAVLO_PROGRAMS_USE_MOLD AND NOT DEFINED CACHE{KAVLO_MOLD_PROGRAM})
  find_program(KAVLO_MOLD_PROGRAM mold)
endif()
set(kavlo_program_link_options "")
if(KAVLO_PROGRAMS_USE_MOLD AND KAVLO_MOLD_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
  set(kavlo_program_link_options -fuse-ld=mold)
endif()

# KAVLO_TOOL_COMPILE_OPTIONS are added to the tools and the benchmarks on top
# of those. The sanitizer preset compiles them without the sanitizers: they
# are built there only to prove that they still compile and link against the
# libraries; none of them runs in CI.
set(KAVLO_TOOL_COMPILE_OPTIONS "" CACHE STRING "Compile options added to the tools and benchmarks")
function(kavlo_tool_options)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE" OR type STREQUAL "OBJECT_LIBRARY")
        target_compile_options(${target} PRIVATE ${KAVLO_TOOL_COMPILE_OPTIONS})
      endif()
    endforeach()
  endforeach()
endfunction()

# kavlo_program_options(DIR...): the options above for every program of
# each DIR and of the folders added below it.
function(kavlo_program_options)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE" OR type STREQUAL "OBJECT_LIBRARY")
        target_compile_options(${target} PRIVATE ${KAVLO_PROGRAM_COMPILE_OPTIONS})
      endif()
      if(type STREQUAL "EXECUTABLE")
        target_link_options(${target} PRIVATE ${kavlo_program_link_options})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    if(subdirs)
      kavlo_program_options(${subdirs})
    endif()
  endforeach()
endfunction()

# The extension module too, outside release builds (the wheel keeps the
# system linker): with the sanitizers and debug lines, the default linker
# takes about a minute over it.
if(kavlo_program_link_options AND TARGET _kavlo AND NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  target_link_options(_kavlo PRIVATE ${kavlo_program_link_options})
endif()
