#pragma once

#include <string>

struct AVDeviceInfoList;
struct AVDictionary;
struct AVInputFormat;

namespace core::connection {

// FFmpeg's device library, opened when a capture device is first listed or opened. Linked, it and
// the libraries it pulls in would cost every process that uses this library tens of milliseconds to
// start.
struct AvDeviceLibrary {
    int (*listInputSources)(const AVInputFormat* device, const char* deviceName, AVDictionary* deviceOptions,
                            AVDeviceInfoList** deviceList);
    void (*freeListDevices)(AVDeviceInfoList** deviceList);
};

// The library with its devices registered, or nullptr with the reason in `error`.
const AvDeviceLibrary* loadAvDeviceLibrary(std::string& error);

} // namespace core::connection
