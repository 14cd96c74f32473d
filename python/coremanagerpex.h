#pragma once

// The second family's bodies of the CoreManager calls that differ from the first family's. Internal to the module.

#include "devices/devicekorcommon.h"
#include "properties/propertyid.h"
#include "properties/result.h"

#include <memory>

namespace pybind11 {
class object;
} // namespace pybind11

namespace core {
class PropertiesPex1280;
} // namespace core

namespace python {

class CoreManager;

namespace pex {

using ModelPtr = std::shared_ptr<core::PropertiesPex1280>;

// A dead-pixel list converted and checked by the property's own rule, before anything is fired or written.
void checkDeadPixelsWrite(const pybind11::object& value);
// Fires the trigger in the model's exclusive transaction while the list is writable there.
void cleanDeadPixelsIfWritable(const ModelPtr& model, core::PropertyId id, core::CommonTrigger::Item trigger);

// The software and the factory reset by their triggers; any other raises "Unsupported reset trigger.".
void activateResetTriggerAndReconnect(const ModelPtr& model, core::ResetTrigger::Item trigger);
// Returns once the camera reports the group saved.
void savePersistanceGroup(const ModelPtr& model, core::PersistenceGroup::Item group);

// One read of the status word each, in the model's exclusive transaction; a failed read raises.
bool isNucActive(const ModelPtr& model);
bool isCameraNotReady(const ModelPtr& model);
bool isAnyTriggerActive(const ModelPtr& model);
// True after a successful read, in either login.
bool isCameraInMain(const ModelPtr& model);
// The family has no loader: false, with nothing read.
bool isCameraInLoader(const ModelPtr& model);

// The model's stream held by the manager (obtained once), then the video format written for a plug-in that needs it.
void prepareStream(CoreManager& manager, const ModelPtr& model, core::VideoFormat::Item videoFormat);
// The family has no image capture.
[[noreturn]] void refuseCapture();

} // namespace pex

} // namespace python
