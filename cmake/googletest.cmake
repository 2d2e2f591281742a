# GoogleTest comes from Debian's googletest sources, built with this
# build's own compiler (native, sanitized or MinGW alike).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

enable_testing()
include(GoogleTest)

# unit_tests(NAME DIR LIBS...): one test program from DIR/*_test.cpp, with
# <unit>_posix_test.cpp or <unit>_windows_test.cpp for this platform only.
# The shared helpers in testing/ are on its include path.
function(unit_tests name dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  list(FILTER all EXCLUDE REGEX "_(posix|windows)_test\\.cpp$")
  file(GLOB platform CONFIGURE_DEPENDS ${dir}/*_${PLATFORM_SUFFIX}_test.cpp)
  add_executable(${name} ${all} ${platform})
  target_link_libraries(${name} PRIVATE ${ARGN} vantrel_testing GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${dir})
  target_compile_definitions(${name} PRIVATE VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  quiet_static_lookup_note(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
                       PROPERTIES TIMEOUT 120)
endfunction()
