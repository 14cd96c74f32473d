/*
 * Measures the software cost of property access on a model whose device is a fake in memory, so no
 * link time is involved. Each benchmark connects its own model before the loop. Together they
 * separate the cost of a transaction, of a cached read, of a write that changes nothing and of a
 * write that reaches the device.
 */
#include "properties/logging.h"
#include "properties/properties.h"
#include "support/testmodel.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

using testsupport::FakeDeviceInterface;
using testsupport::TestModel;
namespace model = testsupport::model;

// A connected test model over the fake device, with GAIN loaded; logging as a fresh process has it.
std::shared_ptr<TestModel> connectedModel() {
    logging::initLogging(nullptr);
    auto device = std::make_shared<FakeDeviceInterface>();
    // Both words are stored before the model is created and connected, so that it finds them when
    // it does.
    device->setWord<unsigned int>(TestModel::IDENTIFIER_ADDRESS, TestModel::IDENTIFIER_ONE);
    device->setWord<unsigned int>(TestModel::GAIN_ADDRESS, 42);
    auto testModel = TestModel::createInstance(device);
    if (!testModel->connect().isOk()) {
        // Throwing stops the run here, so no benchmark measures an unconnected model.
        throw std::runtime_error("the test model did not connect");
    }
    testModel->recordSummaries = false;
    return testModel;
}

void BM_ModelEmptyTransaction(benchmark::State& state) {
    const auto testModel = connectedModel();
    for (auto _ : state) {
        const auto transaction = testModel->createPropertiesTransaction();
        benchmark::DoNotOptimize(transaction.getData().get());
    }
}
BENCHMARK(BM_ModelEmptyTransaction);

void BM_ModelCachedGetValue(benchmark::State& state) {
    const auto testModel = connectedModel();
    // One transaction serves the whole loop, which leaves its creation out of the time per read.
    const auto transaction = testModel->createPropertiesTransaction();
    for (auto _ : state) {
        benchmark::DoNotOptimize(transaction.getValue<unsigned int>(model::GAIN));
    }
}
BENCHMARK(BM_ModelCachedGetValue);

void BM_ModelSetValueSkipped(benchmark::State& state) {
    const auto testModel = connectedModel();
    const auto transaction = testModel->createPropertiesTransaction();
    for (auto _ : state) {
        // 42 must match the GAIN word set in connectedModel; another value would turn the first
        // pass into a real write.
        benchmark::DoNotOptimize(transaction.setValue<unsigned int>(model::GAIN, 42));
    }
}
BENCHMARK(BM_ModelSetValueSkipped);

// Every call runs a write task through the direct manager against the fake device.
void BM_ModelSetValueWritten(benchmark::State& state) {
    const auto testModel = connectedModel();
    const auto transaction = testModel->createPropertiesTransaction();
    unsigned int value = 42;
    for (auto _ : state) {
        // Alternates 43, 42, 43 and so on, so each value differs from the one before and the write
        // is not skipped.
        value = value == 42 ? 43 : 42;
        benchmark::DoNotOptimize(transaction.setValue<unsigned int>(model::GAIN, value));
    }
}
BENCHMARK(BM_ModelSetValueWritten);

} // namespace
