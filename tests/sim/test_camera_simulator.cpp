/*
 * Runs the camera simulator as a real child process and checks it from two sides: as a host that
 * opens its pseudo-terminal and exchanges raw packets, and as a test that steers it with JSON
 * commands. Other tests provoke a refused command, a failed start and an early end, and check the
 * text of the exceptions. A death test looks at what is printed when the simulator object is
 * destroyed in a failing test. The last test starts no process and feeds hand-written transcripts
 * to the function that counts late repeats.
 */
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/camerasimulator.h"
#include "support/simulatorlink.h"

using testing::HasSubstr;

namespace {

// Returns fewer than size bytes when the timeout, an end of file or an error comes first, so a
// caller sees a missing answer as a shorter vector and not as a hang. It asks only for what is
// still missing, so later bytes stay on the descriptor.
std::vector<uint8_t> readBytes(int fd, std::size_t size, std::chrono::milliseconds timeout) {
    std::vector<uint8_t> data;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (data.size() < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        uint8_t chunk[64];
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, size - data.size()));
        if (n <= 0) {
            break;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    return data;
}

}  // namespace

TEST(CameraSimulator, AnswersAReadRequestOnItsSlave) {
    testsupport::CameraSimulator sim;
    sim.call({{"cmd", "set_status"}, {"value", 0x12345678}});

    const int fd = ::open(sim.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << sim.slavePath() << ": " << std::strerror(errno);
    // Raw mode keeps the terminal layer from holding input back until a newline, echoing it or
    // translating bytes, which would break binary packets. The current settings are fetched first
    // because cfmakeraw changes only some of the fields.
    termios settings{};
    ASSERT_EQ(::tcgetattr(fd, &settings), 0);
    ::cfmakeraw(&settings);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);

    // 4 bytes at 0x0C with packet id 1, and the status word 0x12345678 coming back
    const std::array<uint8_t, 9> request{0xA1, 0x80, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x04, 0x32};
    ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    // The status word travels low byte first, so 0x12345678 comes back as 78 56 34 12. The last
    // byte is the low byte of the sum of those before it: A1 + 0C + 04 + 78 + 56 + 34 + 12 is
    // 0x1C5, which leaves C5.
    const std::vector<uint8_t> expected{0xA1, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x04, 0x78, 0x56, 0x34, 0x12, 0xC5};
    EXPECT_EQ(readBytes(fd, expected.size(), testsupport::CameraSimulator::HANG_GUARD), expected);
    ::close(fd);

    const nlohmann::json transcript = sim.call({{"cmd", "transcript"}});
    ASSERT_EQ(transcript.size(), 2u);
    EXPECT_EQ(transcript[0]["kind"], "request");
    EXPECT_EQ(transcript[0]["hex"], "A1 80 0C 00 00 00 01 04 32");
}

TEST(CameraSimulator, ReportsRefusalsAndFailedStartsClearly) {
    testsupport::CameraSimulator sim;
    const nlohmann::json reply = sim.command({{"cmd", "fly"}});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_THAT(reply["error"].get<std::string>(), HasSubstr("unknown command: fly"));
    try {
        sim.call({{"cmd", "read_memory"}});
        ADD_FAILURE() << "a refused command did not throw";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("refused"));
    }
    EXPECT_EQ(sim.call({{"cmd", "read_memory"}, {"address", 0}, {"size", 4}}), "5A 53 49 4D");

    try {
        // The script's exit closes its stdout, so the constructor's wait for the slave path ends
        // in this exception, with the usage text taken from stderr.
        testsupport::CameraSimulator unknown("nosuchmodel");
        ADD_FAILURE() << "an unknown profile started";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("ended before its slave path (exit status 2): usage: "));
        EXPECT_THAT(error.what(), HasSubstr("error: unknown profile: nosuchmodel"));
    }
}

TEST(CameraSimulator, OneThatEndedFailsTheNextCommandAtOnce) {
    testsupport::CameraSimulator sim;
    EXPECT_EQ(sim.command({{"cmd", "quit"}})["ok"], true);
    for (int i = 0; i < 2; ++i) {  // the reply's wait sees the end, then the write does
        try {
            sim.call({{"cmd", "transcript"}});
            ADD_FAILURE() << "a simulator that quit answered";
        } catch (const std::runtime_error& error) {
            // Both rounds give the same text: the first reaps the process and keeps its exit
            // status, and the second reports the kept status.
            EXPECT_THAT(error.what(), HasSubstr("ended before its reply to {\"cmd\":\"transcript\"} (exit status 0), "
                                                "no error output"));
        }
    }
}

// A test that failed while a simulator ran shows what the simulator saw and sent, and its error output; one that
// passed shows nothing of it.
TEST(CameraSimulatorDeathTest, AFailedTestShowsTheTranscriptAndTheErrorOutput) {
    // This style starts the test binary afresh for each death test statement instead of only
    // forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto exchange = [](bool fail) {
        {
            testsupport::CameraSimulator sim;
            const int fd = ::open(sim.slavePath().c_str(), O_RDWR | O_NOCTTY);
            termios settings{};
            ::tcgetattr(fd, &settings);
            ::cfmakeraw(&settings);
            ::tcsetattr(fd, TCSANOW, &settings);
            const std::array<uint8_t, 9> request{0xA1, 0x80, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x04, 0x32};
            if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
                readBytes(fd, 12, testsupport::CameraSimulator::HANG_GUARD);
            }
            ::close(fd);
            if (fail) {
                ADD_FAILURE() << "failed on purpose";
            }
        }
        // std::exit does not destroy local objects, so the block above has to close first for the
        // simulator's destructor to print its report. Both runs exit with 0, and only stderr tells
        // them apart.
        std::exit(0);
    };
    EXPECT_EXIT(exchange(true), ::testing::ExitedWithCode(0),
                ::testing::AllOf(HasSubstr("camera simulator generic on /dev/"),
                                 ::testing::ContainsRegex(" [0-9]+\\.[0-9]{3} request A1 80 0C 00 00 00 01 04 32\n"),
                                 ::testing::ContainsRegex(" [0-9]+\\.[0-9]{3} sent A1 00 0C 00 00 00 04 "),
                                 HasSubstr("camera simulator stderr (exit status 0): none")));
    EXPECT_EXIT(exchange(false), ::testing::ExitedWithCode(0), ::testing::Not(HasSubstr("camera simulator")));
}

// A request sent again after its wait, though the camera answered it whole and with success at once, was an answer
// the host took too late; a repeat after a damaged, busy or missing answer, or within the wait, is none.
TEST(CameraSimulator, RequestsRepeatedLateAreThoseAfterAnAnswerTakenTooLate) {
    const auto entry = [](double time, const char* kind, const char* hex) {
        return nlohmann::json{{"time", time}, {"kind", kind}, {"hex", hex}};
    };
    // A repeat differs from its request in the first byte, A1 against A2, and here also in the
    // last, 32 against 33, because that byte sums up the others.
    const char* read = "A1 80 0C 00 00 00 01 04 32";
    const char* again = "A2 80 0C 00 00 00 01 04 33";
    const char* openFile = "A1 90 01 00 00 00 02 2F 66 00";
    const char* openAgain = "A2 90 01 00 00 00 02 2F 66 00";
    const char* answer = "A1 00 0C 00 00 00 04 00 00 00 00 B1";
    const struct {
        const char* what;
        nlohmann::json transcript;
        // The number of late repeats expected. A read asked again after 1.2 s counts and after 0.5
        // s does not, while a file request asked again after 3 s is still within its wait.
        std::size_t late;
    } cases[] = {
        {"answered at once, asked again after the wait",
         {entry(0, "request", read), entry(0.01, "sent", answer), entry(1.2, "request", again)}, 1},
        {"the answer in two parts", {entry(0, "request", read), entry(0.01, "sent", "A1 00 0C 00 00"),
                                     entry(0.02, "sent", "00 04 00 00 00 00 B1"), entry(1.2, "request", again)}, 1},
        {"asked again within the wait",
         {entry(0, "request", read), entry(0.01, "sent", answer), entry(0.5, "request", again)}, 0},
        {"a damaged answer", {entry(0, "request", read), entry(0.01, "sent", "A1 00 0C 00 00 00 04 00 00 00 00 B2"),
                              entry(1.2, "request", again)}, 0},
        {"a busy answer", {entry(0, "request", read), entry(0.01, "sent", "A1 01 0C 00 00 00 00 AE"),
                           entry(1.2, "request", again)}, 0},
        {"no answer", {entry(0, "request", read), entry(1.2, "request", again)}, 0},
        {"another request", {entry(0, "request", read), entry(0.01, "sent", answer),
                             entry(1.2, "request", "A2 80 10 0A 00 00 01 04 43")}, 0},
        {"a file request waits 5 s", {entry(0, "request", openFile), entry(0.01, "sent", "A1 00 01 00 00 00 00 A2"),
                                      entry(3, "request", openAgain)}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testsupport::requestsRepeatedLate(c.transcript), c.late) << c.what;
    }
}
