// TIFF files through the loader, fed from a memory file.

#include "dizeze/fuzz/fuzz_imagefiles.h"
#include "dizeze/fuzz/memoryfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::MemoryFile file(data, size);
    dizeze::CoreImage image;
    fuzzsupport::checkLoaded(dizeze::CoreImageManager::loadTiffImage(file.path(), image), image);
    return 0;
}
