/*
 * Builds the trusted comment a release is expected to carry, and checks a package's signature and
 * that comment against the built-in key.
 */
#include "update/package_check.h"

#include "update/minisign.h"

std::string package_comment(std::string_view version, std::string_view os) {
    // The version is joined as given: "1.2.0" and "linux" give "QuelmClient 1.2.0 linux".
    return "QuelmClient " + std::string(version) + " " + std::string(os);
}

void check_package(std::string_view package, std::string_view signature_file,
                   std::string_view public_key, const std::string& expected_comment) {
    if (public_key.empty()) {
        throw minisign::SignatureError(
            "this build holds no public key, so no package can be trusted");
    }
    // The key is parsed before the signature, so a malformed key is reported first.
    const auto key = minisign::PublicKey::parse(public_key);
    const auto signature = minisign::Signature::parse(signature_file);
    minisign::verify(key, signature, package);
    // Checked after the signature holds, so the comment quoted here is genuine.
    if (signature.trusted_comment != expected_comment) {
        throw minisign::SignatureError("the package is signed as \"" + signature.trusted_comment +
                                       "\", expected \"" + expected_comment + "\"");
    }
}
