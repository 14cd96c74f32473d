/*
 * Instantiates the palette cache once for each of three camera models, matching the extern
 * template declarations in its header.
 */
#include "python/palettesmanagerkor_impl.h"

#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertiespex1280.h"

template class core::PalettesManagerKor<core::PropertiesKor640>;
template class core::PalettesManagerKor<core::PropertiesKor640V2>;
template class core::PalettesManagerKor<core::PropertiesPex1280>;
