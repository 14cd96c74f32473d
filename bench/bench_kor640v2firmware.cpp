/*
 * Times a complete firmware update of a simulated camera and works out from the simulator's own
 * records how well the transfer used the line. Each pass clears the records and resets the
 * simulator with the clock paused, runs the update, and then reads the records back before the
 * next pass clears them. The figures per frame and per byte therefore describe the last update,
 * while the speed is averaged over all passes.
 */
#include "connection/tcsipacket.h"
#include "devices/propertieskor640v2.h"
#include "firmware/firmwarekor.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/camerasimulator.h"
#include "support/kor640link.h"
#include "support/simulatorlink.h"

#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

// The firmware update of a second-revision core with one 1 MiB part, against the camera simulator on a
// pseudo-terminal at 921600 bit/s with its pacing off: the flash transfer's framing at the largest payload per
// frame. Run by hand: bench/bench_kor640v2firmware.

namespace {

using core::connection::TCSIPacket;

// With PART_SIZE this covers 0xD0100000 to 0xD01FFFFF; frames outside that range count only
// towards the wire bytes.
constexpr std::uint32_t PART_ADDRESS = 0xD0100000;
constexpr std::size_t PART_SIZE = 1 << 20;
constexpr double LINE_RATE = 921600.0;

// payloadPerFrame is the largest write payload seen, not a mean, so a short last frame does not
// lower it. The fields are doubles because they go straight into counters and ratios.
struct Transfer {
    double payloadPerFrame = 0;
    double writeFrames = 0;
    double readFrames = 0;
    double bursts = 0;
    double wireBytes = 0;
};

// Frames and bursts of the part and every byte on the line, from the simulator's records of one update.
Transfer transferOf(testsupport::CameraSimulator& simulator) {
    Transfer transfer;
    const auto inPart = [](std::uint32_t address) {
        return address >= PART_ADDRESS && address - PART_ADDRESS < PART_SIZE;
    };
    for (const auto& hex : testsupport::transcriptOf(simulator, "request")) {
        const auto bytes = testsupport::fromSimulatorHex(hex);
        // Added before the address filter, so requests for other addresses count as line traffic
        // too.
        transfer.wireBytes += static_cast<double>(bytes.size());
        const TCSIPacket packet(bytes);
        if (!inPart(packet.getAddress())) {
            continue;
        }
        if (packet.getStatusOrCommand() == TCSIPacket::CMD_WRITE) {
            transfer.writeFrames += 1;
            transfer.payloadPerFrame =
                std::max(transfer.payloadPerFrame, static_cast<double>(packet.getPayloadData().size()));
        } else if (packet.getStatusOrCommand() == TCSIPacket::CMD_READ) {
            transfer.readFrames += 1;
        }
    }
    // The camera's answers share the line time with the requests, so all of them are added,
    // whatever their address.
    for (const auto& hex : testsupport::transcriptOf(simulator, "sent")) {
        transfer.wireBytes += static_cast<double>(testsupport::fromSimulatorHex(hex).size());
    }
    for (const auto& burst : simulator.call({{"cmd", "burst_log"}})) {
        transfer.bursts += inPart(burst["address"]) ? 1 : 0;
    }
    return transfer;
}

void BM_Kor640V2FirmwareUpdate(benchmark::State& state) {
    logging::initLogging(nullptr);
    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
    testsupport::CameraSimulator simulator("kor640v2");
    simulator.call({{"cmd", "set_pacing"}, {"baud", 0}});
    const auto model = testsupport::createKor640V2Model();
    // Waits that the model makes through its sleeper return at once, which keeps them out of the
    // measured time.
    model->setSleeper([](const std::chrono::nanoseconds&) {});
    if (!model->createConnectionStateTransaction()
             .connectUart(testsupport::simulatorPort(simulator), core::Baudrate::Item::B_921600, core::ProgressTask())
             .isOk()) {
        state.SkipWithError("no connection to the simulator");
        return;
    }
    std::vector<std::uint8_t> data(PART_SIZE);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The cast keeps the value modulo 256: byte 0 is 5, byte 19 is 252 and byte 20 is 265 -
        // 256 = 9.
        data[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    const core::FirmwareKor firmware({{"", "main.bin", PART_ADDRESS, data}}, boost::json::object{{"plugin", "HDMI"}});
    const auto notifier = core::ProgressNotifier::createProgressNotifier();

    Transfer transfer;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, transferOf would add the frames of earlier passes and of the connection to
        // those of the update.
        simulator.call({{"cmd", "clear_transcript"}});
        simulator.call({{"cmd", "reset"}});
        // Sent again after the reset, so the update starts unpaced whatever the reset does to that
        // setting.
        simulator.call({{"cmd", "set_pacing"}, {"baud", 0}});
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto result = model->updateFirmware(firmware, notifier->getOrCreateProgressController());
        // A separate sum of the update calls alone, used for the rates below; the paused simulator
        // calls never enter it.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result.isOk()) {
            state.SkipWithError(result.toString().c_str());
            return;
        }
        state.PauseTiming();
        // Replaces the previous pass's result instead of adding to it, so the counters below must
        // not be divided by the iterations.
        transfer = transferOf(simulator);
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    // Every byte of the update (resets and reconnections included) at 10 bits per byte.
    const double boundSeconds = transfer.wireBytes * 10.0 / LINE_RATE;
    state.SetBytesProcessed(static_cast<std::int64_t>(PART_SIZE) * state.iterations());
    state.counters["payload_bytes_per_frame"] = transfer.payloadPerFrame;
    state.counters["write_frames"] = transfer.writeFrames;
    state.counters["read_frames"] = transfer.readFrames;
    state.counters["bursts"] = transfer.bursts;
    state.counters["wire_bytes_per_byte"] = transfer.wireBytes / static_cast<double>(PART_SIZE);
    state.counters["Bps"] = static_cast<double>(PART_SIZE) * iterations / seconds;
    state.counters["line_bound_Bps"] = static_cast<double>(PART_SIZE) / boundSeconds;
    // The bound is for one update and seconds is for all, hence the factor. The value can exceed
    // 1, since an unpaced pseudo-terminal is not held to the line rate.
    state.counters["of_bound"] = boundSeconds * iterations / seconds;
}
BENCHMARK(BM_Kor640V2FirmwareUpdate)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
