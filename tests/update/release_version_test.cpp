// The version a release is announced as, the version scripts/package signs it as, and the
// trusted comment the program expects must meet, whatever form the service writes the version in.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "base/version.h"
#include "support/child_process.h"
#include "support/folder_tree.h"
#include "support/tar_builder.h"
#include "update/self_update_fixture.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Tree = std::map<std::string, std::string>;

namespace {

// The trusted comment scripts/package signs a release of `version` with; nothing when it
// refuses the version. Nothing is built for it.
std::optional<std::string> packaged_comment(const std::string& version) {
    ChildProcess script({std::string(QUELM_SOURCE_DIR) + "/scripts/package", "--print-comment",
                         "--version", version},
                        ChildProcess::Output::capture, ChildProcess::Output::discard);
    const auto line = script.read_line(std::chrono::seconds(20));
    const int status = script.wait();
    if (status != 0) {
        return std::nullopt;
    }
    EXPECT_TRUE(line.has_value()) << version;
    return line;
}

TEST(ReleaseVersion, ThePackageScriptSignsOnlyTheFormTheProgramChecks) {
    const struct {
        std::string version;
        bool signed_as_given;
    } rows[] = {
        {"1.2", true},
        {"1.2.0", true},
        {"0.9", true},
        {"1.2.0-beta", true},
        {"1.2-rc.1+build_7", true},
        {"v1.2", false},
        {"V1.2", false},
        {"1.02", false},
        {"1.2+build", false},
        {"1.2-", false},
        {"1..2", false},
        {"1.2 linux", false},
        {"1.2\nQuelmClient 9 linux", false},
        {"latest", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        const auto parsed = Version::parse(row.version);
        // The program's own form of the version: what it builds the expected comment from.
        EXPECT_EQ(parsed && parsed->to_string() == row.version, row.signed_as_given);
        const auto comment = packaged_comment(row.version);
        if (row.signed_as_given) {
            EXPECT_EQ(comment, package_comment(row.version, "linux"));
        } else {
            EXPECT_EQ(comment, std::nullopt);
        }
    }
}

class AnnouncedVersion : public SelfUpdateFixture {};

// Each release is signed by the packaging script as the program writes its version; the service
// announces it in another form.
TEST_F(AnnouncedVersion, AnyFormOfTheVersionFindsTheReleaseSignedInTheProgramsForm) {
    const std::map<std::string, std::string> announced_as = {
        {"v1.2", "1.2"},
        {"V1.2.0-beta", "1.2.0-beta"},
        {"1.02", "1.2"},
        {"1.2+rc1", "1.2-rc1"},
    };
    const std::string package = TarBuilder().file("quelm-client", "new program", 0755).bytes();
    for (const auto& [announcement, release] : announced_as) {
        SCOPED_TRACE(announcement);
        fs::remove_all(app);
        install_old_program();
        dialogs.answer_yes_no(true);
        const auto comment = packaged_comment(release);
        ASSERT_TRUE(comment.has_value());
        // The new version answers its self-check in its own form.
        desktop.self_check_answer = release + "\n";
        announce(announcement);
        server.answer("/v1/client/linux", 200, package, "application/octet-stream");
        server.answer("/v1/client/linux.minisig", 200, release_keys().sign(package, *comment),
                      "text/plain");

        EXPECT_EQ(run(), UpdateOutcome::updated);
        EXPECT_EQ(folder_tree(app),
                  (Tree{{"quelm-client", "new program"}, {"quelm-client.old", "old program"}}));
        EXPECT_EQ(log(), (Lines{"[INFO] Found new client version: " + announcement,
                                "[INFO] Automatic client update started."}));
    }
    EXPECT_EQ(dialogs.errors(), Lines{});
}

// One form only: a signature over the service's own spelling is not the release's.
TEST_F(AnnouncedVersion, ASignatureOverTheAnnouncedSpellingIsRefused) {
    const std::string package = TarBuilder().file("quelm-client", "new program", 0755).bytes();
    install_old_program();
    dialogs.answer_yes_no(true);
    announce("v1.2");
    publish(package, "QuelmClient v1.2 linux");
    EXPECT_EQ(run(), UpdateOutcome::failed);
    EXPECT_EQ(dialogs.errors(), Lines{"Failed to download the update package."});
    EXPECT_EQ(folder_tree(app), (Tree{{"quelm-client", "old program"}}));
}

}  // namespace
