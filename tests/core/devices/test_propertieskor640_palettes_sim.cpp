// The palettes and the palette index of both first-family models over the simulator's pty.

#include "connection/datalinkuart.h"
#include "connection/tcsipacket.h"
#include "devices/paletteproperties.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertyidlist.h"
#include "dizeze/palette.h"
#include "kor640simtesting.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/kor640link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>

namespace ZAST_UNITY_ID {

using core::PropertiesKor640;
using core::PropertiesKor640V2;
using core::PropertyId;
using core::VoidResult;
using core::connection::AddressRange;
using core::connection::TCSIPacket;
using dizeze::Palette;
using Bytes = std::vector<std::uint8_t>;
using L = core::PropertyIdList;

// A success reads as "OK" and a failure as general message, slash, detail message, so comparing
// the text with "OK" makes a failed check print the device's own error.
std::string text(const core::Result& result) {
    return result.isOk() ? "OK" : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

// Lays a register value out as the camera stores it, lowest byte first: 0x13 becomes {0x13, 0, 0,
// 0}.
Bytes word(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The name as the 16-byte field holds it: shorter names are filled up with zeros, longer ones are
// cut by the resize. A name of exactly 16 bytes leaves no room for a closing zero.
Bytes nameField(const std::string& name) {
    Bytes bytes(name.begin(), name.end());
    bytes.resize(16, 0);
    return bytes;
}

// Builds a palette whose three components run differently over the index, so swapped components or
// shifted entries show up in a comparison. With seed 4, entry 6 is {6, 7, 253}. The seed moves
// only the second component, which is enough to make palettes with different seeds unequal.
Palette paletteOf(const std::string& name, std::uint8_t seed) {
    Palette::Table ycbcr{};
    for (std::size_t k = 0; k < ycbcr.size(); ++k) {
        ycbcr[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(seed + k / 2),
                    static_cast<std::uint8_t>(255 - k / 3)};
    }
    Palette palette;
    palette.setName(name);
    palette.setYCbCr(ycbcr);
    return palette;
}

// Names are 16 bytes apart and the range's last address is inclusive: palette 14 in flash has its
// name at 0xD09450E0 to 0xD09450EF.
AddressRange nameRange(std::uint32_t i, bool flash) {
    const std::uint32_t first = (flash ? 0xD0945000 : 0x30004000) + 0x10 * i;
    return {first, first + 0xF};
}

// A colour table takes 0x400 bytes, 256 entries of four bytes each. Sixteen tables fill 0x4000
// bytes, so the last one ends right before the first name, both in working memory (0x30004000) and
// in flash (0xD0945000).
AddressRange colourRange(std::uint32_t i, bool flash) {
    const std::uint32_t first = (flash ? 0xD0941000 : 0x30000000) + 0x400 * i;
    return {first, first + 0x3FF};
}

// Each model on its own simulator profile.
template <typename Model>
struct ModelOnSimulator;
// The primary template is only declared, so adding a model to the type list without a
// specialization here stops the build instead of running on a wrong profile.
template <>
struct ModelOnSimulator<PropertiesKor640> {
    static constexpr const char* PROFILE = "kor640";
    static std::shared_ptr<PropertiesKor640> create() { return testsupport::createKor640Model(); }
};
template <>
struct ModelOnSimulator<PropertiesKor640V2> {
    static constexpr const char* PROFILE = "kor640v2";
    static std::shared_ptr<PropertiesKor640V2> create() { return testsupport::createKor640V2Model(); }
};

// Runs a model against a simulator of its own. Tests change the camera's memory through simulator
// commands, let the model read or write over the link, and then compare the model's values with
// the simulator's memory, its transcript of requests and its burst log. The base class depends on
// the template parameter, so test bodies must reach its members through this->.
template <typename Model>
class Kor640Palettes : public ::testing::Test {
protected:
    using Devices = typename Model::Devices;

    // The link has to be open before enter() can install it. A failed ASSERT here ends SetUp, and
    // gtest then skips the test body, so no test runs without a link.
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        link = testsupport::openSimulatorLink(sim);
        ASSERT_NE(link, nullptr);
        enter(Devices::MAIN_USER);
        // Connected after the first enter(), so the list holds only tasks created from here on.
        model->getCommunicationProgressNotifier()->boundTaskCreatedSignal.connect(
            [this](const std::string& name, int total, bool cancellable) {
                // Flattens a task into one string, such as "reading palette 1 1040 cancellable";
                // the last word is missing when the task can't be cancelled.
                tasks.push_back(name + " " + std::to_string(total) + (cancellable ? " cancellable" : ""));
            });
    }
    // Puts simulator and model into the same mode: the status value is set first, then the link is
    // installed with the matching device type. A type other than MAIN_ADMIN and LOADER gets the
    // value 0x08. Transactions for the new mode are created after this call.
    void enter(const core::DeviceType& type) {
        const std::uint32_t status =
            type == Devices::MAIN_ADMIN ? 0x10 : type == Devices::LOADER ? 0x18 : 0x08;
        sim.call({{"cmd", "set_status"}, {"value", status}});
        testsupport::installKorLink(*model, link, type);
    }
    // Changes the memory behind the model's back. A value the model has already loaded has to be
    // invalidated before the new bytes can be seen.
    void writeMemory(std::uint32_t address, const Bytes& data) {
        sim.call({{"cmd", "write_memory"}, {"address", address}, {"data", testsupport::simulatorHex(data)}});
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    core::OptionalResult<Palette> readAgain(PropertyId id) {
        return readAgain(model->createPropertiesTransaction(), id);
    }
    // Drops the loaded value first, so that the result comes from the camera and not from what the
    // model remembers, in particular after a write through the same transaction. The optional is
    // empty when there is no value at all, which callers check apart from an error result.
    static core::OptionalResult<Palette> readAgain(const core::Properties::PropertiesTransaction& t, PropertyId id) {
        t.invalidateValue(id);
        return t.getValue<Palette>(id);
    }

    // Members are destroyed in reverse order, so the fixture lets go of the model and the link
    // before the simulator at the other end goes away.
    testsupport::CameraSimulator sim{ModelOnSimulator<Model>::PROFILE};
    std::shared_ptr<core::connection::DataLinkUart> link;
    std::shared_ptr<Model> model = ModelOnSimulator<Model>::create();
    std::vector<std::string> tasks;
};
using Models = ::testing::Types<PropertiesKor640, PropertiesKor640V2>;
// Instantiates each test below once per model, so an expectation here has to hold for both.
TYPED_TEST_SUITE(Kor640Palettes, Models);

TYPED_TEST(Kor640Palettes, RangesAndAccessOfEveryPalette) {
    // Packs the access into two bits: 1 for readable, 2 for writable, hence 3 for both and 0 for
    // neither.
    const auto statusOf = [](const core::Properties::PropertiesTransaction& t, PropertyId id) {
        return (t.isPropertyReadable(id) ? 1U : 0U) | (t.isPropertyWritable(id) ? 2U : 0U);
    };
    for (std::uint32_t i = 0; i < 16; ++i) {
        for (const bool flash : {false, true}) {
            const auto id = flash ? L::getPaletteInFlashId(i) : L::getPaletteCurrentId(i);
            SCOPED_TRACE(id.getIdString());
            auto ranges = this->model->getPropertyAdapters().at(id)->getAddressRanges().getRanges();
            // The order in which an adapter lists its ranges doesn't matter here. After sorting,
            // the colours come first because their addresses lie below the names in both memories.
            std::sort(ranges.begin(), ranges.end());
            EXPECT_EQ(ranges, (std::vector<AddressRange>{colourRange(i, flash), nameRange(i, flash)}));
            // Palettes 0 to 13 are read-only for the user, while 14 and 15 are open to writing.
            // The admin may write all sixteen, and the loader has no access to any.
            for (const auto& [type, expected] :
                 {std::pair{TypeParam::Devices::MAIN_USER, i < 14 ? 1U : 3U}, std::pair{TypeParam::Devices::MAIN_ADMIN, 3U},
                  std::pair{TypeParam::Devices::LOADER, 0U}}) {
                this->enter(type);
                EXPECT_EQ(statusOf(this->model->createPropertiesTransaction(), id), expected);
            }
            this->enter(TypeParam::Devices::MAIN_USER);
        }
    }
    // Unlike the first fourteen palettes, the index is writable in user mode too, both the working
    // one and the one in flash.
    for (const auto id : {L::PALETTE_INDEX_CURRENT, L::PALETTE_INDEX_IN_FLASH}) {
        this->enter(TypeParam::Devices::LOADER);
        EXPECT_EQ(statusOf(this->model->createPropertiesTransaction(), id), 0U);
        this->enter(TypeParam::Devices::MAIN_USER);
        EXPECT_EQ(statusOf(this->model->createPropertiesTransaction(), id), 3U);
    }
}

TYPED_TEST(Kor640Palettes, TheIndexIsReadMaskedAndWrittenWhole) {
    for (const auto& [id, address] :
         {std::pair{L::PALETTE_INDEX_CURRENT, 0x200U}, std::pair{L::PALETTE_INDEX_IN_FLASH, 0xD0800200U}}) {
        SCOPED_TRACE(id.getIdString());
        // Spelling out the transaction's type instead of using auto keeps it independent of the
        // template parameter, so getValue<> can be called without the template keyword.
        const core::Properties::PropertiesTransaction t = this->model->createPropertiesTransaction();
        EXPECT_EQ(t.getValue<unsigned int>(id)->getValue(), 0U);
        // Only the low four bits count: 0x13 & 0xF is 3. The extra bit 0x10 also prepares the
        // check of the write below.
        this->writeMemory(address, word(0x13));
        // The 0 read above is already loaded, so without this the next read could return it again.
        t.invalidateValue(id);
        EXPECT_EQ(t.getValue<unsigned int>(id)->getValue(), 3U);
        // 16 is the first value beyond the sixteen palettes; 15 is the last one accepted.
        EXPECT_EQ(t.setValue<unsigned int>(id, 16).getGeneralErrorMessage(), "Value out of range!");
        ASSERT_EQ(text(t.setValue<unsigned int>(id, 15)), "OK");
        // The whole word is replaced: the bit 0x10 put there earlier is gone, not merged with the
        // new index.
        EXPECT_EQ(kor640sim::storedBytes(this->sim, address, 4), word(15));
    }
}

TYPED_TEST(Kor640Palettes, AWorkingPaletteIsReadInFourByteFrames) {
    // Byte 0 of an entry does not matter.
    this->writeMemory(0x30000000, {0xAA, 10, 20, 30});
    // Cleared after the memory has been prepared and before the read, so that the request count
    // below covers the palette's read alone.
    this->clearTranscript();
    const auto read = this->readAgain(L::getPaletteCurrentId(0));
    ASSERT_TRUE(read && read->isOk());
    const auto& palette = read->getValue();
    EXPECT_EQ(palette.getName(), "Palette 1");
    // The three components come from bytes 1 to 3 of the entry, and the 0xAA in byte 0 leaves no
    // trace.
    EXPECT_EQ(palette.getYCbCr()[0], (Palette::Entry{10, 20, 30}));
    EXPECT_EQ(palette.getYCbCr()[255], (Palette::Entry{255, 128, 128}));
    auto expected = palette.getYCbCr();
    Palette::Table rgb;
    Palette::convertYCbCrtoRGB(expected, rgb);
    EXPECT_EQ(palette.getRgb(), rgb);
    EXPECT_EQ(this->model->createPropertiesTransaction().getValueAsString(L::getPaletteCurrentId(0)), "Palette: Palette 1");
    // One task covers both parts, 16 bytes of name plus 1024 of colours. That it is the only one
    // also shows that the string above came from the loaded value without a second read.
    EXPECT_EQ(this->tasks, std::vector<std::string>{"reading palette 1 1040 cancellable"});

    const auto requests = kor640sim::requestsOf(this->sim);
    // 16 / 4 requests for the name and 1024 / 4 for the colours. The check is fatal because the
    // lines below index into the list, where request 4 is the first one after the name.
    ASSERT_EQ(requests.size(), 4U + 256U) << "name first, then the colours, a word a frame";
    EXPECT_EQ(requests.front(), (kor640sim::Request{TCSIPacket::CMD_READ, 0x30004000, 4}));
    EXPECT_EQ(requests[4], (kor640sim::Request{TCSIPacket::CMD_READ, 0x30000000, 4}));
    EXPECT_TRUE(std::all_of(requests.begin(), requests.end(), [](const auto& r) { return r.size == 4; }));
}

TYPED_TEST(Kor640Palettes, NameFieldsAsTheyRead) {
    // Zeros inside the field are dropped rather than ending the name, so "Arc", 0, "tic" reads as
    // "Arctic". A full field needs no closing zero, and a field of zeros alone gives an empty
    // name, which is invalid.
    const struct {
        Bytes field;
        std::string name;
    } cases[] = {
        {nameField("Iron"), "Iron"},
        {{'A', 'r', 'c', 0, 't', 'i', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Arctic"},
        {nameField("ABCDEFGHIJKLMNOP"), "ABCDEFGHIJKLMNOP"},
        {Bytes(16, 0), ""},
    };
    const auto id = L::getPaletteCurrentId(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        this->writeMemory(nameRange(3, false).first, c.field);
        const auto read = this->readAgain(id);
        ASSERT_TRUE(read.has_value());
        // The read itself takes place, but the empty name fails validation, so the error is looked
        // up as the property's validation result.
        if (c.name.empty()) {
            EXPECT_EQ(text(this->model->createPropertiesTransaction().getPropertyValidationResult(id)),
                      "Invalid name! / name is empty");
        } else {
            ASSERT_TRUE(read->isOk());
            EXPECT_EQ(read->getValue().getName(), c.name);
        }
    }
}

TYPED_TEST(Kor640Palettes, AUserPaletteIsWrittenNameFirstAndStoredByBursts) {
    const core::Properties::PropertiesTransaction t = this->model->createPropertiesTransaction();
    // The order of the names matters: "Mine" follows a name that filled all 16 bytes, so its check
    // also proves that the rest of the field is overwritten with zeros.
    for (const auto& [name, stored] : {std::pair<std::string, std::string>{"LongerThanSixteenBytes", "LongerThanSixtee"},
                                       {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
                                       {"Mine", "Mine"}}) {
        SCOPED_TRACE(name);
        // The name's length serves as the seed (22, 16 and 4), so each pass writes other colours
        // and can't succeed on those left by the pass before.
        const auto written = paletteOf(name, static_cast<std::uint8_t>(name.size()));
        const auto id = L::getPaletteInFlashId(14);
        // The burst log is not emptied between passes; remembering its length lets the loop below
        // look only at the bursts of this write.
        const auto earlier = this->sim.call({{"cmd", "burst_log"}}).size();
        this->clearTranscript();
        this->tasks.clear();
        ASSERT_EQ(text(t.setValue<Palette>(id, written)), "OK");
        // There is no "cancellable" at the end: unlike the read, the write can't be interrupted by
        // the user.
        EXPECT_EQ(this->tasks.front(), "writing palette 15 in flash 1040");

        EXPECT_EQ(kor640sim::storedBytes(this->sim, nameRange(14, true).first, 16), nameField(stored));
        const auto colours = kor640sim::storedBytes(this->sim, colourRange(14, true).first, 1024);
        // Byte 0 of each stored entry is written as 0, followed by the three components in table
        // order.
        for (std::size_t k = 0; k < 256; ++k) {
            ASSERT_EQ(Bytes(colours.begin() + 4 * k, colours.begin() + 4 * k + 4),
                      (Bytes{0, written.getYCbCr()[k][0], written.getYCbCr()[k][1], written.getYCbCr()[k][2]}))
                << "entry " << k;
        }
        const auto log = this->sim.call({{"cmd", "burst_log"}});
        std::vector<std::uint32_t> bursts;
        for (std::size_t i = earlier; i < log.size(); ++i) {
            EXPECT_EQ(log[i]["outcome"], "committed");
            bursts.push_back(log[i]["address"]);
        }
        // Guards front() and back(), which must not be called on an empty vector.
        ASSERT_FALSE(bursts.empty());
        EXPECT_EQ(bursts.front(), nameRange(14, true).first) << "the name before the colours";
        // The burst at the start of the colour table is the last one to be committed.
        EXPECT_EQ(bursts.back(), colourRange(14, true).first);

        const auto back = this->readAgain(t, id);
        ASSERT_TRUE(back && back->isOk());
        // Reading back gives the name as the field holds it, cut to 16 bytes, not the longer one
        // that was passed in.
        EXPECT_EQ(back->getValue().getName(), stored);
        EXPECT_EQ(back->getValue().getYCbCr(), written.getYCbCr());
    }
}

TYPED_TEST(Kor640Palettes, FactoryPalettesAreWrittenInAdminModeOnlyAndEmptyNamesNever) {
    const auto id = L::getPaletteCurrentId(0);
    const auto written = paletteOf("Factory", 7);
    this->clearTranscript();
    // The user is refused before anything goes out to the camera, as the empty list of writes
    // shows.
    EXPECT_FALSE(this->model->createPropertiesTransaction().template setValue<Palette>(id, written).isOk());
    EXPECT_TRUE(kor640sim::writesOf(this->sim).empty());

    this->enter(TypeParam::Devices::MAIN_ADMIN);
    // Created after the change of mode, so that it works with the admin's access rights.
    const core::Properties::PropertiesTransaction t = this->model->createPropertiesTransaction();
    // Admin rights don't lift the check of the name: this is refused in the model as well, again
    // without a write.
    EXPECT_EQ(text(t.setValue<Palette>(id, paletteOf("", 7))), "Invalid name! / name is empty");
    EXPECT_TRUE(kor640sim::writesOf(this->sim).empty());
    ASSERT_EQ(text(t.setValue<Palette>(id, written)), "OK");
    EXPECT_EQ(kor640sim::storedBytes(this->sim, 0x30004000, 16), nameField("Factory"));
    EXPECT_EQ(this->readAgain(t, id)->getValue().getYCbCr(), written.getYCbCr());
}

} // namespace
