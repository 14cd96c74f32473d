/*
 * Takes a capture through three stages under one exclusive transaction: check the request and
 * gather the parameters, fire the trigger and learn where the frames lie, then read them one by
 * one into images. The first stage reaches the other two through the exclusive transaction, so
 * that type must offer methods of the same names. Each stage returns a ValueResult, and the first
 * failure ends the capture without handing over any image. Nothing is kept here between calls. The
 * matrices are read apart from a capture, from a block at a fixed address.
 */
#pragma once

// Image capture into thermal images and the post-processing matrices of both revisions of the first family,
// written once over the model M; each model's .cpp makes its instance.

#include "devices/coreimageparameterskor.h"
#include "devices/postprocessingmatrices.h"
#include "devices/propertyidlist.h"
#include "dizeze/coreimage.h"
#include "properties/utils.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {

template <typename M>
struct KorFamilyCapture {
    using Exclusive = typename M::ConnectionExclusiveTransactionKor640;
    using Images = std::vector<std::shared_ptr<dizeze::CoreImage>>;

    static constexpr std::uint32_t CAPTURE_COUNT_ADDRESS = 0x00000700;
    static constexpr std::uint32_t CAPTURE_ADDRESS_ADDRESS = 0x00000704;
    static constexpr std::uint32_t POST_PROCESSING_ADDRESS = 0xE0960000;
    static constexpr std::size_t POST_PROCESSING_PIXELS = 640 * 480;
    // Four 16-bit words to a pixel: 1,228,800 words, or 2,457,600 bytes.
    static constexpr std::size_t POST_PROCESSING_WORDS = POST_PROCESSING_PIXELS * 4;
    static constexpr int MAX_CAPTURE_COUNT = 255;
    // 2^-14, so a signed 16-bit word covers -2 up to just below 2.
    static constexpr double FIXED_POINT_SCALE = 1.0 / 16384.0;

    static constexpr const char* CAPTURE_FAILED = "Image capture failed!";

    static std::string lostDetail(const std::string& step) { return step + ": connection lost"; }

    // "Image capture failed!" for a step that failed or left the link lost: a lost link fails the capture anyway,
    // so it stops there instead of waiting out every further access.
    template <typename R, typename Step>
    static std::optional<R> stepFailure(const Properties::PropertiesTransaction& transaction, const Step& result,
                                        const std::string& step) {
        // Asked before the result itself, so a step that reports success still fails when the link
        // is gone afterwards.
        if (transaction.isConnectionLost()) {
            return R::createError(CAPTURE_FAILED, lostDetail(step), nullptr);
        }
        if (!result.isOk()) {
            return R::createError(CAPTURE_FAILED, utils::format("{}: {}", step, result.getDetailErrorMessage()),
                                  nullptr);
        }
        // Empty means the step held and the caller may go on to use its value.
        return std::nullopt;
    }

    // Does everything that can refuse a capture before the camera is triggered. A count of 0
    // passes the range check and, unless the image is frozen, ends in an empty list. Errors go to
    // the progress controller until the task exists, then to the task.
    static ValueResult<Images> captureImages(const Exclusive& exclusive, int count, ProgressController progress) {
        using R = ValueResult<Images>;
        using L = PropertyIdList;
        // The count travels as one byte: anything else would capture another number of frames.
        if (count < 0 || count > MAX_CAPTURE_COUNT) {
            const auto refused = R::createError(
                "Value out of range!", utils::format("value: {} min: {} max: {}", count, 0, MAX_CAPTURE_COUNT),
                nullptr);
            progress.sendErrorMessage(refused.getGeneralErrorMessage());
            return refused;
        }
        const auto& transaction = exclusive.getPropertiesTransaction();
        // Through the transaction: a value not loaded yet is read from the camera first.
        const auto frozen = transaction.template getValue<bool>(L::IMAGE_FREEZE);
        if (transaction.isConnectionLost()) {
            const auto lost = R::createError(CAPTURE_FAILED, lostDetail("image freeze read"), nullptr);
            progress.sendErrorMessage(lost.getGeneralErrorMessage());
            return lost;
        }
        // Only a freeze value that was read and is true restricts the count; an absent or failed
        // one lets the capture go on. While frozen, 0 is refused as well as 2 or more.
        if (frozen && frozen->isOk() && frozen->hasValue() && frozen->getValue() && count != 1) {
            const auto refused = R::createError("Single frozen image capture is only allowed", "", nullptr);
            progress.sendErrorMessage(refused.getGeneralErrorMessage());
            return refused;
        }
        // The parameters take these from the cache only: load what is readable and not loaded yet.
        for (const auto id :
             {L::FRAMERATE_CURRENT, L::MAIN_FIRMWARE_VERSION, L::ARTICLE_NUMBER_CURRENT, L::CURRENT_C_INT}) {
            // Leaves the loop only; the lost link is reported by the check after the parameters.
            if (transaction.isConnectionLost()) {
                break;
            }
            if (transaction.isPropertyReadable(id)) {
                transaction.touch(id);
            }
        }
        CoreImageParametersKor<M> parameters;
        auto task = progress.createTaskUnbound("Image capture", true);
        if (!transaction.isConnectionLost()) {
            parameters.updateParameters(transaction);
        }
        // Must hold before the trigger, since every image is built from these parameters. On a
        // lost link the update above was skipped, and the detail says so.
        if (transaction.isConnectionLost() || !parameters.isComplete()) {
            const std::string detail = "core image parameters not complete";
            const auto incomplete = R::createError(
                "Read parameters error!", transaction.isConnectionLost() ? lostDetail(detail) : detail, nullptr);
            task.sendErrorMessage(incomplete.getGeneralErrorMessage());
            return incomplete;
        }
        // Loses nothing, as the range check above holds the count to 0 to 255.
        const auto byteCount = static_cast<std::uint8_t>(count);
        const auto address = exclusive.captureImagesAndReadAddress(byteCount);
        if (!address.isOk()) {
            task.sendErrorMessage(address.getGeneralErrorMessage());
            return R::createFromError(address);
        }
        return exclusive.readCapturedFrames(byteCount, address.getValue(), parameters, std::move(progress));
    }

    // The order matters: the count must be in place when the trigger fires, and the address is
    // read only once the trigger has finished, so that it belongs to this capture. Each step is
    // checked before the next one starts.
    static ValueResult<unsigned int> captureImagesAndReadAddress(const Exclusive& exclusive, std::uint8_t count) {
        using R = ValueResult<unsigned int>;
        const auto& transaction = exclusive.getConnectionExclusiveTransaction();
        const auto& properties = exclusive.getPropertiesTransaction();
        // The braces make one element holding the count; parentheses would make `count` elements
        // of zero.
        const std::vector<unsigned int> word{count};
        const auto written = transaction.template writeData<unsigned int>(word, CAPTURE_COUNT_ADDRESS);
        if (const auto failed = stepFailure<R>(properties, written, "count write")) {
            return *failed;
        }
        const auto fired = exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::Item::FRAME_CAPTURE_START);
        if (const auto failed = stepFailure<R>(properties, fired, "trigger")) {
            return *failed;
        }
        const auto read = transaction.template readData<unsigned int>(CAPTURE_ADDRESS_ADDRESS, 1);
        if (const auto failed = stepFailure<R>(properties, read, "address read")) {
            return *failed;
        }
        return read.getValue().at(0);
    }

    // Reads `count` frames that lie back to back from `address`, two bytes a sample. A failure at
    // any frame drops the images already made.
    static ValueResult<Images> readCapturedFrames(const Exclusive& exclusive, std::uint8_t count, unsigned int address,
                                                  const CoreImageParametersKor<M>& parameters,
                                                  ProgressController progress) {
        const auto& transaction = exclusive.getConnectionExclusiveTransaction();
        const auto& size = parameters.getSizeInPixels();
        // Size holds signed 32-bit fields: sizes and addresses in 64 bits.
        const auto pixels = static_cast<std::uint64_t>(std::max(size.width, 0)) *
                            static_cast<std::uint64_t>(std::max(size.height, 0));
        const auto frameBytes = pixels * 2;
        // One task spans all frames and is sized in bytes: 255 frames of 640 x 480 make
        // 156,672,000, which an int holds.
        auto task = progress.createTaskBound("Image capture", static_cast<int>(frameBytes * count), true);
        Images images;
        std::uint64_t frameAddress = address;
        // The counter is wider than `count`: in one byte it would wrap from 255 to 0 and the loop
        // would not end.
        for (unsigned int frame = 1; frame <= count; ++frame) {
            ValueResult<std::vector<unsigned short>> samples;
            // A frame that runs past the end is refused by the device interface.
            if (frameAddress > 0xFFFFFFFFULL) {
                samples = ValueResult<std::vector<unsigned short>>::createError(
                    "Reading failed!", "frame past the address space", nullptr);
            } else {
                samples = transaction.template readDataWithProgress<unsigned short>(
                    static_cast<std::uint32_t>(frameAddress), static_cast<std::size_t>(pixels), task);
            }
            const auto failed = stepFailure<ValueResult<Images>>(exclusive.getPropertiesTransaction(), samples,
                                                                 utils::format("frame {} read", frame));
            if (failed) {
                task.sendErrorMessage(failed->getGeneralErrorMessage());
                return *failed;
            }
            images.push_back(parameters.createImageFromFrame(samples.getValue()));
            frameAddress += frameBytes;
        }
        return images;
    }

    // Splits the interleaved records into three matrices with one entry per record, 307,200 from a
    // full read. The size is fixed and does not follow the camera's parameters.
    static ValueResult<PostProcessingMatrices> getPostProcessingMatrices(const Exclusive& exclusive,
                                                                         ProgressController progress) {
        using R = ValueResult<PostProcessingMatrices>;
        auto task = progress.createTaskBound("Getting post processing matrices",
                                             static_cast<int>(POST_PROCESSING_WORDS * 2), false);
        const auto words = exclusive.getConnectionExclusiveTransaction().template readDataWithProgress<unsigned short>(
            POST_PROCESSING_ADDRESS, POST_PROCESSING_WORDS, task);
        if (!words.isOk()) {
            return R::createError("Could not retrieve post processing matrice from RAM!",
                                  words.getGeneralErrorMessage(), nullptr);
        }
        const auto& data = words.getValue();
        PostProcessingMatrices matrices;
        matrices.firstMatrix.reserve(POST_PROCESSING_PIXELS);
        matrices.secondMatrix.reserve(POST_PROCESSING_PIXELS);
        matrices.thirdMatrix.reserve(POST_PROCESSING_PIXELS);
        // Word 0 of each record is unused; a record counts only when its words 1 to 3 are all there.
        for (std::size_t i = 1; i + 2 < data.size(); i += 4) {
            // Word 1 goes to the second matrix and word 2 to the first: the record's order is not
            // that of the matrices.
            matrices.secondMatrix.push_back(static_cast<std::int16_t>(data[i]));
            // The sign must be restored before scaling: 0xC000 becomes -16384 and so -1.0, where
            // the unsigned word would give 3.0.
            matrices.firstMatrix.push_back(
                static_cast<float>(static_cast<std::int16_t>(data[i + 1]) * FIXED_POINT_SCALE));
            matrices.thirdMatrix.push_back(static_cast<std::int16_t>(data[i + 2]));
        }
        return matrices;
    }
};

} // namespace core
