#pragma once

#include "properties/result.h"

#include <chrono>
#include <cstdint>
#include <span>

namespace core::connection {

// Frame-level access to camera memory: each call moves at most getMaxDataSize() bytes in one frame.
class IProtocolInterface {
public:
    virtual ~IProtocolInterface() = default;

    virtual std::uint32_t getMaxDataSize() const = 0;
    virtual core::VoidResult readData(std::span<std::uint8_t> data, std::uint32_t address,
                                      const std::chrono::nanoseconds& timeout) = 0;
    virtual core::VoidResult writeData(std::span<const std::uint8_t> data, std::uint32_t address,
                                       const std::chrono::nanoseconds& timeout) = 0;
};

} // namespace core::connection
