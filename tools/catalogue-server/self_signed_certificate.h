#pragma once

#include <filesystem>

// Writes a new self-signed certificate for 127.0.0.1 and localhost (EC P-256, valid ten years)
// to `cert_file` and its private key to `key_file` (mode 0600), both PEM. Clients trust the
// service by taking `cert_file` as their CA bundle. Throws std::runtime_error on failure.
void write_self_signed_certificate(const std::filesystem::path& cert_file,
                                   const std::filesystem::path& key_file);
