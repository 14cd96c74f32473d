/*
 * Declares the ids and adapters through which registry tests address a ready-made hub. The ids are
 * static and shared by all instances, while the hub and the adapters belong to one instance and
 * are set up by its constructor. A test picks an id to go through the hub, or the matching adapter
 * member to work behind it. A new value type needs an id and an adapter member here, and a line in
 * the constructor that ties the two together.
 */
#pragma once

#include "devices/deadpixels.h"
#include "devices/devicekorcommon.h"
#include "devices/imagedata.h"
#include "devices/presetcorrections.h"
#include "dizeze/palette.h"
#include "properties/device.h"
#include "properties/propertyid.h"
#include "support/testadapter.h"
#include "support/testhub.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// An in-memory hub with one property per registry value type, for the Python property registry's tests.
// Ids are "REGISTRY_<TYPE>"; every adapter is readable and writable unless its id says otherwise.
struct RegistryTestModel {
    // Applied at construction; every adapter answers its status for any device type.
    inline static const core::DeviceType DEVICE_TYPE = core::DeviceType::createDeviceType();

    // Leaves no adapter pointer null: the hub is created first, the properties are added to it one
    // by one, and DEVICE_TYPE is applied at the end. Each instance creates its own hub through
    // TestHub::createInstance.
    RegistryTestModel();

    // Arithmetic: 0 to 100, the info text "percent".
    inline static const core::PropertyId INT =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_INT", "percent", false);
    // Arithmetic: 10 to 4294967295.
    inline static const core::PropertyId UNSIGNED =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_UNSIGNED", "", false);
    // Arithmetic: -40.5 to 125.25.
    inline static const core::PropertyId DOUBLE =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_DOUBLE", "", false);
    // An int without bounds.
    inline static const core::PropertyId PLAIN_INT =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_PLAIN_INT", "", false);
    // Same value type as PLAIN_INT with a fixed READ_ONLY status, so a difference in behaviour
    // between the two comes from the status and not from the type.
    inline static const core::PropertyId READ_ONLY_INT =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_READ_ONLY_INT", "", false);
    // Its adapter keeps the INACTIVE status, yet the property is added to the hub like the others;
    // that sets it apart from MISSING, which is never added.
    inline static const core::PropertyId INACTIVE_INT =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_INACTIVE_INT", "", false);
    // Added without a minimum or maximum, as are the ids that follow; only INT, UNSIGNED and
    // DOUBLE are built with bounds.
    inline static const core::PropertyId BOOL = core::PropertyId::getOrCreatePropertyId("REGISTRY_BOOL", "", false);
    inline static const core::PropertyId STRING =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_STRING", "", false);
    inline static const core::PropertyId PRESET_ID =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_PRESET_ID", "", false);
    // A vector of preset ids is a value type of its own, so it needs a property beside the single
    // PRESET_ID.
    inline static const core::PropertyId PRESET_IDS =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_PRESET_IDS", "", false);
    inline static const core::PropertyId SHORT = core::PropertyId::getOrCreatePropertyId("REGISTRY_SHORT", "", false);
    inline static const core::PropertyId FLOAT = core::PropertyId::getOrCreatePropertyId("REGISTRY_FLOAT", "", false);
    // The two pair properties differ only in their element type, short here and float in
    // FLOAT_PAIR, and C++ treats these as unrelated types.
    inline static const core::PropertyId SHORT_PAIR =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_SHORT_PAIR", "", false);
    inline static const core::PropertyId FLOAT_PAIR =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_FLOAT_PAIR", "", false);
    // Holds a std::filesystem::path, a type distinct from the std::string of STRING even where
    // both carry the same text.
    inline static const core::PropertyId PATH = core::PropertyId::getOrCreatePropertyId("REGISTRY_PATH", "", false);
    inline static const core::PropertyId FLOATS = core::PropertyId::getOrCreatePropertyId("REGISTRY_FLOATS", "", false);
    // The converted value types; the triple has the bolometer serial number's text form, the plain triple none.
    inline static const core::PropertyId ARTICLE_NUMBER =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_ARTICLE_NUMBER", "", false);
    inline static const core::PropertyId VERSION =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_VERSION", "", false);
    inline static const core::PropertyId TRIPLE = core::PropertyId::getOrCreatePropertyId("REGISTRY_TRIPLE", "", false);
    // Shares std::array<unsigned int, 3> with TRIPLE, so a lookup by value type alone cannot tell
    // the two apart; the id has to.
    inline static const core::PropertyId PLAIN_TRIPLE =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_PLAIN_TRIPLE", "", false);
    // Info text "preset time".
    inline static const core::PropertyId TIME =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_TIME", "preset time", false);
    inline static const core::PropertyId NUC_MATRIX =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_NUC_MATRIX", "", false);
    inline static const core::PropertyId SNUC_MATRIX =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_SNUC_MATRIX", "", false);
    inline static const core::PropertyId GSK_TABLE =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_GSK_TABLE", "", false);
    inline static const core::PropertyId SNUC_TABLE =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_SNUC_TABLE", "", false);
    inline static const core::PropertyId PALETTE =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_PALETTE", "", false);
    inline static const core::PropertyId IMAGE_DATA =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_IMAGE_DATA", "", false);
    // Holds one core::DeadPixels object, whereas COORDINATES holds a plain vector of
    // core::PixelCoordinates.
    inline static const core::PropertyId DEAD_PIXELS =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_DEAD_PIXELS", "", false);
    inline static const core::PropertyId COORDINATES =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_COORDINATES", "", false);
    // Registered nowhere in the hub: its type info is void.
    inline static const core::PropertyId MISSING =
        core::PropertyId::getOrCreatePropertyId("REGISTRY_MISSING", "", false);

    // Declared before the adapters, so it is built before them and this reference to the hub is
    // released after theirs. The constructor dereferences it from its first statement on.
    std::shared_ptr<TestHub> hub;
    // For the properties built by hand, this one included, the pointer refers to the very adapter
    // that was passed to the hub, not to a copy. The model shares ownership of it, so the pointer
    // stays valid for as long as the model lives.
    std::shared_ptr<TestAdapter<int>> intAdapter;
    std::shared_ptr<TestAdapter<unsigned int>> unsignedAdapter;
    std::shared_ptr<TestAdapter<double>> doubleAdapter;
    std::shared_ptr<TestAdapter<int>> plainIntAdapter;
    std::shared_ptr<TestAdapter<int>> readOnlyIntAdapter;
    std::shared_ptr<TestAdapter<int>> inactiveIntAdapter;
    std::shared_ptr<TestAdapter<bool>> boolAdapter;
    std::shared_ptr<TestAdapter<std::string>> stringAdapter;
    std::shared_ptr<TestAdapter<short>> shortAdapter;
    std::shared_ptr<TestAdapter<float>> floatAdapter;
    std::shared_ptr<TestAdapter<std::pair<short, short>>> shortPairAdapter;
    std::shared_ptr<TestAdapter<std::pair<float, float>>> floatPairAdapter;
    std::shared_ptr<TestAdapter<std::filesystem::path>> pathAdapter;
    std::shared_ptr<TestAdapter<std::vector<float>>> floatsAdapter;
    std::shared_ptr<TestAdapter<core::PresetId>> presetIdAdapter;
    std::shared_ptr<TestAdapter<std::vector<core::PresetId>>> presetIdsAdapter;
    std::shared_ptr<TestAdapter<core::ArticleNumber>> articleNumberAdapter;
    std::shared_ptr<TestAdapter<core::Version>> versionAdapter;
    // Nothing in the adapter's type shows the text form; that sits in the property value that the
    // constructor pairs with it.
    std::shared_ptr<TestAdapter<std::array<unsigned int, 3>>> tripleAdapter;
    std::shared_ptr<TestAdapter<std::array<unsigned int, 3>>> plainTripleAdapter;
    std::shared_ptr<TestAdapter<boost::posix_time::ptime>> timeAdapter;
    std::shared_ptr<TestAdapter<core::NucMatrix>> nucMatrixAdapter;
    std::shared_ptr<TestAdapter<core::SnucMatrix>> snucMatrixAdapter;
    std::shared_ptr<TestAdapter<core::GskTable>> gskTableAdapter;
    std::shared_ptr<TestAdapter<core::SnucTable>> snucTableAdapter;
    std::shared_ptr<TestAdapter<dizeze::Palette>> paletteAdapter;
    std::shared_ptr<TestAdapter<core::ImageData>> imageDataAdapter;
    std::shared_ptr<TestAdapter<core::DeadPixels>> deadPixelsAdapter;
    std::shared_ptr<TestAdapter<std::vector<core::PixelCoordinates>>> coordinatesAdapter;
};

} // namespace testsupport
