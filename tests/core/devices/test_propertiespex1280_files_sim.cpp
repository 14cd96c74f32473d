/*
 * Tests how the pex1280 model keeps dead pixels and palettes as CBOR files on the camera, running
 * against a simulator over a serial link. The fixture puts and gets files by the simulator's
 * control calls, injects refusals and turns the transcript into Request values, so a test can
 * compare both the stored bytes and the order of opens and folder creations. Documents are written
 * as hex text built from shared key constants. A test that exchanges data with the camera calls
 * connect first, which also empties the transcript.
 */
#include "connection/filesystemdeviceinterface.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"
#include "devices/deadpixelsproperties.h"
#include "devices/paletteproperties.h"
#include "devices/propertieskor640.h"
#include "devices/propertiespex1280.h"
#include "devices/propertiespex1280files.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "dizeze/palette.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "support/kor640link.h"
#include "support/simulatorlink.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

using core::PixelCoordinates;
using core::PropertiesPex1280;
using core::connection::TCSIPacket;
using testsupport::fromSimulatorHex;
using L = core::PropertyIdList;
using Bytes = std::vector<std::uint8_t>;
using Pixels = std::vector<PixelCoordinates>;

constexpr std::uint8_t OPEN = TCSIPacket::CMD_FILE_OPEN;
constexpr std::uint8_t CLOSE = TCSIPacket::CMD_FILE_CLOSE;
constexpr std::uint8_t FREAD = TCSIPacket::CMD_FILE_READ;
constexpr std::uint8_t FWRITE = TCSIPacket::CMD_FILE_WRITE;
constexpr std::uint8_t MKDIR = TCSIPacket::CMD_FILE_MKDIR;
// The status the simulator is told to answer with. The results carry a different number in their
// device information, 6.
constexpr std::uint32_t FILE_ERROR = 10;

// CBOR texts of the document keys.
const std::string PIXELS = "66 70 69 78 65 6C 73 ";
// A CBOR text starts with 0x60 plus its length, so 67 announces the seven characters of the key.
const std::string VERSION = "67 76 65 72 73 69 6F 6E ";
const std::string NAME = "64 6E 61 6D 65 ";
const std::string DATA = "64 64 61 74 61 ";

// The spaces just separate the bytes for the reader and are removed before conversion.
Bytes hexBytes(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    return fromSimulatorHex(digits);
}

// Each copy ends in a space, so the result can be followed directly by more hex text; a count of 0
// gives an empty string.
std::string repeated(const std::string& hex, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += hex + " ";
    }
    return out;
}

std::string describe(const core::Result& r) {
    return r.getGeneralErrorMessage() + " / " + r.getDetailErrorMessage();
}

// A file request of the simulator's transcript: command, address word and payload as text.
struct Request {
    std::uint8_t command;
    // For an open this is the mode: the tests expect 0 when a folder is listed, 0x1 when a file is
    // read and 0x502 when it is written.
    std::uint32_t address;
    // The path for an open or a make-directory, hex digits for the other commands.
    std::string payload;

    // Lets whole request lists be compared with EXPECT_EQ.
    bool operator==(const Request&) const = default;
};

// Used by gtest to print requests that differ. The command is converted to int because a uint8_t
// would be printed as a character, and the stream is set back to decimal afterwards.
std::ostream& operator<<(std::ostream& out, const Request& r) {
    return out << "{" << std::hex << int(r.command) << " @" << r.address << std::dec << " " << r.payload << "}";
}

Request openOf(std::uint32_t mode, const std::string& path) {
    return {OPEN, mode, path};
}
Request mkdirOf(const std::string& path) {
    return {MKDIR, 0, path};
}

// Three different ramps make a mixed-up colour order visible. With seed 5, entry 1 is 1, 5, 254.
dizeze::Palette::Table rampColours(unsigned int seed) {
    dizeze::Palette::Table colours{};
    for (unsigned int k = 0; k < colours.size(); ++k) {
        colours[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k * seed),
                      static_cast<std::uint8_t>(255 - k)};
    }
    return colours;
}

// The second-family model created and connected over the pty to the pex1280 profile.
class Pex1280Files : public ::testing::Test {
protected:
    // Slot folders are made by the tests themselves.
    explicit Pex1280Files(const std::vector<std::string>& options = {"no_presets"}) : sim("pex1280", options) {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
    }

    // The top bit of the status word makes the camera an admin one and has to be set before the
    // model connects. Calling this again on the same model connects it anew with other rights.
    void connect(bool admin = false) {
        sim.call({{"cmd", "set_status"}, {"value", admin ? 0x80000000U : 0U}});
        const auto state = model->createConnectionStateTransaction();
        const auto connected =
            state.connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600, core::ProgressTask());
        ASSERT_TRUE(connected.isOk()) << describe(connected);
        // Removes the requests of the connect itself, so the tests see just their own.
        clearTranscript();
    }
    // This and files() give the same device through two interfaces. The model owns it, so the
    // pointers must not outlive the model.
    core::connection::IDeviceInterface* device() { return model->getDeviceInterface(); }
    core::connection::IFileSystemDeviceInterface* files() { return model->getDeviceInterfacePex1280(); }

    // Stores the file behind the model's back, without a request in the transcript; the folders in
    // its path exist afterwards.
    void put(const std::string& path, const std::string& hex) {
        sim.call({{"cmd", "put_file"}, {"path", path}, {"data", testsupport::simulatorHex(hexBytes(hex))}});
    }
    Bytes get(const std::string& path) { return fromSimulatorHex(sim.call({{"cmd", "get_file"}, {"path", path}})); }
    // Refuses the next count requests of this command with the given status; after that the
    // command works again.
    void fault(std::uint8_t command, std::uint32_t status, int count = 1) {
        sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"command", command}, {"status", status}, {"count", count}});
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    std::vector<Request> requests() {
        std::vector<Request> parsed;
        for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
            const TCSIPacket packet(fromSimulatorHex(hex));
            const auto payload = packet.getPayloadData();
            const auto command = packet.getStatusOrCommand();
            // These two commands carry a path, which is easier to compare as text than as hex.
            const bool text = command == OPEN || command == MKDIR;
            parsed.push_back({command, packet.getAddress(),
                              text ? std::string(payload.begin(), payload.end())
                                   : testsupport::simulatorHex(Bytes(payload.begin(), payload.end()))});
        }
        return parsed;
    }
    // Leaves out the reads, writes and closes, whose number depends on the file's length.
    std::vector<Request> opensAndMkdirs() {
        std::vector<Request> picked;
        for (const auto& r : requests()) {
            if (r.command == OPEN || r.command == MKDIR) {
                picked.push_back(r);
            }
        }
        return picked;
    }
    // Reads the register in the simulator itself, not through the model. The lowest byte comes
    // first, so 0F 00 00 00 is 15; the cast keeps a top byte of 0x80 or more from becoming a
    // negative int.
    std::uint32_t cameraWord(std::uint32_t address) {
        const auto bytes = fromSimulatorHex(sim.call({{"cmd", "read_memory"}, {"address", address}, {"size", 4}}));
        return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    }

    // Declared before the model, so the model is released while the simulator still exists.
    testsupport::CameraSimulator sim;
    std::shared_ptr<PropertiesPex1280> model =
        PropertiesPex1280::createInstance(0, std::make_shared<testsupport::SettableMainThreadIndicator>(), nullptr);
};

// A pixel is written row first, so {7, 2000} is reported as x 2000, y 7. Width and height are
// exclusive limits: column 1279 and row 1023 pass, 1280 and 1024 do not. Repeated pixels are
// allowed but count towards the 2048, and the first pixel off the sensor is the one named.
TEST(Pex1280DeadPixels, TheValidatorBoundsCountAndSensor) {
    const struct {
        const char* name;
        Pixels pixels;
        std::string general;
        std::string detail;
    } cases[] = {
        {"empty", {}, "", ""},
        {"2048 pixels", Pixels(2048, PixelCoordinates{1, 2}), "", ""},
        {"the last pixel", {{1023, 1279}}, "", ""},
        {"2049 pixels", Pixels(2049), "Too many PEX dead pixels!", "size: 2049 max: 2048"},
        {"column 1280",
         {{0, 1280}},
         "Invalid PEX dead pixel coordinates!",
         "x: 1280 y: 0 width: 1280 height: 1024"},
        {"row 1024", {{1024, 0}}, "Invalid PEX dead pixel coordinates!", "x: 0 y: 1024 width: 1280 height: 1024"},
        {"the first one off the sensor",
         {{5, 5}, {7, 2000}, {3000, 1}},
         "Invalid PEX dead pixel coordinates!",
         "x: 2000 y: 7 width: 1280 height: 1024"},
    };
    // A valid list yields empty messages, so the same comparisons serve for accepted and refused
    // lists.
    for (const auto& c : cases) {
        const auto result = core::validatePexDeadPixels(c.pixels);
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general) << c.name;
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail) << c.name;
        EXPECT_EQ(result.getSpecificInfo(), nullptr) << c.name;
    }
}

// A2 opens a map of two pairs, 80 is an empty array and 82 05 06 a pair. In the file x comes
// before y, so that pair becomes PixelCoordinates {6, 5}.
TEST_F(Pex1280Files, TheDeadPixelReaderChecksTheDocumentStepByStep) {
    connect();
    const std::string bad = "Invalid PEX dead pixels CBOR!";
    const std::string v1 = VERSION + "01";
    // Some numbers are chosen for their form. F9 42 00 is the float 3.0 and is taken as 3, F9 41
    // 00 is 2.5 and is refused, and 20 is -1. Row 2^40 must be reported in full: cut to 32 bits it
    // would be 0 and pass as a valid row.
    const struct {
        const char* name;
        std::string document;
        // Set when the document is to be accepted; otherwise the two messages below are compared.
        std::optional<Pixels> pixels;
        std::string general;
        std::string detail; // empty: any conversion text
    } cases[] = {
        {"empty list", "A2 " + PIXELS + "80 " + v1, Pixels{}, "", ""},
        {"order and duplicates kept, other keys ignored",
         "A3 " + PIXELS + "83 82 05 06 82 01 02 82 05 06 " + v1 + " 62 7A 7A 61 78",
         Pixels{{6, 5}, {2, 1}, {6, 5}}, "", ""},
        {"a whole float", "A2 " + PIXELS + "81 82 F9 42 00 04 " + v1, Pixels{{4, 3}}, "", ""},
        {"the sensor's corner", "A2 " + PIXELS + "81 82 19 04 FF 19 03 FF " + v1, Pixels{{1023, 1279}}, "", ""},
        {"root an array", "80", std::nullopt, bad, "root is not an object"},
        {"no version", "A1 " + PIXELS + "80", std::nullopt, "Invalid preset metadata!", "missing key: version"},
        {"version 2", "A2 " + PIXELS + "80 " + VERSION + "02", std::nullopt, "Unsupported PEX dead pixels CBOR version!",
         "version: 2 supported: 1"},
        {"version text", "A2 " + PIXELS + "80 " + VERSION + "61 31", std::nullopt, "Invalid preset metadata!", ""},
        {"no pixels", "A1 " + v1, std::nullopt, bad, "missing key: pixels"},
        {"pixels a number", "A2 " + PIXELS + "05 " + v1, std::nullopt, bad, "pixels is not an array"},
        {"a pixel not an array", "A2 " + PIXELS + "82 82 01 02 05 " + v1, std::nullopt, bad, "pixel 1 is not an array"},
        {"a single coordinate", "A2 " + PIXELS + "81 81 03 " + v1, std::nullopt, bad, "pixel 0 coordinate count: 1"},
        {"three coordinates", "A2 " + PIXELS + "82 82 01 02 83 01 02 03 " + v1, std::nullopt, bad,
         "pixel 1 coordinate count: 3"},
        {"a negative coordinate", "A2 " + PIXELS + "81 82 20 04 " + v1, std::nullopt, bad, ""},
        {"a fractional coordinate", "A2 " + PIXELS + "81 82 F9 41 00 04 " + v1, std::nullopt, bad, ""},
        {"a text coordinate", "A2 " + PIXELS + "81 82 61 31 04 " + v1, std::nullopt, bad, ""},
        {"column 1280", "A2 " + PIXELS + "81 82 19 05 00 00 " + v1, std::nullopt,
         "Invalid PEX dead pixel coordinates!", "x: 1280 y: 0 width: 1280 height: 1024"},
        {"row 2^40", "A2 " + PIXELS + "81 82 00 1B 00 00 01 00 00 00 00 00 " + v1, std::nullopt,
         "Invalid PEX dead pixel coordinates!", "x: 0 y: 1099511627776 width: 1280 height: 1024"},
        {"2049 pixels", "A2 " + PIXELS + "99 08 01 " + repeated("82 00 00", 2049) + v1, std::nullopt,
         "Too many PEX dead pixels!", "size: 2049 max: 2048"},
    };
    for (const auto& c : cases) {
        put("/deadpixels.cbor", c.document);
        // Calls the reader directly and not through a property, so no held value stands between
        // one document and the next.
        const auto read = core::readPexDeadPixelsCbor(device(), "/deadpixels.cbor", core::ProgressController());
        if (c.pixels) {
            ASSERT_TRUE(read.isOk()) << c.name << ": " << describe(read);
            EXPECT_EQ(read.getValue(), *c.pixels) << c.name;
            continue;
        }
        EXPECT_EQ(read.getGeneralErrorMessage(), c.general) << c.name;
        // Where the message comes from a failed conversion its wording is not fixed here; it just
        // has to be there.
        if (!c.detail.empty()) {
            EXPECT_EQ(read.getDetailErrorMessage(), c.detail) << c.name;
        } else {
            EXPECT_FALSE(read.getDetailErrorMessage().empty()) << c.name;
        }
        // The file was transferred without trouble and just its content was refused, so there is
        // no device information.
        EXPECT_EQ(read.getSpecificInfo(), nullptr) << c.name;
    }
}

// Sorted refers to the keys: pixels stands before version. Each pixel is turned round on the way,
// {4, 3} becoming 82 03 04, and 1279 takes the longer form 19 04 FF.
TEST_F(Pex1280Files, TheDeadPixelWriterValidatesThenWritesTheSortedDocument) {
    connect();
    const struct {
        Pixels pixels;
        std::string file;
    } cases[] = {
        {{}, "A2 " + PIXELS + "80 " + VERSION + "01"},
        {{{4, 3}, {1023, 1279}}, "A2 " + PIXELS + "82 82 03 04 82 19 04 FF 19 03 FF " + VERSION + "01"},
    };
    for (const auto& c : cases) {
        const auto written = core::writePexDeadPixels(device(), "/deadpixels.cbor", c.pixels, {});
        ASSERT_TRUE(written.isOk()) << describe(written);
        EXPECT_EQ(get("/deadpixels.cbor"), hexBytes(c.file));
    }

    // Emptied so that the check below can prove that a refused list does not cause a single
    // request.
    clearTranscript();
    // One list is a pixel too long, the other has its pixel one column off the sensor.
    for (const auto& refused : {Pixels(2049), Pixels{{0, 1280}}}) {
        EXPECT_FALSE(core::writePexDeadPixels(device(), "/deadpixels.cbor", refused, {}).isOk());
    }
    EXPECT_TRUE(requests().empty());
    // Still the second document from above, untouched by the refused writes.
    EXPECT_EQ(get("/deadpixels.cbor"), hexBytes(cases[1].file));
}

// The progress tasks are collected by a signal handler in the order in which the three calls
// create them.
TEST_F(Pex1280Files, ReaderAndWriterEachReportOneUnboundTask) {
    connect();
    const auto notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<std::pair<std::string, bool>> tasks;
    notifier->unboundTaskCreatedSignal.connect(
        [&](const std::string& name, bool cancellable) { tasks.emplace_back(name, cancellable); });
    ASSERT_TRUE(core::readPexDeadPixelsCbor(device(), "/deadpixels.cbor", notifier->getOrCreateProgressController())
                    .isOk());
    ASSERT_TRUE(
        core::writePexDeadPixels(device(), "/deadpixels.cbor", {}, notifier->getOrCreateProgressController()).isOk());
    ASSERT_TRUE(core::readPexPaletteCbor(device(), 3, notifier->getOrCreateProgressController()).isOk());
    // One task per call, named after the path. The flag says that a read can be cancelled and a
    // write cannot.
    EXPECT_EQ(tasks, (std::vector<std::pair<std::string, bool>>{{"reading /deadpixels.cbor", true},
                                                                {"writing /deadpixels.cbor", false},
                                                                {"reading /palettes/3.cbor", true}}));
}

TEST_F(Pex1280Files, AFailedWriteIsMadeOnceMoreAfterTheParentCheck) {
    connect();
    // At the root the parent check sends nothing: just a second attempt.
    fault(OPEN, FILE_ERROR);
    // The single injected refusal is used up by the first open, so the second attempt goes
    // through. Both show the writing mode 0x502, with no listing or make-directory between them.
    const auto retried = core::writePexDeadPixelsCbor(device(), "/deadpixels.cbor", {{4, 3}}, {});
    ASSERT_TRUE(retried.isOk()) << describe(retried);
    EXPECT_EQ(opensAndMkdirs(), (std::vector<Request>{openOf(0x502, "/deadpixels.cbor"),
                                                      openOf(0x502, "/deadpixels.cbor")}));
    EXPECT_EQ(get("/deadpixels.cbor"), hexBytes("A2 " + PIXELS + "81 82 03 04 " + VERSION + "01"));

    // A refused second attempt is the result.
    clearTranscript();
    // Two refusals cover both attempts. The list of two opens below shows that there is no third.
    fault(OPEN, FILE_ERROR, 2);
    const auto refused = core::writePexDeadPixelsCbor(device(), "/deadpixels.cbor", {}, {});
    EXPECT_FALSE(refused.isOk());
    EXPECT_EQ(core::connection::getDeviceInfoCode(refused.getSpecificInfo()), std::optional<std::uint32_t>(6));
    EXPECT_EQ(opensAndMkdirs().size(), 2U);
    // The opens were refused, so the document of the first half is still complete.
    EXPECT_EQ(get("/deadpixels.cbor"), hexBytes("A2 " + PIXELS + "81 82 03 04 " + VERSION + "01"));
}

// A null interface and one of another camera family get the same error, and the reader passes it
// on unchanged.
TEST_F(Pex1280Files, OnlyTheFamilysFileLayerIsReached) {
    const std::string detail = "Device filesystem access is not supported by current device interface.";
    const auto none = core::getPexFileSystemDeviceInterface(nullptr);
    EXPECT_EQ(describe(none), "Unsupported operation. / " + detail);
    const auto korModel = testsupport::createKor640Model();
    const auto kor = core::getPexFileSystemDeviceInterface(korModel->getDeviceInterface());
    EXPECT_EQ(describe(kor), "Unsupported operation. / " + detail);
    EXPECT_EQ(describe(core::readPexDeadPixelsCbor(korModel->getDeviceInterface(), "/deadpixels.cbor", {})),
              "Unsupported operation. / " + detail);
    // No connect is needed here, because just the kind of interface is examined and nothing is
    // sent.
    const auto own = core::getPexFileSystemDeviceInterface(device());
    ASSERT_TRUE(own.isOk());
    EXPECT_EQ(own.getValue(), files());
}

TEST_F(Pex1280Files, MissingFoldersAreMadeParentFirst) {
    connect();
    // The root counts as present, so neither spelling of it causes a request.
    for (const char* nothing : {"/", ""}) {
        EXPECT_TRUE(core::ensurePexDirectoryExists(files(), nothing).isOk());
    }
    EXPECT_TRUE(requests().empty());

    ASSERT_TRUE(core::ensurePexDirectoryExists(files(), "/presets/3").isOk());
    // The listings go upwards until the root is reached, then the folders are made downwards,
    // since a folder cannot be made inside a missing one.
    EXPECT_EQ(requests(), (std::vector<Request>{openOf(0, "/presets/3"), openOf(0, "/presets"),
                                                mkdirOf("/presets"), mkdirOf("/presets/3")}));
    clearTranscript();
    // The folder now exists, so the first listing settles it and the parent is not looked at.
    ASSERT_TRUE(core::ensurePexDirectoryExists(files(), "/presets/3").isOk());
    EXPECT_EQ(opensAndMkdirs(), (std::vector<Request>{openOf(0, "/presets/3")}));
}

TEST_F(Pex1280Files, AFailedMakeDirectoryIsDecidedByOneMoreListing) {
    connect();
    // There after all: the first listing and the make-directory are refused.
    put("/presets/2/metadata.cbor", "A0");
    // Just the first listing is refused, so /presets is found, and the make-directory fails as
    // injected. The last listing then finds the folder, which turns the failure into success.
    fault(OPEN, FILE_ERROR);
    fault(MKDIR, FILE_ERROR);
    ASSERT_TRUE(core::ensurePexDirectoryExists(files(), "/presets/2").isOk());
    EXPECT_EQ(opensAndMkdirs(), (std::vector<Request>{openOf(0, "/presets/2"), openOf(0, "/presets"),
                                                      mkdirOf("/presets/2"), openOf(0, "/presets/2")}));

    // Not there: the make-directory's failure.
    clearTranscript();
    // Here the last listing finds nothing either, so the make-directory's own error is returned,
    // with its device code 6.
    fault(MKDIR, FILE_ERROR);
    const auto failed = core::ensurePexDirectoryExists(files(), "/presets/5");
    EXPECT_FALSE(failed.isOk());
    EXPECT_EQ(core::connection::getDeviceInfoCode(failed.getSpecificInfo()), std::optional<std::uint32_t>(6));
    EXPECT_EQ(opensAndMkdirs(), (std::vector<Request>{openOf(0, "/presets/5"), openOf(0, "/presets"),
                                                      mkdirOf("/presets/5"), openOf(0, "/presets/5")}));
}

// Rights are asked once as a user and once as an admin, with the transaction created after each
// connect.
TEST_F(Pex1280Files, TheFilePropertiesFollowTheAccessTable) {
    struct Access {
        core::PropertyId id;
        bool userRead, userWrite, adminRead, adminWrite;
    };
    // The factory list is closed to a user altogether, while the factory switch can be read by a
    // user but changed by an admin alone.
    std::vector<Access> table = {
        {L::DEAD_PIXELS_FACTORY_CURRENT, false, false, true, true},
        {L::DEAD_PIXELS_USER_CURRENT, true, true, true, true},
        {L::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT, true, true, true, true},
        {L::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT, true, false, true, true},
        {L::PALETTE_INDEX_CURRENT, true, true, true, true},
    };
    // The palettes are open to both for reading and writing, factory ones included.
    for (std::uint32_t i = 0; i < core::PEX_PALETTE_COUNT; ++i) {
        table.push_back({L::getPaletteCurrentId(i), true, true, true, true});
    }
    for (const bool admin : {false, true}) {
        connect(admin);
        const auto t = model->createPropertiesTransaction();
        for (const auto& a : table) {
            EXPECT_EQ(t.isPropertyReadable(a.id), admin ? a.adminRead : a.userRead) << a.id.getIdString() << admin;
            EXPECT_EQ(t.isPropertyWritable(a.id), admin ? a.adminWrite : a.userWrite) << a.id.getIdString() << admin;
        }
        // The id list also knows palettes in flash; this model must not offer them.
        for (std::uint32_t i = 0; i < L::getPalettesCount(); ++i) {
            EXPECT_FALSE(t.hasProperty(L::getPaletteInFlashId(i)));
        }
    }
}

TEST_F(Pex1280Files, DeadPixelListsAndSwitchesThroughTheirProperties) {
    for (const bool admin : {false, true}) {
        // Undoes what the user round stored, so the admin round also starts with an empty user
        // list.
        sim.call({{"cmd", "reset"}});
        connect(admin);
        {
            // The inner block ends the transaction before the factory file is examined below.
            const auto t = model->createPropertiesTransaction();
            EXPECT_EQ(t.getValue<Pixels>(L::DEAD_PIXELS_USER_CURRENT), core::ValueResult<Pixels>(Pixels{}));
            EXPECT_EQ(t.getValueAsString(L::DEAD_PIXELS_USER_CURRENT), "Dead pixels size: 0");
            // The same pixel twice: the property must neither merge the two nor refuse them.
            const Pixels written{{7, 8}, {7, 8}};
            ASSERT_TRUE(t.setValue(L::DEAD_PIXELS_USER_CURRENT, written).isOk());
            EXPECT_EQ(get("/deadpixels.cbor"), hexBytes("A2 " + PIXELS + "82 82 08 07 82 08 07 " + VERSION + "01"));
            EXPECT_EQ(t.getValue<Pixels>(L::DEAD_PIXELS_USER_CURRENT), core::ValueResult<Pixels>(written));

            // The user switch is at 0x800 and the factory switch at 0x804, and setting the one
            // must leave the other alone.
            ASSERT_TRUE(t.setValue(L::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT, true).isOk());
            EXPECT_EQ(cameraWord(0x800), 1U);
            EXPECT_EQ(t.getValue<bool>(L::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT),
                      core::ValueResult<bool>(false));
            // A user's write is refused and leaves the register at 0.
            EXPECT_EQ(t.setValue(L::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT, true).isOk(), admin);
            EXPECT_EQ(cameraWord(0x804), admin ? 1U : 0U);

            const auto factory = t.getValue<Pixels>(L::DEAD_PIXELS_FACTORY_CURRENT);
            // Both kinds of user get an answer; for a plain user it is an error and not an empty
            // optional.
            ASSERT_TRUE(factory.has_value());
            EXPECT_EQ(factory->isOk(), admin);
            if (admin) {
                EXPECT_EQ(factory->getValue(), (Pixels{{20, 10}, {1023, 1279}, {512, 640}}));
                EXPECT_EQ(t.getValueAsString(L::DEAD_PIXELS_FACTORY_CURRENT), "Dead pixels size: 3");
            }
            EXPECT_EQ(t.setValue(L::DEAD_PIXELS_FACTORY_CURRENT, Pixels{{1, 2}}).isOk(), admin);
        }
        // The admin's {1, 2} has replaced the list, stored as 82 02 01. After the user round the
        // three original pixels are still there, {20, 10} being stored as 0A 14.
        EXPECT_EQ(get("/deadpixels_factory.cbor"),
                  hexBytes(admin ? "A2 " + PIXELS + "81 82 02 01 " + VERSION + "01"
                                 : "A2 " + PIXELS + "83 82 0A 14 82 19 04 FF 19 03 FF 82 19 02 80 19 02 00 " +
                                       VERSION + "01"));
    }
}

// A palette document needs data, name and version. The version has to be a number but its value is
// not limited: 7 is accepted, whereas the dead pixel reader refuses 2.
TEST_F(Pex1280Files, ThePaletteReaderChecksTheDocumentInOrder) {
    connect();
    const std::string bad = "Invalid PEX palette CBOR!";
    // 59 04 00 announces 1024 bytes, which are 256 entries of red, green, blue and a padding byte
    // that must be 0. The padding cases spoil the fourth byte and the last one, reported as
    // entries 0 and 255.
    const std::string data1024 = "59 04 00 " + repeated("01 02 03 00", 256);
    const std::string name = NAME + "62 61 62 ";
    const std::string v0 = VERSION + "00";
    const struct {
        const char* name;
        std::string document;
        std::string general;
        std::string detail;
    } cases[] = {
        {"version 7 and another key", "A4 " + DATA + data1024 + name + VERSION + "07 61 78 00", "", ""},
        {"root an array", "80", bad, "root is not an object"},
        {"no name", "A2 " + DATA + data1024 + v0, "Invalid preset metadata!", "missing key: name"},
        {"empty name", "A3 " + DATA + data1024 + NAME + "60 " + v0, bad, "name is empty"},
        {"no version", "A2 " + DATA + data1024 + name, "Invalid preset metadata!", "missing key: version"},
        {"version text", "A3 " + DATA + data1024 + name + VERSION + "61 30", "Invalid preset metadata!", ""},
        {"no data", "A2 " + name + v0, bad, "missing key: data"},
        {"data a text", "A3 " + DATA + "61 30 " + name + v0, bad, "data is not a CBOR byte string"},
        {"1023 bytes", "A3 " + DATA + "59 03 FF " + repeated("00", 1023) + name + v0, bad,
         "data size: 1023 expected: 1024"},
        {"padding of entry 0", "A3 " + DATA + "59 04 00 01 02 03 04 " + repeated("00", 1020) + name + v0, bad,
         "nonzero padding byte at color index 0"},
        {"padding of entry 255", "A3 " + DATA + "59 04 00 " + repeated("00", 1023) + "09 " + name + v0, bad,
         "nonzero padding byte at color index 255"},
    };
    for (const auto& c : cases) {
        // Index 2 passed to the reader below stands for this path.
        put("/palettes/2.cbor", c.document);
        const auto read = core::readPexPaletteCbor(device(), 2, {});
        EXPECT_EQ(read.getGeneralErrorMessage(), c.general) << c.name;
        // An empty general message marks the document that must be accepted. If just the detail is
        // empty, its text is not compared.
        if (c.general.empty()) {
            ASSERT_TRUE(read.isOk()) << c.name;
            dizeze::Palette::Table colours{};
            colours.fill({1, 2, 3});
            EXPECT_EQ(read.getValue(), dizeze::Palette("ab", colours));
            // The document holds no YCbCr values, so the reader has to derive them from the
            // colours.
            EXPECT_EQ(read.getValue().getYCbCr(), dizeze::Palette("ab", colours).getYCbCr());
        } else if (!c.detail.empty()) {
            EXPECT_EQ(read.getDetailErrorMessage(), c.detail) << c.name;
        }
    }
}

// The name is checked before anything is sent. The reader refuses an empty name too, so such a
// file could not be read back.
TEST_F(Pex1280Files, APaletteWrittenWithoutAName) {
    connect();
    const auto refused = core::writePexPaletteCbor(device(), 0, dizeze::Palette("", rampColours(3)), {});
    EXPECT_EQ(describe(refused), "Invalid PEX palette! / name is empty");
    EXPECT_TRUE(requests().empty());
}

TEST_F(Pex1280Files, PalettesThroughTheirProperties) {
    connect();
    const auto t = model->createPropertiesTransaction();
    // Index 14 is the first user palette, in its own file.
    const auto USER_1 = L::getPaletteCurrentId(14);
    EXPECT_EQ(USER_1.getIdString(), "PALETTE_USER_1_CURRENT");
    const auto user = t.getValue<dizeze::Palette>(USER_1);
    ASSERT_TRUE(user.has_value() && user->isOk());
    EXPECT_EQ(user->getValue().getName(), "user 1");
    // Reading takes a single open in mode 0x1, without any check of the folder.
    EXPECT_EQ(opensAndMkdirs(), (std::vector<Request>{openOf(0x1, "/palettes/14.cbor")}));
    EXPECT_EQ(t.getValueAsString(USER_1), "Palette: user 1");

    const dizeze::Palette written("mine", rampColours(5));
    ASSERT_TRUE(t.setValue(USER_1, written).isOk());
    // {"data": red, green, blue, 0 per entry, "name": "mine", "version": 0}
    const auto file = get("/palettes/14.cbor");
    // Nine bytes come before the colours: A3, five for the data key and three for the length.
    // Nineteen follow: five for the name key, five for "mine", eight for the version key and one
    // for its value.
    ASSERT_EQ(file.size(), 9U + 1024U + 19U);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 9), hexBytes("A3 " + DATA + "59 04 00"));
    // The first two entries of the ramp with seed 5, {0, 0, 255} and {1, 5, 254}, each followed by
    // its padding byte.
    EXPECT_EQ(Bytes(file.begin() + 9, file.begin() + 17), hexBytes("00 00 FF 00 01 05 FE 00"));
    EXPECT_EQ(Bytes(file.end() - 19, file.end()), hexBytes(NAME + "64 6D 69 6E 65 " + VERSION + "00"));
    // Without the reset the comparison could be met by the value held since the write.
    t.resetValue(USER_1);
    EXPECT_EQ(t.getValue<dizeze::Palette>(USER_1), core::ValueResult<dizeze::Palette>(written));

    // An equal palette skips the camera.
    clearTranscript();
    ASSERT_TRUE(t.setValue(USER_1, written).isOk());
    EXPECT_TRUE(opensAndMkdirs().empty());

    // 15 is the highest index accepted. 16 is refused, and the register keeps its 15.
    ASSERT_TRUE(t.setValue(L::PALETTE_INDEX_CURRENT, 15U).isOk());
    EXPECT_EQ(cameraWord(0x20C), 15U);
    EXPECT_FALSE(t.setValue(L::PALETTE_INDEX_CURRENT, 16U).isOk());
    EXPECT_EQ(cameraWord(0x20C), 15U);
}

// Starts the simulator without its palette folder, which the other tests find in place.
class Pex1280FilesWithoutPalettes : public Pex1280Files {
protected:
    Pex1280FilesWithoutPalettes() : Pex1280Files({"no_palettes"}) {}
};

TEST_F(Pex1280FilesWithoutPalettes, APaletteWriteMakesTheFolder) {
    connect();
    // A read fails on the missing folder and does not create it, as the listing after the cleared
    // transcript confirms.
    EXPECT_FALSE(core::readPexPaletteCbor(device(), 0, {}).isOk());
    clearTranscript();
    const dizeze::Palette palette("first", rampColours(2));
    const auto written = core::writePexPaletteCbor(device(), 0, palette, {});
    ASSERT_TRUE(written.isOk()) << describe(written);
    // The first open fails for want of the folder, the parent check lists and makes /palettes, and
    // the second attempt succeeds. For a file at the root the two opens follow each other
    // directly.
    EXPECT_EQ(opensAndMkdirs(), (std::vector<Request>{openOf(0x502, "/palettes/0.cbor"), openOf(0, "/palettes"),
                                                      mkdirOf("/palettes"), openOf(0x502, "/palettes/0.cbor")}));
    EXPECT_EQ(core::readPexPaletteCbor(device(), 0, {}), core::ValueResult<dizeze::Palette>(palette));
}

} // namespace
