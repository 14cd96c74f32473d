# Every external dependency is found here, once.

find_package(Boost 1.81 CONFIG REQUIRED COMPONENTS log json filesystem thread)

if(NOT Python3_EXECUTABLE)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python interpreter to build for")
endif()
# Python3 must come before pybind11, or pybind11 searches for an interpreter of its own.
find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Module)
find_package(pybind11 CONFIG REQUIRED)

find_package(FlatBuffers REQUIRED)
find_program(FLATC_EXECUTABLE flatc REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core SerialPort)

find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavdevice libavformat libavcodec libswscale libavutil)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

find_package(TIFF REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
