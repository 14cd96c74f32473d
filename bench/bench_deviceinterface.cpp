/*
 * Measures how fast device memory can be read over a serial link to a simulated camera and sets
 * the result against what the line rate allows. One stack, built at the first use, serves all
 * cases, so each case sets its own pacing first and turns it off at the end. The cases differ in
 * start address, read size and pacing, and if the link did not open each of them is skipped with
 * an error.
 */
#include "connection/datalinkuart.h"
#include "connection/protocolinterfacetcsi.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "support/testmemoryspace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

// Memory reads through the device interface, the engine and the serial link against the camera
// simulator on a pseudo-terminal. Run by hand: bench/bench_deviceinterface.

namespace {

using testsupport::TestMemorySpace;

// A read exchange costs a 9-byte request and an answer of N + 8 bytes.
constexpr double WIRE_BYTES_PER_EXCHANGE = 17.0;
// Stands in for the pacing when that is 0; it equals the baud rate the link is opened with.
constexpr double UNPACED_RATE = 921600.0;

// One simulator, link, engine and device interface for the whole run.
struct Stack {
    Stack() {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        core::connection::SerialPortInfo port;
        port.systemLocation = simulator.slavePath();
        // A failed open leaves link null and the engine without a link; BM_DeviceRead tests for
        // that before it touches the device.
        const auto opened =
            core::connection::DataLinkUart::createConnection(port, core::Baudrate::Item::B_921600, {640, 480}, 60);
        if (opened.isOk()) {
            link = opened.getValue();
            engine->setDataLinkInterface(link);
        }
        device.setMemorySpace(TestMemorySpace::getDeviceSpace(core::DeviceType::createDeviceType()));
    }

    // Declaration order matters: the engine takes status, the device takes both, and the
    // simulator, built first, outlives the members below it.
    testsupport::CameraSimulator simulator;
    std::shared_ptr<core::connection::DataLinkUart> link;
    std::shared_ptr<core::connection::Status> status = std::make_shared<core::connection::Status>();
    std::shared_ptr<core::connection::ProtocolInterfaceTCSI> engine =
        std::make_shared<core::connection::ProtocolInterfaceTCSI>(status);
    testsupport::TestFlashDeviceInterface device{engine, status, TestMemorySpace::STATUS_WORD};
};

Stack& stack() {
    // Built at the first call, so the simulator starts only when a benchmark body runs.
    static Stack instance;
    return instance;
}

// Arguments: start address, bytes per read, simulator pacing in bit/s (0: unpaced).
void BM_DeviceRead(benchmark::State& state) {
    auto& s = stack();
    if (!s.link) {
        state.SkipWithError("serial link to the simulator did not open");
        return;
    }
    const auto address = static_cast<unsigned int>(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(1));
    const auto pacing = static_cast<double>(state.range(2));
    s.simulator.call({{"cmd", "set_pacing"}, {"baud", state.range(2)}});
    s.simulator.call({{"cmd", "clear_transcript"}});

    // The range includes its last address: 4 bytes at 0x100 span 0x100 to 0x103.
    const auto region = s.device.getMemorySpace().getMemoryDescriptor({address, static_cast<unsigned int>(address + size - 1)});
    const double frame = s.device.getFrameSize(region.getValue());
    // A partly filled last frame still costs a whole exchange, hence the rounding up.
    const double exchanges = std::ceil(static_cast<double>(size) / frame);
    const double payload = static_cast<double>(size);

    std::vector<unsigned char> data(size);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!s.device.readData(data, address, {}).isOk()) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(data.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    s.simulator.call({{"cmd", "set_pacing"}, {"baud", 0}});
    s.simulator.call({{"cmd", "clear_transcript"}});

    // A 4-byte read in one exchange puts 4 + 17 = 21 bytes on the line, 5.25 per payload byte.
    const double wireBytesPerByte = (payload + WIRE_BYTES_PER_EXCHANGE * exchanges) / payload;
    const double rate = pacing > 0 ? pacing : UNPACED_RATE;
    // Ten line bits carry one byte, so 921600 bit/s at 5.25 wire bytes per byte gives about 17554
    // payload bytes per second.
    const double bound = rate / 10.0 / wireBytesPerByte;
    const double measured = payload * static_cast<double>(state.iterations()) / elapsed.count();
    state.SetBytesProcessed(static_cast<std::int64_t>(payload) * state.iterations());
    state.counters["exchanges"] = exchanges;
    state.counters["wire_bytes_per_byte"] = wireBytesPerByte;
    state.counters["line_bound_Bps"] = bound;
    // Payload bytes per second over the line-rate bound.
    state.counters["of_bound"] = measured / bound;
}

void readCases(benchmark::internal::Benchmark* benchmark) {
    for (const std::int64_t pacing : {0, 921600, 115200}) {
        benchmark->Args({0x100, 4, pacing});
        benchmark->Args({TestMemorySpace::BLOCK_AREA.first, 4096, pacing});
        benchmark->Args({TestMemorySpace::FLASH.first, 4096, pacing});
    }
    benchmark->ArgNames({"address", "bytes", "pacing"});
}
// Real time is used because waiting for the link costs little CPU time.
BENCHMARK(BM_DeviceRead)->Apply(readCases)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
