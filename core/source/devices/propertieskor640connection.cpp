// The first family's identification and its exclusive transaction.

#include "devices/propertieskor640.h"

#include "devices/propertieskor640instances.h"
#include "properties/utils.h"

namespace core {

// Wraps the general exclusive transaction in the family's own, and identifies a device over a
// transaction. testDeviceType reads four id bytes at 0x0 and then the status word at 0xC; the
// first failed check returns its own error, so the status word is read only after the id was
// accepted.
PropertiesKor640::ConnectionExclusiveTransactionKor640 PropertiesKor640::createConnectionExclusiveTransactionKor640(
    bool cancelRunningTasks) {
    return ConnectionExclusiveTransactionKor640(createConnectionExclusiveTransaction(cancelRunningTasks));
}

ValueResult<DeviceType> PropertiesKor640::testDeviceType(const ConnectionExclusiveTransaction& transaction,
                                                         ProgressTask /*task*/) {
    using R = ValueResult<DeviceType>;
    const auto identifier = transaction.readData<unsigned char>(0x0, 4);
    if (!identifier.isOk()) {
        return R::createFromError(identifier);
    }
    const auto& id = identifier.getValue();
    // The size test comes first so that a short answer is never indexed. 57 06 4D 06 passes here
    // and below, while 57 06 4D 05 has the signature but is refused for its last byte.
    const bool signature = id.size() == 4 && id[0] == 0x57 && id[1] == 0x06 && (id[2] == 0x4C || id[2] == 0x4D);
    if (!signature) {
        return R::createError("Unknown device type!", utils::format("id: [{}]", identifierText(id)), nullptr);
    }
    if (id[3] != 0x06) {
        return R::createError("Unsupported firmware version!", utils::format("id: [{}]", identifierText(id)), nullptr);
    }
    const auto word = transaction.readData<unsigned int>(0xC, 1);
    if (!word.isOk()) {
        return R::createFromError(word);
    }
    const StatusKor640 status(word.getValue().at(0));
    // Checked before the type, so a device still starting is reported as not ready.
    if (status.isCameraNotReady()) {
        return R::createError("Device not ready!", "", nullptr);
    }
    const auto deviceType = status.getDeviceType();
    if (!deviceType) {
        return R::createError("Invalid device type!", "", nullptr);
    }
    return *deviceType;
}

} // namespace core
