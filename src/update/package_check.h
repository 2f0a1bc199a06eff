#pragma once

#include <string>
#include <string_view>

// The trusted comment a release package is signed with: "QuelmClient <version> <os>", the
// version in the program's own form (Version::to_string: no "v", no leading zeros, a tag after
// "-"), whatever form the service announces it in, and the system's name as the package address
// spells it ("linux", "windows", "darwin"). It binds a signature to one release for one system.
// scripts/package signs only versions written in that form.
std::string package_comment(std::string_view version, std::string_view os);

// Checks a downloaded package against its minisign signature file and the public key built into
// the program, and that the signature's trusted comment is `expected_comment`. An empty public
// key refuses every package. Throws minisign::SignatureError.
void check_package(std::string_view package, std::string_view signature_file,
                   std::string_view public_key, const std::string& expected_comment);
