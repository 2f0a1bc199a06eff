/*
 * Checks how find_ca_store chooses where the system's certificate authorities are. It takes bundle
 * file candidates and folder candidates, each in order, and returns the first usable bundle, or
 * failing that the first folder that exists, as path strings. When neither is found, both stay
 * unset. Each case lays out files under a temporary root, and the candidates are names under that
 * root.
 */
#include "core/system_ca_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The content written into bundles that count as usable. The cases only set it against an empty
// file, a folder or a dangling link.
const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

// A system where each distribution's place is a folder of the test: "debian", "fedora" and
// "suse" name the bundle candidates in that order, "certs" and "pki" the folder candidates.
struct StoreCase {
    std::string label;
    // Called with the temporary root to create that case's files, folders and links before the
    // search runs.
    void (*lay_out)(const TempDir&);
    // nullopt means the store must leave the value unset; otherwise the name is joined onto the
    // root before comparing.
    std::optional<std::string> bundle;  // the chosen candidate, by name
    std::optional<std::string> folder;
};

void PrintTo(const StoreCase& c, std::ostream* out) {
    *out << c.label;
}

class SystemCaStore : public testing::TestWithParam<StoreCase> {};

TEST_P(SystemCaStore, ChoosesTheFirstUsableBundleElseAFolder) {
    const StoreCase& c = GetParam();
    TempDir root;
    c.lay_out(root);
    const auto at = [&](const char* name) { return root.path() / name; };

    // The candidate lists are ordered, so the position of a name in them, not the order the files
    // were created, decides which wins.
    const CaStore store =
        find_ca_store({at("debian"), at("fedora"), at("suse")}, {at("certs"), at("pki")});

    // Turns an expected name into the full path string the store reports, so a match also checks
    // the path is given as found and not rewritten.
    const auto expected = [&](const std::optional<std::string>& name) {
        return name ? std::optional<std::string>((root.path() / *name).string()) : std::nullopt;
    };
    EXPECT_EQ(store.bundle, expected(c.bundle));
    EXPECT_EQ(store.folder, expected(c.folder));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemCaStore,
    testing::Values(StoreCase{"the first place wins",
                              [](const TempDir& d) {
                                  // Both the first and second bundle candidates are usable, so the
                                  // first one in the list is chosen.
                                  d.write_file("debian", pem);
                                  d.write_file("fedora", pem);
                              },
                              "debian", std::nullopt},
                    StoreCase{"a missing file is passed over",
                              [](const TempDir& d) { d.write_file("fedora", pem); }, "fedora",
                              std::nullopt},
                    StoreCase{"an empty file is passed over",
                              [](const TempDir& d) {
                                  // write_file with no content makes an empty file, which the
                                  // store passes over.
                                  d.write_file("debian");
                                  d.write_file("suse", pem);
                              },
                              "suse", std::nullopt},
                    StoreCase{"a folder named like a bundle is passed over",
                              [](const TempDir& d) {
                                  // A folder at a bundle's path is skipped, even though it exists.
                                  d.make_folder("debian");
                                  d.write_file("fedora", pem);
                              },
                              "fedora", std::nullopt},
                    StoreCase{"a link to a bundle is followed, a dangling one passed over",
                              [](const TempDir& d) {
                                  // The dangling link at "debian" is skipped. The link at "fedora"
                                  // leads to a real file and is chosen, and the expected value is
                                  // the link's own path, not its target.
                                  fs::create_symlink(d.path() / "nowhere", d.path() / "debian");
                                  d.write_file("store/tls-ca-bundle.pem", pem);
                                  fs::create_symlink(d.path() / "store/tls-ca-bundle.pem",
                                                     d.path() / "fedora");
                              },
                              "fedora", std::nullopt},
                    StoreCase{"no bundle: the first folder that exists",
                              [](const TempDir& d) {
                                  // The only bundle is empty and "certs" does not exist, so the
                                  // second folder candidate is chosen.
                                  d.write_file("debian");
                                  d.make_folder("pki");
                              },
                              std::nullopt, "pki"},
                    StoreCase{"a bundle makes the folders unneeded",
                              [](const TempDir& d) {
                                  // Once a bundle is found, the folder stays unset even though
                                  // "certs" exists.
                                  d.write_file("suse", pem);
                                  d.make_folder("certs");
                              },
                              "suse", std::nullopt},
                    StoreCase{"nothing at all: both unset, libcurl keeps its own paths",
                              [](const TempDir&) {}, std::nullopt, std::nullopt}));

}  // namespace
