# The tests of the Windows program's own layers, linked with its release libraries: zip reading
# and writing, the addon install and the backup rotation, under the Windows rules of the file
# system. (Tests that read archives back with Python or unzip, start processes with fork or
# serve HTTPS in-process with cpp-httplib and OpenSSL stay on the Linux build; the HTTPS client
# runs under wine in the end-to-end run of the program, tests/e2e/windows_e2e.)
set(quelm_library_tests
    tests/archive/zip_archive_test.cpp
    tests/archive/zip_archive_reuse_test.cpp
    tests/archive/deflate_pipeline_test.cpp
    tests/archive/raw_deflate_test.cpp
    tests/game/install_test.cpp
    tests/game/backup_archives_test.cpp
    tests/windows/libraries/restore_windows_test.cpp
    tests/update/update_kill_test.cpp
    tests/game/swap_kill_test.cpp
    tests/core/certificate_setting_test.cpp
    tests/core/system_proxy_test.cpp
    tests/support/zip_builder.cpp
    tests/support/zip_inspection.cpp
    tests/support/folder_tree.cpp
    tests/support/scoped_env.cpp
    tests/support/raw_inflate.cpp
    tests/support/sample_text.cpp
    tests/support/log_lines.cpp
    tests/windows/support/temp_dir_windows.cpp)
list(TRANSFORM quelm_library_tests PREPEND ${PROJECT_SOURCE_DIR}/)
add_executable(test_windows_libraries ${quelm_library_tests})
target_include_directories(test_windows_libraries PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(test_windows_libraries PRIVATE
    QUELM_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data" QUELM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(test_windows_libraries PRIVATE quelm_game quelm_update gtest_main)
# The restore tests start a helper that holds a file open.
add_dependencies(test_windows_libraries windows_hold_file)
# The kill test starts it beside itself and stops it dead at each step of a replacement.
add_executable(windows_update_replace_child
               ${PROJECT_SOURCE_DIR}/tests/update/helpers/replace_child.cpp)
target_link_libraries(windows_update_replace_child PRIVATE quelm_update)
add_dependencies(test_windows_libraries windows_update_replace_child)
# And the one that installs, removes and restores, stopped dead at each change of the folders.
add_executable(windows_game_swap_child ${PROJECT_SOURCE_DIR}/tests/game/helpers/swap_child.cpp)
target_link_libraries(windows_game_swap_child PRIVATE quelm_game)
add_dependencies(test_windows_libraries windows_game_swap_child)
# Left out here: the cases whose fixtures make POSIX symbolic links (mingw's std::filesystem
# makes none; tests/windows covers directory junctions), those that extract by the Linux rules
# names Windows forbids or build paths to the Linux length limit, and one that renames a file
# while the backup holds it open (wine refuses that rename).
set(quelm_linux_only_cases
    Install.ReplacesTheListedFoldersAndMergesTheRest
    Install.EndsAsRemovalThenExtractionWould
    Install.FailureLeavesThePreviousCopyAsItWas
    Install.AFailureTellsWhetherTheAddonWasThereBefore
    Install.APreviousCopyThatCannotBePutBackIsRescuedAndOutlivesLaterInstalls
    Install.ACopyThatCannotBeMovedAtAllIsRescuedByTheNextInstall
    ZipArchiveOpen.RefusesEntryNamesBeyondTheFileSystemsLimits
    DeflatePipelineTest.FileSavedBetweenItsPartsIsReportedWithItsLastPart
    Install.UninstallRemovesOnlyPlainListedFolders
    Install.CleanupRemovesTheLeftoversOfAPackage
    ZipArchiveExtract.ReplacesFilesAndLinksButNotFolders
    ZipArchiveExtract.KeepsEveryEntryInsideWithItsDecodedName
    ZipArchiveExtract.ZipSlipSamplesWriteOnlyInside)
list(JOIN quelm_linux_only_cases ":" quelm_linux_only_filter)
gtest_discover_tests(test_windows_libraries
    TEST_FILTER "-${quelm_linux_only_filter}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8" TIMEOUT 120)

# The faces the window's fonts resolve to in Windows' own font database (under wine).
add_executable(test_windows_gui ${PROJECT_SOURCE_DIR}/tests/windows/gui/sans_font_windows_test.cpp)
target_include_directories(test_windows_gui PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(test_windows_gui PRIVATE quelm_gui gtest)
qt_import_plugins(test_windows_gui INCLUDE Qt6::QWindowsIntegrationPlugin)
gtest_discover_tests(test_windows_gui
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 120)
