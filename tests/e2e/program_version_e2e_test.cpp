// The built program holds the version it reports behind the name that scripts/package reads it by,
// once, so that the version a package is signed as can be checked against its executable.
#include <gtest/gtest.h>

#include <string>

#include "base/file_io.h"
#include "base/program_version.h"

namespace {

TEST(ProgramVersion, TheExecutableHoldsTheVersionItReports) {
    const std::string bytes = file_io::read(QUELM_CLIENT_EXE);
    const std::string name = "QuelmClientProgramVersion=";
    const auto at = bytes.find(name);
    ASSERT_NE(at, std::string::npos);
    const auto start = at + name.size();
    EXPECT_EQ(bytes.substr(start, bytes.find('\0', start) - start), program_version);
    EXPECT_EQ(bytes.find(name, start), std::string::npos);
}

}  // namespace
