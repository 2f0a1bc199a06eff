/*
 * Reads minisign public key and signature files and checks a message against them with libsodium.
 * parse decodes base64 lines of exact lengths into fixed-size arrays. verify checks the key id,
 * then the Ed25519 signature over the message or its BLAKE2b hash, then the global signature over
 * signature and trusted comment. Every failure throws SignatureError, and ensure_sodium runs
 * before libsodium is used.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace minisign {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

void ensure_sodium() {
    // sodium_init returns 1 when already initialised, so only a negative result is a failure.
    if (sodium_init() < 0) {
        throw SignatureError("libsodium cannot be initialised");
    }
}

// Splits at each newline and drops one carriage return at the end of a line. Empty lines inside
// are kept, and a final newline adds none: "a\r\n\nb\n" gives "a", "", "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Decodes a base64 line that must hold exactly `size` bytes.
std::vector<unsigned char> decode_exact(std::string_view line, std::size_t size, const char* what) {
    ensure_sodium();
    // The spare byte lets a longer line still decode, so the length test refuses it.
    std::vector<unsigned char> bytes(size + 1);
    std::size_t length = 0;
    const char* end = nullptr;
    // end must reach the end of the line: decoding stops at the first character that is not
    // base64, and trailing text would otherwise pass.
    if (sodium_base642bin(bytes.data(), bytes.size(), line.data(), line.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != line.data() + line.size() || length != size) {
        throw SignatureError(std::string(what) + " is not valid base64 of the expected length");
    }
    bytes.resize(size);
    return bytes;
}

// Copies N bytes from offset; callers keep offset + N within the decoded length, as 10 + 32 = 42
// for the public key.
template <std::size_t N>
void copy_into(std::array<unsigned char, N>& target, const std::vector<unsigned char>& source,
               std::size_t offset) {
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(offset), N, target.begin());
}

}  // namespace

// Writes the hex digits from the last byte to the first: bytes 01 00 00 00 00 00 00 00 give
// "0000000000000001", trimmed to "1".
std::string key_id_text(const KeyId& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // minisign prints the id as a little-endian number, without leading zeros.
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        text += digits[*byte >> 4];
        text += digits[*byte & 0x0F];
    }
    const auto first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

PublicKey PublicKey::parse(std::string_view text) {
    std::string_view key_line;
    // The last non-empty line that is not an untrusted comment is taken as the key, so a bare key
    // line works as well as a whole file.
    for (const auto line : lines_of(text)) {
        if (!line.empty() && !line.starts_with(untrusted_prefix)) {
            key_line = line;
        }
    }
    if (key_line.empty()) {
        throw SignatureError("no public key given");
    }
    // 2 algorithm bytes, 8 key id bytes and the 32-byte Ed25519 key.
    const auto bytes = decode_exact(key_line, 2 + 8 + 32, "the public key");
    if (bytes[0] != 'E' || bytes[1] != 'd') {
        throw SignatureError("the public key is not an Ed25519 minisign key");
    }
    PublicKey key;
    copy_into(key.key_id, bytes, 2);
    copy_into(key.key, bytes, 10);
    return key;
}

Signature Signature::parse(std::string_view text) {
    const auto lines = lines_of(text);
    // Lines after the fourth are ignored.
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        throw SignatureError("not a minisign signature file");
    }
    // 2 algorithm bytes, 8 key id bytes and the 64-byte signature.
    const auto bytes = decode_exact(lines[1], 2 + 8 + 64, "the signature");
    Signature signature;
    if (bytes[0] == 'E' && bytes[1] == 'D') {
        signature.prehashed = true;
    } else if (bytes[0] == 'E' && bytes[1] == 'd') {
        signature.prehashed = false;
    } else {
        throw SignatureError("the signature uses an unknown algorithm");
    }
    copy_into(signature.key_id, bytes, 2);
    copy_into(signature.signature, bytes, 10);
    // The comment is the rest of the line after the prefix and its single space.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_into(signature.global_signature, decode_exact(lines[3], 64, "the global signature"), 0);
    return signature;
}

void verify(const PublicKey& key, const Signature& signature, std::string_view message) {
    ensure_sodium();
    // Comparing ids first names the key that signed, instead of reporting a bare mismatch.
    if (signature.key_id != key.key_id) {
        throw SignatureError("signed with the key " + key_id_text(signature.key_id) +
                             ", expected the key " + key_id_text(key.key_id));
    }
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    const auto* signed_bytes = reinterpret_cast<const unsigned char*>(message.data());
    std::size_t signed_size = message.size();
    // The prehashed form signs the 64-byte BLAKE2b hash of the whole message rather than the
    // message itself.
    if (signature.prehashed) {
        crypto_generichash(digest.data(), digest.size(), signed_bytes, message.size(), nullptr, 0);
        signed_bytes = digest.data();
        signed_size = digest.size();
    }
    if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes, signed_size,
                                    key.key.data()) != 0) {
        throw SignatureError("the signature does not match the file");
    }
    // The global signature covers the 64 signature bytes followed by the comment text, so a
    // changed comment fails here even when the file's signature holds.
    std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
        throw SignatureError("the trusted comment is not covered by the signature");
    }
}

}  // namespace minisign
