/*
 * Checks the minisign reader against key and signature files that the minisign tool makes itself,
 * through release_keys and other_keys. Keys and signature files must parse, and genuine prehashed
 * and legacy signatures must verify. Signatures or files altered in one part at a time must be
 * refused with SignatureError. check_package is tested on top: it must accept a package only when
 * the given key signed it with exactly the expected trusted comment.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "update/package_check.h"
#include "update/release_keys.h"

using minisign::SignatureError;

namespace {

// The length is given so the string keeps its zero byte and the text after it: 13 + 1 + 11 = 25.
const std::string package = std::string("release bytes\0with a zero", 25);
const std::string comment = "QuelmClient 1.2 linux";

std::string line_of(const std::string& file, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t skipped = 0; skipped < index; ++skipped) {
        start = file.find('\n', start) + 1;
    }
    return file.substr(start, file.find('\n', start) - start);
}

// Replaces line `index` (0-based) of a signature file.
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
    // Every line is rejoined with a trailing newline, and lines.at throws for an index past the
    // last line.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < file.size()) {
        const auto end = file.find('\n', start);
        lines.push_back(file.substr(start, end - start));
        start = end == std::string::npos ? file.size() : end + 1;
    }
    lines.at(index) = line;
    std::string text;
    for (const auto& each : lines) {
        text += each + "\n";
    }
    return text;
}

TEST(Minisign, ReadsTheKeyLineAndTheKeyFileAlike) {
    const auto& keys = release_keys();
    const auto from_line = minisign::PublicKey::parse(keys.public_key());
    const auto from_file = minisign::PublicKey::parse(keys.public_key_file());
    EXPECT_EQ(from_line.key, from_file.key);
    // The id minisign names in the file's comment line.
    EXPECT_NE(keys.public_key_file().find("minisign public key " +
                                          minisign::key_id_text(from_line.key_id)),
              std::string::npos);
}

TEST(Minisign, AcceptsPrehashedAndLegacySignaturesOfTheTool) {
    const auto key = minisign::PublicKey::parse(release_keys().public_key());
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const auto signature =
            minisign::Signature::parse(release_keys().sign(package, comment, legacy));
        EXPECT_EQ(signature.prehashed, !legacy);
        EXPECT_EQ(signature.trusted_comment, comment);
        EXPECT_NO_THROW(minisign::verify(key, signature, package));
    }
}

TEST(Minisign, RefusesSignaturesThatDoNotHold) {
    const auto key = minisign::PublicKey::parse(release_keys().public_key());
    const std::string good = release_keys().sign(package, comment);
    const std::string other = other_keys().sign(package, comment);
    // Relabelled with our key id, so a key id mismatch cannot refuse it and only the signature
    // check can.
    auto forged_id = minisign::Signature::parse(other);
    forged_id.key_id = key.key_id;
    auto swapped = minisign::Signature::parse(good);
    // Keeps our key id and both comments but carries the signature of different bytes.
    swapped.signature = minisign::Signature::parse(release_keys().sign("other", comment)).signature;

    const std::map<std::string, std::pair<minisign::Signature, std::string>> cases = {
        {"changed package", {minisign::Signature::parse(good), package + "!"}},
        {"other key", {minisign::Signature::parse(other), package}},
        {"other key under our key id", {forged_id, package}},
        {"signature of another file", {swapped, package}},
        {"trusted comment changed",
         {minisign::Signature::parse(with_line(good, 2, "trusted comment: QuelmClient 9.9 linux")),
          package}},
        {"global signature of the other key",
         {minisign::Signature::parse(with_line(good, 3, line_of(other, 3))), package}},
    };
    for (const auto& [label, input] : cases) {
        SCOPED_TRACE(label);
        EXPECT_THROW(minisign::verify(key, input.first, input.second), SignatureError);
    }
}

TEST(Minisign, RefusesFilesOfAnotherForm) {
    const std::string good = release_keys().sign(package, comment);
    const std::map<std::string, std::string> signatures = {
        {"empty", ""},
        {"three lines", good.substr(0, good.rfind('\n', good.size() - 2))},
        {"not base64", with_line(good, 1, "RUQ*not base64*")},
        {"key line in place of the signature", with_line(good, 1, release_keys().public_key())},
        {"no trusted comment prefix", with_line(good, 2, "QuelmClient 1.2 linux")},
        {"short global signature", with_line(good, 3, line_of(good, 3).substr(0, 40))},
    };
    for (const auto& [label, text] : signatures) {
        SCOPED_TRACE(label);
        EXPECT_THROW(minisign::Signature::parse(text), SignatureError);
    }
    // An empty key, the signature line given as a key, and a seven-character key must all be
    // refused.
    for (const std::string& key : {std::string(), line_of(good, 1), std::string("RWQ====")}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(minisign::PublicKey::parse(key), SignatureError);
    }
}

TEST(PackageCheck, AcceptsOnlyTheAnnouncedReleaseForThisSystemSignedByOurKey) {
    const auto& keys = release_keys();
    const std::string expected = package_comment("1.2", "linux");
    EXPECT_EQ(expected, "QuelmClient 1.2 linux");
    EXPECT_NO_THROW(
        check_package(package, keys.sign(package, expected), keys.public_key(), expected));

    // The refused cases are a trusted comment that differs from the expected one in version,
    // system or form, a signature by another key, and an empty key or signature.
    const std::map<std::string, std::pair<std::string, std::string>> refused = {
        {"older version", {keys.sign(package, "QuelmClient 1.1.1 linux"), keys.public_key()}},
        {"other system", {keys.sign(package, "QuelmClient 1.2 windows"), keys.public_key()}},
        {"default comment", {keys.sign(package, "timestamp:1 file:package"), keys.public_key()}},
        {"other key", {other_keys().sign(package, expected), keys.public_key()}},
        {"no key in the build", {keys.sign(package, expected), ""}},
        {"no signature", {"", keys.public_key()}},
    };
    for (const auto& [label, input] : refused) {
        SCOPED_TRACE(label);
        EXPECT_THROW(check_package(package, input.first, input.second, expected), SignatureError);
    }
}

}  // namespace

// Worked trace: bytes 03 06 A7 53 02 4E 21 0E read backwards give 0E214E0253A70603, and dropping
// the leading zero leaves E214E0253A70603. No bytes at all give "0".
TEST(Minisign, NamesKeysAsTheToolDoes) {
    // A little-endian number in hexadecimal, without leading zeros.
    EXPECT_EQ(minisign::key_id_text({0x03, 0x06, 0xA7, 0x53, 0x02, 0x4E, 0x21, 0x0E}),
              "E214E0253A70603");
    EXPECT_EQ(minisign::key_id_text({0xCE, 0xA0, 0xAD, 0xFE, 0xE8, 0x1E, 0x92, 0xD2}),
              "D2921EE8FEADA0CE");
    EXPECT_EQ(minisign::key_id_text({}), "0");
}
