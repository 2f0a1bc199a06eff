// minisign key and signature files. The input is read as both; what is accepted is written in
// the minisign format again and must read back the same, and a signature is checked against a
// key made from the same input.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "update/minisign.h"

namespace {

// Joins the bytes of every part in order and encodes them as padded standard Base64, the form of
// the base64 lines in minisign files.
template <typename... Parts>
std::string base64(const Parts&... parts) {
    std::vector<unsigned char> bytes;
    (bytes.insert(bytes.end(), std::begin(parts), std::end(parts)), ...);
    // sodium_base64_ENCODED_LEN counts a terminating NUL: for 4 bytes it gives 9, which is eight
    // characters and the NUL that sodium_bin2base64 writes last.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // Drops that NUL so the text can be joined with the lines around it.
    text.resize(text.size() - 1);
    return text;
}

// Rebuilds a public key file from the parsed fields, with a fixed comment line and "Ed" in front,
// and requires that parsing it gives back the same id and key.
void key_round_trip(const minisign::PublicKey& key) {
    const std::string algorithm = "Ed";
    const auto text =
        "untrusted comment: minisign public key\n" + base64(algorithm, key.key_id, key.key) + "\n";
    const auto again = minisign::PublicKey::parse(text);
    fuzz::require(again.key_id == key.key_id && again.key == key.key,
                  "a public key reads back changed: " + text);
}

void signature_round_trip(const minisign::Signature& signature) {
    // A prehashed signature is written with "ED" and any other with "Ed", so the flag is carried
    // through the text and must survive the parse.
    const std::string algorithm = signature.prehashed ? "ED" : "Ed";
    const auto text = "untrusted comment: signature\n" +
                      base64(algorithm, signature.key_id, signature.signature) +
                      "\ntrusted comment: " + signature.trusted_comment + "\n" +
                      base64(signature.global_signature) + "\n";
    const auto again = minisign::Signature::parse(text);
    fuzz::require(again.prehashed == signature.prehashed && again.key_id == signature.key_id &&
                      again.signature == signature.signature &&
                      again.trusted_comment == signature.trusted_comment &&
                      again.global_signature == signature.global_signature,
                  "a signature reads back changed: " + text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text_of(data, size);
    // Declared outside the try so the signature step can still use it, default-made, when the
    // input is not a public key.
    minisign::PublicKey key;
    try {
        key = minisign::PublicKey::parse(text);
        key_round_trip(key);
    } catch (const minisign::SignatureError&) {
    }
    try {
        const auto signature = minisign::Signature::parse(text);
        signature_round_trip(signature);
        // The key takes the signature's id, so both name one key; verify then checks the signature
        // over the input text itself, and a refusal there arrives as SignatureError like a parse
        // refusal.
        key.key_id = signature.key_id;
        minisign::verify(key, signature, text);
    } catch (const minisign::SignatureError&) {
    }
    return 0;
}
