# GoogleTest comes from Debian's googletest sources, built with this
# build's own compiler (native, sanitized or MinGW alike).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

enable_testing()
include(GoogleTest)

# tests/<unit>_test.cpp for every build; <unit>_posix_test.cpp and
# <unit>_windows_test.cpp for their platform only.
file(GLOB TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
list(FILTER TEST_SOURCES EXCLUDE REGEX "_(posix|windows)_test\\.cpp$")
file(GLOB PLATFORM_TEST_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/tests/*_${PLATFORM_SUFFIX}_test.cpp)

add_executable(vantrel_tests ${TEST_SOURCES} ${PLATFORM_TEST_SOURCES})
target_link_libraries(vantrel_tests PRIVATE vantrel_core GTest::gtest_main)
target_include_directories(vantrel_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(vantrel_tests PRIVATE
  VANTREL_BIN="$<TARGET_FILE:vantrel>"
  VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(vantrel_tests vantrel)

gtest_discover_tests(vantrel_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
                     PROPERTIES TIMEOUT 120)

# ---- WebSocket end to end (Linux) -------------------------------------------
# The built door behind a real WebSocket client (Debian's python3-websockets):
# the script does the BBS's HTTP upgrade itself and hands the socket to the
# door with -ws.
if(NOT WIN32)
  add_test(NAME WsEndToEnd
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/ws_e2e.py $<TARGET_FILE:vantrel>)
  set_tests_properties(WsEndToEnd PROPERTIES TIMEOUT 180)
endif()
