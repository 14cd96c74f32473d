// The first family's pure helpers: rules over two properties, constraints, conversions, texts and dates.

#include "devices/pluginconstraint.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "connection/tcsipacket.h"
#include "devices/propertyidlist.h"
#include "kormodeltest.h"
#include "properties/utils.h"
#include "support/kor640link.h"
#include "support/scripteddatalink.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ZAST_UNITY_ID {

using core::Focus;
using core::Framerate;
using core::OptionalResult;
using core::Plugin;
using core::PropertiesKor640;
using core::RankedValidationResult;
using core::ValueResult;
using core::VideoFormat;
using core::VoidResult;
using L = core::PropertyIdList;
using Rank = RankedValidationResult::ErrorRank;
using Status = core::PropertyAdapterBase::Status;

// An OptionalResult has three states in these tests: default-constructed means nothing has been
// read yet, this helper gives a read that succeeded, and failed() gives a read that ended in an
// error. The rules treat the three differently, so the tables mix them.
template <typename T>
OptionalResult<T> loaded(T value) {
    return OptionalResult<T>(ValueResult<T>(value));
}

// The general and detail messages are distinctive on purpose for the comparisons: expected strings
// such as "Invalid max framerate! / " show that a rule puts its own general message in place of
// this one and does not pass the detail on.
template <typename T>
OptionalResult<T> failed() {
    return OptionalResult<T>::createError("Read error!", "source failed", nullptr);
}

// Joins both messages so that one comparison covers them. The separator is written even when the
// detail is empty, which is why some expected strings end in " / ".
std::string text(const VoidResult& result) {
    return result.isOk() ? "OK" : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

// Adds the rank in front of the message, because "not ready" and a real error must stay
// distinguishable in the tables. Any rank other than DATA_NOT_READY is shown as "error: ", and the
// rank of a successful result is not looked at.
std::string text(const RankedValidationResult& result) {
    if (result.getResult().isOk()) {
        return "OK";
    }
    const char* rank = result.getErrorRank() == Rank::DATA_NOT_READY ? "not ready: " : "error: ";
    return rank + text(result.getResult());
}

// The rule depends on which side is missing. A rate of 8.57 passes even when the maximum is unread
// or failed, while 30 then gives "not ready" or an error. A failed frame rate with a loaded
// maximum passes, so that read error is not reported here. With both loaded, equality is allowed:
// 30 against 30 passes, 60 against 30 does not.
TEST(Kor640Rules, FrameRateAgainstTheMaximalFrameRate) {
    using F = Framerate::Item;
    const OptionalResult<F> none;
    struct Case {
        OptionalResult<F> framerate;
        OptionalResult<F> max;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {loaded(F::FPS_8_57), none, "OK"},
             {loaded(F::FPS_8_57), failed<F>(), "OK"},
             {loaded(F::FPS_30), none, "not ready: Data not ready! / unknown max framerate"},
             {none, loaded(F::FPS_30), "not ready: Data not ready! / unknown framerate"},
             {loaded(F::FPS_30), failed<F>(), "error: Invalid max framerate! / "},
             {failed<F>(), loaded(F::FPS_30), "OK"},
             {loaded(F::FPS_60), loaded(F::FPS_30), "error: Invalid framerate! / value: 60 max: 30"},
             {loaded(F::FPS_30), loaded(F::FPS_30), "OK"},
             {loaded(F::FPS_30), loaded(F::FPS_60), "OK"},
             {loaded(F::FPS_30), loaded(F::FPS_8_57), "error: Invalid framerate! / value: 30 max: 8.57"},
         }) {
        EXPECT_EQ(text(core::validateFramerateMaxFramerate(c.framerate, c.max)), c.expected) << c.expected;
    }
}

// The maximum is judged before the lock: with both unread the message names the maximum, and with
// both failed it is again the maximum that is reported. A maximum of 8.57 passes whatever the lock
// holds, even unread. Above that the lock must be known and false, so false with 60 passes and
// true with 30 is an error.
TEST(Kor640Rules, FpsLockAgainstTheMaximalFrameRate) {
    using F = Framerate::Item;
    const OptionalResult<F> noMax;
    const OptionalResult<bool> noLock;
    struct Case {
        OptionalResult<bool> lock;
        OptionalResult<F> max;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {loaded(true), loaded(F::FPS_8_57), "OK"},
             {noLock, loaded(F::FPS_8_57), "OK"},
             {noLock, noMax, "not ready: Data not ready! / unknown max framerate"},
             {noLock, loaded(F::FPS_30), "not ready: Data not ready! / unknown fps lock"},
             {failed<bool>(), failed<F>(), "error: Invalid max framerate! / "},
             {failed<bool>(), loaded(F::FPS_30), "error: Invalid FPS lock! / "},
             {loaded(false), loaded(F::FPS_60), "OK"},
             {loaded(true), loaded(F::FPS_30),
              "error: Cannot set higher framerate while lock is active! / FPS_LOCK is true but framerate value is 30"},
         }) {
        EXPECT_EQ(text(core::validateFpsLockMaxFramerate(c.lock, c.max)), c.expected) << c.expected;
    }
}

// The first four checks fix the order of evaluation: when both inputs have failed, the video
// format is the one reported. The messages call the plug-in "firmware type".
TEST(Kor640Rules, VideoFormatAgainstThePlugin) {
    using P = Plugin::Item;
    using V = VideoFormat::Item;
    EXPECT_EQ(text(core::validatePluginVideoFormat(loaded(P::HDMI), OptionalResult<V>())),
              "not ready: Data not ready! / unknown video format");
    EXPECT_EQ(text(core::validatePluginVideoFormat(OptionalResult<P>(), loaded(V::PRE_IGC))),
              "not ready: Data not ready! / unknown firmware type");
    EXPECT_EQ(text(core::validatePluginVideoFormat(failed<P>(), failed<V>())), "error: Invalid video format! / ");
    EXPECT_EQ(text(core::validatePluginVideoFormat(failed<P>(), loaded(V::PRE_IGC))),
              "error: Invalid firmware type! / ");

    // Every plug-in against every format: the allowed ones pass, the others name both item numbers.
    const std::map<P, std::set<V>> allowed{
        {P::ONVIF, {V::PRE_IGC}},          {P::HDMI, {V::POST_COLORING}},         {P::QDJ, {V::PRE_IGC, V::POST_IGC}},
        {P::CVBS, {V::POST_COLORING}},     {P::GIGE, {V::PRE_IGC, V::POST_IGC}},  {P::NOLT, {}},
        {P::USB, {V::PRE_IGC, V::POST_COLORING}}, {P::CMOS, {V::PRE_IGC, V::POST_IGC}},
    };
    // Eight plug-ins times three formats give 24 combinations. NOLT has an empty set, so each of
    // the three formats must be refused for it. A new plug-in needs its own row here, since the
    // loop walks this map and not the enumeration.
    for (const auto& [plugin, formats] : allowed) {
        for (const auto format : {V::PRE_IGC, V::POST_IGC, V::POST_COLORING}) {
            // The format number comes first in the message and the plug-in number second, the
            // reverse of the argument order of the rule.
            const auto expected =
                formats.contains(format)
                    ? std::string("OK")
                    : utils::format("error: Invalid video format! / video format: {} firmware type: {}",
                                          static_cast<int>(format), static_cast<int>(plugin));
            EXPECT_EQ(text(core::validatePluginVideoFormat(loaded(plugin), loaded(format))), expected);
        }
    }
}

// A store with one value of the given type under the given id.
class ConstraintStore : public ::testing::Test {
protected:
    // Builds a new store on each call, so nothing from an earlier call remains and the same id can
    // be held with another value type, as the plug-in test does with int. The property has to be
    // added before the transaction can set its value.
    template <typename T>
    void hold(core::PropertyId id, const OptionalResult<T>& value) {
        values = core::PropertyValues::createInstance();
        values->addProperty(std::make_shared<core::PropertyValue<T>>(id, nullptr));
        values->createTransaction().setValue<T>(id, value);
    }
    // Takes any callable, so constraint objects and pointers to static functions go through the
    // same path. Each call opens a fresh transaction on the current store and therefore sees the
    // latest hold().
    template <typename F>
    Status statusOf(const F& constraint) {
        return constraint(values->createTransaction());
    }

    // Starts without any property, which lets a test ask for the status before its first hold()
    // and cover the case of an id that is absent from the store.
    std::shared_ptr<core::PropertyValues> values = core::PropertyValues::createInstance();
};

// A constraint has to fall back to INACTIVE for everything except a loaded, matching item:
// property absent, value unread, read failed, wrong value type, or another plug-in. None of these
// may throw or leave the property writable.
TEST_F(ConstraintStore, PluginTypeConstraintAllowsOnlyItsOwnLoadedItem) {
    const core::PluginTypeConstraint<Plugin::Item::HDMI> hdmi;
    const core::PluginTypeConstraint<Plugin::Item::CVBS> cvbs;
    EXPECT_EQ(statusOf(hdmi), Status::INACTIVE) << "no plug-in value in the store";
    hold<Plugin::Item>(L::PLUGIN_TYPE, {});
    EXPECT_EQ(statusOf(hdmi), Status::INACTIVE);
    hold<Plugin::Item>(L::PLUGIN_TYPE, failed<Plugin::Item>());
    EXPECT_EQ(statusOf(hdmi), Status::INACTIVE);
    hold<int>(L::PLUGIN_TYPE, loaded(1));
    EXPECT_EQ(statusOf(hdmi), Status::INACTIVE) << "a value of another type";
    // Walks the enumeration's own item list, so an item added later is checked too. Two
    // constraints are compared on each item to show that the template argument decides the match.
    for (const auto& [item, description] : Plugin::ALL_ITEMS) {
        hold(L::PLUGIN_TYPE, loaded(item));
        EXPECT_EQ(statusOf(hdmi), item == Plugin::Item::HDMI ? Status::READ_WRITE : Status::INACTIVE);
        EXPECT_EQ(statusOf(cvbs), item == Plugin::Item::CVBS ? Status::READ_WRITE : Status::INACTIVE);
    }
}

// The bayonet kinds are a subset of the motorised ones: MOTORIC_E25 enables the motor alone,
// MOTORIC_WITH_BAYONET_B25 enables both, and the manual kinds enable neither.
TEST_F(ConstraintStore, FocusKindsEnableTheMotorAndTheLensNumbers) {
    using F = Focus::Item;
    const auto motor = &PropertiesKor640::getMotorFocusConstraintStatus;
    const auto bayonet = &PropertiesKor640::getBayonetConstraintStatus;
    struct Case {
        F focus;
        Status motor;
        Status bayonet;
    };
    for (const auto& c : std::vector<Case>{{F::MANUAL_H25, Status::INACTIVE, Status::INACTIVE},
                                           {F::MANUAL_H34, Status::INACTIVE, Status::INACTIVE},
                                           {F::MOTORIC_E25, Status::READ_WRITE, Status::INACTIVE},
                                           {F::MOTORIC_E34, Status::READ_WRITE, Status::INACTIVE},
                                           {F::MOTORIC_WITH_BAYONET_B25, Status::READ_WRITE, Status::READ_WRITE},
                                           {F::MOTORIC_WITH_BAYONET_B34, Status::READ_WRITE, Status::READ_WRITE}}) {
        hold(L::FOCUS_TYPE_CURRENT, loaded(c.focus));
        EXPECT_EQ(statusOf(motor), c.motor) << static_cast<int>(c.focus);
        EXPECT_EQ(statusOf(bayonet), c.bayonet) << static_cast<int>(c.focus);
    }
    // Without a usable focus type, unread or failed, both groups stay off, the same outcome as for
    // a manual lens.
    for (const auto& source : {OptionalResult<F>(), failed<F>()}) {
        hold(L::FOCUS_TYPE_CURRENT, source);
        EXPECT_EQ(statusOf(motor), Status::INACTIVE);
        EXPECT_EQ(statusOf(bayonet), Status::INACTIVE);
    }
}

// One DAC count is 10/65532 V, the amplifier factor is 1.45685, and one microsecond is 19.1 psync
// counts, so 191 counts give 10 µs. The first half checks the formulas, the table checks rounding
// and limits on the way back to integers.
TEST(Kor640Units, ConversionsFollowTheirFormulasRoundAndSaturate) {
    EXPECT_DOUBLE_EQ(PropertiesKor640::dacToVoltage(65532), 10.0);
    EXPECT_EQ(PropertiesKor640::dacToVoltage(1), 10.0 / 65532.0);
    EXPECT_DOUBLE_EQ(PropertiesKor640::voltageToAmplifiedVoltage(1.0), 1.45685);
    EXPECT_DOUBLE_EQ(PropertiesKor640::amplifiedVoltageToVoltage(1.45685), 1.0);
    EXPECT_DOUBLE_EQ(PropertiesKor640::getIntegrationTimeUsFromPsync(191), 10.0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The voltage of a single DAC count, used below to build an input that lies exactly between
    // two counts.
    const double step = 10.0 / 65532.0;
    struct Case {
        double input;
        unsigned int dac;
        unsigned int psync;
    };
    // Each input is used twice, as volts for the DAC and as microseconds for psync. For 1.5 that
    // is 9829.8, rounded to 9830, and 28.65, rounded to 29. Negative values and NaN must give 0,
    // and values too large must give the largest 32-bit number. The limits have to be applied
    // before the cast, because converting an out-of-range double to an unsigned integer is
    // undefined in C++.
    for (const auto& c : std::vector<Case>{
             {10.0, 65532, 191},
             {1.0, 6553, 19},  // 6553.2 and 19.1
             {1.5, 9830, 29},  // 28.65 rounds up
             {2.5 * step, 3, 0},  // halves round away from zero
             {2.5 / 19.1, 858, 3},
             {-1.0, 0, 0},
             {nan, 0, 0},
             {1e300, 4294967295U, 4294967295U},
             {std::numeric_limits<double>::infinity(), 4294967295U, 4294967295U},
         }) {
        EXPECT_EQ(PropertiesKor640::voltageToDac(c.input), c.dac) << c.input;
        EXPECT_EQ(PropertiesKor640::getIntegrationTimePsyncFromUs(c.input), c.psync) << c.input;
    }
}

// The temperature is (adc / 8192 - 1 + voff in volts) * -207.9 + 473.04. With voff 0 and adc 8192
// the bracket is zero and 473.04 remains; with voff 6553 the bracket is about 0.99997 and the
// result about 265.15.
TEST(Kor640Units, DetectorTemperatureFromItsTwoSources) {
    const auto temperature = [](unsigned int voff, unsigned int adc) {
        return PropertiesKor640::computeBolometerTemperature(loaded(voff), loaded(adc));
    };
    for (const auto& [voff, adc] : std::vector<std::pair<unsigned int, unsigned int>>{
             {0, 8192}, {6553, 8192}, {16383, 0}, {1234, 65535}}) {
        const auto result = temperature(voff, adc);
        // Must stop the test here, since the value is read right after and exists only in a
        // loaded, successful result.
        ASSERT_TRUE(result && result->isOk());
        const double formula = (adc / 8192.0 - 1.0 + voff * (10.0 / 65532.0)) * -207.9 + 473.04;
        const double got = result->getValue();
        // Allows a difference of one representable step of a double, so the tested function may
        // order its operations differently. The outer abs keeps the tolerance positive for
        // negative results too, such as the one for 1234 and 65535.
        EXPECT_LE(std::abs(got - formula), std::abs(std::nextafter(formula, 0.0) - formula)) << voff << " " << adc;
    }
    EXPECT_NEAR(temperature(0, 8192)->getValue(), 473.04, 1e-12);
    // The product starts with a double, so the division by 65532 is not an integer division.
    EXPECT_NEAR(temperature(6553, 8192)->getValue(), 473.04 - 207.9 * 6553 * 10 / 65532, 1e-9);

    const OptionalResult<unsigned int> none;
    // The two errors carry different details so that the checks below can tell which source was
    // passed on. If both failed, voff wins. A failure also wins over a source that is still
    // unread, whichever side it is on.
    const auto voffFailed = OptionalResult<unsigned int>::createError("Read error!", "voff failed", nullptr);
    const auto adcFailed = OptionalResult<unsigned int>::createError("Read error!", "adc failed", nullptr);
    // Maps "no value yet" to "-", which keeps it apart from any error text.
    const auto check = [](const OptionalResult<double>& r) { return r ? text(VoidResult::createFromError(*r)) : "-"; };
    EXPECT_EQ(check(PropertiesKor640::computeBolometerTemperature(voffFailed, adcFailed)),
              "Invalid value! / voff failed");
    EXPECT_EQ(check(PropertiesKor640::computeBolometerTemperature(none, adcFailed)), "Invalid value! / adc failed");
    EXPECT_EQ(check(PropertiesKor640::computeBolometerTemperature(voffFailed, none)), "Invalid value! / voff failed");
    // One loaded and one unread source is not an error: the result simply stays empty until both
    // are there.
    EXPECT_FALSE(PropertiesKor640::computeBolometerTemperature(none, loaded(8192U)).has_value());
    EXPECT_FALSE(PropertiesKor640::computeBolometerTemperature(loaded(1U), none).has_value());
}

// Line breaks stand between the members and not after the last one, and an empty list gives an
// empty string. A failed member shows as "Err" without its messages.
TEST(Kor640Texts, CompositeValueStringHasOneLinePerMember) {
    const auto error = VoidResult::createError("Read error!", "x", nullptr);
    EXPECT_EQ(PropertiesKor640::createCompositeValueString({}), "");
    EXPECT_EQ(PropertiesKor640::createCompositeValueString({{"contrast", VoidResult::createOk()}}), "contrast OK");
    EXPECT_EQ(PropertiesKor640::createCompositeValueString(
                  {{"contrast", VoidResult::createOk()}, {"brightness", error}, {"third", VoidResult::createOk()}}),
              "contrast OK\nbrightness Err\nthird OK");
}

// The last four characters are read as two digits of year, counted from 2000, and two of month;
// the day is always the first. "12345-678-2103" gives 2021-Mar-01. Anything before them is
// ignored, so "2312" alone is enough. The year is judged before the month: "-1-1" has two bad
// halves and reports the year. Signs and spaces are refused, although common number parsers would
// accept "-1" or " 1".
TEST(Kor640Texts, DateFromTheLastFourCharactersOfASerialNumber) {
    using boost::posix_time::ptime;
    using boost::gregorian::date;
    struct Case {
        std::string serial;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {"", "Invalid serial number! / too short"},
             {"231", "Invalid serial number! / too short"},
             {"2312", "2023-Dec-01 00:00:00"},
             {"12345-678-0001", "2000-Jan-01 00:00:00"},
             {"12345-678-2100", "Invalid date! / month is out of range"},
             {"12345-678-2113", "Invalid date! / month is out of range"},
             {"12345-678-2103", "2021-Mar-01 00:00:00"},
             {"x2a03", "Invalid date! / year is not a number"},
             {"x21b3", "Invalid date! / month is not a number"},
             {"-1-1", "Invalid date! / year is not a number"},
             {"99 1", "Invalid date! / month is not a number"},
         }) {
        const auto result = PropertiesKor640::getDateFromSerialNumber(c.serial);
        // Dates and errors share one expected column, which works because the error texts start
        // with "Invalid" and a printed date starts with its year.
        const auto got = result.isOk() ? boost::posix_time::to_simple_string(result.getValue())
                                       : text(VoidResult::createFromError(result));
        EXPECT_EQ(got, c.expected) << c.serial;
    }
}

// The checks run in order: length, then pattern, then, for serial numbers alone, the date. So 33
// digits report the length, 32 digits report the pattern, and "12345-678-2313" fits the pattern
// but fails on month 13.
TEST(Kor640Texts, LensNumbersMustMatchTheirWholePattern) {
    // The validators quote their pattern in the error message, so these two strings must stay
    // identical to theirs, character by character.
    const std::string serialPattern = "^[0-9]{5}-[0-9]{3}-[0-9]{4}$";
    const std::string articlePattern = "^L-KOR-(35|25|14|7)-QY-(11|12)$";
    // Both validators use this wording, so an article number that is too long is also reported as
    // a serial number.
    const auto tooLong = [](const std::string& t) { return "Serial number too long / " + t + "\nMax length: 32"; };
    const auto format = [](const std::string& t, const std::string& p) {
        return "Invalid format / " + t + "\nExpected pattern: " + p;
    };
    // Exactly at the limit: the length check must let this through, and the next string, one
    // character longer, must be stopped by it.
    const std::string thirtyTwo(32, '1');
    const std::string thirtyThree(33, '1');
    struct Case {
        std::string text;
        std::string serial;
        std::string article;
    };
    // The rows with line breaks matter because in some regular expression engines ^ and $ also
    // match next to a line break. One valid line inside a longer text, or a single trailing line
    // break, must still be refused.
    for (const auto& c : std::vector<Case>{
             {"12345-678-2312", "OK", format("12345-678-2312", articlePattern)},
             {"L-KOR-25-QY-11", format("L-KOR-25-QY-11", serialPattern), "OK"},
             {"L-KOR-7-QY-12", format("L-KOR-7-QY-12", serialPattern), "OK"},
             {"12345-678-2313", "Invalid date! / month is out of range", format("12345-678-2313", articlePattern)},
             {"L-KOR-25-QY-13", format("L-KOR-25-QY-13", serialPattern), format("L-KOR-25-QY-13", articlePattern)},
             {"L-KOR-9-QY-11", format("L-KOR-9-QY-11", serialPattern), format("L-KOR-9-QY-11", articlePattern)},
             {"", format("", serialPattern), format("", articlePattern)},
             {thirtyTwo, format(thirtyTwo, serialPattern), format(thirtyTwo, articlePattern)},
             {thirtyThree, tooLong(thirtyThree), tooLong(thirtyThree)},
             // A valid number on one line of several is no match.
             {"junk\n12345-678-2312", format("junk\n12345-678-2312", serialPattern),
              format("junk\n12345-678-2312", articlePattern)},
             {"12345-678-2312\njunk", format("12345-678-2312\njunk", serialPattern),
              format("12345-678-2312\njunk", articlePattern)},
             {"12345-678-2312\n", format("12345-678-2312\n", serialPattern),
              format("12345-678-2312\n", articlePattern)},
             {"junk\nL-KOR-25-QY-11", format("junk\nL-KOR-25-QY-11", serialPattern),
              format("junk\nL-KOR-25-QY-11", articlePattern)},
         }) {
        EXPECT_EQ(text(PropertiesKor640::validateLensSerialNumber(c.text)), c.serial) << c.text;
        EXPECT_EQ(text(PropertiesKor640::validateLensArticleNumber(c.text)), c.article) << c.text;
    }
}

// The video-format adapter itself, on a model connected over a scripted link with a stream: the first model
// through its connect, the second revision through the link-installing function.
template <typename N>
class VideoFormatAdapter : public ::testing::Test {
protected:
    using Model = typename N::Model;

    // For the first model the three reads must be scripted before the link is set, because
    // connecting sends them at once and in this order. The other branch scripts no reads in the
    // fixture. A fatal failure here keeps the test body from running.
    void SetUp() override {
        if constexpr (std::is_same_v<N, kortest::Kor640>) {
            expectRead(0x0, {0x57, 0x06, 0x4C, 0x06});
            expectRead(0xC, {0x08, 0x00, 0x00, 0x00});
            expectRead(0xA10, {0x00, 0x00, 0x00, 0x00});  // no presets
            const auto state = model->createConnectionStateTransaction();
            ASSERT_TRUE(state.setDataLinkInterface(link, core::ProgressTask()).isOk());
        } else {
            testsupport::installKorLink(*model, link, N::Devices::MAIN_USER);
        }
    }
    // Scripts one request and its answer. The length asked for is taken from the size of the
    // answer, and the answer repeats the id and address of the request. Ids count up from 1, so
    // calls have to be made in the order in which the model sends its packets.
    void expectRead(std::uint32_t address, const testsupport::Bytes& answer) {
        using core::connection::TCSIPacket;
        ++id;
        link->expectRequest(
            TCSIPacket::createReadRequest(id, address, static_cast<std::uint8_t>(answer.size())).getPacketData());
        link->respond(TCSIPacket::createOkResponse(id, address, answer).getPacketData());
    }
    // Continues the same id count as the reads: after the three connect reads of the first model
    // the next write is expected with id 4, on the other model with id 1. The acknowledgement
    // carries no data.
    void expectWrite(std::uint32_t address, const testsupport::Bytes& data) {
        using core::connection::TCSIPacket;
        ++id;
        link->expectRequest(TCSIPacket::createWriteRequest(id, address, data).getPacketData());
        link->respond(TCSIPacket::createOkResponse(id, address, {}).getPacketData());
    }
    // Gives null when the property's adapter is of another class, so the tests check the pointer
    // before using it. They also keep the transaction alive for as long as they use the adapter.
    core::VideoFormatAdapterKor<Model>* adapterOf(const core::Properties::PropertiesTransaction& t) {
        return dynamic_cast<core::VideoFormatAdapterKor<Model>*>(t.getPropertyAdapter(L::VIDEO_FORMAT_CURRENT));
    }

    std::shared_ptr<Model> model = N::create();
    std::shared_ptr<testsupport::ScriptedStreamDataLink> link = std::make_shared<testsupport::ScriptedStreamDataLink>();
    // The id of the last scripted packet; it is raised before use.
    std::uint8_t id = 0;
};

TYPED_TEST_SUITE(VideoFormatAdapter, kortest::Models, kortest::ModelNames);

TYPED_TEST(VideoFormatAdapter, OnAUsbPluginAWriteStopsTheStreamAndWritesNoRegister) {
    auto& link = this->link;
    // The stream is created before the write so that the adapter has one to stop and the test
    // holds the object that records the calls.
    const auto stream = link->getOrCreateStream();
    ASSERT_TRUE(stream.isOk());
    const auto t = this->model->createPropertiesTransaction();
    const auto& values = t.getValuesTransaction();
    // Put straight into the value store, so no plug-in has to be read over the link.
    values.template setValue<Plugin::Item>(L::PLUGIN_TYPE, loaded(Plugin::Item::USB));
    EXPECT_TRUE(t.isPropertyReadable(L::VIDEO_FORMAT_CURRENT));
    if constexpr (std::is_same_v<TypeParam, kortest::Kor640>) {
        // The write below therefore goes directly to the adapter: through the property it would be
        // refused on this model.
        EXPECT_FALSE(t.isPropertyWritable(L::VIDEO_FORMAT_CURRENT)) << "the plug-in constraint";
    }
    auto* adapter = this->adapterOf(t);
    ASSERT_NE(adapter, nullptr);
    // Drops what was recorded during set-up, so the check for no writes covers the write task
    // alone.
    link->clearCalls();
    adapter->addWriteTask(VideoFormat::Item::PRE_IGC, values);
    // The new format is stored and reported as successful although nothing was sent to the device.
    EXPECT_EQ(values.template getValue<VideoFormat::Item>(L::VIDEO_FORMAT_CURRENT), loaded(VideoFormat::Item::PRE_IGC));
    EXPECT_TRUE(adapter->getLastWriteResult().isOk());
    EXPECT_TRUE(link->getWrites().empty());
    const auto calls = std::dynamic_pointer_cast<testsupport::RecordingStream>(stream.getValue())->getCalls();
    // Comparing the whole list also shows that the stream is not started again by the write.
    EXPECT_EQ(calls, std::vector<std::string>{"stopStream"});
}

// Uses its own model on a plain scripted link in place of the fixture's stream link. Stopping the
// stream is thus optional: its absence must not turn the write into an error. The flash property
// is used here, which shows that it has the same adapter class as the current one.
TYPED_TEST(VideoFormatAdapter, OnAUsbPluginALinkWithoutAStreamStillSucceeds) {
    const auto model = TypeParam::create();
    testsupport::installKorLink(*model, std::make_shared<testsupport::ScriptedDataLink>(),
                                TypeParam::Devices::MAIN_USER);
    const auto t = model->createPropertiesTransaction();
    const auto& values = t.getValuesTransaction();
    values.template setValue<Plugin::Item>(L::PLUGIN_TYPE, loaded(Plugin::Item::USB));
    auto* adapter = dynamic_cast<core::VideoFormatAdapterKor<typename TypeParam::Model>*>(
        t.getPropertyAdapter(L::VIDEO_FORMAT_IN_FLASH));
    ASSERT_NE(adapter, nullptr);
    adapter->addWriteTask(VideoFormat::Item::POST_COLORING, values);
    EXPECT_TRUE(adapter->getLastWriteResult().isOk());
    EXPECT_EQ(values.template getValue<VideoFormat::Item>(L::VIDEO_FORMAT_IN_FLASH),
              loaded(VideoFormat::Item::POST_COLORING));
}

// With HDMI the write goes to the register at 0x210 and leaves streams alone. The results are read
// right after addWriteTask without waiting, so the task must have finished by the time it returns.
TYPED_TEST(VideoFormatAdapter, OtherwiseItRunsTheSimpleWrite) {
    auto& link = this->link;
    const auto t = this->model->createPropertiesTransaction();
    const auto& values = t.getValuesTransaction();
    values.template setValue<Plugin::Item>(L::PLUGIN_TYPE, loaded(Plugin::Item::HDMI));
    auto* adapter = this->adapterOf(t);
    ASSERT_NE(adapter, nullptr);
    // Has to be scripted before the write, since the request is answered while the task runs.
    this->expectWrite(0x210, {0x02, 0x00, 0x00, 0x00});
    adapter->addWriteTask(VideoFormat::Item::POST_COLORING, values);
    // Nothing pending means that the expected request was sent and its answer consumed.
    EXPECT_EQ(link->getPendingSteps(), 0U);
    EXPECT_EQ(link->getCreatedStreamsCount(), 0U);
    EXPECT_EQ(values.template getValue<VideoFormat::Item>(L::VIDEO_FORMAT_CURRENT),
              loaded(VideoFormat::Item::POST_COLORING));
}

} // namespace
