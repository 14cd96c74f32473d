/*
 * Instantiates the first family's memory map from the template body.
 */
#include "devices/memoryspacekor640.h"

#include "devices/devicekor640.h"
#include "devices/memoryspacekor_impl.h"

template class core::connection::MemorySpaceKor<core::DevicesKor640, core::connection::Kor640ZoomRegisters>;
