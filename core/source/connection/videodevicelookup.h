#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Finding the capture device that belongs to a camera's serial port.

namespace core::connection {

// Device name and FFmpeg input format name of a capture device.
using VideoDeviceNameWithFormat = std::pair<std::string, std::string>;

// One capture source an FFmpeg input format lists.
struct VideoInputSource {
    std::string name;
    std::string description;
};

// Lists the capture sources of an input format ("v4l2"); empty when the listing fails.
using VideoInputSourceLister = std::function<std::vector<VideoInputSource>(const std::string& inputFormat)>;

// The FFmpeg listing.
std::vector<VideoInputSource> listVideoInputSources(const std::string& inputFormat);

// An external video capture device as the platform's capture framework reports it.
struct ExternalVideoDevice {
    std::string uniqueIdentifier;
    std::string localizedName;
};

using ExternalVideoDeviceLister = std::function<std::vector<ExternalVideoDevice>()>;

// Names of the external video devices, sorted by unique identifier.
std::vector<std::string> getCameraNames(const ExternalVideoDeviceLister& lister);

// The position of the first name containing the text (an empty text matches the first) as
// decimal text with "avfoundation"; an empty name with "avfoundation" when nothing matches.
VideoDeviceNameWithFormat findVideoDeviceNameWithFormat(const std::string& text,
                                                        const ExternalVideoDeviceLister& lister);

#ifdef __APPLE__
// The external video devices of AVFoundation.
std::vector<ExternalVideoDevice> listExternalVideoDevices();

std::vector<std::string> getCameraNames();
VideoDeviceNameWithFormat findVideoDeviceNameWithFormat(const std::string& text);
#endif

} // namespace core::connection
