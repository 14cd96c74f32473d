#pragma once

#include "connection/datalinkinterface.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// "0xA1 0x80 ..." for failure messages.
std::string toHex(const Bytes& bytes);

// Bytes that differ from their neighbours: seed, seed + 7, seed + 14, ... (modulo 256).
Bytes pattern(std::size_t size, std::uint8_t seed = 0);

// An info of the given code (0 to 7) that is not one of the library's constants: code tests only.
const core::connection::ResultDeviceInfo* freshDeviceInfo(std::uint32_t code);

// The script behind a scripted data link: the requests the host must write, in order, and what the
// line does meanwhile. Input queued in front of the next request is what the host can read before
// it writes again, in any chunking; dropPendingData discards it. Reads never wait: a read finding no
// input fails at once as if its timeout had passed.
class LinkScript {
public:
    struct Call {
        enum class Kind { WRITE, READ, DROP, CLOSE };
        Kind kind;
        // Bytes written, or bytes handed out by a read.
        Bytes data;
        // Bytes asked for by a read.
        std::size_t size = 0;
        std::chrono::nanoseconds timeout{0};
        bool ok = true;
        std::chrono::steady_clock::time_point at;
    };

    static constexpr std::uint64_t NO_LIMIT = std::numeric_limits<std::uint64_t>::max();

    // The next write must carry exactly these bytes; a write of anything else fails the test.
    void expectRequest(Bytes request);
    // Bytes arriving on the line, readable from now on.
    void respond(Bytes bytes);
    // The next read finds no byte (INFO_NO_RESPONSE code).
    void noResponse();
    // The next read (or write) fails with a fresh info of this code.
    void failRead(std::uint32_t code, std::string detail = "scripted read failure");
    void failWrite(std::uint32_t code, std::string detail = "scripted write failure");
    // The next read or write finds the device gone: it and every later transfer fail with code 0,
    // and isConnectionLost is true from then on.
    void loseConnection();

    void setMaxDataSize(std::uint64_t size);

    std::vector<Call> getCalls() const;
    std::vector<Bytes> getWrites() const;
    std::uint64_t getDropCount() const;
    // Script steps not used yet; 0 once every scripted request was written and every byte read.
    std::uint64_t getPendingSteps() const;
    void clearCalls();

protected:
    bool scriptIsOpened() const;
    void scriptClose();
    std::uint64_t scriptMaxDataSize() const;
    core::VoidResult scriptRead(std::span<unsigned char> data, const std::chrono::nanoseconds& timeout);
    core::VoidResult scriptWrite(std::span<const unsigned char> data, const std::chrono::nanoseconds& timeout);
    void scriptDropPendingData();
    bool scriptIsConnectionLost() const;

private:
    struct Step {
        enum class Kind { REQUEST, INPUT, NO_RESPONSE, READ_FAILURE, WRITE_FAILURE, CONNECTION_LOST };
        Kind kind;
        Bytes bytes;
        std::uint32_t code = 0;
        std::string detail;
    };

    core::VoidResult lostResult(const char* action) const;
    Call& record(Call::Kind kind, Bytes data, std::size_t size, const std::chrono::nanoseconds& timeout);

    mutable std::mutex m_mutex;
    std::deque<Step> m_steps;
    std::vector<Call> m_calls;
    std::uint64_t m_maxDataSize = NO_LIMIT;
    bool m_opened = true;
    bool m_connectionLost = false;
};

// Scripts an engine's reads on a link with the packet ids the engine gives its requests, one after another.
class RequestScript {
public:
    void expectRead(LinkScript& link, std::uint32_t address, const Bytes& answer);
    void expectRefused(LinkScript& link, std::uint32_t address, std::uint8_t size,
                       core::connection::TCSIPacket::Status status);
    void expectUnanswered(LinkScript& link, std::uint32_t address, std::uint8_t size);
    // The request goes out and writing it fails with an info of the code.
    void failRequest(LinkScript& link, std::uint32_t code);
    // The next request finds the device gone, and so does every later one.
    void loseLinkAtNextRequest(LinkScript& link);

private:
    std::uint8_t takeId();

    std::uint8_t m_id = 0;
};

// How a refresh's 4-byte STATUS read at the address can end: the line gone, no answer to any attempt, the word
// after one missed answer, refused, busy until the read gives up. With the requests the read sends and whether
// the camera is out of reach after it.
struct StatusReadCase {
    const char* what;
    std::function<void(RequestScript&, LinkScript&)> script;
    std::size_t requests;
    bool outOfReach;
};
std::vector<StatusReadCase> statusReadCases(std::uint32_t address, std::uint32_t word);

// A scripted link of the given interface.
template <typename Interface>
class ScriptedLink : public Interface, public LinkScript {
public:
    bool isOpened() const override { return scriptIsOpened(); }
    void closeConnection() override { scriptClose(); }
    std::uint64_t getMaxDataSize() const override { return scriptMaxDataSize(); }
    core::VoidResult read(std::span<unsigned char> data, const std::chrono::nanoseconds& timeout) override {
        return scriptRead(data, timeout);
    }
    core::VoidResult write(std::span<const unsigned char> data, const std::chrono::nanoseconds& timeout) override {
        return scriptWrite(data, timeout);
    }
    void dropPendingData() override { scriptDropPendingData(); }
    bool isConnectionLost() const override { return scriptIsConnectionLost(); }
};

using ScriptedDataLink = ScriptedLink<core::connection::IDataLinkInterface>;

// A stream that records its calls; started, it hands out the set frame with the started type.
class RecordingStream : public core::IStream {
public:
    core::VoidResult startStream(core::ImageData::Type type) override;
    core::VoidResult stopStream() override;
    void setPathToExecutableFolder(const std::string& path) override;
    bool isRunning() const override;
    core::VoidResult readImageData(core::ImageData& imageData) override;
    core::Size getInputStreamSize() const override;

    void setFrame(std::vector<unsigned char> frame, core::Size size);
    // From now on stopStream fails with this result and the stream keeps running.
    void setStopResult(core::VoidResult result);
    std::vector<std::string> getCalls() const;

private:
    mutable std::mutex m_mutex;
    mutable std::vector<std::string> m_calls;
    bool m_running = false;
    core::ImageData::Type m_type = core::ImageData::Type::PRE_IGC;
    std::vector<unsigned char> m_frame;
    core::Size m_size{640, 480};
    core::VoidResult m_stopResult = core::VoidResult::createOk();
};

// The scripted link with a stored line speed and a recording stream.
class ScriptedStreamDataLink : public ScriptedLink<core::IDataLinkWithBaudrateAndStreamSource> {
public:
    explicit ScriptedStreamDataLink(core::Baudrate::Item baudrate = core::Baudrate::Item::B_921600);

    core::ValueResult<core::Baudrate::Item> getBaudrate() const override;
    core::VoidResult setBaudrate(core::Baudrate::Item baudrate) override;
    core::ValueResult<std::shared_ptr<core::IStream>> getOrCreateStream() override;
    core::ValueResult<std::shared_ptr<core::IStream>> getStream() override;

    // Every rate given to setBaudrate, in order.
    std::vector<core::Baudrate::Item> getBaudrateCalls() const;
    std::uint64_t getCreatedStreamsCount() const;

private:
    mutable std::mutex m_streamMutex;
    core::Baudrate::Item m_baudrate;
    std::vector<core::Baudrate::Item> m_baudrateCalls;
    std::weak_ptr<RecordingStream> m_stream;
    std::uint64_t m_createdStreams = 0;
};

} // namespace testsupport
