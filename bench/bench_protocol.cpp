/*
 * Measures the software cost of camera protocol exchanges without a device. The protocol engine
 * writes each request to an in-memory link, which builds the full response at once and hands it
 * out on the following reads. A shared runner sets up logging, engine and link, runs the timed
 * loop, and sets the result against the time the same bytes would need on a serial line. It also
 * counts allocations, and it restores the log stream before its local sink goes away.
 */
#include "allocationcounter.h"
#include "connection/datalinkinterface.h"
#include "connection/protocolinterfacetcsi.h"
#include "properties/logging.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Answers every request at once: an OK frame with the request's packet id and address, carrying the
// asked-for number of bytes for a read and nothing otherwise.
class EchoLink : public core::connection::IDataLinkInterface {
public:
    bool isOpened() const override { return true; }
    void closeConnection() override {}
    std::uint64_t getMaxDataSize() const override { return UINT64_MAX; }

    core::VoidResult write(std::span<const unsigned char> data, const std::chrono::nanoseconds&) override {
        // A read request carries its byte count in byte 7. At most 255 bytes can be asked for, and
        // with the 8 bytes of framing that makes 263, the size of the response array.
        const std::size_t payload = data[1] == 0x80 ? data[7] : 0;
        m_response[0] = data[0];
        m_response[1] = 0x00;
        std::memcpy(&m_response[2], &data[2], 4);
        m_response[6] = static_cast<unsigned char>(payload);
        std::memset(&m_response[7], 0x5A, payload);
        unsigned char sum = 0;
        // The checksum is the sum of the 7 header bytes and the payload modulo 256, placed right
        // behind them.
        for (std::size_t i = 0; i < payload + 7; ++i) {
            sum = static_cast<unsigned char>(sum + m_response[i]);
        }
        m_response[payload + 7] = sum;
        m_size = payload + 8;
        // Each request starts a new response, and whatever was left unread of the last one is
        // gone.
        m_position = 0;
        return core::VoidResult::createOk();
    }

    core::VoidResult read(std::span<unsigned char> data, const std::chrono::nanoseconds&) override {
        // The position carries over between calls, so the response can be fetched in several
        // pieces.
        std::memcpy(data.data(), &m_response[m_position], data.size());
        m_position += data.size();
        return core::VoidResult::createOk();
    }

    void dropPendingData() override {}
    bool isConnectionLost() const override { return false; }

private:
    std::array<unsigned char, 263> m_response{};
    std::size_t m_size = 0;
    std::size_t m_position = 0;
};

class NullBuffer : public std::streambuf {
protected:
    // Returning the character reports success. An end-of-file result would put the stream into a
    // failed state, and later log output would be skipped instead of formatted.
    int overflow(int c) override { return c; }
};

// Bits on the line at 921600 bit/s, 10 bits per byte.
double wireSeconds(std::uint64_t requestBytes, std::uint64_t responseBytes) {
    // Reading 4 bytes takes a 9-byte request and a 12-byte response: 210 bits, or about 228
    // microseconds.
    return static_cast<double>((requestBytes + responseBytes) * 10) / 921600.0;
}

template <typename Exchange>
void runExchanges(benchmark::State& state, double wire, bool logging, Exchange exchange) {
    NullBuffer sink;
    // The old buffer is kept because the sink is a local object: clog must not point to it after
    // this function returns.
    auto* previous = std::clog.rdbuf(&sink);
    logging::initLogging(nullptr);
    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME),
                              logging ? logging::severityLevel::DEBUG : logging::SEVERITY_NONE);

    core::connection::ProtocolInterfaceTCSI engine(std::make_shared<core::connection::Status>());
    engine.setDataLinkInterface(std::make_shared<EchoLink>());
    // Taken after the engine and the link are built, so their allocations stay out of the count.
    const auto before = allocationCount();
    for (auto _ : state) {
        if (!exchange(engine).isOk()) {
            // Leaves only the loop, so the log stream is restored after a failed exchange too.
            state.SkipWithError("exchange failed");
            break;
        }
    }
    // Read before the lines below, which allocate strings and counter entries of their own.
    const auto allocated = allocationCount() - before;

    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
    std::clog.rdbuf(previous);
    // A plain number, about 228 for a 4-byte read. If such an exchange took 2.28 microseconds of
    // software time, the ratio below would be 0.01.
    state.counters["wire_us"] = wire * 1e6;
    // Software time per exchange over its wire time.
    state.counters["wire_ratio"] =
        benchmark::Counter(wire, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // With logging off only the request and the response buffer are allocated: no frame text is built.
    state.counters["allocs_per_exchange"] =
        benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}

void BM_ReadData(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const bool logging = state.range(1) != 0;
    std::vector<std::uint8_t> data(size);
    runExchanges(state, wireSeconds(9, size + 8), logging, [&](auto& engine) {
        auto result = engine.readData(data, 0x1000, 1s);
        benchmark::DoNotOptimize(data.data());
        return result;
    });
}
// Arguments: bytes, logging on.
BENCHMARK(BM_ReadData)->Args({4, 0})->Args({252, 0})->Args({4, 1});

void BM_WriteData(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const bool logging = state.range(1) != 0;
    const std::vector<std::uint8_t> data(size, 0xA5);
    // A write carries its data in the request, so the sizes swap: 252 bytes make a 260-byte
    // request and an 8-byte response.
    runExchanges(state, wireSeconds(size + 8, 8), logging,
                 [&](auto& engine) { return engine.writeData(data, 0x1000, 1s); });
}
BENCHMARK(BM_WriteData)->Args({252, 0})->Args({252, 1});

} // namespace
