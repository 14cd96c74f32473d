#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace dizeze {
struct CoreImage;
}

namespace pybind11 {
class module_;
}

namespace python {

class PixelCoordinates;

// Python's "Image": a thermal image shared with whoever built it; nothing here changes it.
class Image {
public:
    explicit Image(const std::shared_ptr<dizeze::CoreImage>& image);

    const std::vector<std::uint16_t>& data() const;
    unsigned width() const;
    unsigned height() const;
    // Throws std::out_of_range outside the image or past the samples.
    unsigned short getPixelValue(const PixelCoordinates& coordinates) const;

    // By the path's extension; throw std::runtime_error "Save failed" and "Load failed".
    void save(const std::filesystem::path& path) const;
    static Image load(const std::filesystem::path& path);

    unsigned long long getTimestamp() const;
    std::string getSensorName() const;
    std::string getSensorSerial() const;
    std::array<unsigned, 3> getSensorSerialNumber() const;
    double getSensorFrameRate() const;
    bool getSensorHorizontalFlip() const;
    bool getSensorVerticalFlip() const;
    double getFpaTemperature() const;
    double getShutterTemperature() const;
    double getFpgaTemperature() const;

    // Not offered to Python.
    double getSensorGain() const;
    unsigned getSensorInterline() const;
    unsigned getSensorInterframe() const;
    unsigned getSensorGfid() const;
    unsigned getSensorGsk() const;
    unsigned getSensorVoff1() const;
    unsigned getSensorVoff2() const;
    unsigned getSensorTSensitivity() const;

    const std::shared_ptr<dizeze::CoreImage>& getCoreImage() const { return m_image; }

    static void registerWrapper(const pybind11::module_& module);

private:
    std::shared_ptr<dizeze::CoreImage> m_image;
};

} // namespace python
