#include "python/palettesmanagerkor_impl.h"

#include "devices/propertieskor640.h"

template class core::PalettesManagerKor<core::PropertiesKor640>;
