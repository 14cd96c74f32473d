/*
 * Defines the second revision's own device kinds and instantiates the size, status-word and
 * memory-map templates over them. The template code is shared with the first family; the kinds
 * struct passed as argument makes the difference.
 */
#include "devices/devicekor640v2.h"

#include "devices/devicekor_impl.h"
#include "devices/memoryspacekor_impl.h"

namespace core {

// Created while the program loads, in this order.
const DeviceType DevicesKor640V2::MAIN_USER = DeviceType::createDeviceType();
const DeviceType DevicesKor640V2::MAIN_ADMIN = DeviceType::createDeviceType();
const DeviceType DevicesKor640V2::LOADER = DeviceType::createDeviceType();

} // namespace core

template struct core::KorDeviceKinds<core::DevicesKor640V2>;
template class core::StatusKor<core::DevicesKor640V2>;
template class core::connection::MemorySpaceKor<core::DevicesKor640V2, core::connection::KorNoExtraRegisters>;
