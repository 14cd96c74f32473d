/*
 * Checks which log records get through, how a line looks, and what happens when the setup is
 * repeated or used from several threads. A record passes when its channel is one of the two known
 * ones and its severity reaches the minimum that a ChannelFilters object stores for that channel.
 * Setting a level runs the object's callbacks, and after initLogging one of them applies the new
 * levels to the output. The installed filter object, the loggers and the Boost.Log core are shared
 * by the whole process, so the fixture restores the default object and silences both channels
 * around each of its tests.
 */
#include "properties/logging.h"

#include "logcapture.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/log/attributes/constant.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/core.hpp>

#include <cstdlib>
#include <map>
#include <ctime>
#include <thread>

namespace ZAST_UNITY_ID {

using logging::severityLevel;

constexpr severityLevel NONE = logging::SEVERITY_NONE;

// Builds the expected text in the form that withoutTime leaves, which is why it starts with the
// bracket that closes the time stamp. Channel CORE_PROPERTIES, level INFO and message "run" give
// "][CORE_PROPERTIES][INFO] run".
std::string channelLine(std::string_view channel, severityLevel level, const std::string& message) {
    std::ostringstream stream;
    stream << "][" << channel << "][" << level << "] " << message;
    return stream.str();
}

// "[" + "dd:mm:yyyy-HH:MM:SS:ffffff" + "]": '0' stands for a digit.
constexpr std::string_view STAMP_SHAPE = "[00:00:0000-00:00:00:000000]";

// Tests the shape and not the values: a '0' in the pattern needs a digit and any other character
// must match as it is, so 99 would pass as an hour. The length check comes first to keep line[i]
// inside the string.
bool startsWithTimeStamp(const std::string& line) {
    if (line.size() < STAMP_SHAPE.size()) {
        return false;
    }
    for (std::size_t i = 0; i < STAMP_SHAPE.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (STAMP_SHAPE[i] == '0' ? !digit : line[i] != STAMP_SHAPE[i]) {
            return false;
        }
    }
    return true;
}

// The message part of each line, behind the time stamp.
std::vector<std::string> withoutTime(const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    for (const auto& line : lines) {
        const auto end = line.find(']');
        // Cuts at the first ']' and keeps it. A line without one is kept whole, so it shows up as
        // a difference in the comparison instead of vanishing.
        result.push_back(end == std::string::npos ? line : line.substr(end));
    }
    return result;
}

class Logging : public ::testing::Test {
protected:
    // The default filter object keeps its levels from one test to the next, so both channels are
    // set to NONE explicitly. TearDown runs the same steps, so that neither a test's own filter
    // object nor its levels stay in force for the tests that follow.
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), NONE);
        logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), NONE);
    }
    void TearDown() override { SetUp(); }

    void writeEverySeverity(const std::string& message) {
        for (int level = 0; level <= 4; ++level) {
            ZAST_LOG(logging::CORE_CONNECTION, static_cast<severityLevel>(level), "{}", message);
            ZAST_LOG(logging::CORE_PROPERTIES, static_cast<severityLevel>(level), "{}", message);
        }
    }

    LogCapture capture;
};

TEST(SeverityLevel, PrintsItsName) {
    const std::pair<int, const char*> cases[] = {{0, "DEBUG"},   {1, "INFO"},    {2, "WARNING"},
                                                 {3, "CRITICAL"}, {4, "FATAL"},   {5, "UNKNOWN"},
                                                 {7, "UNKNOWN"},  {255, "UNKNOWN"}};
    for (const auto& [value, name] : cases) {
        std::ostringstream stream;
        stream << static_cast<severityLevel>(value);
        EXPECT_EQ(stream.str(), name) << value;
    }
    EXPECT_EQ(logging::getSeverityLevels(),
              (std::vector<severityLevel>{severityLevel::DEBUG, severityLevel::INFO, severityLevel::WARNING,
                                          severityLevel::CRITICAL, severityLevel::FATAL}));
}

// Lives at namespace scope so that lambdas without a capture can reach it. A test that uses it
// clears it first.
std::vector<int> callbackCalls;

TEST(ChannelFilters, MatchesNamesExactlyAndNotifiesInOrder) {
    callbackCalls.clear();
    logging::ChannelFilters filters;
    EXPECT_EQ(filters["CORE_CONNECTION"], NONE);
    EXPECT_EQ(filters["CORE_PROPERTIES"], NONE);

    filters.addCallback([] { callbackCalls.push_back(1); });
    filters.addCallback([] { callbackCalls.push_back(2); });
    filters.addCallback([] { callbackCalls.push_back(1); });

    filters.set("CORE_CONNECTION", severityLevel::WARNING);
    filters.set("CORE_PROPERTIES", severityLevel::DEBUG);
    EXPECT_EQ(callbackCalls, (std::vector<int>{1, 2, 1, 1, 2, 1}));
    EXPECT_EQ(filters["CORE_CONNECTION"], severityLevel::WARNING);
    EXPECT_EQ(filters["CORE_PROPERTIES"], severityLevel::DEBUG);

    callbackCalls.clear();
    // Wrong case, a trailing space, an empty name and a mere prefix all miss. The level is
    // dropped, but the callbacks still run, hence 4 names times 3 callbacks make 12 calls.
    for (const char* other : {"core_properties", "CORE_PROPERTIES ", "", "CORE"}) {
        filters.set(other, severityLevel::FATAL);
        EXPECT_EQ(filters[other], NONE) << other;
    }
    EXPECT_EQ(filters["CORE_CONNECTION"], severityLevel::WARNING);
    EXPECT_EQ(filters["CORE_PROPERTIES"], severityLevel::DEBUG);
    EXPECT_EQ(callbackCalls.size(), 12u);

    callbackCalls.clear();
    filters.notifyCallbacks();
    EXPECT_EQ(callbackCalls, (std::vector<int>{1, 2, 1}));
}

TEST_F(Logging, NothingIsWrittenRightAfterInit) {
    writeEverySeverity("suppressed");
    EXPECT_TRUE(capture.takeLines().empty());
}

TEST_F(Logging, InitAddsTheCommonAttributesAndFollowsTheGivenFilters) {
    // Static because initLogging keeps a pointer to the object, which stays installed until
    // another init. A local object could be destroyed while the logging setup still refers to it.
    static logging::ChannelFilters own;
    logging::initLogging(&own);
    EXPECT_EQ(logging::channelFilters, &own);

    const auto attributes = boost::log::core::get()->get_global_attributes();
    for (const char* name : {"LineID", "TimeStamp", "ProcessID", "ThreadID"}) {
        EXPECT_EQ(attributes.count(name), 1u) << name;
    }

    // applyFilters is one of the object's callbacks now.
    own.set("CORE_CONNECTION", severityLevel::CRITICAL);
    writeEverySeverity("own");
    // Both channels start at NONE in a new object and just the connection channel was set to
    // CRITICAL, so two of the ten records written pass.
    EXPECT_EQ(withoutTime(capture.takeLines()),
              (std::vector<std::string>{channelLine("CORE_CONNECTION", severityLevel::CRITICAL, "own"),
                                        channelLine("CORE_CONNECTION", severityLevel::FATAL, "own")}));

    // Switching back re-applies the default object's levels.
    logging::initLogging(nullptr);
    EXPECT_NE(logging::channelFilters, &own);
    writeEverySeverity("default");
    EXPECT_TRUE(capture.takeLines().empty());
    // This object is no longer the installed one, so a level set in it must not open the channel.
    own.set("CORE_CONNECTION", severityLevel::DEBUG);
    writeEverySeverity("default");
    EXPECT_TRUE(capture.takeLines().empty());
}

TEST_F(Logging, FilterPassesTheTwoChannelsAtOrAboveTheirMinimums) {
    logging::setChannelFilter("CORE_CONNECTION", severityLevel::WARNING);
    logging::setChannelFilter("CORE_PROPERTIES", severityLevel::INFO);
    logging::ChannelLogger other(boost::log::keywords::channel = std::string_view("CORE_OTHER"));
    boost::log::sources::severity_logger_mt<severityLevel> withoutChannel;

    std::vector<std::string> expected;
    // Severities are compared by number, so 7, which has no name, still reaches both minimums. The
    // connection channel passes 2, 3, 4 and 7, and the properties channel passes 1 as well.
    // Records of the other channel and of the logger without a channel are dropped at every level.
    for (int value : {0, 1, 2, 3, 4, 7}) {
        const auto level = static_cast<severityLevel>(value);
        ZAST_LOG(logging::CORE_CONNECTION, level, "c{}", value);
        ZAST_LOG(logging::CORE_PROPERTIES, level, "p{}", value);
        ZAST_LOG(other, level, "o{}", value);
        BOOST_LOG_SEV(withoutChannel, level) << "n" << value;
        if (value >= 2) {
            expected.push_back(channelLine("CORE_CONNECTION", level, "c" + std::to_string(value)));
        }
        if (value >= 1) {
            expected.push_back(channelLine("CORE_PROPERTIES", level, "p" + std::to_string(value)));
        }
    }
    EXPECT_EQ(withoutTime(capture.takeLines()), expected);
}

std::atomic<int> levelCallbackCalls{0};

TEST_F(Logging, LevelFunctionsStoreNotifyAndReinstallTheFilter) {
    // The static initializer adds the callback once per process. The default object outlives the
    // test, so adding it again on a repeated run would count each change twice. The counter is set
    // to 0 afterwards because on such a run SetUp has already triggered the callback.
    static const bool added = (logging::channelFilters->addCallback([] { ++levelCallbackCalls; }), true);
    ASSERT_TRUE(added);
    levelCallbackCalls = 0;

    EXPECT_TRUE(logging::setChannelFilter("CORE_PROPERTIES", severityLevel::INFO).isOk());
    EXPECT_EQ(logging::getLoggingLevel("CORE_PROPERTIES"), severityLevel::INFO);
    EXPECT_EQ(levelCallbackCalls, 1);
    ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::INFO, "info");
    ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::DEBUG, "debug");
    ZAST_LOG(logging::CORE_CONNECTION, severityLevel::FATAL, "connection");
    EXPECT_EQ(withoutTime(capture.takeLines()),
              (std::vector<std::string>{channelLine("CORE_PROPERTIES", severityLevel::INFO, "info")}));

    // Disabled still lets FATAL through.
    EXPECT_TRUE(logging::setChannelEnabled("CORE_CONNECTION", false).isOk());
    EXPECT_EQ(logging::getLoggingLevel("CORE_CONNECTION"), severityLevel::FATAL);
    ZAST_LOG(logging::CORE_CONNECTION, severityLevel::CRITICAL, "critical");
    ZAST_LOG(logging::CORE_CONNECTION, severityLevel::FATAL, "fatal");
    EXPECT_EQ(withoutTime(capture.takeLines()),
              (std::vector<std::string>{channelLine("CORE_CONNECTION", severityLevel::FATAL, "fatal")}));

    EXPECT_TRUE(logging::setChannelEnabled("CORE_CONNECTION", true).isOk());
    // Enabling stores DEBUG, the lowest minimum. It does not bring back the NONE that was set
    // before the channel was disabled.
    EXPECT_EQ(logging::getLoggingLevel("CORE_CONNECTION"), severityLevel::DEBUG);
    ZAST_LOG(logging::CORE_CONNECTION, severityLevel::DEBUG, "debug");
    EXPECT_EQ(capture.takeLines().size(), 1u);
    EXPECT_EQ(levelCallbackCalls, 3);

    // An unknown name changes nothing and still notifies.
    EXPECT_TRUE(logging::setChannelFilter("core_properties", severityLevel::DEBUG).isOk());
    EXPECT_TRUE(logging::setChannelEnabled("OTHER", true).isOk());
    EXPECT_EQ(levelCallbackCalls, 5);
    EXPECT_EQ(logging::getLoggingLevel("core_properties"), NONE);
    EXPECT_EQ(logging::getLoggingLevel("CORE_PROPERTIES"), severityLevel::INFO);
}

TEST_F(Logging, SecondInitWritesEachRecordOnce) {
    static logging::ChannelFilters own;
    // Installs the default object, then the other one twice, then the default again. If a repeated
    // init added another output, the single record below would appear more than once.
    logging::initLogging(nullptr);
    logging::initLogging(&own);
    logging::initLogging(&own);
    logging::initLogging(nullptr);
    logging::setChannelFilter("CORE_PROPERTIES", severityLevel::DEBUG);
    ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::INFO, "once");
    EXPECT_EQ(withoutTime(capture.takeLines()),
              (std::vector<std::string>{channelLine("CORE_PROPERTIES", severityLevel::INFO, "once")}));

    static const bool added = (own.addCallback([] { callbackCalls.push_back(9); }), true);
    ASSERT_TRUE(added);
    callbackCalls.clear();
    // The calls were cleared just before, and own.set below accounts for the single 9, so init
    // itself does not run the object's callbacks.
    logging::initLogging(&own);
    own.set("CORE_PROPERTIES", severityLevel::DEBUG);
    // applyFilters was registered once, the test's own callback follows it.
    EXPECT_EQ(callbackCalls, (std::vector<int>{9}));
    ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::DEBUG, "own once");
    EXPECT_EQ(capture.takeLines().size(), 1u);
}

TEST_F(Logging, ConsoleLineFormat) {
    logging::setChannelFilter("CORE_PROPERTIES", severityLevel::DEBUG);
    // A source attribute wins over the global time stamp.
    logging::ChannelLogger fixed(boost::log::keywords::channel = logging::CORE_PROPERTIES_CHANNEL_NAME);
    // A day above 12 makes a swap of day and month visible. With a fixed stamp the test can
    // compare whole lines, where others cut the time off.
    const boost::posix_time::ptime stamp(boost::gregorian::date(2026, 12, 14),
                                         boost::posix_time::time_duration(4, 44, 11) +
                                             boost::posix_time::microseconds(123456));
    fixed.add_attribute("TimeStamp", boost::log::attributes::make_constant(stamp));
    ZAST_LOG(fixed, severityLevel::INFO, "run");
    ZAST_LOG(fixed, static_cast<severityLevel>(7), "odd {}", 7);
    EXPECT_EQ(capture.takeLines(),
              (std::vector<std::string>{"[14:12:2026-04:44:11:123456][CORE_PROPERTIES][INFO] run",
                                        "[14:12:2026-04:44:11:123456][CORE_PROPERTIES][UNKNOWN] odd 7"}));
}

TEST_F(Logging, TimeStampIsLocalTime) {
    const char* previous = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer that getenv returned. The pointer is
    // later just compared with null, so that a variable that was unset ends up unset again and not
    // empty.
    const std::string saved = previous != nullptr ? previous : "";
    // Five hours east of UTC, without a zone database.
    setenv("TZ", "ZST-5", 1);
    tzset();
    logging::setChannelFilter("CORE_PROPERTIES", severityLevel::DEBUG);
    const auto before = boost::posix_time::microsec_clock::universal_time();
    ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::WARNING, "now");
    // The zone is put back before the first ASSERT, because a failing ASSERT leaves the test at
    // once and the changed zone would stay in force for later tests.
    if (previous != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();

    const auto lines = capture.takeLines();
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_TRUE(startsWithTimeStamp(lines[0])) << lines[0];
    EXPECT_EQ(lines[0].substr(STAMP_SHAPE.size()), "[CORE_PROPERTIES][WARNING] now");
    // Reads a number at a fixed place in the stamp. With the opening bracket at 0, the day starts
    // at 1, the month at 4, the year at 7, the hour at 12 and the microseconds at 21.
    const auto field = [&](std::size_t at, std::size_t length) { return std::stoi(lines[0].substr(at, length)); };
    const boost::posix_time::ptime written(
        boost::gregorian::date(field(7, 4), field(4, 2), field(1, 2)),
        boost::posix_time::time_duration(field(12, 2), field(15, 2), field(18, 2)) +
            boost::posix_time::microseconds(field(21, 6)));
    // Which clock, not how fast: the stamp lies five hours ahead of UTC, give or take a minute.
    const auto offset = written - before;
    EXPECT_GT(offset, boost::posix_time::hours(5) - boost::posix_time::minutes(1));
    EXPECT_LT(offset, boost::posix_time::hours(5) + boost::posix_time::minutes(1));
}

// Counts how often it is formatted. The count sits behind a pointer so that copies of the argument
// add to the same number.
struct CountedArgument {
    int* calls;
};

std::ostream& operator<<(std::ostream& stream, const CountedArgument& argument) {
    ++*argument.calls;
    return stream << "counted";
}

TEST_F(Logging, SuppressedRecordIsNeverFormatted) {
    int calls = 0;
    logging::setChannelFilter("CORE_PROPERTIES", severityLevel::WARNING);
    ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::INFO, "value {}", CountedArgument{&calls});
    // Even FATAL is suppressed here, as the fixture left this channel at NONE, and its argument
    // must stay unformatted too.
    ZAST_LOG(logging::CORE_CONNECTION, severityLevel::FATAL, "value {}", CountedArgument{&calls});
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(capture.takeLines().empty());

    ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::WARNING, "value {}", CountedArgument{&calls});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(withoutTime(capture.takeLines()),
              (std::vector<std::string>{channelLine("CORE_PROPERTIES", severityLevel::WARNING, "value counted")}));
}

TEST_F(Logging, LoggersAreSharedAcrossThreads) {
    logging::setChannelFilter("CORE_PROPERTIES", severityLevel::DEBUG);
    logging::setChannelFilter("CORE_CONNECTION", severityLevel::DEBUG);
    constexpr int THREADS = 4;
    constexpr int RECORDS = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // The thread number is captured by value because the loop goes on changing it while the
        // threads run. Odd threads write to the connection channel and even ones to the properties
        // channel, so each logger is shared by two threads.
        threads.emplace_back([t] {
            for (int i = 0; i < RECORDS; ++i) {
                ZAST_LOG(t % 2 ? logging::CORE_CONNECTION : logging::CORE_PROPERTIES, severityLevel::INFO,
                         "thread {} record {}", t, i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto lines = capture.takeLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(THREADS * RECORDS));
    std::map<std::string, int> perThread;
    for (const auto& line : lines) {
        ASSERT_TRUE(startsWithTimeStamp(line)) << line;
        const auto rest = line.substr(STAMP_SHAPE.size());
        // Keeps the text up to " record ", for example "[CORE_CONNECTION][INFO] thread 1". A
        // channel paired with the wrong thread matches none of the four expected texts, and the
        // map must end with one key per thread.
        const auto thread = rest.substr(0, rest.find(" record "));
        EXPECT_TRUE(thread == "[CORE_PROPERTIES][INFO] thread 0" || thread == "[CORE_CONNECTION][INFO] thread 1" ||
                    thread == "[CORE_PROPERTIES][INFO] thread 2" || thread == "[CORE_CONNECTION][INFO] thread 3")
            << line;
        ++perThread[thread];
    }
    EXPECT_EQ(perThread.size(), static_cast<std::size_t>(THREADS));
}

} // namespace
