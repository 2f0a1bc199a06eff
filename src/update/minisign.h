#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The minisign signature format (Ed25519): the key and signature files the `minisign` tool
// writes, and their verification with libsodium.
namespace minisign {

// A key or signature that cannot be read, or a signature that does not hold.
class SignatureError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using KeyId = std::array<unsigned char, 8>;

// The key id as minisign prints it ("BFCBA6020476B642").
std::string key_id_text(const KeyId& id);

struct PublicKey {
    KeyId key_id{};
    std::array<unsigned char, 32> key{};

    // The base64 key line, or the whole public key file (its comment line is skipped).
    static PublicKey parse(std::string_view text);
};

struct Signature {
    // "ED": the signature covers the BLAKE2b-512 hash of the file; "Ed" (legacy): the file.
    bool prehashed = true;
    KeyId key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    // Covers `signature` followed by `trusted_comment`, so the comment cannot be swapped.
    std::array<unsigned char, 64> global_signature{};

    // The text of a .minisig file: untrusted comment, signature, trusted comment, global
    // signature, one per line.
    static Signature parse(std::string_view text);
};

// Checks that `signature` was made by `key` over `message` and that its trusted comment is
// genuine. Throws SignatureError naming what does not hold.
void verify(const PublicKey& key, const Signature& signature, std::string_view message);

}  // namespace minisign
