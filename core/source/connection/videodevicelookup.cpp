/*
 * Turns capture device listings into plain values. One path asks FFmpeg, loaded at run time, for
 * the sources of an input format; the other takes devices from a lister callback, sorts them by
 * unique identifier and searches their names, so that a device's place in the sorted list becomes
 * its device name. The Apple overloads plug in the AVFoundation lister.
 */
#include "connection/videodevicelookup.h"

#include "connection/ffmpeglibrary.h"

#include <algorithm>
#include <memory>

namespace core::connection {

std::vector<VideoInputSource> listVideoInputSources(const std::string& inputFormat) {
    // Without FFmpeg there are no capture devices to list.
    std::string error;
    const FfmpegLibrary* ff = loadFfmpegLibrary(error);
    if (ff == nullptr) {
        return {};
    }
    const AVInputFormat* format = ff->av_find_input_format(inputFormat.c_str());
    if (format == nullptr) {
        return {};
    }
    AVDeviceInfoList* list = nullptr;
    const int listed = ff->avdevice_list_input_sources(format, nullptr, nullptr, &list);
    // The guard holds the address of list, which is never null, so the free function runs on each
    // return below, including the one for a failed listing.
    const std::unique_ptr<AVDeviceInfoList*, void (*)(AVDeviceInfoList**)> release(&list,
                                                                                  ff->avdevice_free_list_devices);
    std::vector<VideoInputSource> sources;
    if (listed < 0 || list == nullptr) {
        return sources;
    }
    for (int i = 0; i < list->nb_devices; ++i) {
        const AVDeviceInfo* device = list->devices[i];
        if (device == nullptr) {
            continue;
        }
        sources.push_back({device->device_name ? device->device_name : "",
                           device->device_description ? device->device_description : ""});
    }
    return sources;
}

std::vector<std::string> getCameraNames(const ExternalVideoDeviceLister& lister) {
    auto devices = lister();
    // The position in this order is what findVideoDeviceNameWithFormat returns, so sorting makes
    // it independent of the order in which the lister reports devices with distinct identifiers.
    std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
        return a.uniqueIdentifier < b.uniqueIdentifier;
    });
    std::vector<std::string> names;
    names.reserve(devices.size());
    for (auto& device : devices) {
        names.push_back(std::move(device.localizedName));
    }
    return names;
}

VideoDeviceNameWithFormat findVideoDeviceNameWithFormat(const std::string& text,
                                                        const ExternalVideoDeviceLister& lister) {
    static const std::string FORMAT = "avfoundation";
    const auto names = getCameraNames(lister);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With the sorted names "Cam A" and "Cam B", the text "B" gives "1". The match is case
        // sensitive.
        if (names[i].find(text) != std::string::npos) {
            return {std::to_string(i), FORMAT};
        }
    }
    return {std::string(), FORMAT};
}

#ifdef __APPLE__
std::vector<std::string> getCameraNames() {
    return getCameraNames(listExternalVideoDevices);
}

VideoDeviceNameWithFormat findVideoDeviceNameWithFormat(const std::string& text) {
    return findVideoDeviceNameWithFormat(text, listExternalVideoDevices);
}
#endif

} // namespace core::connection
