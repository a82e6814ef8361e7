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

# A test's time limit only guards against a hang. The sanitizers make the
# programs two to three times slower, so in a sanitizer build the limits
# dusklane_add_test sets (and those scaled by this factor) are three times as
# long, and a suite run beside another one under the sanitizers still ends
# on its own.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(DUSKLANE_TIMEOUT_FACTOR 3)
else()
  set(DUSKLANE_TIMEOUT_FACTOR 1)
endif()

# Where every program and library lands, so that programs find their
# neighbours (modules, helpers, skins) in their own folder as on Windows.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# dusklane_test_needs(<target> <need>...)
#
# What a test (or a test's program) runs or reads, by a short name: each
# gives the target the compile definition the test reads the path from and
# the build dependencies that make it, and sometimes an include folder.
#   simnet          SIMNET_PATH: the simulated network (and its machines' host)
#   program-folder  PROGRAM_FOLDER_SCRIPT, DUSKLANE_BIN: scripts/program-folder
#                   over the build's bin folder (Tarnhub.exe, simnet)
#   tarnhub         TARNHUB_EXE: Tarnhub.exe, also the server's type library
#   tarnhub-messages TARNHUB_MESSAGES: Tarnhub.Messages.dll
#   dusklane        Dusklane.exe in DUSKLANE_BIN
#   fake-client     FAKE_CLIENT: tests/server/fake-client, with its headers
#   inventory-probe INVENTORY_PROBE: the inventory's probe program
#   wendral         WENDRAL_EXE, WENDRAL_DLL: the agent's program and library
#   test-module     TEST_MODULE: the agent's test module
#   dummy-service   DUMMY_SERVICE_PATH: a service program that does nothing
#   update-server   UPDATE_SERVER: tests/platform/outside/update_server.py
#   smtp-sink       SMTP_SINK: tests/framework/smtp_sink.py
function(dusklane_test_needs target)
  set(defines "")
  set(depends "")
  set(includes "")
  foreach(need IN LISTS ARGN)
    if(need STREQUAL "simnet")
      list(APPEND defines "SIMNET_PATH=\"$<TARGET_FILE:simnet>\"")
      list(APPEND depends simnet machine-host)
    elseif(need STREQUAL "program-folder")
      list(APPEND defines "SIMNET_PATH=\"$<TARGET_FILE:simnet>\"" "DUSKLANE_BIN=\"${CMAKE_BINARY_DIR}/bin\""
        "PROGRAM_FOLDER_SCRIPT=\"${PROJECT_SOURCE_DIR}/scripts/program-folder\"")
      list(APPEND depends simnet machine-host Tarnhub_exe Tarnhub_Messages)
    elseif(need STREQUAL "tarnhub")
      list(APPEND defines "TARNHUB_EXE=\"$<TARGET_FILE:Tarnhub_exe>\"")
      list(APPEND depends Tarnhub_exe)
    elseif(need STREQUAL "tarnhub-messages")
      list(APPEND defines "TARNHUB_MESSAGES=\"$<TARGET_FILE:Tarnhub_Messages>\"")
      list(APPEND depends Tarnhub_Messages)
    elseif(need STREQUAL "dusklane")
      list(APPEND depends Dusklane_exe)
    elseif(need STREQUAL "fake-client")
      list(APPEND defines "FAKE_CLIENT=\"$<TARGET_FILE:fake-client>\"")
      list(APPEND depends fake-client)
      list(APPEND includes ${PROJECT_SOURCE_DIR}/tests/server/fake-client)
    elseif(need STREQUAL "inventory-probe")
      list(APPEND defines "INVENTORY_PROBE=\"$<TARGET_FILE:inventory-probe>\"")
      list(APPEND depends inventory-probe)
    elseif(need STREQUAL "wendral")
      list(APPEND defines "WENDRAL_EXE=\"$<TARGET_FILE:Wendral_exe>\"" "WENDRAL_DLL=\"$<TARGET_FILE:Wendral>\"")
      list(APPEND depends Wendral_exe Wendral)
    elseif(need STREQUAL "test-module")
      list(APPEND defines "TEST_MODULE=\"$<TARGET_FILE:agent_test_module>\"")
      list(APPEND depends agent_test_module)
    elseif(need STREQUAL "dummy-service")
      list(APPEND defines "DUMMY_SERVICE_PATH=\"$<TARGET_FILE:dusk-dummy-service>\"")
      list(APPEND depends dusk-dummy-service)
    elseif(need STREQUAL "update-server")
      list(APPEND defines "UPDATE_SERVER=\"${PROJECT_SOURCE_DIR}/tests/platform/outside/update_server.py\"")
    elseif(need STREQUAL "smtp-sink")
      list(APPEND defines "SMTP_SINK=\"${PROJECT_SOURCE_DIR}/tests/framework/smtp_sink.py\"")
    else()
      message(FATAL_ERROR "dusklane_test_needs: ${target} needs '${need}', which is none of the known names")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES defines)
  list(REMOVE_DUPLICATES depends)
  target_compile_definitions(${target} PRIVATE ${defines})
  target_include_directories(${target} PRIVATE ${includes})
  if(depends)
    add_dependencies(${target} ${depends})
  endif()
endfunction()

# dusklane_add_test_program(<name> SOURCES <files...> [LIBS <targets...>]
#                           [INCLUDES <folders...>] [NEEDS <needs...>] [DEPENDS <targets...>]
#                           [DEFINES <definitions...>])
#
# A program of the tests that CTest does not run by itself: a benchmark, a
# screenshot program, a binary whose cases gtest_discover_tests lists. It
# lands in the build's tests/ folder. tests/support (TestFolders.h:
# temporary folders and machine roots) is on its include path; INCLUDES adds
# folders, relative ones below tests/ (INCLUDES client/ui platform/db).
# NEEDS names what it runs (see dusklane_test_needs), DEPENDS further targets
# to build first, DEFINES further compile definitions.
function(dusklane_add_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES;NEEDS;DEPENDS;DEFINES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "dusklane_add_test_program(${name}): unknown words ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(includes ${PROJECT_SOURCE_DIR}/tests/support)
  foreach(folder IN LISTS ARG_INCLUDES)
    if(IS_ABSOLUTE "${folder}")
      list(APPEND includes ${folder})
    else()
      list(APPEND includes ${PROJECT_SOURCE_DIR}/tests/${folder})
    endif()
  endforeach()
  target_include_directories(${name} PRIVATE ${includes})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  if(ARG_NEEDS)
    dusklane_test_needs(${name} ${ARG_NEEDS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
endfunction()

# dusklane_add_test(<name> SOURCES <files...> [LIBS <targets...>]
#                   [INCLUDES <folders...>] [NEEDS <needs...>] [DEPENDS <targets...>]
#                   [DEFINES <definitions...>] [TIMEOUT <seconds>])
#
# Adds a GoogleTest binary (a program as dusklane_add_test_program makes it)
# and runs it as one CTest test offscreen, for at most TIMEOUT seconds (300
# unless given; times DUSKLANE_TIMEOUT_FACTOR). Its CTest label is the folder below tests/ it lives in
# (tests/platform/win -> "platform/win"), so `ctest -L agent` runs one
# subsystem's tests.
function(dusklane_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${DUSKLANE_TIMEOUT_FACTOR}")
  file(RELATIVE_PATH label ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  dusklane_add_test_program(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${label}" TIMEOUT ${ARG_TIMEOUT}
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
