# Small helpers shared by every folder.

# Two precompiled headers, each built once and reused: one for the test binaries
# (the standard library, nlohmann-json, GoogleTest) and one for the libraries
# and programs (the standard library and nlohmann-json). A reused header needs
# the same flags everywhere. ZP_PCH=OFF builds without them.
option(ZP_PCH "precompiled headers for the libraries, programs and tests" ON)
# Test code is compiled for speed of building: the code under test is in the
# libraries, which keep the build type's optimisation.
set(ZP_TEST_OPT $<$<CONFIG:RelWithDebInfo>:-Og>)
# A header is used only where the macros agree: SDL's flags define _REENTRANT and
# hiredis' define _FILE_OFFSET_BITS=64 (both no-ops on 64-bit glibc), so every
# target that uses a header defines both, whether or not it links those libraries.
set(ZP_PCH_DEFINES _REENTRANT _FILE_OFFSET_BITS=64)
# Test batches are larger than the libraries': a test file's cost is mostly the
# headers and templates every batch pays again, not code generation.
set(ZP_TEST_UNITY_BATCH 32 CACHE STRING "test sources per unity batch")
function(zp_use_test_pch target)
  if(NOT ZP_PCH)
    return()
  endif()
  if(NOT TARGET zp_pch_test)
    add_library(zp_pch_test OBJECT "${CMAKE_SOURCE_DIR}/cmake/pch/empty.cpp")
    target_link_libraries(zp_pch_test PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
    target_compile_options(zp_pch_test PRIVATE ${ZP_TEST_OPT})
    target_compile_definitions(zp_pch_test PRIVATE ${ZP_PCH_DEFINES})
    target_precompile_headers(zp_pch_test PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch/test.hpp")
  endif()
  target_compile_definitions(${target} PRIVATE ${ZP_PCH_DEFINES})
  target_precompile_headers(${target} REUSE_FROM zp_pch_test)
endfunction()

# The libraries' and programs' header, with GCC only (the clang fuzz build goes
# without). Through a precompiled header GCC 12 loses the marks with which it
# keeps its own -Warray-bounds, -Wstringop-overflow and -Wstringop-overread
# quiet in std::string's inlined code: the machine code is the same instruction
# for instruction, and even -Wsystem-headers shows nothing without the header,
# but with it those three warn falsely. They are off where the header is used; a
# ZP_PCH=OFF build keeps them (build one now and then, with ZP_UNITY=OFF).
set(ZP_LIB_PCH_QUIET -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
function(zp_use_lib_pch target)
  if(NOT ZP_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  get_target_property(std_only ${target} ZP_PCH_STD_ONLY)
  set(pch zp_pch_lib)
  set(header lib.hpp)
  if(std_only)
    set(pch zp_pch_std)
    set(header std.hpp)
  endif()
  if(NOT TARGET ${pch})
    add_library(${pch} OBJECT "${CMAKE_SOURCE_DIR}/cmake/pch/empty.cpp")
    target_link_libraries(${pch} PRIVATE nlohmann_json::nlohmann_json)
    target_compile_definitions(${pch} PRIVATE ${ZP_PCH_DEFINES})
    target_compile_options(${pch} PRIVATE ${ZP_LIB_PCH_QUIET})
    target_precompile_headers(${pch} PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch/${header}")
  endif()
  target_compile_definitions(${target} PRIVATE ${ZP_PCH_DEFINES})
  target_compile_options(${target} PRIVATE ${ZP_LIB_PCH_QUIET})
  # The header names nlohmann-json, so its include folder must be there.
  target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json)
  target_precompile_headers(${target} REUSE_FROM ${pch})
endfunction()

# zp_pch_std_only(TARGET...): these get the header without nlohmann-json (cmake/pch/std.hpp).
# Their sources never include it, and json's header costs about 0.6 s in every batch
# that has it precompiled, used or not. A target that does include it still builds.
function(zp_pch_std_only)
  foreach(t ${ARGN})
    if(TARGET ${t})
      set_property(TARGET ${t} PROPERTY ZP_PCH_STD_ONLY ON)
    endif()
  endforeach()
endfunction()

# zp_lib_pch_in(DIR...): the libraries' header for every library and program
# made in these folders and below (the tests have their own).
function(zp_lib_pch_in)
  foreach(dir ${ARGN})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" AND NOT t MATCHES "^zp_pch_(lib|std|test)$")
        zp_use_lib_pch(${t})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    if(subdirs)
      zp_lib_pch_in(${subdirs})
    endif()
  endforeach()
endfunction()

# Code whose speed neither a player nor the server's load notices (screens' logic
# and layouts, REST and store glue, build-time tools) is optimised less: -O1 takes
# about three quarters of -O2's compile time. The drawing, the pitch, the rules, the
# server's message path and the codecs keep the build type's level.
set(ZP_COLD_OPT -O1 CACHE STRING "optimisation of the code where speed does not matter")
function(zp_cold_code)
  foreach(t ${ARGN})
    target_compile_options(${t} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:${ZP_COLD_OPT}>)
  endforeach()
endfunction()

# zp_library(name SOURCES... [DEPS libs...]): one static library per folder.
function(zp_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# The CTest properties of a test with these labels (and these variables): the game
# data and, for a GL or end-to-end test, its render threads, processors and ceiling.
function(zp_test_props out)
  cmake_parse_arguments(A "" "" "LABELS;ENV" ${ARGN})
  set(env "ZANTO_DATA_DIR=${ZP_GAMEDATA_DIR}" ${A_ENV})
  set(procs)
  set(gl_labels ${A_LABELS})
  list(FILTER gl_labels INCLUDE REGEX "^(gpu|visual|gl|e2e)$")
  if(gl_labels)
    list(APPEND env "LP_NUM_THREADS=${ZP_GL_THREADS}")
    set(procs "PROCESSORS ${ZP_GL_THREADS}")
  endif()
  if("e2e" IN_LIST A_LABELS)
    # Timed in frames; the ceiling only catches a hang on a loaded machine.
    string(APPEND procs " TIMEOUT 1500")
  endif()
  set(${out} "ENVIRONMENT [==[${env}]==] LABELS [==[${A_LABELS}]==] ${procs}" PARENT_SCOPE)
endfunction()

# zp_test(name SOURCES... DEPS libs... [LABELS l...]): a GoogleTest binary.
function(zp_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
  target_compile_options(${name} PRIVATE ${ZP_TEST_OPT})
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${ZP_TEST_UNITY_BATCH})
  zp_use_test_pch(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "ZANTO_DATA_DIR=${ZP_GAMEDATA_DIR}")
  # The discovered tests get their properties from a script ctest reads after
  # the discovery: list values (several labels, several variables) do not
  # survive gtest_discover_tests' PROPERTIES. The tests of a part with labels of
  # its own (zp_test_part SUITES) are left to the part's script: ctest adds
  # labels to the ones set before rather than replacing them.
  zp_test_props(props LABELS ${A_LABELS})
  set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  string(CONCAT script
    "set(zp_parts [==[$<TARGET_PROPERTY:${name},ZP_TEST_SUITES>]==])\n"
    "foreach(t IN LISTS ${name}_TESTS)\n"
    "  set(zp_own TRUE)\n"
    "  foreach(re IN LISTS zp_parts)\n"
    "    if(t MATCHES \"\${re}\")\n"
    "      set(zp_own FALSE)\n"
    "    endif()\n"
    "  endforeach()\n"
    "  if(zp_own)\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES ${props})\n"
    "  endif()\n"
    "endforeach()\n")
  file(GENERATE OUTPUT "${props_file}" CONTENT "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_file}")
endfunction()

# zp_test_part(binary SOURCES... [DEPS libs...] [DEFINES d...] [INCLUDES dirs...] [DEPENDS targets...]
#              [SUITES regex LABELS l... [ENVIRONMENT v=x...] [PROPERTIES p v...]]):
# a folder's tests built into a binary made before (by zp_test in tests/ or earlier
# in the folder), so that small suites pay one link and one batch's headers between
# them. The binary's labels apply to every part; the tests whose names match SUITES
# get LABELS (with ENVIRONMENT and PROPERTIES) instead. The files share unity
# batches: their file-local names must differ.
function(zp_test_part binary)
  cmake_parse_arguments(A "" "SUITES" "SOURCES;DEPS;DEFINES;INCLUDES;DEPENDS;LABELS;ENVIRONMENT;PROPERTIES" ${ARGN})
  target_sources(${binary} PRIVATE ${A_SOURCES})
  if(A_SUITES)
    set_property(TARGET ${binary} APPEND PROPERTY ZP_TEST_SUITES "${A_SUITES}")
    zp_test_props(props LABELS ${A_LABELS} ENV ${A_ENVIRONMENT})
    string(MD5 key "${A_SUITES}")
    string(SUBSTRING "${key}" 0 8 key)
    set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${binary}_part_${key}.cmake")
    file(WRITE "${props_file}"
      "foreach(t IN LISTS ${binary}_TESTS)\n"
      "  if(t MATCHES [==[${A_SUITES}]==])\n"
      "    set_tests_properties(\"\${t}\" PROPERTIES ${props} ${A_PROPERTIES})\n"
      "  endif()\n"
      "endforeach()\n")
    get_target_property(binary_dir ${binary} SOURCE_DIR)
    set_property(DIRECTORY "${binary_dir}" APPEND PROPERTY TEST_INCLUDE_FILES "${props_file}")
  endif()
  if(A_DEPS)
    target_link_libraries(${binary} PRIVATE ${A_DEPS})
  endif()
  if(A_DEFINES)
    target_compile_definitions(${binary} PRIVATE ${A_DEFINES})
  endif()
  if(A_INCLUDES)
    target_include_directories(${binary} PRIVATE ${A_INCLUDES})
  endif()
  if(A_DEPENDS)
    add_dependencies(${binary} ${A_DEPENDS})
  endif()
endfunction()

# Tests that draw with Mesa's llvmpipe: each gets this many render threads and
# counts as this many processors for ctest -j, so parallel tests do not fight.
set(ZP_GL_THREADS 2 CACHE STRING "render threads (and ctest processors) per GL test")

# zp_gl_tests(NAME...): the same for tests made with add_test; a test that runs
# several GL processes keeps its own larger PROCESSORS.
function(zp_gl_tests)
  foreach(t ${ARGN})
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT "LP_NUM_THREADS=${ZP_GL_THREADS}")
    get_test_property(${t} PROCESSORS procs)
    if(NOT procs OR procs LESS ZP_GL_THREADS)
      set_property(TEST ${t} PROPERTY PROCESSORS ${ZP_GL_THREADS})
    endif()
  endforeach()
endfunction()

# zp_bench(name SOURCES... DEPS libs...): a Google Benchmark binary.
function(zp_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src")
endfunction()

# zp_dev_tool(target...): a developer's tool that no test runs; it is built by
# name, or by default with ZP_BUILD_BENCH=ON.
function(zp_dev_tool)
  if(NOT ZP_BUILD_BENCH)
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# zp_bench_used_by_tests(target...): a benchmark program that a test runs is
# built with the tests even where the benchmarks are not.
function(zp_bench_used_by_tests)
  if(ZP_BUILD_TESTS)
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL OFF)
  endif()
endfunction()

# zp_copy_data(SRC_DIR DEST_SUBDIR): mirror a source data folder into the game data folder.
function(zp_copy_data target src dest)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${src}/*")
  set(outs)
  list(FILTER files EXCLUDE REGEX "/CMakeLists\\.txt$")
  foreach(f ${files})
    file(RELATIVE_PATH rel "${src}" "${f}")
    set(out "${ZP_GAMEDATA_DIR}/${dest}/${rel}")
    add_custom_command(OUTPUT "${out}" COMMAND ${CMAKE_COMMAND} -E copy_if_different "${f}" "${out}" DEPENDS "${f}" VERBATIM)
    list(APPEND outs "${out}")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outs})
endfunction()

# Adds every direct sub-folder of the current folder that has a CMakeLists.txt.
function(zp_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()
