/*
 * Confirms typed property writes by reading the value back, decides whether the current device's
 * firmware allows a property, and instantiates the typed accessors. writeAndConfirm runs the
 * write, checks its recorded result and then polls the caller's read-back until it matches or time
 * runs out. The first error ends the sequence and is returned unchanged.
 */
#include "properties/propertiestypedaccess_impl.h"

#include "devices/propertyidlist.h"
#include "properties/elapsedtimer.h"

#include <chrono>
#include <thread>

namespace core::detail {

namespace {

constexpr auto CONFIRM_TIMEOUT = std::chrono::milliseconds(100);
// With reads at about 0, 10, ... 90 ms, a value gets roughly ten tries at most.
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

VoidResult writeAndConfirm(const Properties::PropertiesTransaction& transaction, PropertyId propertyId,
                           const std::function<VoidResult()>& write, const std::function<bool()>& readBackMatches) {
    // Taken before the write, since a changed count is what shows that a write finished and left a
    // result to check.
    const std::uint64_t before = transaction.getProperties()->getFinishedWriteCount();
    VoidResult written = write();
    if (!written.isOk()) {
        return written;
    }
    // The write ran in this thread (an exclusive transaction's manager is direct). One the cached value made
    // unnecessary has no result of its own: an earlier write's would not be this one's.
    if (transaction.getProperties()->getFinishedWriteCount() != before) {
        VoidResult outcome = transaction.getLastWriteResult(propertyId);
        if (!outcome.isOk()) {
            return outcome;
        }
    }
    return confirmWrittenValue(readBackMatches);
}

} // namespace core::detail

namespace core {

bool Properties::PropertiesTransaction::isPropertyAllowedByVersion(PropertyId propertyId) const {
    if (getPropertyAdapter(propertyId) == nullptr) {
        return false;
    }
    if (!getProperties()->isPropertyVersioned(propertyId)) {
        return true;
    }
    if (!isPropertyActiveForCurrentDevice(propertyId)) {
        return false;
    }
    // A versioned property is refused while the firmware version is absent, failed or empty.
    const OptionalResult<Version> firmware = getValue<Version>(PropertyIdList::MAIN_FIRMWARE_VERSION);
    if (!firmware.has_value() || !firmware->isOk() || !firmware->hasValue()) {
        return false;
    }
    return getProperties()->isVersionedPropertyAllowed(propertyId, firmware->getValue());
}

} // namespace core

// The write macro instantiates getValue too, so a type belongs in one list only; in both it would
// be instantiated twice.
ZAST_FOR_EACH_TYPED_WRITE_TYPE(ZAST_INSTANTIATE_TYPED_WRITE);
ZAST_FOR_EACH_TYPED_READ_ONLY_TYPE(ZAST_INSTANTIATE_TYPED_READ);
