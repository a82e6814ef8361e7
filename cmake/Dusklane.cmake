# Shared build settings for every target of the project.

add_compile_options(-Wall -Wextra)

# Debug information stays in .dwo files beside the objects instead of being
# copied into every program that links a library: about 300 test programs
# link the same static libraries, and without this each carried all of their
# debug information (a build took 15 GB, a sanitizer build 25 GB).
add_compile_options($<$<NOT:$<CONFIG:Release,MinSizeRel>>:-gsplit-dwarf>)
# What stays in a program (line tables, the name indexes that come with split
# debug information) is compressed when it is linked: four fifths smaller.
add_link_options($<$<NOT:$<CONFIG:Release,MinSizeRel>>:LINKER:--compress-debug-sections=zlib>)

# Rebuilds of several work trees share one compiler cache when it is there.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
if(DEFINED ENV{CI} AND "$ENV{CI}" STREQUAL "true")
  add_compile_options(-Werror)
endif()

# Where every program and library lands, so that programs find their
# neighbours (modules, helpers, skins) in their own folder as on Windows.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# dusklane_add_test(<name> SOURCES <files...> [LIBS <targets...>])
#
# tests/support (TestFolders.h: temporary folders and machine roots) is on
# the include path of every test.
# Adds a GoogleTest binary. Its CTest label is the folder below tests/ it
# lives in (tests/platform/win -> "platform/win"), so `ctest -L agent` runs
# one subsystem's tests.
function(dusklane_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  file(RELATIVE_PATH label ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${label}" TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# dusklane_add_resources(<target> TYPE <type> NAME <name> FILE <path>
#                        [[TYPE <type>] NAME <name> FILE <path>]...)
#
# Builds files into a program or shared library as its resources (see
# platform/win/include/win/Resources.h): the target exports the table
# DusklaneResourceTable, which FindResourceW, LoadResource, SizeofResource
# and EnumResourceNamesW read. A TYPE holds for the entries after it until
# the next: RCDATA (10), GROUP_ICON (14), a number, or a type name such as
# DXSKINS. Names are stored in capitals; they may hold letters, digits and
# "_", "-", ".". Entries keep the order of the calls, which is the order of
# EnumResourceNamesW. A file may be the output of a custom command of the
# same folder (or of a target the target depends on). Call it again to
# add more; the target must be an executable or a shared library (a static
# library's table would belong to whoever links it).
function(dusklane_add_resources target)
  set(type "")
  set(name "")
  set(entries "")
  set(files "")
  set(args ${ARGN})
  list(LENGTH args count)
  set(i 0)
  while(i LESS count)
    list(GET args ${i} key)
    math(EXPR next "${i} + 1")
    if(next GREATER_EQUAL count)
      message(FATAL_ERROR "dusklane_add_resources: ${key} lacks its value")
    endif()
    list(GET args ${next} value)
    if(key STREQUAL "TYPE")
      if(value STREQUAL "RCDATA")
        set(type 10)
      elseif(value STREQUAL "GROUP_ICON")
        set(type 14)
      elseif(value MATCHES "^[0-9]+$" OR value MATCHES "^[A-Za-z0-9_]+$")
        string(TOUPPER "${value}" type)
      else()
        message(FATAL_ERROR "dusklane_add_resources: bad type '${value}'")
      endif()
    elseif(key STREQUAL "NAME")
      if(NOT value MATCHES "^[A-Za-z0-9_.-]+$")
        message(FATAL_ERROR "dusklane_add_resources: bad name '${value}'")
      endif()
      string(TOUPPER "${value}" name)
    elseif(key STREQUAL "FILE")
      if(type STREQUAL "" OR name STREQUAL "")
        message(FATAL_ERROR "dusklane_add_resources: FILE '${value}' needs a TYPE and a NAME before it")
      endif()
      get_filename_component(file "${value}" ABSOLUTE)
      list(APPEND entries "${type}|${name}|${file}")
      list(APPEND files "${file}")
      set(name "")
    else()
      message(FATAL_ERROR "dusklane_add_resources: unknown word '${key}'")
    endif()
    math(EXPR i "${i} + 2")
  endwhile()

  get_target_property(started ${target} DUSKLANE_RESOURCE_ENTRIES)
  set_property(TARGET ${target} APPEND PROPERTY DUSKLANE_RESOURCE_ENTRIES ${entries})
  set_property(TARGET ${target} APPEND PROPERTY DUSKLANE_RESOURCE_FILES ${files})
  if(started)
    return()
  endif()

  get_target_property(kind ${target} TYPE)
  if(NOT kind STREQUAL "EXECUTABLE" AND NOT kind STREQUAL "SHARED_LIBRARY" AND NOT kind STREQUAL "MODULE_LIBRARY")
    message(FATAL_ERROR "dusklane_add_resources: ${target} is neither a program nor a shared library")
  endif()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(manifest ${folder}/resources.list)
  set(source ${folder}/Resources.cpp)
  file(GENERATE OUTPUT ${manifest}
    CONTENT "$<JOIN:$<TARGET_PROPERTY:${target},DUSKLANE_RESOURCE_ENTRIES>,\n>\n")
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DOUTPUT=${source}
      -P ${PROJECT_SOURCE_DIR}/cmake/WriteResourceTable.cmake
    DEPENDS ${manifest} ${PROJECT_SOURCE_DIR}/cmake/WriteResourceTable.cmake
      "$<TARGET_PROPERTY:${target},DUSKLANE_RESOURCE_FILES>"
    COMMENT "Resource table of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
  set_source_files_properties(${source} PROPERTIES
    INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/platform/win/include)
  if(kind STREQUAL "EXECUTABLE")
    # A program exports nothing unless asked; only the table is.
    target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=DusklaneResourceTable")
  endif()
endfunction()
