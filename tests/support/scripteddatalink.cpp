/*
 * Plays a scripted camera line to the code under test and records what that code does with it.
 * RequestScript builds request and answer packets and queues them as steps in a LinkScript;
 * scriptWrite then checks each outgoing request against the next scripted one, and scriptRead
 * hands out the queued input or a scripted failure. RecordingStream and ScriptedStreamDataLink do
 * the same job for image streams and the baud rate. Steps have to be queued in the order in which
 * the line is to play them, and each class guards its state with a mutex.
 */
#include "support/scripteddatalink.h"

#include "properties/utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace testsupport {

namespace {

using core::connection::ResultDeviceInfo;

// Same codes as the library's constants, other objects.
const std::array<ResultDeviceInfo, 8> FRESH_INFOS{ResultDeviceInfo{0}, ResultDeviceInfo{1}, ResultDeviceInfo{2},
                                                  ResultDeviceInfo{3}, ResultDeviceInfo{4}, ResultDeviceInfo{5},
                                                  ResultDeviceInfo{6}, ResultDeviceInfo{7}};

// These codes are indices into FRESH_INFOS, through failure and freshDeviceInfo.
constexpr std::uint32_t NO_CONNECTION = 0;
constexpr std::uint32_t NO_RESPONSE = 1;
constexpr std::uint32_t TRANSMISSION_FAILED = 2;

core::VoidResult failure(const std::string& general, const std::string& detail, std::uint32_t code) {
    return core::VoidResult::createError(general, detail, freshDeviceInfo(code));
}

} // namespace

// Separates the bytes with single spaces and gives a visible text for an empty request, so that a
// failure message never shows a blank.
std::string toHex(const Bytes& bytes) {
    std::string text;
    for (const auto byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += utils::numberToHex<unsigned char>(byte, true);
    }
    return text.empty() ? "(no bytes)" : text;
}

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The step of 7 makes neighbouring bytes differ, and the cast wraps at 256: with seed 250
        // the first three bytes are 250, 1 and 8.
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
}

// The pointer refers to a static array and is not to be deleted. A code above 7 makes at() throw
// std::out_of_range. The object is not the library's constant of the same code, so only a
// comparison of the codes matches, not one of the addresses.
const ResultDeviceInfo* freshDeviceInfo(std::uint32_t code) {
    return &FRESH_INFOS.at(code);
}

// Advances before returning and keeps four bits, so 14 is followed by 15 and then by 0. The ids
// have to match those of the code under test, which is why each scripted request takes exactly
// one, even a request that fails.
std::uint8_t RequestScript::takeId() {
    m_id = static_cast<std::uint8_t>((m_id + 1) & 0x0F);
    return m_id;
}

// Queues the request and then its answer under the same id. The requested size is the length of
// the answer and is stored in one byte, so an answer may hold at most 255 bytes.
void RequestScript::expectRead(LinkScript& link, std::uint32_t address, const Bytes& answer) {
    using core::connection::TCSIPacket;
    const auto id = takeId();
    const auto size = static_cast<std::uint8_t>(answer.size());
    link.expectRequest(TCSIPacket::createReadRequest(id, address, size).getPacketData());
    link.respond(TCSIPacket::createOkResponse(id, address, answer).getPacketData());
}

// Takes the size as an argument because an error response carries no data from which to derive it.
void RequestScript::expectRefused(LinkScript& link, std::uint32_t address, std::uint8_t size,
                                  core::connection::TCSIPacket::Status status) {
    using core::connection::TCSIPacket;
    const auto id = takeId();
    link.expectRequest(TCSIPacket::createReadRequest(id, address, size).getPacketData());
    link.respond(TCSIPacket::createErrorResponse(id, address, status).getPacketData());
}

// The request itself is accepted; it is the read after it that runs into the scripted silence.
// With failRequest the write already fails.
void RequestScript::expectUnanswered(LinkScript& link, std::uint32_t address, std::uint8_t size) {
    link.expectRequest(core::connection::TCSIPacket::createReadRequest(takeId(), address, size).getPacketData());
    link.noResponse();
}

void RequestScript::failRequest(LinkScript& link, std::uint32_t code) {
    // No packet is compared here, but the id is still used up; without this, the next expected
    // request would carry an id one too low.
    takeId();
    link.failWrite(code);
}

void RequestScript::loseLinkAtNextRequest(LinkScript& link) {
    takeId();
    link.loseConnection();
}

std::vector<StatusReadCase> statusReadCases(std::uint32_t address, std::uint32_t word) {
    using Status = core::connection::TCSIPacket::Status;
    // Splits the word with its lowest byte first: 0x11223344 is answered as 44 33 22 11.
    const Bytes answer{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                       static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    const auto unanswered = [](RequestScript& script, LinkScript& link, int attempts) {
        for (int i = 0; i < attempts; ++i) {
            script.failRequest(link, NO_RESPONSE);
        }
    };
    // The number in each case equals the requests that its script covers, for example 2 for one
    // missed answer and the good one after it. The lambdas that need the address, the answer or
    // the helper capture them by value, because they run after this function has returned.
    return {
        {"line gone", [](RequestScript& script, LinkScript& link) { script.loseLinkAtNextRequest(link); }, 1, true},
        {"no answer to any attempt", [=](RequestScript& script, LinkScript& link) { unanswered(script, link, 5); }, 5,
         true},
        {"one answer missed",
         [=](RequestScript& script, LinkScript& link) {
             unanswered(script, link, 1);
             script.expectRead(link, address, answer);
         },
         2, false},
        {"refused",
         [=](RequestScript& script, LinkScript& link) {
             script.expectRefused(link, address, 4, Status::OPERATION_UNAVAILABLE);
         },
         1, false},
        // Twenty answers wait out the busy limit.
        {"busy",
         [=](RequestScript& script, LinkScript& link) {
             for (int i = 0; i < 20; ++i) {
                 script.expectRefused(link, address, 4, Status::CAMERA_NOT_READY);
             }
         },
         20, false},
    };
}

void LinkScript::expectRequest(Bytes request) {
    std::lock_guard guard(m_mutex);
    m_steps.push_back({Step::Kind::REQUEST, std::move(request), 0, {}});
}

void LinkScript::respond(Bytes bytes) {
    std::lock_guard guard(m_mutex);
    // Empty input adds no step, so getPendingSteps does not report an answer without a byte in it.
    if (!bytes.empty()) {
        m_steps.push_back({Step::Kind::INPUT, std::move(bytes), 0, {}});
    }
}

void LinkScript::noResponse() {
    std::lock_guard guard(m_mutex);
    // A step of its own, because it ends a read even if more input is queued behind it.
    m_steps.push_back({Step::Kind::NO_RESPONSE, {}, NO_RESPONSE, {}});
}

void LinkScript::failRead(std::uint32_t code, std::string detail) {
    std::lock_guard guard(m_mutex);
    m_steps.push_back({Step::Kind::READ_FAILURE, {}, code, std::move(detail)});
}

void LinkScript::failWrite(std::uint32_t code, std::string detail) {
    std::lock_guard guard(m_mutex);
    m_steps.push_back({Step::Kind::WRITE_FAILURE, {}, code, std::move(detail)});
}

void LinkScript::loseConnection() {
    std::lock_guard guard(m_mutex);
    // Whichever comes first, a read that reaches this step or the next write that is not empty,
    // takes it, and the link stays lost from then on.
    m_steps.push_back({Step::Kind::CONNECTION_LOST, {}, NO_CONNECTION, {}});
}

void LinkScript::setMaxDataSize(std::uint64_t size) {
    std::lock_guard guard(m_mutex);
    m_maxDataSize = size;
}

std::vector<LinkScript::Call> LinkScript::getCalls() const {
    std::lock_guard guard(m_mutex);
    return m_calls;
}

std::vector<Bytes> LinkScript::getWrites() const {
    std::lock_guard guard(m_mutex);
    std::vector<Bytes> writes;
    for (const auto& call : m_calls) {
        if (call.kind == Call::Kind::WRITE) {
            writes.push_back(call.data);
        }
    }
    return writes;
}

std::uint64_t LinkScript::getDropCount() const {
    std::lock_guard guard(m_mutex);
    return static_cast<std::uint64_t>(
        std::count_if(m_calls.begin(), m_calls.end(), [](const Call& call) { return call.kind == Call::Kind::DROP; }));
}

// Counts whatever has not been consumed, requests and line events alike; 0 at the end of a test
// means that the whole script was played.
std::uint64_t LinkScript::getPendingSteps() const {
    std::lock_guard guard(m_mutex);
    return m_steps.size();
}

void LinkScript::clearCalls() {
    std::lock_guard guard(m_mutex);
    m_calls.clear();
}

bool LinkScript::scriptIsOpened() const {
    std::lock_guard guard(m_mutex);
    return m_opened;
}

void LinkScript::scriptClose() {
    std::lock_guard guard(m_mutex);
    // Closing is recorded on every call, even on a closed link, and leaves the remaining steps in
    // the queue.
    record(Call::Kind::CLOSE, {}, 0, std::chrono::nanoseconds(0));
    m_opened = false;
}

std::uint64_t LinkScript::scriptMaxDataSize() const {
    std::lock_guard guard(m_mutex);
    return m_maxDataSize;
}

bool LinkScript::scriptIsConnectionLost() const {
    std::lock_guard guard(m_mutex);
    return m_connectionLost;
}

// Call with the lock held. The reference points into m_calls and becomes invalid when another call
// is added or the calls are cleared, so callers finish with it before they release the lock. The
// call starts as ok, and scriptRead and scriptWrite overwrite that with their result.
LinkScript::Call& LinkScript::record(Call::Kind kind, Bytes data, std::size_t size,
                                    const std::chrono::nanoseconds& timeout) {
    m_calls.push_back({kind, std::move(data), size, timeout, true, std::chrono::steady_clock::now()});
    return m_calls.back();
}

core::VoidResult LinkScript::lostResult(const char* action) const {
    return failure(utils::format("{} error", action), "scripted: device gone", NO_CONNECTION);
}

// Never sleeps: the timeout is only recorded, and a scripted silence fails at once. A closed or
// lost link is checked first, so such a read consumes no step.
core::VoidResult LinkScript::scriptRead(std::span<unsigned char> data, const std::chrono::nanoseconds& timeout) {
    std::lock_guard guard(m_mutex);
    auto& call = record(Call::Kind::READ, {}, data.size(), timeout);
    const auto result = [&]() {
        if (!m_opened) {
            return failure("Unable to read - no connection", "scripted: link closed", NO_CONNECTION);
        }
        if (m_connectionLost) {
            return lostResult("Read");
        }
        std::size_t received = 0;
        // One read may join several input steps, and one step may serve several reads: of 10
        // queued bytes, a read of 4 leaves 6 for the next. The loop stops at the first step that
        // is not input, so bytes behind a request stay out of reach until that request has been
        // written.
        while (received < data.size() && !m_steps.empty() && m_steps.front().kind == Step::Kind::INPUT) {
            auto& input = m_steps.front().bytes;
            const auto count = std::min(input.size(), data.size() - received);
            std::copy_n(input.begin(), count, data.begin() + static_cast<std::ptrdiff_t>(received));
            call.data.insert(call.data.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(count));
            input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(count));
            received += count;
            if (input.empty()) {
                m_steps.pop_front();
            }
        }
        if (received == data.size()) {
            return core::VoidResult::createOk();
        }
        const auto missing = utils::format("scripted: {} of {} bytes received", received, data.size());
        if (!m_steps.empty()) {
            // Copied, because pop_front destroys the element while its detail and code are still
            // needed.
            const auto step = m_steps.front();
            switch (step.kind) {
            case Step::Kind::NO_RESPONSE:
                m_steps.pop_front();
                break;
            case Step::Kind::READ_FAILURE:
                m_steps.pop_front();
                return failure("Read error", step.detail, step.code);
            case Step::Kind::CONNECTION_LOST:
                m_steps.pop_front();
                m_connectionLost = true;
                return lostResult("Read");
            // A request or a write failure in front belongs to scriptWrite and stays queued; the
            // read simply runs dry.
            default:
                break;
            }
        }
        // Nothing more arrives before the timeout.
        return failure("Read error", missing, received == 0 ? NO_RESPONSE : TRANSMISSION_FAILED);
    }();
    call.ok = result.isOk();
    return result;
}

core::VoidResult LinkScript::scriptWrite(std::span<const unsigned char> data,
                                         const std::chrono::nanoseconds& timeout) {
    std::lock_guard guard(m_mutex);
    const Bytes written(data.begin(), data.end());
    auto& call = record(Call::Kind::WRITE, written, data.size(), timeout);
    const auto result = [&]() {
        if (!m_opened) {
            return failure("Unable to write - no connection", "scripted: link closed", NO_CONNECTION);
        }
        if (m_connectionLost) {
            return lostResult("Write");
        }
        // An empty write succeeds without using up a scripted request.
        if (data.empty()) {
            return core::VoidResult::createOk();
        }
        // Line events in front of the next request stay where they are.
        const auto next = std::find_if(m_steps.begin(), m_steps.end(), [](const Step& step) {
            return step.kind == Step::Kind::REQUEST || step.kind == Step::Kind::WRITE_FAILURE
                || step.kind == Step::Kind::CONNECTION_LOST;
        });
        if (next == m_steps.end()) {
            // ADD_FAILURE marks the test as failed but does not stop it, so the code under test
            // still gets an error result to handle.
            ADD_FAILURE() << "scripted data link: unexpected request " << toHex(written)
                          << " (no more requests scripted)";
            return failure("Write error", "scripted: unexpected request", TRANSMISSION_FAILED);
        }
        // Copied before the erase, which would leave a reference dangling. The step is gone even
        // if the bytes turn out not to match, so the next write is compared with the request after
        // it.
        const auto step = *next;
        m_steps.erase(next);
        switch (step.kind) {
        case Step::Kind::WRITE_FAILURE:
            return failure("Write error", step.detail, step.code);
        case Step::Kind::CONNECTION_LOST:
            m_connectionLost = true;
            return lostResult("Write");
        default:
            break;
        }
        if (step.bytes != written) {
            ADD_FAILURE() << "scripted data link: unexpected request " << toHex(written) << ", expected "
                          << toHex(step.bytes);
            return failure("Write error", "scripted: unexpected request", TRANSMISSION_FAILED);
        }
        return core::VoidResult::createOk();
    }();
    call.ok = result.isOk();
    return result;
}

void LinkScript::scriptDropPendingData() {
    std::lock_guard guard(m_mutex);
    auto& call = record(Call::Kind::DROP, {}, 0, std::chrono::nanoseconds(0));
    // Drops just the input at the front of the queue. Input behind a request has not arrived yet
    // in terms of the script, so it survives; the dropped bytes are kept in the recorded call.
    while (!m_steps.empty() && m_steps.front().kind == Step::Kind::INPUT) {
        call.data.insert(call.data.end(), m_steps.front().bytes.begin(), m_steps.front().bytes.end());
        m_steps.pop_front();
    }
}

core::VoidResult RecordingStream::startStream(core::ImageData::Type type) {
    std::lock_guard guard(m_mutex);
    m_calls.push_back(utils::format("startStream {}", static_cast<std::uint32_t>(type)));
    m_type = type;
    m_running = true;
    return core::VoidResult::createOk();
}

core::VoidResult RecordingStream::stopStream() {
    std::lock_guard guard(m_mutex);
    m_calls.push_back("stopStream");
    // A scripted error leaves the stream running and is returned on every stop until setStopResult
    // replaces it.
    if (!m_stopResult.isOk()) {
        return m_stopResult;
    }
    m_running = false;
    return core::VoidResult::createOk();
}

void RecordingStream::setStopResult(core::VoidResult result) {
    std::lock_guard guard(m_mutex);
    m_stopResult = std::move(result);
}

void RecordingStream::setPathToExecutableFolder(const std::string& path) {
    std::lock_guard guard(m_mutex);
    m_calls.push_back("setPathToExecutableFolder " + path);
}

// Even this query is recorded, so polling shows up in getCalls.
bool RecordingStream::isRunning() const {
    std::lock_guard guard(m_mutex);
    m_calls.push_back("isRunning");
    return m_running;
}

core::VoidResult RecordingStream::readImageData(core::ImageData& imageData) {
    std::lock_guard guard(m_mutex);
    m_calls.push_back("readImageData");
    // A stopped stream is reported before a missing frame. On either error imageData stays
    // untouched; on success it gets a copy, so the same frame can be read repeatedly.
    if (!m_running) {
        return core::VoidResult::createError("Stream is not running!", "scripted stream stopped");
    }
    if (m_frame.empty()) {
        return core::VoidResult::createError("Image data is empty!", "scripted stream has no frame");
    }
    imageData.type = m_type;
    imageData.data = m_frame;
    return core::VoidResult::createOk();
}

core::Size RecordingStream::getInputStreamSize() const {
    std::lock_guard guard(m_mutex);
    m_calls.push_back("getInputStreamSize");
    return m_size;
}

// Sets frame and size under one lock, so no reader sees the new frame with the old size. It is not
// recorded as a call, since it belongs to the test's setup.
void RecordingStream::setFrame(std::vector<unsigned char> frame, core::Size size) {
    std::lock_guard guard(m_mutex);
    m_frame = std::move(frame);
    m_size = size;
}

std::vector<std::string> RecordingStream::getCalls() const {
    std::lock_guard guard(m_mutex);
    return m_calls;
}

ScriptedStreamDataLink::ScriptedStreamDataLink(core::Baudrate::Item baudrate) : m_baudrate(baudrate) {}

core::ValueResult<core::Baudrate::Item> ScriptedStreamDataLink::getBaudrate() const {
    std::lock_guard guard(m_streamMutex);
    return m_baudrate;
}

core::VoidResult ScriptedStreamDataLink::setBaudrate(core::Baudrate::Item baudrate) {
    std::lock_guard guard(m_streamMutex);
    // The requested rates are kept in order, repeats included, while getBaudrate returns just the
    // latest one.
    m_baudrateCalls.push_back(baudrate);
    m_baudrate = baudrate;
    return core::VoidResult::createOk();
}

core::ValueResult<std::shared_ptr<core::IStream>> ScriptedStreamDataLink::getOrCreateStream() {
    std::lock_guard guard(m_streamMutex);
    // The link holds the stream weakly. While a caller keeps it alive, further calls return the
    // same object; once the last owner lets go, the next call creates a new one and the count goes
    // up.
    auto stream = m_stream.lock();
    if (!stream) {
        stream = std::make_shared<RecordingStream>();
        m_stream = stream;
        ++m_createdStreams;
    }
    return std::shared_ptr<core::IStream>(stream);
}

core::ValueResult<std::shared_ptr<core::IStream>> ScriptedStreamDataLink::getStream() {
    std::lock_guard guard(m_streamMutex);
    // Unlike getOrCreateStream, this creates nothing: without a living stream it returns an error.
    if (auto stream = m_stream.lock()) {
        return std::shared_ptr<core::IStream>(stream);
    }
    return core::ValueResult<std::shared_ptr<core::IStream>>::createError("No stream is present!",
                                                                          "scripted link has no live stream");
}

std::vector<core::Baudrate::Item> ScriptedStreamDataLink::getBaudrateCalls() const {
    std::lock_guard guard(m_streamMutex);
    return m_baudrateCalls;
}

std::uint64_t ScriptedStreamDataLink::getCreatedStreamsCount() const {
    std::lock_guard guard(m_streamMutex);
    return m_createdStreams;
}

} // namespace testsupport
