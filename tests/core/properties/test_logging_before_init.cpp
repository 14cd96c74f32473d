/*
 * Checks that level queries and level changes work while the global filter pointer is still null,
 * and that a later initLogging(nullptr) publishes an object already carrying those changes. The
 * order matters: levels are set first, logging is started next, and four messages then show which
 * levels pass.
 */
#include "properties/logging.h"

#include "logcapture.h"

#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

using logging::severityLevel;

// Runs in a program of its own: nothing here may call initLogging first.
TEST(LoggingBeforeInit, LevelFunctionsWorkOnTheDefaultFilters) {
    ASSERT_EQ(logging::channelFilters, nullptr);
    EXPECT_EQ(logging::getLoggingLevel("CORE_PROPERTIES"), logging::SEVERITY_NONE);
    EXPECT_EQ(logging::getLoggingLevel("CORE_CONNECTION"), logging::SEVERITY_NONE);

    EXPECT_TRUE(logging::setChannelFilter("CORE_PROPERTIES", severityLevel::INFO).isOk());
    EXPECT_TRUE(logging::setChannelEnabled("CORE_CONNECTION", false).isOk());
    EXPECT_EQ(logging::getLoggingLevel("CORE_PROPERTIES"), severityLevel::INFO);
    // A disabled channel reads back as FATAL, so fatal messages still pass. That is why the
    // "fatal" line below is captured while the "critical" one is dropped.
    EXPECT_EQ(logging::getLoggingLevel("CORE_CONNECTION"), severityLevel::FATAL);
    EXPECT_EQ(logging::channelFilters, nullptr);

    // initLogging(null) takes over the same default object with the levels set above.
    LogCapture capture;
    logging::initLogging(nullptr);
    ASSERT_NE(logging::channelFilters, nullptr);
    EXPECT_EQ((*logging::channelFilters)["CORE_PROPERTIES"], severityLevel::INFO);
    ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::INFO, "info");
    ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::DEBUG, "debug");
    ZAST_LOG(logging::CORE_CONNECTION, severityLevel::CRITICAL, "critical");
    ZAST_LOG(logging::CORE_CONNECTION, severityLevel::FATAL, "fatal");
    const auto lines = capture.takeLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("][CORE_PROPERTIES][INFO] info"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("][CORE_CONNECTION][FATAL] fatal"), std::string::npos) << lines[1];
}

} // namespace
