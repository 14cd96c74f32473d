/*
 * Loads the FFmpeg libraries at run time and fills a table of function pointers from them. The
 * work happens once, on the first loadFfmpegLibrary call, and its outcome, table or error text, is
 * kept for later calls.
 */
#include "connection/ffmpeglibrary.h"

extern "C" {
#include <libavutil/macros.h>
}

#include <dlfcn.h>

namespace core::connection {

namespace {

// In dependency order: each library finds the ones before it already loaded.
enum Library { AVUTIL, SWSCALE, AVCODEC, AVFORMAT, AVDEVICE, LIBRARY_COUNT };

// Indexed by Library, so both lists must keep the same order. The major version comes from the
// headers compiled against: major 60 gives libavcodec.so.60.
constexpr const char* LIBRARY_NAMES[LIBRARY_COUNT] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR),
};

struct Loaded {
    FfmpegLibrary library;
    bool ok = false;
    std::string error;
};

template <typename F>
bool find(void* handle, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
}

Loaded load() {
    Loaded loaded;
    void* handles[LIBRARY_COUNT] = {};
    // Never closed: what they register stays in use for the life of the process.
    for (int i = 0; i < LIBRARY_COUNT; ++i) {
        // RTLD_NOW makes unresolved functions fail here, not at a later call; RTLD_LOCAL keeps the
        // names out of later libraries' symbol lookup.
        handles[i] = dlopen(LIBRARY_NAMES[i], RTLD_NOW | RTLD_LOCAL);
        if (handles[i] == nullptr) {
            const char* reason = dlerror();
            loaded.error = reason != nullptr ? reason : LIBRARY_NAMES[i];
            return loaded;
        }
    }
// Looks up each listed function and stops at the first missing one, naming it and its library in
// error.
#define ZAST_FFMPEG_FIND(lib, fn)                                                                               \
    if (!find(handles[lib], #fn, loaded.library.fn)) {                                                          \
        loaded.error = LIBRARY_NAMES[lib];                                                                      \
        loaded.error.append(" lacks " #fn);                                                                     \
        return loaded;                                                                                          \
    }
    ZAST_FFMPEG_FUNCTIONS(ZAST_FFMPEG_FIND)
#undef ZAST_FFMPEG_FIND
    loaded.library.avdevice_register_all();
    loaded.ok = true;
    return loaded;
}

} // namespace

const FfmpegLibrary* loadFfmpegLibrary(std::string& error) {
    // Initialised once even with concurrent first callers; a failure is not retried.
    static const Loaded loaded = load();
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.library;
}

} // namespace core::connection
