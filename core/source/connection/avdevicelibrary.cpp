/*
 * Opens libavdevice on the first request, resolves its functions into a table of pointers and
 * registers its devices, then answers later requests with that same table or that same error.
 */
#include "connection/avdevicelibrary.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/macros.h>
}

#include <dlfcn.h>

#include <type_traits>

namespace core::connection {

// The table's pointer types are written by hand in the header; if FFmpeg's signatures differ, the
// build stops here instead of a call going through a wrong type.
static_assert(std::is_same_v<decltype(&avdevice_list_input_sources), decltype(AvDeviceLibrary::listInputSources)>);
static_assert(std::is_same_v<decltype(&avdevice_free_list_devices), decltype(AvDeviceLibrary::freeListDevices)>);

namespace {

struct Loaded {
    AvDeviceLibrary library{};
    bool ok = false;
    std::string error;
};

Loaded load() {
    // The headers' major version picks the file name, so a library with another major version is
    // not opened.
    constexpr const char* name = "libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR);
    Loaded loaded;
    // Never closed: the formats it registers stay in use by libavformat.
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        loaded.error = reason != nullptr ? reason : name;
        return loaded;
    }
    const auto registerAll = reinterpret_cast<decltype(&avdevice_register_all)>(dlsym(handle, "avdevice_register_all"));
    loaded.library.listInputSources =
        reinterpret_cast<decltype(&avdevice_list_input_sources)>(dlsym(handle, "avdevice_list_input_sources"));
    loaded.library.freeListDevices =
        reinterpret_cast<decltype(&avdevice_free_list_devices)>(dlsym(handle, "avdevice_free_list_devices"));
    if (registerAll == nullptr || loaded.library.listInputSources == nullptr ||
        loaded.library.freeListDevices == nullptr) {
        loaded.error = name;
        loaded.error.append(" lacks the device functions");
        return loaded;
    }
    // Runs only once all three symbols are found, so a failed load registers nothing.
    registerAll();
    loaded.ok = true;
    return loaded;
}

} // namespace

const AvDeviceLibrary* loadAvDeviceLibrary(std::string& error) {
    // Initialised once, even with concurrent first callers; a failure is kept too and not retried.
    static const Loaded loaded = load();
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.library;
}

} // namespace core::connection
