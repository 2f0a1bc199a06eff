/*
 * Runs the catalogue server executable as a child process and checks what it serves over HTTPS.
 * The test is compiled only when the build defines QUELM_CATALOGUE_SERVER_EXE. It builds a root
 * folder of addon packages and client files and starts the server on it. It takes the server's
 * base address from the server's first output line. Requests trust the certificate the server
 * leaves under tls/cert.pem in that root, and the test ends the server with SIGTERM.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "archive/zip_archive.h"
#include "core/catalogue.h"
#include "core/http_client.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

#ifdef QUELM_CATALOGUE_SERVER_EXE

namespace {

// Each folder gets one toc entry, and a README sits at the top level. The archive therefore holds
// one entry more than it has folders: for {"Tavro", "Tavro_Options"} that is 3 entries, which is
// the count checked below. Only the folders count as the catalogue's directories.
std::string addon_zip(const std::vector<std::string>& folders) {
    ZipBuilder zip;
    for (const auto& folder : folders) {
        zip.file(folder + "/" + folder + "_Mainline.toc", "## Version: 1\n");
    }
    return zip.file("README.txt", "top-level files are no folders\n").bytes();
}

// Tavro-13.74 must win over Tavro-13.8 because version parts compare as numbers (74 > 8), not as
// text. Quelm-3.0 is not a zip, so the served Quelm is v2.0, which also shows that a leading "v"
// in the file name is accepted.
TEST(CatalogueServerTest, ServesTheNewestPackagesOfItsFolderOverItsOwnCertificate) {
    TempDir root;
    root.write_file("addons/Tavro/Tavro-13.8.zip", addon_zip({"Tavro"}));
    root.write_file("addons/Tavro/Tavro-13.74.zip", addon_zip({"Tavro", "Tavro_Options"}));
    root.write_file("addons/Quelm/Quelm-v2.0.zip", addon_zip({"Quelm"}));
    root.write_file("addons/Quelm/Quelm-3.0.zip", "not a zip");
    root.write_file("client/version.txt", "1.2.0\n");
    root.write_file("client/linux.minisig", "signature");

    ChildProcess server({QUELM_CATALOGUE_SERVER_EXE, "--root", root.path().string()},
                        ChildProcess::Output::capture, ChildProcess::Output::discard);
    // Waits at most 30 seconds for the address line; without one the test stops here.
    const auto base_url = server.read_line(std::chrono::seconds(30));
    ASSERT_TRUE(base_url) << "the server printed no address";
    ASSERT_TRUE(base_url->starts_with("https://127.0.0.1:")) << *base_url;
    HttpOptions options;
    options.ca_bundle = (root.path() / "tls" / "cert.pem").string();
    HttpClient http(options);

    const Catalogue catalogue = parse_catalogue(http.get_api(*base_url + "/v1/addons").body);
    const CatalogueEntry& tavro = catalogue.at("Tavro");
    EXPECT_EQ(tavro.version, Version({13, 74}));
    EXPECT_EQ(tavro.directories, (std::vector<std::string>{"Tavro", "Tavro_Options"}));
    EXPECT_EQ(catalogue.at("Quelm").version, Version({2, 0}));
    const HttpResponse package = http.get_package(tavro.download_url);
    EXPECT_EQ(package.status, 200);
    EXPECT_EQ(ZipArchive::open(package.body)->entry_count(), 3u);

    const auto version = nlohmann::json::parse(http.get_api(*base_url + "/v1/client/version").body);
    EXPECT_EQ(version.at("version"), "1.2.0");
    EXPECT_EQ(http.get_api(*base_url + "/v1/client/linux.minisig").body, "signature");
    EXPECT_EQ(http.get_api(*base_url + "/v1/client/windows").status, 404);

    server.send_signal(SIGTERM);
    // The server exits with status 0 on SIGTERM.
    EXPECT_EQ(server.wait(), 0);
}

}  // namespace

#endif
