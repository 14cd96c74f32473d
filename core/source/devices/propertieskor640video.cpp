// The video registers, the video-format adapter and the rules over two properties.

#include "devices/propertieskor640.h"

#include "connection/datalinkinterface.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertieskortables.h"
#include "devices/propertyidlist.h"
#include "devices/videoformatadapterkor_impl.h"
#include "properties/propertydependencyvalidatorfor2_impl.h"

namespace core {

namespace {

// The presence test comes first, since an empty optional must not be dereferenced. True means both
// loaded and without error.
template <typename T>
bool isLoadedOk(const OptionalResult<T>& value) {
    return value && value->isOk();
}

} // namespace

// Rule that the framerate may not exceed the maximum. The order of the tests decides which verdict
// wins when several conditions hold.
RankedValidationResult validateFramerateMaxFramerate(const OptionalResult<Framerate::Item>& framerate,
                                                     const OptionalResult<Framerate::Item>& maxFramerate) {
    // The 8.57 rate passes before the maximum is looked at, so it is accepted even while the
    // maximum is unknown or failed to load.
    if (isLoadedOk(framerate) && framerate->getValue() == Framerate::Item::FPS_8_57) {
        return RankedValidationResult::createOk();
    }
    // A value that is not loaded yet gives "not ready" and not an error, so the rule can be asked
    // again later.
    if (!maxFramerate) {
        return RankedValidationResult::createDataForValidationNotReady("unknown max framerate");
    }
    if (!framerate) {
        return RankedValidationResult::createDataForValidationNotReady("unknown framerate");
    }
    if (!maxFramerate->isOk()) {
        return RankedValidationResult::createError("Invalid max framerate!", "");
    }
    // A framerate that loaded with an error passes here, whereas a failed maximum is refused just
    // above.
    if (!framerate->isOk()) {
        return RankedValidationResult::createOk();
    }
    const double value = Framerate::getFramerateValue(framerate->getValue());
    const double max = Framerate::getFramerateValue(maxFramerate->getValue());
    // Equal values pass; only a strictly greater framerate is refused.
    if (value > max) {
        return RankedValidationResult::createError("Invalid framerate!", utils::format("value: {} max: {}", value, max));
    }
    return RankedValidationResult::createOk();
}

// Rule that an active lock excludes a maximum framerate other than 8.57.
RankedValidationResult validateFpsLockMaxFramerate(const OptionalResult<bool>& fpsLock,
                                                   const OptionalResult<Framerate::Item>& maxFramerate) {
    // With a maximum of 8.57 the lock has no influence, so the rule passes even if the lock is
    // still unknown.
    if (isLoadedOk(maxFramerate) && maxFramerate->getValue() == Framerate::Item::FPS_8_57) {
        return RankedValidationResult::createOk();
    }
    if (!maxFramerate) {
        return RankedValidationResult::createDataForValidationNotReady("unknown max framerate");
    }
    if (!fpsLock) {
        return RankedValidationResult::createDataForValidationNotReady("unknown fps lock");
    }
    if (!maxFramerate->isOk()) {
        return RankedValidationResult::createError("Invalid max framerate!", "");
    }
    if (!fpsLock->isOk()) {
        return RankedValidationResult::createError("Invalid FPS lock!", "");
    }
    // From here both values are loaded without error, so the lock alone decides: false passes,
    // true leads to the error below.
    if (!fpsLock->getValue()) {
        return RankedValidationResult::createOk();
    }
    return RankedValidationResult::createError(
        "Cannot set higher framerate while lock is active!",
        utils::format("FPS_LOCK is true but framerate value is {}",
                      Framerate::getFramerateValue(maxFramerate->getValue())));
}

// Supplies this model's isValidVideoFormat as the test for the shared rule, which does the
// handling of both optional values.
RankedValidationResult validatePluginVideoFormat(const OptionalResult<Plugin::Item>& plugin,
                                                 const OptionalResult<VideoFormat::Item>& videoFormat) {
    return modelconnection::validatePluginVideoFormat(PropertiesKor640::isValidVideoFormat, plugin, videoFormat);
}


// These instantiations need the definitions from the two _impl headers included above; other files
// can then link to them.
template class VideoFormatAdapterKor<PropertiesKor640>;
template class PropertyDependencyValidatorFor2<Plugin::Item, VideoFormat::Item>;
template class PropertyDependencyValidatorFor2<Framerate::Item, Framerate::Item>;
template class PropertyDependencyValidatorFor2<bool, Framerate::Item>;

// Adds the palettes adapters first, then the registers of the VIDEO group.
void PropertiesKor640::addVideoAdapters() {
    addPalettesAdapters();
    addRegisterGroup(KorRegisterGroup::VIDEO);
}

} // namespace core
