# The Windows build (cross-compiled with cmake/mingw-w64.cmake and run under wine): the parts of
# the program that need none of the Unix-only libraries (libcurl, libzip, libarchive, spdlog and
# libsodium have no Windows builds here), and the tests of their Windows behaviour.
include(GoogleTest)
enable_testing()

set(quelm_windows_sources
    src/base/version.cpp
    src/base/utf8.cpp
    src/base/file_io.cpp
    src/base/wildcard.cpp
    src/archive/entry_name.cpp
    src/archive/folder_removal.cpp
    src/game/client_flavor.cpp
    src/game/toc_file.cpp
    src/game/tree_walk.cpp
    src/game/wow_client.cpp
    src/base/program_version.cpp
    src/core/change_lock.cpp
    src/core/install_path.cpp
    src/core/settings.cpp
    src/core/settings_value.cpp
    src/core/desktop_entry.cpp
    src/core/launch_agent.cpp
    src/core/system_entries.cpp
    src/core/system_entry_files.cpp
    src/core/system_entry_shell.cpp
    src/update/held_file_retry.cpp
    src/update/replacement.cpp
    src/update/staged_install.cpp
    src/journal/stop_point.cpp
    src/journal/swap_journal.cpp)
# The whole platform layer but the POSIX and macOS files.
file(GLOB quelm_windows_platform CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/*.cpp)
list(FILTER quelm_windows_platform EXCLUDE REGEX "(_posix|_macos)\\.cpp$")
list(TRANSFORM quelm_windows_sources PREPEND ${PROJECT_SOURCE_DIR}/)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/base/program_version.cpp PROPERTIES
    COMPILE_DEFINITIONS QUELM_PROGRAM_VERSION="${QUELM_VERSION}")

add_library(quelm_windows STATIC ${quelm_windows_sources} ${quelm_windows_platform})
target_include_directories(quelm_windows PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(quelm_windows PUBLIC UNICODE _UNICODE)
# shell32/ole32/uuid: the known folders; the rest of the API comes with kernel32 and advapi32.
target_link_libraries(quelm_windows PUBLIC Threads::Threads shell32 ole32 uuid advapi32)

# GoogleTest from the Debian source package, built with this compiler and without the warning
# flags of the program's own code.
get_directory_property(quelm_compile_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${quelm_compile_options}")

# A program the process tests start: it writes the arguments it received to a file.
add_executable(windows_args_echo ${PROJECT_SOURCE_DIR}/tests/windows/helpers/args_echo.cpp)
target_compile_definitions(windows_args_echo PRIVATE UNICODE _UNICODE)
target_link_options(windows_args_echo PRIVATE -municode)

# A program the self-update run under wine (tests/e2e/windows_self_update_e2e) starts: it holds a
# file open so that it cannot be replaced.
add_executable(windows_hold_file ${PROJECT_SOURCE_DIR}/tests/windows/helpers/hold_file.cpp)
target_compile_definitions(windows_hold_file PRIVATE UNICODE _UNICODE)
target_link_options(windows_hold_file PRIVATE -municode)

# A new version that passes its self-check but cannot start, for the same run. A GUI program like
# the one it stands in for: wine gives a console program started from a window a console of its
# own, which takes the keyboard focus from the error box the old program shows next.
add_executable(windows_fails_to_start ${PROJECT_SOURCE_DIR}/tests/windows/helpers/fails_to_start.cpp)
target_compile_definitions(windows_fails_to_start PRIVATE UNICODE _UNICODE)
target_link_options(windows_fails_to_start PRIVATE -municode -mwindows)

# Another run of the program for the change lock's tests, with the Windows tests' log.
add_executable(windows_change_lock_child
               ${PROJECT_SOURCE_DIR}/tests/core/helpers/change_lock_child.cpp
               ${PROJECT_SOURCE_DIR}/tests/windows/support/log_windows.cpp)
target_link_libraries(windows_change_lock_child PRIVATE quelm_windows)

# The Windows tests, the tests of the same code that every build runs (they run here under the
# Windows rules of the file system), and Windows versions of the test support they need.
file(GLOB quelm_windows_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/windows/*.cpp
     ${PROJECT_SOURCE_DIR}/tests/windows/support/*.cpp)
set(quelm_shared_tests
    tests/base/utf8_test.cpp
    tests/base/version_test.cpp
    tests/base/wildcard_test.cpp
    tests/base/file_io_test.cpp
    tests/archive/entry_name_test.cpp
    tests/game/toc_file_test.cpp
    tests/game/detect_addon_test.cpp
    tests/core/settings_test.cpp
    tests/core/install_path_test.cpp
    tests/core/change_lock_test.cpp
    tests/support/log_lines.cpp)
list(TRANSFORM quelm_shared_tests PREPEND ${PROJECT_SOURCE_DIR}/)
add_executable(test_windows ${quelm_windows_tests} ${quelm_shared_tests})
target_include_directories(test_windows PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(test_windows PRIVATE quelm_windows gtest_main)
# The tests find the helper beside themselves.
add_dependencies(test_windows windows_args_echo windows_hold_file windows_fails_to_start
                 windows_change_lock_child)

# Wine takes the ANSI code page from the locale's name (C and en_US give 1252, ja_JP 932) and
# converts file names with the locale's character set, so the locale must be an installed UTF-8
# one: C.UTF-8 always is.
gtest_discover_tests(test_windows
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8" TIMEOUT 120)
