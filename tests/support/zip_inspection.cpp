/*
 * Reports each entry of a zip archive as independent readers see it, so tests can compare what
 * libzip, Python's zipfile and unzip make of the same file. read_zip_with_libzip opens the archive
 * in process. read_zip_with_python runs a script in a child process that prints one JSON line per
 * entry; each line is parsed back into a ZipEntryReport that also carries flag bits and the sizes
 * zlib's raw deflate gives the content. test_zip_with_unzip returns only unzip's exit status. The
 * Python and unzip readers exist only on non-Windows builds.
 */
#include "support/zip_inspection.h"

#include <zip.h>

#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/platform.h"
#if !defined(_WIN32)
#include "support/child_process.h"
#endif

namespace fs = std::filesystem;

// The foreign readers run on the Linux build only, where Python and unzip are at hand.
#if !defined(_WIN32)
namespace {

// Prints one JSON object per entry, in archive order.
constexpr const char* python_reader = R"(
import json, sys, zipfile, zlib
def deflated_size(data, level):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9)
    return len(c.compress(data) + c.flush())
with zipfile.ZipFile(sys.argv[1]) as archive:
    for info in archive.infolist():
        data = archive.read(info)
        print(json.dumps({
            "name": info.filename, "method": info.compress_type,
            "compressed_size": info.compress_size, "size": info.file_size,
            "date_time": list(info.date_time), "creator_system": info.create_system,
            "external_attributes": info.external_attr, "flag_bits": info.flag_bits,
            "content": data.hex(), "zlib9": deflated_size(data, 9),
            "zlib8": deflated_size(data, 8)}))
)";

}  // namespace

// Prefers the interpreter at the fixed system path and falls back to whichever python3 the PATH
// finds.
std::string python_program() {
    if (fs::exists("/usr/bin/python3")) {
        return "/usr/bin/python3";
    }
    return "python3";
}

#endif

namespace {

#if !defined(_WIN32)
// The script hex-encodes content so that any bytes, zeros included, survive the JSON line. Each
// pair of digits becomes one byte: "00ff" gives a zero byte then 0xff, and an odd trailing digit
// is dropped.
std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}
#endif

// Reads in 64 KiB chunks until zip_fread returns 0 at the end or a negative value on error. The
// error text is copied before zip_fclose frees the file that holds it.
std::string read_entry(zip_t* archive, zip_uint64_t index) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) {
        throw std::runtime_error(std::string("libzip cannot open an entry: ") +
                                 zip_strerror(archive));
    }
    std::string content;
    char buffer[65536];
    zip_int64_t n = 0;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
        content.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string failure = n < 0 ? zip_file_strerror(file) : "";
    zip_fclose(file);
    if (n < 0) {
        throw std::runtime_error("libzip cannot read an entry: " + failure);
    }
    return content;
}

}  // namespace

std::vector<ZipEntryReport> read_zip_with_libzip(const fs::path& archive_path) {
    int error = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
        zip_open(platform::path_to_utf8(archive_path).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error),
        &zip_discard);
    if (!archive) {
        throw std::runtime_error("libzip cannot open " + archive_path.string() + " (error " +
                                 std::to_string(error) + ")");
    }
    std::vector<ZipEntryReport> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        // ENC_STRICT decodes the name by the flag alone: UTF-8 when flagged, CP437 otherwise,
        // which is also how zipfile names entries.
        if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_STRICT, &stat) != 0) {
            throw std::runtime_error(std::string("libzip cannot stat an entry: ") +
                                     zip_strerror(archive.get()));
        }
        ZipEntryReport entry;
        entry.name = stat.name;
        entry.method = stat.comp_method;
        entry.compressed_size = stat.comp_size;
        entry.size = stat.size;
        // libzip gives the stored date and time as a time_t; converting it back to local time
        // recovers the stored fields, which is what zipfile's date_time reports.
        std::tm local{};
#if defined(_WIN32)
        localtime_s(&local, &stat.mtime);
#else
        localtime_r(&stat.mtime, &local);
#endif
        entry.date_time = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                           local.tm_hour,        local.tm_min,     local.tm_sec};
        zip_uint8_t system = 0;
        zip_file_get_external_attributes(archive.get(), index, 0, &system,
                                         &entry.external_attributes);
        entry.creator_system = system;
        entry.content = read_entry(archive.get(), index);
        entries.push_back(std::move(entry));
    }
    return entries;
}

#if !defined(_WIN32)
std::vector<ZipEntryReport> read_zip_with_python(const fs::path& archive) {
    ChildProcess reader({python_program(), "-c", python_reader, archive.string()},
                        ChildProcess::Output::capture);
    std::vector<ZipEntryReport> entries;
    // Each line is awaited for up to 60 seconds, and reading stops when read_line yields nothing.
    while (const auto line = reader.read_line(std::chrono::seconds(60))) {
        const auto json = nlohmann::json::parse(*line);
        ZipEntryReport entry;
        entry.name = json.at("name").get<std::string>();
        entry.method = json.at("method").get<int>();
        entry.compressed_size = json.at("compressed_size").get<std::uint64_t>();
        entry.size = json.at("size").get<std::uint64_t>();
        entry.date_time = json.at("date_time").get<std::array<int, 6>>();
        entry.creator_system = json.at("creator_system").get<int>();
        entry.external_attributes = json.at("external_attributes").get<std::uint32_t>();
        entry.flag_bits = json.at("flag_bits").get<std::uint16_t>();
        entry.content = from_hex(json.at("content").get<std::string>());
        entry.zlib_level9_size = json.at("zlib9").get<std::uint64_t>();
        entry.zlib_level8_size = json.at("zlib8").get<std::uint64_t>();
        entries.push_back(std::move(entry));
    }
    // The status is checked only after every line is read, so a script that fails partway throws
    // even though earlier entries parsed.
    if (const int status = reader.wait(); status != 0) {
        throw std::runtime_error("Python's zipfile cannot read " + archive.string() + " (status " +
                                 std::to_string(status) + ")");
    }
    return entries;
}

int test_zip_with_unzip(const fs::path& archive) {
    // -t tests every entry's data and -qq silences the output, leaving only the exit status.
    return run_process({"unzip", "-tqq", archive.string()});
}
#endif
