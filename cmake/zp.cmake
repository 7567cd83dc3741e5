# Small helpers shared by every folder.

# Precompiled headers, built once and reused by every library and test binary
# (a reused header needs the same flags everywhere, hence the two donors).
# ZP_PCH=OFF builds without them.
option(ZP_PCH "precompiled headers" ON)
# Test code is compiled for speed of building: the code under test is in the
# libraries, which keep the build type's optimisation.
set(ZP_TEST_OPT $<$<CONFIG:RelWithDebInfo>:-Og>)
if(ZP_PCH)
  add_library(zp_pch_lib OBJECT "${CMAKE_SOURCE_DIR}/cmake/pch/empty.cpp")
  target_link_libraries(zp_pch_lib PRIVATE nlohmann_json::nlohmann_json)
  target_compile_definitions(zp_pch_lib PRIVATE _REENTRANT)
  target_precompile_headers(zp_pch_lib PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch/lib.hpp")
endif()
function(zp_use_pch target kind)
  if(ZP_PCH)
    if(kind STREQUAL "test" AND NOT TARGET zp_pch_test)
      find_package(GTest REQUIRED)
      add_library(zp_pch_test OBJECT "${CMAKE_SOURCE_DIR}/cmake/pch/empty.cpp")
      target_link_libraries(zp_pch_test PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
      target_compile_definitions(zp_pch_test PRIVATE _REENTRANT)
      target_compile_options(zp_pch_test PRIVATE ${ZP_TEST_OPT})
      target_precompile_headers(zp_pch_test PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch/test.hpp")
    endif()
    # SDL's flags define _REENTRANT (a no-op on glibc); the header and its users must agree.
    target_compile_definitions(${target} PRIVATE _REENTRANT)
    target_precompile_headers(${target} REUSE_FROM zp_pch_${kind})
  endif()
endfunction()

# zp_library(name SOURCES... [DEPS libs...]): one static library per layer.
function(zp_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  zp_use_pch(${name} lib)
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# zp_test(name SOURCES... DEPS libs... [LABELS l...]): a GoogleTest binary.
function(zp_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
  target_compile_options(${name} PRIVATE ${ZP_TEST_OPT})
  zp_use_pch(${name} test)
  set(props ENVIRONMENT "ZANTO_DATA_DIR=${ZP_GAMEDATA_DIR}")
  if(A_LABELS)
    # Escaped so that several labels stay one property value.
    string(REPLACE ";" "\\;" labels "${A_LABELS}")
    list(APPEND props LABELS "${labels}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# zp_bench(name SOURCES... DEPS libs...): a Google Benchmark binary.
function(zp_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src")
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
