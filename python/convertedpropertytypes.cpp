// The registry rows of the property value types whose Python form is another type.

#include "python/coremanager.h"

#include "devices/deadpixelsproperties.h"
#include "devices/devicekorcommonproperties.h"
#include "devices/framevalueproperties.h"
#include "devices/paletteproperties.h"
#include "devices/presetcorrectionsproperties.h"
#include "properties/utils.h"
#include "python/bindinghelpers.h"
#include "python/deadpixels.h"
#include "python/imagedata.h"
#include "python/palette.h"
#include "python/pixelcoordinates.h"
#include "python/propertytypes_impl.h"
#include "python/snucmatrix.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <pybind11/stl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace python {

namespace {

namespace pt = boost::posix_time;

// The way back from the Python form R to the core type T; the ValueResult lets a converter report
// a refusal instead of a value.
template <class T, class R>
using WriteConverter = std::function<core::ValueResult<T>(const R&)>;

// Built on first use, so it does not depend on the order in which static objects of different
// units are initialised.
const pt::ptime& unixEpoch() {
    static const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return epoch;
}

constexpr std::int64_t MICROSECONDS_PER_SECOND = 1000000;
// The largest unsigned 32-bit value, 2106-02-07 06:28:15 counted from 1970. It is held in 64 bits
// so that larger times can be compared with it before the narrowing cast.
constexpr std::int64_t LAST_SECOND = 4294967295;

// Whole seconds since 1970, truncated toward zero; a special time stamp or one outside the unsigned 32-bit
// seconds fails as the writes' validator does.
unsigned int secondsSinceEpoch(const pt::ptime& time) {
    // Stays -1 for a special time stamp such as not-a-date-time, which has no usable distance from
    // the epoch, so the range check below refuses it too.
    std::int64_t seconds = -1;
    if (!time.is_special()) {
        // Integer division drops the fraction: 1900000 microseconds give 1. Just before 1970,
        // -500000 gives 0 and passes, while -1500000 gives -1 and is refused.
        seconds = (time - unixEpoch()).total_microseconds() / MICROSECONDS_PER_SECOND;
    }
    if (seconds < 0 || seconds > LAST_SECOND) {
        // The cast after this block relies on verifyVoidResult not returning for an error; the
        // message names the time and both limits in ISO form.
        verifyVoidResult(core::VoidResult::createError(
            "Value out of range!",
            utils::format("value: {} min: {} max: {}", pt::to_iso_extended_string(time),
                          pt::to_iso_extended_string(unixEpoch()),
                          pt::to_iso_extended_string(unixEpoch() + pt::seconds(LAST_SECOND)))));
    }
    return static_cast<unsigned int>(seconds);
}

core::ValueResult<pt::ptime> timeFromSeconds(const unsigned int& seconds) {
    // Every unsigned 32-bit input is valid, so there is no check: the largest product,
    // 4294967295000000, is far inside the 64-bit range.
    return unixEpoch() + pt::microseconds(static_cast<std::int64_t>(seconds) * MICROSECONDS_PER_SECOND);
}

// Wraps each core coordinate in the Python class, keeping order and duplicates;
// toCorePixelCoordinates is the reverse.
std::vector<PixelCoordinates> toPythonPixelCoordinates(const std::vector<core::PixelCoordinates>& coordinates) {
    std::vector<PixelCoordinates> converted;
    converted.reserve(coordinates.size());
    for (const auto& each : coordinates) {
        converted.emplace_back(each);
    }
    return converted;
}

std::vector<core::PixelCoordinates> toCorePixelCoordinates(const std::vector<PixelCoordinates>& coordinates) {
    std::vector<core::PixelCoordinates> converted;
    converted.reserve(coordinates.size());
    for (const auto& each : coordinates) {
        converted.push_back(each.getPixelCoordinates());
    }
    return converted;
}

// The property's own text form of the number triple, never the numbers.
pybind11::object readTripleAsText(core::PropertyId id, const CoreManager::Transaction& transaction) {
    // The numbers are fetched and dropped. The call is made for the failure loadedValue can raise,
    // before the text is asked for.
    loadedValue(transaction.getValue<std::array<unsigned int, 3>>(id));
    return binding::decodedText(transaction.getValueAsString(id));
}

// Getter, setter and confirmed setter of one row, each setter with its own copy of the write converter.
template <class T, class R>
void registerConverted(const pybind11::module_& module, const char* name, std::function<R(const T&)> read,
                       const WriteConverter<T, R>& write) {
    // The reader is used once and can be moved, whereas the write converter is needed by both
    // setters and therefore copied.
    auto getter = CoreManager::createGetter<T, R>(std::move(read));
    auto setter = CoreManager::createSetter<T, R>(WriteConverter<T, R>(write));
    auto setterAndConfirm = CoreManager::createSetterAndConfirm<T, R>(WriteConverter<T, R>(write));
    CoreManager::registerValueAndAddToMap<T>(module, name, std::move(getter), std::move(setter),
                                             std::move(setterAndConfirm));
}

} // namespace

// Every row names the core type and, where it is converted, the Python type. Both are spelled out
// because the compiler cannot deduce them from a lambda passed as a std::function.
void CoreManager::registerConvertedValueTypes(const pybind11::module_& module) {
    registerConverted<core::ArticleNumber, std::string>(
        module, "str", [](const core::ArticleNumber& number) { return resultToValue(number.toString()); },
        [](const std::string& text) {
            // resultToValue takes the number out of the parse result, so the ValueResult built
            // around it holds a value; text that does not parse has to leave through resultToValue
            // itself.
            return core::ValueResult<core::ArticleNumber>(resultToValue(core::ArticleNumber::createFromString(text)));
        });
    // The empty setters leave this row without a write path, which is why it does not use
    // registerConverted, where a write converter is required.
    registerValueAndAddToMap<core::Version>(
        module, "str",
        createGetter<core::Version, std::string>([](const core::Version& version) { return version.toString(); }),
        Setter(), SetterAndConfirm());
    // Registered as a whole getter, since the text comes from the transaction and the property id,
    // while a read converter is given only the value.
    registerValueAndAddToMap<std::array<unsigned int, 3>>(module, "str", &readTripleAsText, Setter(),
                                                          SetterAndConfirm());
    registerConverted<core::NucMatrix, std::vector<float>>(
        module, "List_float", [](const core::NucMatrix& matrix) { return matrix.values; },
        [](const std::vector<float>& values) { return core::ValueResult<core::NucMatrix>(core::NucMatrix(values)); });
    // Shares its Python name and form with the row above but remains a row of its own, because
    // rows are told apart by the C++ type.
    registerConverted<core::SnucMatrix, std::vector<float>>(
        module, "List_float", [](const core::SnucMatrix& matrix) { return matrix.values; },
        [](const std::vector<float>& values) { return core::ValueResult<core::SnucMatrix>(core::SnucMatrix(values)); });
    registerConverted<core::GskTable, std::vector<std::uint16_t>>(
        module, "List_uint16", [](const core::GskTable& table) { return table.values; },
        [](const std::vector<std::uint16_t>& values) {
            return core::ValueResult<core::GskTable>(core::GskTable(values));
        });
    // Here and in the palette, image and dead pixel rows the Python form is a wrapper class:
    // reading constructs it from the core value, and writing takes the core value back out of it.
    registerConverted<core::SnucTable, SnucMatrix>(
        module, "SnucTable", [](const core::SnucTable& table) { return SnucMatrix(table); },
        [](const SnucMatrix& table) { return core::ValueResult<core::SnucTable>(table.getMatrix()); });
    registerConverted<dizeze::Palette, Palette>(
        module, "Palette", [](const dizeze::Palette& palette) { return Palette(palette); },
        [](const Palette& palette) { return core::ValueResult<dizeze::Palette>(palette.paletteData()); });
    registerConverted<core::ImageData, ImageData>(
        module, "ImageData", [](const core::ImageData& frame) { return ImageData(frame); },
        [](const ImageData& image) { return core::ValueResult<core::ImageData>(image.imageData()); });
    registerConverted<core::DeadPixels, DeadPixels>(
        module, "DeadPixels", [](const core::DeadPixels& map) { return DeadPixels(map); },
        [](const DeadPixels& map) { return core::ValueResult<core::DeadPixels>(map.getDeadPixels()); });
    registerConverted<std::vector<core::PixelCoordinates>, std::vector<PixelCoordinates>>(
        module, "ListPixelCoordinates", &toPythonPixelCoordinates, [](const std::vector<PixelCoordinates>& list) {
            return core::ValueResult<std::vector<core::PixelCoordinates>>(toCorePixelCoordinates(list));
        });
    // Reading can fail here, for a time outside the 32-bit seconds, but converting for a write
    // cannot.
    registerConverted<pt::ptime, unsigned int>(module, "unsigned", &secondsSinceEpoch, &timeFromSeconds);
}

} // namespace python
