#include "python/coremanager.h"

#include "devices/devicekorcommon.h"
#include "python/deadpixels.h"
#include "python/ebusdevice.h"
#include "python/image.h"
#include "python/imagedata.h"
#include "python/palette.h"
#include "python/pixelcoordinates.h"
#include "python/registration.h"
#include "python/snucmatrix.h"

namespace python {

void CoreManager::registerWrapper(const pybind11::module_& module) {
    registerPropertyReturnTypes(module);
    SnucMatrix::registerWrapper(module);
    PixelCoordinates::registerWrapper(module);
    Image::registerWrapper(module);
    ImageData::registerWrapper(module);
    Palette::registerWrapper(module);
    DeadPixels::registerWrapper(module);
    EbusDevice::registerWrapper(module);
    registerEnum<core::CommonTrigger>(module, "CommonTrigger");
    registerEnum<core::ResetTrigger>(module, "ResetTrigger");
    registerCoreManager(module);
}

} // namespace python
