/*
 * Tests the check that compares the major.minor version the module was compiled for with the
 * interpreter's full version text. An empty optional means a match; otherwise it holds the message
 * to show.
 */
#include "pythonversion.h"

#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

TEST(PythonVersion, AcceptsOnlyTheCompiledForMinorVersion) {
    struct Case {
        const char* compiledFor;
        const char* interpreter;
        bool accepted;
    };
    // The rows 3.110.1 and 3.120 begin with the compiled-for text, so a bare prefix comparison
    // would wrongly accept them. What follows the minor number may be a dot, a plus sign or
    // nothing.
    const Case cases[] = {
        {"3.11", "3.11.2 (main, Mar 13 2023, 12:18:29) [GCC 12.2.0]", true},
        {"3.11", "3.11", true},
        {"3.11", "3.11+ (heads/3.11:abc)", true},
        {"3.11", "3.12.0 (main)", false},
        {"3.11", "3.110.1", false},
        {"3.11", "3.1", false},
        {"3.11", "2.7.18", false},
        {"3.12", "3.12.4 (main)", true},
        {"3.12", "3.13.0", false},
        {"3.12", "3.120", false},
    };
    for (const auto& c : cases) {
        const auto mismatch = python::checkInterpreterVersion(c.compiledFor, c.interpreter);
        EXPECT_EQ(!mismatch.has_value(), c.accepted) << c.compiledFor << " / " << c.interpreter;
    }
}

TEST(PythonVersion, MismatchMessageNamesBothVersions) {
    const auto mismatch = python::checkInterpreterVersion("3.11", "3.12.1 (main)");
    ASSERT_TRUE(mismatch.has_value());
    EXPECT_EQ(*mismatch,
              "Python version mismatch: module was compiled for Python 3.11, but the interpreter version is "
              "incompatible: 3.12.1 (main).");
}

} // namespace
