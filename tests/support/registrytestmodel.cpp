/*
 * Fills the test hub with the registry's properties and keeps each adapter in the model, so that a
 * test can reach it directly. Properties get into the hub by two routes: the bounded numbers and
 * the triple with a text form have their property value built here and paired with a new
 * TestAdapter, while the others go through addTestProperty. The device type is applied last, when
 * all the properties are in place.
 */
#include "support/registrytestmodel.h"

#include "devices/deadpixelsproperties.h"
#include "devices/devicekorcommonproperties.h"
#include "devices/framevalueproperties.h"
#include "devices/paletteproperties.h"
#include "devices/presetcorrectionsproperties.h"
#include "properties/utils.h"
#include "properties/propertyvaluearithmetic.h"

#include <limits>

namespace testsupport {

namespace {

using Status = core::PropertyAdapterBase::Status;

// Builds the bounded property value and a read-write adapter under the same id, hands both to the
// hub and returns the adapter. T is named at the call because the limits alone may not agree on a
// type: for UNSIGNED, 10 is an int and the maximum an unsigned int.
template <typename T>
std::shared_ptr<TestAdapter<T>> addArithmetic(TestHub& hub, core::PropertyId id, T minimum, T maximum) {
    auto adapter = std::make_shared<TestAdapter<T>>(id, TestAdapter<T>::fixedStatus(Status::READ_WRITE));
    hub.addValueAdapter(std::make_shared<core::PropertyValueArithmetic<T>>(id, minimum, maximum, nullptr), adapter);
    return adapter;
}

} // namespace

RegistryTestModel::RegistryTestModel() : hub(TestHub::createInstance()) {
    intAdapter = addArithmetic<int>(*hub, INT, 0, 100);
    unsignedAdapter = addArithmetic<unsigned int>(*hub, UNSIGNED, 10, std::numeric_limits<unsigned int>::max());
    doubleAdapter = addArithmetic<double>(*hub, DOUBLE, -40.5, 125.25);
    plainIntAdapter = hub->addTestProperty<int>(PLAIN_INT);
    readOnlyIntAdapter = hub->addTestProperty<int>(READ_ONLY_INT, TestAdapter<int>::fixedStatus(Status::READ_ONLY));
    inactiveIntAdapter = hub->addTestProperty<int>(INACTIVE_INT, TestAdapter<int>::fixedStatus(Status::INACTIVE));
    boolAdapter = hub->addTestProperty<bool>(BOOL);
    stringAdapter = hub->addTestProperty<std::string>(STRING);
    shortAdapter = hub->addTestProperty<short>(SHORT);
    floatAdapter = hub->addTestProperty<float>(FLOAT);
    shortPairAdapter = hub->addTestProperty<std::pair<short, short>>(SHORT_PAIR);
    floatPairAdapter = hub->addTestProperty<std::pair<float, float>>(FLOAT_PAIR);
    pathAdapter = hub->addTestProperty<std::filesystem::path>(PATH);
    floatsAdapter = hub->addTestProperty<std::vector<float>>(FLOATS);
    presetIdAdapter = hub->addTestProperty<core::PresetId>(PRESET_ID);
    presetIdsAdapter = hub->addTestProperty<std::vector<core::PresetId>>(PRESET_IDS);
    articleNumberAdapter = hub->addTestProperty<core::ArticleNumber>(ARTICLE_NUMBER);
    versionAdapter = hub->addTestProperty<core::Version>(VERSION);
    using Triple = std::array<unsigned int, 3>;
    auto triple = std::make_shared<core::PropertyValue<Triple>>(TRIPLE, nullptr);
    // The text form belongs to the property value and not to the adapter, so the value is built by
    // hand and gets its function before it joins the hub. The last two numbers are padded with
    // zeros to widths 2 and 3: {7, 5, 42} becomes "7-05-042".
    triple->setConvertToStringFunction([](const Triple& n) {
        return utils::format("{}-{}-{}", n[0], utils::justifyRight(std::to_string(n[1]), '0', 2),
                             utils::justifyRight(std::to_string(n[2]), '0', 3));
    });
    tripleAdapter = std::make_shared<TestAdapter<Triple>>(TRIPLE, TestAdapter<Triple>::fixedStatus(Status::READ_WRITE));
    hub->addValueAdapter(triple, tripleAdapter);
    // Same value type as TRIPLE, but no text function is set on it here.
    plainTripleAdapter = hub->addTestProperty<Triple>(PLAIN_TRIPLE);
    timeAdapter = hub->addTestProperty<boost::posix_time::ptime>(TIME);
    nucMatrixAdapter = hub->addTestProperty<core::NucMatrix>(NUC_MATRIX);
    snucMatrixAdapter = hub->addTestProperty<core::SnucMatrix>(SNUC_MATRIX);
    gskTableAdapter = hub->addTestProperty<core::GskTable>(GSK_TABLE);
    snucTableAdapter = hub->addTestProperty<core::SnucTable>(SNUC_TABLE);
    paletteAdapter = hub->addTestProperty<dizeze::Palette>(PALETTE);
    imageDataAdapter = hub->addTestProperty<core::ImageData>(IMAGE_DATA);
    deadPixelsAdapter = hub->addTestProperty<core::DeadPixels>(DEAD_PIXELS);
    coordinatesAdapter = hub->addTestProperty<std::vector<core::PixelCoordinates>>(COORDINATES);
    hub->applyDeviceType(DEVICE_TYPE);
}

} // namespace testsupport
