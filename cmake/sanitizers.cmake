# Sanitizer builds, each in a build folder of its own:
#   QUELM_SANITIZE=address,undefined (or thread) instruments the program and its tests;
#   QUELM_BUILD_FUZZERS builds the libFuzzer targets of tests/fuzz (clang only), with the whole
#   program instrumented for them and for AddressSanitizer and UndefinedBehaviorSanitizer.
set(QUELM_SANITIZE "" CACHE STRING "Sanitizers for every target: address,undefined or thread")
option(QUELM_BUILD_FUZZERS "Build the fuzz targets (clang with libFuzzer)" OFF)

if(QUELM_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "The fuzz targets need clang: configure with CMAKE_CXX_COMPILER=clang++-14")
    endif()
    if(QUELM_SANITIZE STREQUAL "")
        set(QUELM_SANITIZE "address,undefined")
    endif()
    # Coverage for libFuzzer in every library; the targets link its runtime (tests/fuzz).
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(NOT QUELM_SANITIZE STREQUAL "")
    # A finding ends the program, so that a test or a fuzz run fails on it.
    add_compile_options(-fsanitize=${QUELM_SANITIZE} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${QUELM_SANITIZE})
endif()
