// The 16 palettes of the first family, working and stored, and the palette index: the family's palettes on this
// model.

#include "devices/propertieskor640.h"

#include "devices/korfamilypalettes_impl.h"
#include "devices/propertieskor640instances.h"

namespace core {

namespace {

using Palettes = KorFamilyPalettes<PropertiesKor640>;

} // namespace

// Reader, writer and registration go to the family template with PropertiesKor640 as its argument,
// so a change to the palette handling there reaches this model without an edit here.
PropertiesKor640::PaletteReader PropertiesKor640::createPaletteReader(const connection::AddressRange& nameRange,
                                                                      const connection::AddressRange& colourRange,
                                                                      const std::string& displayName) {
    return Palettes::createReader(nameRange, colourRange, displayName);
}

PropertiesKor640::PaletteWriter PropertiesKor640::createPaletteWriter(const connection::AddressRange& nameRange,
                                                                      const connection::AddressRange& colourRange,
                                                                      const std::string& displayName) {
    return Palettes::createWriter(nameRange, colourRange, displayName);
}

// KorFamilyPalettes is used through static functions and no object of it is made here, so the
// properties object has to be passed along.
void PropertiesKor640::addPalettesAdapters() {
    Palettes::addPalettesAdapters(*this);
}

} // namespace core
