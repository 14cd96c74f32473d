// Image capture into thermal images and the post-processing matrices of a first-family core: the family's capture
// on this model.

#include "devices/propertieskor640.h"

#include "devices/korfamilycapture_impl.h"

namespace core {

namespace {

using Capture = KorFamilyCapture<PropertiesKor640>;
using Images = PropertiesKor640::ConnectionExclusiveTransactionKor640::CoreImages;

} // namespace

// Hands the capture calls of an exclusive transaction to the shared family template, instantiated
// for this model. The transaction passes itself as the first argument, so the template works on
// the transaction the caller already holds. Capture and readout can also be run apart:
// readCapturedFrames takes the count and an address of the type captureImagesAndReadAddress
// returns.
ValueResult<Images> PropertiesKor640::ConnectionExclusiveTransactionKor640::captureImages(
    int count, ProgressController progress) const {
    return Capture::captureImages(*this, count, std::move(progress));
}

ValueResult<unsigned int> PropertiesKor640::ConnectionExclusiveTransactionKor640::captureImagesAndReadAddress(
    std::uint8_t count) const {
    // Here count is a std::uint8_t, so 255 is the upper limit, while captureImages takes an int.
    return Capture::captureImagesAndReadAddress(*this, count);
}

ValueResult<Images> PropertiesKor640::ConnectionExclusiveTransactionKor640::readCapturedFrames(
    std::uint8_t count, unsigned int address, const CoreImageParametersKor<PropertiesKor640>& parameters,
    ProgressController progress) const {
    return Capture::readCapturedFrames(*this, count, address, parameters, std::move(progress));
}

ValueResult<PostProcessingMatrices>
PropertiesKor640::ConnectionExclusiveTransactionKor640::getPostProcessingMatrices(ProgressController progress) const {
    return Capture::getPostProcessingMatrices(*this, std::move(progress));
}

} // namespace core
