# The release libraries of the Windows program, static, from the prefix scripts/release-deps
# builds (QUELM_DEPS_ROOTS). Each gets the target name the Linux build's packages give it, so
# src/ links them alike on both systems. A static library's headers want its *_STATIC define (libzip's
# zipconf.h holds its own).
set(QT_HOST_PATH /usr CACHE PATH "Host Qt whose moc, rcc and uic the cross build runs")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
find_package(Qt6 REQUIRED COMPONENTS Widgets)
find_package(nlohmann_json REQUIRED)
find_package(spdlog REQUIRED)
# mingw-w64's zlib: its import library would want zlib1.dll beside the program.
find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
find_package(ZLIB REQUIRED)

function(quelm_static_library target header name)
    cmake_parse_arguments(ARG "" "" "DEFINES;LINKS" ${ARGN})
    find_path(${name}_INCLUDE_DIR ${header} REQUIRED)
    find_library(${name}_LIBRARY NAMES lib${name}.a REQUIRED)
    add_library(${target} INTERFACE IMPORTED)
    target_include_directories(${target} INTERFACE ${${name}_INCLUDE_DIR})
    target_link_libraries(${target} INTERFACE ${${name}_LIBRARY} ${ARG_LINKS})
    target_compile_definitions(${target} INTERFACE ${ARG_DEFINES})
endfunction()

quelm_static_library(quelm::nghttp2 nghttp2/nghttp2.h nghttp2 DEFINES NGHTTP2_STATICLIB)
# Schannel and the system's certificate store: crypt32, secur32/bcrypt through curl's SSPI code.
quelm_static_library(CURL::libcurl curl/curl.h curl DEFINES CURL_STATICLIB
                     LINKS quelm::nghttp2 ZLIB::ZLIB ws2_32 wldap32 crypt32 secur32 bcrypt
                           advapi32 normaliz winmm iphlpapi)
quelm_static_library(PkgConfig::LIBZIP zip.h zip LINKS ZLIB::ZLIB bcrypt)
quelm_static_library(PkgConfig::SODIUM sodium.h sodium DEFINES SODIUM_STATIC LINKS advapi32)

# src/ links libdeflate's static archive when it finds one.
find_path(DEFLATE_INCLUDE_DIRS libdeflate.h REQUIRED)
find_library(QUELM_LIBDEFLATE_ARCHIVE NAMES libdeflate.a REQUIRED)
set(DEFLATE_FOUND TRUE)
