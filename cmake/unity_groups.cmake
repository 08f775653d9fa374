# Unity builds of the libraries and the test programs: a target's sources
# compile in batches, so that the inline code of the standard library, of
# GoogleTest and of the project's headers is parsed, instantiated and
# generated once per batch instead of once per file. That inline code is most
# of what a unit of this code base costs: a batch of sixteen files costs
# little more than one file alone.
#
# One batch is one unit: the files of a batch must not clash (two file-local
# names of the same spelling, `using namespace` directives that make a call
# ambiguous, and the like). A target's sources fall into families: the files
# of one family never clash with each other, and a batch only ever holds
# files of one family. Files named by no family are the target's first
# family; each further family is a string of source names separated by
# white space. A name is the end of the source's path (`owner.cpp` or
# `shapes/owner.cpp`) and must name exactly one source of the target, so a
# family survives a source moving to another folder of its target. A new
# file joins the first family; if it clashes there, the build fails with a
# redefinition or an ambiguous name in a `Unity/unity_f<family>_<batch>_cxx.cxx`
# unit, and the file gets names of its own or goes into a family it does not
# clash with. `python3 cmake/unity_families.py BUILD_DIR TARGET` finds a
# target's families anew and prints them in the form FAMILIES takes.
#
# Each family compiles in as few batches of at most KAVLO_UNITY_BATCH_SIZE
# files as it can, of even sizes, taken in the target's source order. A target whose families have each been compiled
# as one unit says LARGE_BATCHES and takes KAVLO_UNITY_LARGE_BATCH_SIZE files
# a batch instead (the sanitizer tree, built once per CI run, takes more than
# a developer's tree, where a smaller batch recompiles faster after an edit).
# Sources marked SKIP_UNITY_BUILD_INCLUSION still compile alone.

set(KAVLO_UNITY_LARGE_BATCH_SIZE ${KAVLO_UNITY_BATCH_SIZE} CACHE STRING
    "Sources compiled together in one unit in the targets that say LARGE_BATCHES")

# The units of a batch take more memory than one file alone (a batch of
# twenty-four test files up to about 3.5 GB): they run in a job pool sized to
# the machine's memory, so that a build with one job per core does not run
# out of it.
cmake_host_system_information(RESULT kavlo_memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR kavlo_unity_jobs "${kavlo_memory_mib} / 3500")
if(kavlo_unity_jobs LESS 1)
  set(kavlo_unity_jobs 1)
endif()
set(KAVLO_UNITY_JOBS ${kavlo_unity_jobs} CACHE STRING "Unity batches compiled at the same time (Ninja only)")
set_property(GLOBAL APPEND PROPERTY JOB_POOLS kavlo_unity=${KAVLO_UNITY_JOBS})

# kavlo_unity(TARGET [LARGE_BATCHES] [FAMILIES "a.cpp b.cpp" ...])
function(kavlo_unity target)
  cmake_parse_arguments(U "LARGE_BATCHES" "" "FAMILIES" ${ARGN})
  set(size ${KAVLO_UNITY_BATCH_SIZE})
  if(U_LARGE_BATCHES)
    set(size ${KAVLO_UNITY_LARGE_BATCH_SIZE})
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(candidates "")
  set(skipped "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE OUTPUT_VARIABLE path)
    get_source_file_property(skip "${path}" DIRECTORY "${dir}" SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(generated "${path}" DIRECTORY "${dir}" GENERATED)
    if(skip OR generated)
      list(APPEND skipped "${path}")
    else()
      list(APPEND candidates "${path}")
    endif()
  endforeach()

  # family_<i>: the members of family i; family 0 takes the rest.
  set(count 1)
  set(claimed "")
  foreach(family IN LISTS U_FAMILIES)
    string(REGEX REPLACE "[ \t\r\n]+" ";" names "${family}")
    set(family_${count} "")
    foreach(name IN LISTS names)
      if(name STREQUAL "")
        continue()
      endif()
      set(found "")
      foreach(path IN LISTS candidates skipped)
        if(path MATCHES "/${name}$")
          list(APPEND found "${path}")
        endif()
      endforeach()
      list(LENGTH found matches)
      if(matches EQUAL 0)
        message(FATAL_ERROR "Unity family of ${target} names ${name}, which is not one of its sources")
      elseif(matches GREATER 1)
        message(FATAL_ERROR "Unity family of ${target} names ${name}, which ends the path of several of its "
                            "sources: name more of its path")
      endif()
      if(found IN_LIST candidates)
        list(APPEND family_${count} "${found}")
        list(APPEND claimed "${found}")
      endif()
    endforeach()
    math(EXPR count "${count} + 1")
  endforeach()
  set(family_0 "")
  foreach(path IN LISTS candidates)
    if(NOT path IN_LIST claimed)
      list(APPEND family_0 "${path}")
    endif()
  endforeach()

  # Each family in batches, in the target's source order.
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    set(ordered "")
    foreach(path IN LISTS candidates)
      if(path IN_LIST family_${i})
        list(APPEND ordered "${path}")
      endif()
    endforeach()
    list(LENGTH ordered members)
    if(members EQUAL 0)
      continue()
    endif()
    # As few batches as the size allows, of even sizes.
    math(EXPR batches "(${members} + ${size} - 1) / ${size}")
    set(n 0)
    foreach(path IN LISTS ordered)
      math(EXPR batch "${n} * ${batches} / ${members}")
      if(members EQUAL 1)
        # A batch of one compiles as the file itself: included into a unity
        # source, a file counts as a header to the compiler, which then warns
        # about its own anonymous-namespace types used in its definitions.
        set_source_files_properties("${path}" DIRECTORY "${dir}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      else()
        set_source_files_properties("${path}" DIRECTORY "${dir}" PROPERTIES UNITY_GROUP "f${i}_${batch}")
      endif()
      math(EXPR n "${n} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP JOB_POOL_COMPILE kavlo_unity)
endfunction()
