/*
 * Generates throwaway minisign key pairs with the minisign command-line tool and signs bytes with
 * them. Each ReleaseKeys creates its pair in its own folder when constructed. sign writes the
 * bytes and the signature there under fixed names, so each call overwrites the previous files.
 * release_keys and other_keys each build one pair on first use and share it for the rest of the
 * process.
 */
#include "update/release_keys.h"

#include <stdexcept>

#include "base/file_io.h"
#include "support/child_process.h"
#include "support/folder_tree.h"

namespace {

void run_minisign(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"minisign"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    if (run_process(command) != 0) {
        throw std::runtime_error("minisign " + arguments.front() + " failed");
    }
}

}  // namespace

ReleaseKeys::ReleaseKeys() {
    const auto dir = folder_.path();
    // -W generates a key without a password, so later signing needs no input.
    run_minisign({"-G", "-W", "-p", (dir / "key.pub").string(), "-s", (dir / "key.sec").string()});
    public_key_file_ = file_io::read(dir / "key.pub");
}

std::string ReleaseKeys::public_key() const {
    // The second line of the file.
    const auto start = public_key_file_.find('\n') + 1;
    return public_key_file_.substr(start, public_key_file_.find('\n', start) - start);
}

std::string ReleaseKeys::sign(const std::string& bytes, const std::string& trusted_comment,
                              bool legacy) const {
    const auto dir = folder_.path();
    const auto file = folder_.write_file("package", bytes);
    const auto signature = dir / "package.minisig";
    std::vector<std::string> arguments{"-S",           "-s", (dir / "key.sec").string(), "-m",
                                       file.string(),  "-x", signature.string(),         "-t",
                                       trusted_comment};
    if (legacy) {
        // -l makes a legacy signature instead of a prehashed one.
        arguments.push_back("-l");
    }
    run_minisign(arguments);
    return file_io::read(signature);
}

const ReleaseKeys& release_keys() {
    static const ReleaseKeys keys;
    return keys;
}

const ReleaseKeys& other_keys() {
    static const ReleaseKeys keys;
    return keys;
}
