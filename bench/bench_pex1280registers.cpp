// Register properties of the second-family model over an in-process link that answers every request at once:
// the software time of a refreshed read and of a read-modify-write, per exchange, beside the time the same
// frames would take on the wire at 921600 bit/s.

#include "connection/datalinkinterface.h"
#include "connection/tcsipacket.h"
#include "devices/propertiespex1280.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "properties/logging.h"
#include "support/pex1280link.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>

namespace {

using core::connection::TCSIPacket;
using L = core::PropertyIdList;

constexpr double LINE_BITS_PER_SECOND = 921600.0;
// A start bit, eight data bits and a stop bit per byte.
constexpr double BITS_PER_BYTE = 10.0;

// A camera of 32-bit registers that answers each request as soon as it is written; it counts exchanges and bytes.
class AnsweringLink : public core::connection::IDataLinkInterface {
public:
    bool isOpened() const override { return true; }
    void closeConnection() override {}
    std::uint64_t getMaxDataSize() const override { return 255 + TCSIPacket::MIN_PACKET_SIZE; }
    core::VoidResult read(std::span<unsigned char> data, const std::chrono::nanoseconds&) override {
        if (m_pending.size() < data.size()) {
            return core::VoidResult::createError("No response");
        }
        std::copy_n(m_pending.begin(), data.size(), data.begin());
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(data.size()));
        return core::VoidResult::createOk();
    }
    core::VoidResult write(std::span<const unsigned char> data, const std::chrono::nanoseconds&) override {
        const TCSIPacket request(std::vector<std::uint8_t>(data.begin(), data.end()));
        const auto address = request.getAddress();
        const auto payload = request.getPayloadData();
        std::vector<std::uint8_t> answer;
        if (request.getStatusOrCommand() == TCSIPacket::CMD_READ) {
            for (std::uint8_t i = 0; i < payload[0]; ++i) {
                answer.push_back(m_memory[address + i]);
            }
        } else {
            for (std::size_t i = 0; i < payload.size(); ++i) {
                m_memory[address + static_cast<std::uint32_t>(i)] = payload[i];
            }
        }
        const auto response = TCSIPacket::createOkResponse(request.getPacketId(), address, answer).getPacketData();
        m_pending.insert(m_pending.end(), response.begin(), response.end());
        ++exchanges;
        wireBytes += data.size() + response.size();
        return core::VoidResult::createOk();
    }
    void dropPendingData() override { m_pending.clear(); }
    bool isConnectionLost() const override { return false; }

    std::uint64_t exchanges = 0;
    std::uint64_t wireBytes = 0;

private:
    std::map<std::uint32_t, std::uint8_t> m_memory;
    std::deque<std::uint8_t> m_pending;
};

struct Setup {
    std::shared_ptr<core::PropertiesPex1280> model;
    std::shared_ptr<AnsweringLink> link;
};

Setup connected() {
    logging::initLogging(nullptr);
    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
    Setup setup{testsupport::createPex1280Model(), std::make_shared<AnsweringLink>()};
    testsupport::installPex1280Link(*setup.model, setup.link, core::DevicesPex1280::MAIN_USER);
    return setup;
}

void report(benchmark::State& state, const AnsweringLink& link) {
    const double exchanges = static_cast<double>(link.exchanges);
    state.counters["exchanges_per_op"] = benchmark::Counter(exchanges, benchmark::Counter::kAvgIterations);
    // Seconds per exchange: the software's, and the line's for the same frames.
    state.counters["sw_s_per_exchange"] =
        benchmark::Counter(exchanges, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["wire_s_per_exchange"] =
        static_cast<double>(link.wireBytes) * BITS_PER_BYTE / LINE_BITS_PER_SECOND / std::max(exchanges, 1.0);
}

void refreshedRead(benchmark::State& state, core::PropertyId id) {
    auto setup = connected();
    for (auto _ : state) {
        std::optional<core::Properties::PropertiesTransaction> t = setup.model->createPropertiesTransaction();
        setup.model->refreshProperties({id}, t);
        benchmark::DoNotOptimize(t->getValue<unsigned int>(id));
    }
    report(state, *setup.link);
}

// The value stays cached: the status read is the only exchange.
void BM_Pex1280RefreshedReadPlain(benchmark::State& state) {
    refreshedRead(state, L::LED_G_BRIGHTNESS_CURRENT);
}
BENCHMARK(BM_Pex1280RefreshedReadPlain);

// The status read, then the register.
void BM_Pex1280RefreshedReadAlwaysRefreshed(benchmark::State& state) {
    refreshedRead(state, L::SHUTTER_COUNTER);
}
BENCHMARK(BM_Pex1280RefreshedReadAlwaysRefreshed);

// The masked write: the word read, then written.
void BM_Pex1280ReadModifyWrite(benchmark::State& state) {
    auto setup = connected();
    const auto exclusive = setup.model->createConnectionExclusiveTransaction(false);
    const auto& t = exclusive.getPropertiesTransaction();
    unsigned int value = 3;
    for (auto _ : state) {
        value = value == 3 ? 4 : 3;
        benchmark::DoNotOptimize(t.setValue<unsigned int>(L::LED_G_BRIGHTNESS_CURRENT, value));
    }
    if (!t.getLastWriteResult(L::LED_G_BRIGHTNESS_CURRENT).isOk()) {
        throw std::runtime_error("the write failed");
    }
    report(state, *setup.link);
}
BENCHMARK(BM_Pex1280ReadModifyWrite);

} // namespace
