/*
 * Tests how core results turn into C++ exceptions or plain values. A failed result becomes a
 * std::runtime_error carrying the general message, and an ok one yields its value. For property
 * reads, a value that is not there yet counts as a failure too.
 */
#include "python/resultexit.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace ZAST_UNITY_ID {

const core::ResultSpecificInfo SOME_INFO;

TEST(ResultExit, FailedResultsThrowTheirGeneralMessageOnly) {
    EXPECT_NO_THROW(python::verifyVoidResult(core::VoidResult::createOk()));
    try {
        // The detail text and the specific info are filled in so that the exact comparison below
        // fails if either leaks into the exception text.
        python::verifyVoidResult(core::VoidResult::createError("Read error!", "address: 12", &SOME_INFO));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Read error!");
    }
    try {
        python::resultToValue(core::ValueResult<std::string>::createError("Data not ready!", "detail"));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Data not ready!");
    }
}

TEST(ResultExit, OkResultsGiveACopyOfTheirValue) {
    const core::ValueResult<std::string> result(std::string("text"));
    auto value = python::resultToValue(result);
    // Changing the returned string must leave the result as it was, which a reference into it
    // would not.
    value += " changed";
    EXPECT_EQ(result.getValue(), "text");
    EXPECT_EQ(value, "text changed");

    // An ok result that holds no value: resultToValue reports it as std::bad_optional_access,
    // which is not a std::runtime_error, whereas loadedValue below turns the same state into "Data
    // not ready!".
    const core::ValueResult<int> okWithoutValue(std::nullopt, "", "", nullptr);
    EXPECT_THROW(python::resultToValue(okWithoutValue), std::bad_optional_access);
}

TEST(ResultExit, PropertyValuesThatAreNotLoadedThrowDataNotReady) {
    using Read = core::OptionalResult<int>;
    struct Case {
        const char* what;
        Read read;
        const char* message;
    };
    for (const auto& c : {Case{"not loaded", Read(), "Data not ready!"},
                          Case{"ok without value", Read(core::ValueResult<int>(std::nullopt, "", "", nullptr)),
                               "Data not ready!"},
                          Case{"failed", Read::createError("Read error!", "address: 12"), "Read error!"}}) {
        try {
            python::loadedValue(c.read);
            // Unlike FAIL(), this does not return from the test, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message) << c.what;
        }
    }
    const Read loaded(core::ValueResult<int>(7));
    // Equal addresses show that a reference into the read is returned, so the read must outlive
    // its use.
    EXPECT_EQ(&python::loadedValue(loaded), &loaded->getValue()) << "no copy";
}

} // namespace
