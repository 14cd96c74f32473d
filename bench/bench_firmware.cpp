// Digest speed of the package reader against OpenSSL's own, reading, creating and saving whole packages.
// Run by hand: build/bench/bench_firmware

#include "firmware/firmwarekor.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <openssl/evp.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> randomBytes(std::size_t size) {
    // The fixed seed gives the same bytes at each call, so the benchmarks that ask for the same
    // size work on identical data.
    std::mt19937 generator(42);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) {
        // Keeps bits 13 to 20 of each 32-bit output; the cast drops the rest.
        byte = static_cast<std::uint8_t>(generator() >> 13);
    }
    return bytes;
}

void BM_GetHashForData(benchmark::State& state) {
    // The input is generated before the loop, so the generator's cost is not in the digest speed.
    const auto bytes = randomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::FirmwareKor::getHashForData(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// From 4 KiB to 16 MiB: the small sizes show the fixed cost per call, the large ones the hashing
// rate itself. BM_OpenSslDigest uses the same sizes, so the results pair up.
BENCHMARK(BM_GetHashForData)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

// The reference: one fetched digest, one-shot EVP_Digest, as the OpenSSL tools do.
void BM_OpenSslDigest(benchmark::State& state) {
    const auto bytes = randomBytes(static_cast<std::size_t>(state.range(0)));
    // Fetched once outside the loop, so that the algorithm lookup is not timed; it must stay valid
    // until the last digest and is released after the loop.
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_free(md);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslDigest)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

// A single-part package of 16 MiB, written with libzip directly.
std::string writePackage(bool deflate) {
    const auto bytes = randomBytes(16 << 20);
    // The single update_files entry describes the part added below: the same file name and the
    // hash of the same bytes.
    const boost::json::object config{
        {"ukor_version", 1},
        {"device", "KOR640"},
        {"plugin", "USB"},
        {"version", "1.0.0"},
        {"main_restrictions", boost::json::array()},
        {"loader_restrictions", boost::json::array()},
        {"update_files", boost::json::array{boost::json::object{
                             {"hash", core::FirmwareKor::getHashForData(bytes)},
                             {"address", "0x00000000"},
                             {"filename", "main.bin"}}}}};
    const std::string text = boost::json::serialize(config);
    // The process id keeps concurrent runs apart, and the suffix keeps the stored and the deflated
    // package apart.
    const std::string path = (std::filesystem::temp_directory_path()
                              / ("bench_firmware_" + std::to_string(::getpid()) + (deflate ? "_deflate" : "_store")
                                 + ".ukor"))
                                 .string();
    int error = 0;
    // ZIP_TRUNCATE drops the content of a file left at this path, so no old entries survive.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("zip_open failed");
    }
    // The final 0 means libzip neither copies nor frees the buffer. It reads the data only in
    // zip_close, so text and bytes must live until then.
    zip_source_t* configSource = zip_source_buffer(archive, text.data(), text.size(), 0);
    zip_file_add(archive, "config.json", configSource, 0);
    zip_source_t* partSource = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, "main.bin", partSource, 0);
    // Random bytes hardly shrink, so the deflated package is about as large as the stored one and
    // differs mainly in the work of inflating it.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    // The archive is really written here. A failed close leaves the handle open, so it has to be
    // discarded before the throw.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("zip_close failed");
    }
    return path;
}

void BM_ReadFromFile(benchmark::State& state) {
    const std::string path = writePackage(state.range(0) != 0);
    for (auto _ : state) {
        // The package is local to the pass, so its destruction is timed along with the reading.
        auto package = core::FirmwareKor::readFromFile(path);
        if (!package.isOk()) {
            state.SkipWithError(package.getDetailErrorMessage().c_str());
            break;
        }
        benchmark::DoNotOptimize(package);
    }
    // Also reached after a failed read, because the loop is left with break and not with return.
    std::filesystem::remove(path);
    // Counts the unpacked part size in both modes, which makes the stored and deflated rates
    // directly comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (16 << 20));
    state.SetLabel(state.range(0) != 0 ? "deflated" : "stored");
}
BENCHMARK(BM_ReadFromFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Padding, mirroring and the digest of one 16 MiB part; compare with BM_GetHashForData/16777216 for the mirror's
// share.
void BM_CreateFirmware(benchmark::State& state) {
    // Built once before the loop, so generating the 16 MiB is not timed.
    const std::vector<core::FirmwareKor::UpdateData> parts{{"", "main.bin", 0, randomBytes(16 << 20)}};
    for (auto _ : state) {
        auto package = core::FirmwareKor::createFirmware(parts, core::Version(1, 0, 0), core::FirmwareType::Item::USB,
                                                         "KOR640");
        benchmark::DoNotOptimize(package);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (16 << 20));
}
BENCHMARK(BM_CreateFirmware)->Unit(benchmark::kMillisecond);

void BM_SaveToFile(benchmark::State& state) {
    // Creation with its padding and digest happens once here; the loop times saving alone.
    const auto package = core::FirmwareKor::createFirmware({{"", "main.bin", 0, randomBytes(16 << 20)}},
                                                           core::Version(1, 0, 0), core::FirmwareType::Item::USB,
                                                           "KOR640")
                             .getValue();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("bench_firmware_save_" + std::to_string(::getpid()) + ".ukor"))
            .string();
    for (auto _ : state) {
        // Each pass saves to the same path, so from the second pass on the file already exists.
        const auto saved = package.saveToFile(path);
        if (!saved.isOk()) {
            state.SkipWithError(saved.getDetailErrorMessage().c_str());
            break;
        }
    }
    // If a failed save left no file, remove just returns false.
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (16 << 20));
}
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond);

} // namespace
