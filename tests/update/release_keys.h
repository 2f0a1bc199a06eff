#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

// A minisign key pair made for the test run by the `minisign` tool (no password), and
// signatures made with it the way a release is signed.
class ReleaseKeys {
  public:
    ReleaseKeys();

    // The base64 key line, as the build takes it.
    std::string public_key() const;
    // The whole public key file: "untrusted comment: minisign public key <id>" and the key line.
    const std::string& public_key_file() const { return public_key_file_; }

    // The text of the .minisig file for `bytes`. `legacy` signs the file itself ("Ed") rather
    // than its BLAKE2b-512 hash ("ED").
    std::string sign(const std::string& bytes, const std::string& trusted_comment,
                     bool legacy = false) const;

  private:
    TempDir folder_;
    std::string public_key_file_;
};

// The two key pairs of the test run: the release key and a stranger's.
const ReleaseKeys& release_keys();
const ReleaseKeys& other_keys();
