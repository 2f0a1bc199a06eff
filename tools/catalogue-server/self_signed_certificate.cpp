/*
 * Generates an EC P-256 key, builds a version 3 certificate signed with that same key, and writes
 * both as PEM files. OpenSSL objects and stdio streams are held in unique_ptr aliases whose
 * deleter calls the matching free function, and each failing step goes through check or fail,
 * which throw std::runtime_error. The certificate is fully built and signed before any file is
 * opened.
 */
#include "self_signed_certificate.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Deleter parameterised on a function value, so each alias below frees its object through the
// right call without storing a function pointer.
template <auto free_function>
struct Free {
    template <typename T>
    void operator()(T* pointer) const {
        free_function(pointer);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Free<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Free<X509_EXTENSION_free>>;
using File = std::unique_ptr<std::FILE, Free<std::fclose>>;

[[noreturn]] void fail(const std::string& what) {
    // ERR_get_error pops the earliest queued OpenSSL error of this thread; when it returns 0 the
    // parenthesised reason is left out of the message.
    const unsigned long code = ERR_get_error();
    char reason[256] = "";
    if (code != 0) {
        ERR_error_string_n(code, reason, sizeof reason);
    }
    throw std::runtime_error("cannot make the certificate: " + what +
                             (code != 0 ? std::string(" (") + reason + ")" : std::string()));
}

void check(int result, const char* what) {
    // The OpenSSL calls used here report failure as 0 or a negative value; callers turn pointer
    // results into this form with a != nullptr test, which yields 1 or 0.
    if (result <= 0) {
        fail(what);
    }
}

void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject in the context, so the "hash" subject key
    // identifier is computed from its own public key, which therefore must be set before that
    // extension is added.
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension) {
        fail(std::string("extension ") + value);
    }
    check(X509_add_ext(cert, extension.get(), -1), "X509_add_ext");
}

// Created with `mode` from the start, so the key is never readable by others, not even briefly.
File open_for_writing(const std::filesystem::path& file, mode_t mode) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    // On success fdopen takes over fd, so closing the stream closes the descriptor; on failure fd
    // is still open and is closed by hand below.
    File handle(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
    if (!handle) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("cannot write " + file.string());
    }
    return handle;
}

void finish(File& handle, const std::filesystem::path& file) {
    // release hands the stream to fclose so the deleter does not close it again; fclose flushes
    // buffered PEM data, so a full disk shows up here as a write failure.
    if (std::fclose(handle.release()) != 0) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace

void write_self_signed_certificate(const std::filesystem::path& cert_file,
                                   const std::filesystem::path& key_file) {
    Key key(EVP_EC_gen("P-256"));
    if (!key) {
        fail("EVP_EC_gen");
    }
    Certificate cert(X509_new());
    if (!cert) {
        fail("X509_new");
    }
    check(X509_set_version(cert.get(), X509_VERSION_3), "X509_set_version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial), "RAND_bytes");
    // ASN.1 integers are signed, so clearing the top bit of the first big-endian byte keeps the
    // serial positive with 127 random bits left.
    serial[0] &= 0x7f;  // a positive serial number
    BIGNUM* serial_number = BN_bin2bn(serial, sizeof serial, nullptr);
    check(serial_number != nullptr &&
              BN_to_ASN1_INTEGER(serial_number, X509_get_serialNumber(cert.get())) != nullptr,
          "serial number");
    BN_free(serial_number);
    // An hour back, so that a clock slightly behind still accepts it.
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "notBefore");
    // 10 * 365 days is 315,360,000 seconds, which fits a 32-bit long; leap days make the expiry a
    // few days short of ten calendar years.
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600) != nullptr,
          "notAfter");
    X509_NAME* name = X509_get_subject_name(cert.get());
    check(
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0),
        "subject");
    check(X509_set_issuer_name(cert.get(), name), "issuer");
    check(X509_set_pubkey(cert.get(), key.get()), "X509_set_pubkey");
    // CA:TRUE lets clients take this certificate directly as their trust anchor.
    add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), NID_subject_key_identifier, "hash");
    add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()), "X509_sign");

    // The key file is written and closed before the certificate file is opened.
    File key_out = open_for_writing(key_file, 0600);
    check(PEM_write_PrivateKey(key_out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr),
          "PEM_write_PrivateKey");
    finish(key_out, key_file);
    File cert_out = open_for_writing(cert_file, 0644);
    check(PEM_write_X509(cert_out.get(), cert.get()), "PEM_write_X509");
    finish(cert_out, cert_file);
}
