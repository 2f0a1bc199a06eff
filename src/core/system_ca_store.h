#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Where the running system keeps the certificates it trusts. The portable Linux release carries
// its own libcurl and OpenSSL, whose built-in paths would be Debian's; each distribution keeps
// its store elsewhere, so the client looks for it.
struct CaStore {
    std::optional<std::string> bundle;  // a file of PEM certificates (CURLOPT_CAINFO)
    std::optional<std::string> folder;  // a folder of hashed certificates (CURLOPT_CAPATH)
};

// The usual bundle files and certificate folders of the major Linux distributions, most common
// first. Empty on other systems, whose TLS library knows the system's store itself.
const std::vector<std::filesystem::path>& system_ca_bundles();
const std::vector<std::filesystem::path>& system_ca_folders();

// The first candidate bundle that is a readable, non-empty file (links followed); the first
// candidate folder only when no bundle is found.
CaStore find_ca_store(const std::vector<std::filesystem::path>& bundles,
                      const std::vector<std::filesystem::path>& folders);

inline CaStore find_system_ca_store() {
    return find_ca_store(system_ca_bundles(), system_ca_folders());
}
