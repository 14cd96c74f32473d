#include "properties/propertiestypedaccess_impl.h"

#include "properties/elapsedtimer.h"

#include <chrono>
#include <thread>

namespace core::detail {

namespace {

constexpr auto CONFIRM_TIMEOUT = std::chrono::milliseconds(100);
constexpr auto CONFIRM_POLL_INTERVAL = std::chrono::milliseconds(10);

} // namespace

std::string unsupportedPropertyDetail(PropertyId propertyId) {
    return "Requested property id does not exist for current device: " + propertyId.getIdString();
}

VoidResult confirmWrittenValue(const std::function<bool()>& readBackMatches) {
    const ElapsedTimer timer(CONFIRM_TIMEOUT);
    while (!timer.timedOut()) {
        if (readBackMatches()) {
            return VoidResult::createOk();
        }
        std::this_thread::sleep_for(CONFIRM_POLL_INTERVAL);
    }
    return VoidResult::createError("setValueAndConfirm verification failed",
                                   "Timeout waiting for register value to be updated.");
}

} // namespace core::detail

ZAST_FOR_EACH_TYPED_WRITE_TYPE(ZAST_INSTANTIATE_TYPED_WRITE);
ZAST_FOR_EACH_TYPED_READ_ONLY_TYPE(ZAST_INSTANTIATE_TYPED_READ);
