#include "connection/videodevicelookup.h"

#import <AVFoundation/AVFoundation.h>

namespace core::connection {

std::vector<ExternalVideoDevice> listExternalVideoDevices() {
    std::vector<ExternalVideoDevice> devices;
    @autoreleasepool {
        AVCaptureDeviceDiscoverySession* session =
            [AVCaptureDeviceDiscoverySession discoverySessionWithDeviceTypes:@[ AVCaptureDeviceTypeExternal ]
                                                                   mediaType:AVMediaTypeVideo
                                                                    position:AVCaptureDevicePositionUnspecified];
        for (AVCaptureDevice* device in session.devices) {
            const char* identifier = device.uniqueID.UTF8String;
            const char* name = device.localizedName.UTF8String;
            devices.push_back({identifier ? identifier : "", name ? name : ""});
        }
    }
    return devices;
}

} // namespace core::connection
