/*
 * Drives a UART data link over a pseudo-terminal whose other end is a camera simulator, and checks
 * each result from outside the link. Tests that need a camera share a fixture that opens the link
 * and hands it to a protocol engine, so a test can talk through the engine or straight to the
 * link. Commands to the simulator store memory, inject faults or close its side, and its
 * transcripts show which bytes crossed the line. A second descriptor on the same terminal reads
 * back the settings and the exclusive flag the link left there. Some tests need root, and those
 * with short timeouts allow for a thread that the system holds up.
 */
#include "connection/datalinkuart.h"
#include "connection/protocolinterfacetcsi.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "support/simulatorlink.h"

#include "core/properties/logcapture.h"

#include <boost/asio/error.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace ZAST_UNITY_ID {

using namespace std::chrono_literals;
using core::Baudrate;
using core::connection::DataLinkUart;
using core::connection::getDeviceInfoCode;
using core::connection::ProtocolInterfaceTCSI;
using core::connection::Status;
using core::connection::TCSIPacket;
using testsupport::CameraSimulator;
using testsupport::simulatorHex;
using testsupport::transcriptOf;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// These are the numbers getDeviceInfoCode returns for the three kinds of failure told apart here:
// the port cannot be used, nothing arrived in time, or only part of an answer arrived.
constexpr std::uint32_t NO_CONNECTION = 0;
constexpr std::uint32_t NO_RESPONSE = 1;
constexpr std::uint32_t TRANSMISSION_FAILED = 2;

// Runs before and after every fixture test, so one that raises the level to DEBUG for its log
// checks does not pass that level on to the next.
void setConnectionLogging(logging::severityLevel level) {
    logging::initLogging(nullptr);
    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), level);
}

// The directory iterator holds a descriptor of its own while it counts, so the result includes
// that one. Only the difference between two calls means something, and no other thread may open or
// close descriptors in between.
std::size_t openDescriptorCount() {
    const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)));
}

// Fills in the path alone; the other fields keep their defaults.
core::connection::SerialPortInfo portAt(const std::string& path) {
    core::connection::SerialPortInfo port;
    port.systemLocation = path;
    return port;
}

// A second descriptor of the slave, as root may open it despite the exclusive flag.
class SlaveView {
public:
    // O_NOCTTY keeps the slave from becoming the controlling terminal of the test process, and
    // O_NONBLOCK keeps the open from waiting. A failed open is recorded but does not end the test;
    // the descriptor stays -1 and the later calls then report failures too.
    explicit SlaveView(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
        EXPECT_GE(m_fd, 0) << path << ": " << std::strerror(errno);
    }
    ~SlaveView() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // Line settings belong to the terminal, not to a descriptor, so this sees what the link has
    // set through its own. If the call fails, the zeroed structure is returned.
    termios settings() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(m_fd, &t), 0);
        return t;
    }
    // Changes the speed behind the link's back. Starting from the current settings leaves the raw
    // mode and the other flags as they were.
    void setSpeed(speed_t speed) const {
        termios t = settings();
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        EXPECT_EQ(::tcsetattr(m_fd, TCSANOW, &t), 0);
    }
    // The exclusive flag also belongs to the terminal, so clearing it here removes the one the
    // link set.
    void clearExclusive() const { EXPECT_EQ(::ioctl(m_fd, TIOCNXCL), 0); }
    bool exclusive() const {
        int flag = 0;
        EXPECT_EQ(::ioctl(m_fd, TIOCGEXCL, &flag), 0);
        return flag != 0;
    }

private:
    int m_fd;
};

class Uart : public ::testing::Test {
protected:
    // Logging is silenced before the port opens. A fatal failure here makes the framework skip the
    // test body, so the tests can use the link without a null check.
    void SetUp() override {
        setConnectionLogging(logging::SEVERITY_NONE);
        link = testsupport::openSimulatorLink(sim);
        ASSERT_NE(link, nullptr);
        engine.setDataLinkInterface(link);
    }
    void TearDown() override { setConnectionLogging(logging::SEVERITY_NONE); }

    // Members are destroyed in reverse order, so the engine and the link go before the simulator
    // that serves the other end of the line.
    CameraSimulator sim;
    std::shared_ptr<DataLinkUart> link;
    ProtocolInterfaceTCSI engine{std::make_shared<Status>()};
};

TEST(UartOpening, RefusesAStreamSizeThatIsNotPositiveBeforeAnyPort) {
    // Each dimension is tried at zero and below zero while the other stays valid, so a check of
    // only one of them would be noticed.
    const std::vector<core::Size> sizes{{0, 480}, {640, 0}, {-640, 480}, {640, -1}};
    for (const auto& size : sizes) {
        // /dev/null is not a terminal, so trying the port first would give a connection error. The
        // size message therefore shows that the size is checked earlier.
        const auto link = DataLinkUart::createConnection(portAt("/dev/null"), Baudrate::Item::B_921600, size, 60);
        EXPECT_EQ(core::VoidResult::createFromError(link),
                  core::VoidResult::createError("Invalid stream size!",
                                                std::to_string(size.width) + "x" + std::to_string(size.height),
                                                nullptr));
    }
}

TEST(UartOpening, APathThatIsNoOpenableTerminalFailsAndLeavesNothingOpen) {
    const auto missing = DataLinkUart::createConnection(portAt("/dev/zast-no-such-port"), Baudrate::Item::B_921600,
                                                        {640, 480}, 60);
    // The detail carries the system's text and its number, here ENOENT, which is 2.
    EXPECT_EQ(core::VoidResult::createFromError(missing),
              core::VoidResult::createError("Connection error", "uart Asio(No such file or directory): 2",
                                            &core::connection::INFO_NO_CONNECTION));

    // The process id in the name keeps test processes that run side by side from sharing the file.
    const auto file = std::filesystem::temp_directory_path() / ("zast-uart-" + std::to_string(::getpid()));
    std::ofstream(file) << "keep me";
    // A regular file can be opened and fails only when terminal settings are requested (ENOTTY,
    // 25). By then a descriptor exists, so equal counts before and after show that the failure
    // path closed it.
    const auto before = openDescriptorCount();
    const auto plain = DataLinkUart::createConnection(portAt(file), Baudrate::Item::B_921600, {640, 480}, 60);
    EXPECT_EQ(plain.getGeneralErrorMessage(), "Connection error");
    EXPECT_EQ(plain.getDetailErrorMessage(), "uart Asio(Inappropriate ioctl for device): 25");
    EXPECT_EQ(getDeviceInfoCode(plain.getSpecificInfo()), NO_CONNECTION);
    EXPECT_EQ(openDescriptorCount(), before);
    std::string content;
    std::getline(std::ifstream(file), content);
    // The content survives only if the attempt neither truncated the file nor wrote to it.
    EXPECT_EQ(content, "keep me");
    std::filesystem::remove(file);
}

TEST_F(Uart, OpensExclusivelyInRawModeWithTheLineSettings) {
    // The new link is opened before the assignment lets go of the fixture's one, and the engine
    // has to be given the new link separately.
    link = testsupport::openSimulatorLink(sim, Baudrate::Item::B_115200);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->isOpened());
    EXPECT_EQ(link->getPortInfo().systemLocation, sim.slavePath());
    EXPECT_EQ(link->getMaxDataSize(), std::numeric_limits<std::uint64_t>::max());
    engine.setDataLinkInterface(link);
    // The link reports no limit of its own, so the 255 comes from the engine.
    EXPECT_EQ(engine.getMaxDataSize(), 255U);

    const SlaveView slave(sim.slavePath());
    const termios t = slave.settings();
    // Packets are binary, and each of these flags would damage them or hold them back: ICANON
    // waits for a line end, ICRNL turns 0x0D into 0x0A, IXON swallows 0x11 and 0x13, and ISTRIP
    // clears the top bit.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
    EXPECT_EQ(t.c_oflag & OPOST, 0U);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF), 0U);
    // Eight data bits, no parity, one stop bit and no hardware flow control.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B115200));
    EXPECT_TRUE(slave.exclusive());
}

// 0: opened, 1: refused as busy with the link's error, 2: anything else.
int openAsUnprivilegedUser(const std::string& path) {
    // The rights are dropped in a child because the test process could not get them back. The
    // child reports only through its exit code, and _exit keeps it from running the exit handlers
    // and flushing the buffers it inherited.
    const pid_t child = ::fork();
    if (child == 0) {
        // The user id must go last, since without root the process may no longer change its
        // groups. Exit code 3 marks a failure to drop the rights and matches neither result the
        // test expects.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        const auto link = DataLinkUart::createConnection(portAt(path), Baudrate::Item::B_921600, {640, 480}, 60);
        if (link.isOk()) {
            ::_exit(0);
        }
        // Message, code and detail must all match, so a refusal for another reason, such as
        // missing permission, does not count as busy.
        const bool refused = link.getGeneralErrorMessage() == "Connection error"
                          && getDeviceInfoCode(link.getSpecificInfo()) == NO_CONNECTION
                          && link.getDetailErrorMessage() == "uart Asio(Device or resource busy): 16";
        ::_exit(refused ? 1 : 2);
    }
    int status = 0;
    // Waits for the child to end, so its descriptors are closed before the caller goes on. A child
    // killed by a signal yields -1.
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Uart, ASecondOpenerIsRefusedWhileTheLinkHoldsThePort) {
    // Root opens an exclusive terminal anyway: the second opener drops its rights first. A
    // pseudo-terminal keeps the flag after its last close, so the test clears it in between.
    ASSERT_EQ(::chmod(sim.slavePath().c_str(), 0666), 0);
    // The slave was made writable for everybody, so file permissions cannot be what refuses the
    // child; only the exclusive flag is left.
    EXPECT_EQ(openAsUnprivilegedUser(sim.slavePath()), 1);
    link->closeConnection();
    const SlaveView slave(sim.slavePath());
    slave.clearExclusive();
    EXPECT_EQ(openAsUnprivilegedUser(sim.slavePath()), 0);
    // The child's successful open set the flag again, and it outlived the child.
    slave.clearExclusive();
    link = testsupport::openSimulatorLink(sim);
    // This view was opened before the link came back, yet it sees the new flag.
    EXPECT_TRUE(slave.exclusive());
    EXPECT_EQ(openAsUnprivilegedUser(sim.slavePath()), 1);
}

TEST_F(Uart, LineSpeedsMoveBetweenTheItems) {
    const SlaveView slave(sim.slavePath());
    // Paired with Baudrate::ALL_ITEMS by index, so both need the same order and length; index 4,
    // for example, stands for 115200.
    const std::array<speed_t, 10> speeds{B9600,   B19200,  B38400,  B57600,   B115200,
                                         B230400, B460800, B921600, B2000000, B3000000};
    for (std::size_t i = 0; i < Baudrate::ALL_ITEMS.size(); ++i) {
        const auto item = Baudrate::ALL_ITEMS[i];
        ASSERT_TRUE(link->setBaudrate(item).isOk()) << static_cast<int>(item);
        // The speed is checked twice: on the terminal itself, and then through the link's
        // translation back to an item. An error made the same way in both directions would pass
        // the second check alone.
        const termios t = slave.settings();
        EXPECT_EQ(::cfgetospeed(&t), speeds[i]) << static_cast<int>(item);
        const auto read = link->getBaudrate();
        ASSERT_TRUE(read.isOk()) << static_cast<int>(item);
        EXPECT_EQ(read.getValue(), item);
    }

    // The link must ask the terminal rather than remember its last setting: 1200 was set from
    // outside and has no item, so the read fails and names the speed.
    slave.setSpeed(B1200);
    EXPECT_EQ(core::VoidResult::createFromError(link->getBaudrate()),
              core::VoidResult::createError("Invalid connection baudrate", "baudrate value: 1200", nullptr));

    // An item without a speed would hang the line up: refused without touching it.
    const auto beyond = static_cast<Baudrate::Item>(10);
    EXPECT_EQ(link->setBaudrate(beyond),
              core::VoidResult::createError("Invalid connection baudrate", "baudrate value: 0", nullptr));
    // Still 1200, so the refused item did not reach the line.
    const termios after = slave.settings();
    EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B1200));
    link->closeConnection();
    // Counted after the link is closed, so any growth would come from the refused creation leaving
    // a port open.
    const auto before = openDescriptorCount();
    const auto refused = DataLinkUart::createConnection(testsupport::simulatorPort(sim), beyond, {640, 480}, 60);
    EXPECT_EQ(refused.getDetailErrorMessage(), "baudrate value: 0");
    EXPECT_EQ(openDescriptorCount(), before);

    // Setting and reading the speed share this error once the port is closed.
    const auto notOpened = core::VoidResult::createError("Unable to Connection settings - no connection",
                                                         "uart !opened", &core::connection::INFO_NO_CONNECTION);
    EXPECT_EQ(link->setBaudrate(Baudrate::Item::B_9600), notOpened);
    EXPECT_EQ(core::VoidResult::createFromError(link->getBaudrate()), notOpened);
}

TEST_F(Uart, MemoryExchangesThroughTheEngineAreByteExact) {
    const Bytes stored{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The data is planted over the simulator's command channel, so the engine's read is checked
    // against bytes that never passed through its own write. The write below is checked the other
    // way round.
    sim.call({{"cmd", "write_memory"}, {"address", 0x10000000}, {"data", simulatorHex(stored)}});
    Bytes read(16);
    ASSERT_TRUE(engine.readData(read, 0x10000000, 1s).isOk());
    EXPECT_EQ(read, stored);
    const Bytes written{0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_TRUE(engine.writeData(written, 0x10, 1s).isOk());
    EXPECT_EQ(sim.call({{"cmd", "read_memory"}, {"address", 0x10}, {"size", 4}}), "DE AD BE EF");

    // Whole packets are compared, including the request numbers: the engine's first request
    // carries 1 and the next one 2, and each answer repeats the number of its request. The answer
    // to a write carries no data.
    EXPECT_EQ(transcriptOf(sim, "request"),
              (std::vector<std::string>{
                  simulatorHex(TCSIPacket::createReadRequest(1, 0x10000000, 16).getPacketData()),
                  simulatorHex(TCSIPacket::createWriteRequest(2, 0x10, written).getPacketData())}));
    EXPECT_EQ(transcriptOf(sim, "sent"),
              (std::vector<std::string>{simulatorHex(TCSIPacket::createOkResponse(1, 0x10000000, stored).getPacketData()),
                                        simulatorHex(TCSIPacket::createOkResponse(2, 0x10, {}).getPacketData())}));
}

TEST_F(Uart, ASilentCameraTimesOutWithoutResponse) {
    std::array<unsigned char, 8> data{};
    const auto start = Clock::now();
    // Not one byte came, which is what makes this no response rather than a failed transmission.
    EXPECT_EQ(link->read(data, 200ms), core::VoidResult::createError("Read error", "uart timed out: 200 ms",
                                                                      &core::connection::INFO_NO_RESPONSE));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 200ms);
    // Only a read held off the CPU past its watchdog may have had the port closed under it.
    if (took < DataLinkUart::getWatchdogTimeout(200ms)) {
        EXPECT_TRUE(link->isOpened());
        EXPECT_FALSE(link->isConnectionLost());
    }
}

TEST_F(Uart, APartialAnswerIsATransmissionFailureNotSilence) {
    const auto request = TCSIPacket::createReadRequest(1, 0x0C, 4);
    // The answer is cut to 5 bytes while the read below waits for 12. It runs into the same
    // timeout as silence, with the same text, and only the attached info tells that something had
    // arrived.
    sim.call({{"cmd", "add_fault"}, {"kind", "truncate"}, {"bytes", 5}});
    ASSERT_TRUE(link->write(request.getPacketData(), 200ms).isOk());
    std::array<unsigned char, 12> answer{};
    EXPECT_EQ(link->read(answer, 200ms), core::VoidResult::createError("Read error", "uart timed out: 200 ms",
                                                                        &core::connection::INFO_TRANSMISSION_FAILED));

    // Cut-off answers do not count toward the engine's lost connection; silences do.
    sim.call({{"cmd", "add_fault"}, {"kind", "truncate"}, {"bytes", 5}, {"count", 3}});
    std::array<std::uint8_t, 4> status{};
    std::vector<std::optional<std::uint32_t>> kinds;
    for (int i = 0; i < 3; ++i) {
        kinds.push_back(getDeviceInfoCode(engine.readData(status, 0x0C, 200ms).getSpecificInfo()));
    }
    // Taken between the two series, because the silences that follow are meant to change it.
    const bool lostAfterCutOffs = engine.isConnectionLost();
    sim.call({{"cmd", "add_fault"}, {"kind", "silence"}, {"count", 3}});
    for (int i = 0; i < 3; ++i) {
        kinds.push_back(getDeviceInfoCode(engine.readData(status, 0x0C, 200ms).getSpecificInfo()));
    }
    using Kinds = std::vector<std::optional<std::uint32_t>>;
    // Three cut-off answers, then three silences, in the order they were asked for.
    const Kinds expected{TRANSMISSION_FAILED, TRANSMISSION_FAILED, TRANSMISSION_FAILED,
                         NO_RESPONSE,         NO_RESPONSE,         NO_RESPONSE};
    if (!link->isOpened()) {
        // Held off the CPU through a wait past its watchdog (500 ms): the port closed there, and every read after
        // failed on it as on a lost link.
        const auto closed = std::find(kinds.begin(), kinds.end(), NO_CONNECTION);
        // Results before the first connection error must be the normal ones, and the rest must all
        // be connection errors. If the third read closed the port, the first three are compared
        // with the expected list and the last three with NO_CONNECTION. If the last read closed
        // it, the second part is empty.
        EXPECT_EQ(Kinds(kinds.begin(), closed), Kinds(expected.begin(), expected.begin() + (closed - kinds.begin())));
        EXPECT_EQ(Kinds(closed, kinds.end()), Kinds(kinds.end() - closed, NO_CONNECTION));
        EXPECT_TRUE(link->isConnectionLost());
        return;
    }
    EXPECT_EQ(kinds, expected);
    EXPECT_FALSE(lostAfterCutOffs);
    // Engine and link judge separately: three silences in a row are enough for the engine, while
    // the link still has a working port and reports no loss.
    EXPECT_TRUE(engine.isConnectionLost());
    EXPECT_FALSE(link->isConnectionLost());
}

TEST_F(Uart, ACameraThatClosesItsSideIsLostForTheLifeOfTheLink) {
    sim.call({{"cmd", "disconnect"}});
    std::array<unsigned char, 8> data{};
    const auto read = link->read(data, 500ms);
    EXPECT_EQ(read.getGeneralErrorMessage(), "Read error");
    // Only the code is compared; the system's detail text is printed if the check fails.
    EXPECT_EQ(getDeviceInfoCode(read.getSpecificInfo()), NO_CONNECTION) << read.getDetailErrorMessage();
    EXPECT_TRUE(link->isConnectionLost());
    const auto written = link->write(data, 500ms);
    EXPECT_EQ(written.getGeneralErrorMessage(), "Write error");
    EXPECT_EQ(getDeviceInfoCode(written.getSpecificInfo()), NO_CONNECTION) << written.getDetailErrorMessage();
    // Dropping input must not reset the lost state.
    link->dropPendingData();
    EXPECT_TRUE(link->isConnectionLost());
}

TEST_F(Uart, OnlyFourErrorsMeanTheDeviceIsGone) {
    const auto system = [](int value) { return boost::system::error_code(value, boost::system::system_category()); };
    // On Linux a terminal whose other side has gone gives end of file to a reader and EIO to a
    // writer, so both must count as loss. End of file and not_found belong to asio's own category,
    // where the same number means something else than in the system category, so a check on the
    // number alone would mix them up.
    const std::vector<std::pair<boost::system::error_code, bool>> cases{
        {system(EPERM), true},
        {system(EIO), true},
        {system(ENXIO), true},
        {boost::asio::error::eof, true},
        {system(EBADF), false},
        {system(EAGAIN), false},
        {system(ECONNRESET), false},
        {system(ETIMEDOUT), false},
        {system(ECANCELED), false},
        {boost::asio::error::operation_aborted, false},
        {boost::asio::error::not_found, false},
    };
    for (const auto& [error, gone] : cases) {
        EXPECT_EQ(link->isConnectionLostIndicator(error), gone) << error.message();
    }
}

TEST_F(Uart, EmptySpansSucceedAtOnceAndClosingIsFinal) {
    // With a zero timeout any wait would fail, so success shows that an empty span returns before
    // the deadline matters.
    std::array<unsigned char, 0> none{};
    EXPECT_TRUE(link->read(none, 0ns).isOk());
    EXPECT_TRUE(link->write(none, 0ns).isOk());
    // getStream only hands out an existing stream, so it fails until getOrCreateStream has made
    // one, which is not yet running.
    EXPECT_EQ(link->getStream().getGeneralErrorMessage(), "No stream is present!");
    const auto stream = link->getOrCreateStream();
    ASSERT_TRUE(stream.isOk());
    EXPECT_FALSE(stream.getValue()->isRunning());

    link->closeConnection();
    EXPECT_FALSE(link->isOpened());
    // Closing twice and dropping data on a closed port must both be harmless.
    link->closeConnection();
    EXPECT_FALSE(link->isOpened());
    link->dropPendingData();
    std::array<unsigned char, 4> data{};
    EXPECT_EQ(link->read(data, 100ms), core::VoidResult::createError("Unable to Read - no connection", "uart !opened",
                                                                      &core::connection::INFO_NO_CONNECTION));
    EXPECT_EQ(link->write(data, 100ms), core::VoidResult::createError("Unable to Write - no connection",
                                                                       "uart !opened",
                                                                       &core::connection::INFO_NO_CONNECTION));
    // A port closed on request is not a lost connection, although reads and writes now fail with
    // the no-connection info.
    EXPECT_FALSE(link->isConnectionLost());
}

TEST(UartWatchdog, TwiceTheTimeoutButNeverBelowHalfASecond) {
    // Twice 250 ms is exactly the lower limit of 500 ms, and 251 ms is the first whole value above
    // it, giving 502 ms.
    const std::vector<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> cases{
        {0ms, 500ms}, {100ms, 500ms}, {250ms, 500ms}, {251ms, 502ms}, {400ms, 800ms}, {1000ms, 2000ms}};
    for (const auto& [timeout, watchdog] : cases) {
        EXPECT_EQ(DataLinkUart::getWatchdogTimeout(timeout), watchdog) << timeout.count();
    }
}

// The handler runs on the thread that receives the signal and holds it for one second. nanosleep
// is among the calls allowed in a signal handler.
extern "C" void stallThread(int) {
    const timespec stall{1, 0};
    ::nanosleep(&stall, nullptr);
}

// Whether the thread sleeps in the kernel: the reader below sleeps only in its event loop.
bool isSleeping(pid_t thread) {
    // The state letter follows the thread name, which stands in parentheses and may contain one
    // itself, so the search starts from the end. In "42 (a) b) S 1" the last parenthesis is
    // followed by the S of a sleeping thread. If the file cannot be read, the line is empty and
    // the answer is false.
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto name = line.rfind(')');
    return name != std::string::npos && line.compare(name, 3, ") S") == 0;
}

TEST_F(Uart, AWatchdogThatFiresClosesThePortAndMarksTheConnectionLost) {
    setConnectionLogging(logging::severityLevel::DEBUG);
    LogCapture capture;
    // Value initialisation leaves the flags at zero, and the old action is kept so it can be
    // restored after the test.
    struct sigaction stall {};
    stall.sa_handler = stallThread;
    sigemptyset(&stall.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &stall, &previous), 0);

    // The thread stalls past deadline and watchdog while it waits in its event loop, as a thread
    // that the system does not run for a while.
    std::array<unsigned char, 8> data{};
    // Written by the reader thread and read only after the join, so it needs no lock. The thread
    // id is polled while the reader runs and is therefore atomic.
    core::VoidResult result;
    std::atomic<pid_t> thread{0};
    std::thread reader([&] {
        thread = ::gettid();
        result = link->read(data, 400ms);
    });
    // The signal must arrive while the reader is already waiting; sent earlier, it could stall the
    // thread before its deadline is set. With a 400 ms timeout the watchdog is due at 800 ms, and
    // the one-second stall outlasts both.
    while (thread == 0 || !isSleeping(thread)) {
        std::this_thread::yield();
    }
    ::pthread_kill(reader.native_handle(), SIGUSR1);
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);

    // The read still reports an ordinary timeout; that the watchdog fired shows only in the closed
    // port and the lost mark.
    EXPECT_EQ(result.getDetailErrorMessage(), "uart timed out: 400 ms");
    EXPECT_FALSE(link->isOpened());
    EXPECT_TRUE(link->isConnectionLost());
    const auto lines = capture.takeChannelLines(logging::CORE_CONNECTION_CHANNEL_NAME);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DEBUG] Close serial port"), lines.end());
    EXPECT_EQ(link->read(data, 200ms).getGeneralErrorMessage(), "Unable to Read - no connection");
}

TEST_F(Uart, DroppingPendingDataDiscardsQueuedInput) {
    // The request goes straight through the link and nobody reads the answer, so 1000 filler bytes
    // and a complete packet are left in the input.
    sim.call({{"cmd", "add_fault"}, {"kind", "garbage"}, {"bytes", 1000}, {"fill", 0x55}});
    const auto request = TCSIPacket::createReadRequest(9, 0x0C, 4);
    ASSERT_TRUE(link->write(request.getPacketData(), 200ms).isOk());
    while (transcriptOf(sim, "sent").empty()) {  // the garbage and the answer are on the line
    }
    link->dropPendingData();

    sim.call({{"cmd", "set_status"}, {"value", 0x01020304}});
    std::array<std::uint8_t, 4> status{};
    ASSERT_TRUE(engine.readData(status, 0x0C, 1s).isOk());
    // The value 0x01020304 arrives with its lowest byte first. Leftover bytes would have reached
    // the engine ahead of this answer.
    EXPECT_EQ(status, (std::array<std::uint8_t, 4>{4, 3, 2, 1}));
}

TEST_F(Uart, DroppingGoesOnWhileAFloodFillsItsChunks) {
    setConnectionLogging(logging::severityLevel::DEBUG);
    LogCapture capture;
    sim.call({{"cmd", "flood"}, {"ms", 1000}, {"fill", 0x55}});
    // A pseudo-terminal pauses now and then for longer than a drop read waits, so how far one drop
    // gets varies (the time limit itself is shown with a flood that never pauses, on a test link);
    // the line's buffer alone holds many chunks. A loaded machine may start the flood late, so
    // drop again until one drop has gone on past its first chunk.
    const std::string limit = "WARNING] drop pending data timed out: ";
    int fullChunks = 0;
    // The count restarts with each drop, so two full chunks must come from a single drop; one
    // chunk from each of two drops would prove nothing.
    for (int attempt = 0; attempt < 10 && fullChunks < 2; ++attempt) {
        std::this_thread::sleep_for(50ms);
        link->dropPendingData();
        fullChunks = 0;
        for (const auto& line : capture.takeChannelLines(logging::CORE_CONNECTION_CHANNEL_NAME)) {
            // A chunk that was not filled logs a smaller size and does not match this prefix.
            if (line.rfind("DEBUG] dropped: 256B [0x55, ", 0) == 0) {
                ++fullChunks;
            } else if (line.rfind(limit, 0) == 0) {
                // A drop that gives up logs how long it took, which must not be under 100. The
                // conversion stops at the first character that is not a digit.
                EXPECT_GE(std::stoi(line.substr(limit.size())), 100);
            }
        }
    }
    EXPECT_GE(fullChunks, 2);

    // once the flood is over the line serves fresh answers again; a loaded machine may stretch
    // the flood, so ask until an answer comes
    std::array<std::uint8_t, 4> status{};
    bool served = false;
    for (int attempt = 0; attempt < 20 && !served; ++attempt) {
        std::this_thread::sleep_for(200ms);
        // Flood bytes that came in since the last attempt are cleared first, or the engine would
        // read them in place of its answer.
        link->dropPendingData();
        served = engine.readData(status, 0x0C, 1s).isOk();
    }
    EXPECT_TRUE(served);
}

} // namespace
