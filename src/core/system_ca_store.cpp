/*
 * Finds the system's certificate store by testing fixed candidate paths, bundle files first and
 * folders second. The candidate lists are function-local statics built on first use, and they are
 * empty outside Linux, so find_system_ca_store then returns an empty CaStore.
 */
#include "core/system_ca_store.h"

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

const std::vector<fs::path>& system_ca_bundles() {
#if defined(__linux__)
    static const std::vector<fs::path> bundles{
        "/etc/ssl/certs/ca-certificates.crt",  // Debian, Ubuntu, Arch, SteamOS, Gentoo
        "/etc/pki/tls/certs/ca-bundle.crt",    // Fedora, RHEL, CentOS
        "/etc/ssl/ca-bundle.pem",              // openSUSE
        "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // RHEL 7 and later
        "/etc/pki/tls/cacert.pem",                            // OpenELEC
        "/etc/ssl/cert.pem",                                  // Alpine, Void
    };
#else
    static const std::vector<fs::path> bundles;
#endif
    return bundles;
}

const std::vector<fs::path>& system_ca_folders() {
#if defined(__linux__)
    static const std::vector<fs::path> folders{"/etc/ssl/certs", "/etc/pki/tls/certs"};
#else
    static const std::vector<fs::path> folders;
#endif
    return folders;
}

namespace {

bool usable_bundle(const fs::path& path) {
    std::error_code error;
    // error is tested after file_size, because on failure file_size returns the largest uintmax_t
    // value rather than 0.
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) == 0 || error) {
        return false;
    }
    // Opening the file confirms that it can be read.
    return std::ifstream(path, std::ios::binary).good();
}

}  // namespace

CaStore find_ca_store(const std::vector<fs::path>& bundles, const std::vector<fs::path>& folders) {
    CaStore store;
    for (const fs::path& bundle : bundles) {
        if (usable_bundle(bundle)) {
            // At most one of bundle and folder is set; both stay empty when nothing is found.
            store.bundle = bundle.string();
            return store;
        }
    }
    for (const fs::path& folder : folders) {
        std::error_code error;
        // A folder only has to exist; its contents are not checked.
        if (fs::is_directory(folder, error)) {
            store.folder = folder.string();
            return store;
        }
    }
    return store;
}
