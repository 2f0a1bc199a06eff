#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The certificates the user tells the HTTP client to trust in place of the system's store,
// through the environment variables curl's own command-line tool reads, in its order:
//
//   1. QUELMCLIENT_CA_BUNDLE (development builds only): a file of PEM certificates, used
//      without a note in the log (the demo's and the tests' own);
//   2. CURL_CA_BUNDLE: a file of PEM certificates; SSL_CERT_FILE and SSL_CERT_DIR are then not
//      read at all;
//   3. SSL_CERT_FILE (a file of PEM certificates) and SSL_CERT_DIR (a folder of certificates
//      named by their subject hash, as "openssl rehash" makes them), both when both are set;
//   4. none of them: the system's store.
//
// An empty variable counts as unset, as in curl. Windows' TLS library reads no certificate
// folder, so there SSL_CERT_DIR is passed over with a warning.
struct CertificateSetting {
    std::optional<std::string> bundle;  // CURLOPT_CAINFO
    std::optional<std::string> folder;  // CURLOPT_CAPATH
    // A variable names what cannot be used: the message, naming the variable and the path. The
    // client then trusts nothing and every request fails with it.
    std::optional<std::string> problem;
    // INFO lines ("Using certificates from <path>", variables passed over) and WARNING lines,
    // logged once when the program starts.
    std::vector<std::string> notes;
    std::vector<std::string> warnings;

    // Whether a variable chose the certificates (else the system's store is used).
    bool chosen() const { return bundle || folder || problem; }
};

using EnvReader = std::function<std::optional<std::string>(const char*)>;

// The setting that the environment `env` gives on the system `os` ("Windows", "Darwin",
// "Linux"); `development` says whether QUELMCLIENT_CA_BUNDLE is read. Checks each named file and
// folder now, so that a wrong one is reported at start.
CertificateSetting read_certificate_setting(const EnvReader& env, std::string_view os,
                                            bool development);

// Logs the setting's notes (INFO), warnings (WARNING) and problem (ERROR).
void log_certificate_setting(const CertificateSetting& setting);
