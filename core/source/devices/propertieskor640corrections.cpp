// The correction blocks of the presets: matrices and the SNUC scale table, and the address check of preset items.

#include "devices/propertieskor640.h"

#include "devices/propertieskor640instances.h"
#include "devices/korfamilypresets_impl.h"

namespace core {

namespace {

using Presets = KorFamilyPresets<PropertiesKor640>;

} // namespace

// Passes the preset corrections on to the shared family template, with this object as the first
// argument. The matrix functions are templates over R, the raw type in the device, and take a pair
// of converters between R and float; either converter can report an error instead of a value. The
// SNUC table and the address check are plain functions without converters.
template <typename R>
VoidResult PropertiesKor640::addNucMatrixAdapter(PropertyId id, std::uint32_t address, const std::string& name,
                                                 const std::function<ValueResult<float>(R)>& fromRaw,
                                                 const std::function<ValueResult<R>(float)>& toRaw,
                                                 bool skipAddressCheck) {
    return Presets::addNucMatrixAdapter<R>(*this, id, address, name, fromRaw, toRaw, skipAddressCheck);
}

// Takes the same arguments as the NUC variant but ends in the family's SNUC routine;
// skipAddressCheck is handed on without being looked at here.
template <typename R>
VoidResult PropertiesKor640::addSnucMatrixAdapter(PropertyId id, std::uint32_t address, const std::string& name,
                                                  const std::function<ValueResult<float>(R)>& fromRaw,
                                                  const std::function<ValueResult<R>(float)>& toRaw,
                                                  bool skipAddressCheck) {
    return Presets::addSnucMatrixAdapter<R>(*this, id, address, name, fromRaw, toRaw, skipAddressCheck);
}

// The template bodies live in this source file, so callers elsewhere can use only the raw types
// listed here: unsigned short and short for NUC, unsigned short alone for SNUC. Another type needs
// its own line, or the program will not link.
template VoidResult PropertiesKor640::addNucMatrixAdapter<unsigned short>(
    PropertyId, std::uint32_t, const std::string&, const std::function<ValueResult<float>(unsigned short)>&,
    const std::function<ValueResult<unsigned short>(float)>&, bool);
template VoidResult PropertiesKor640::addNucMatrixAdapter<short>(PropertyId, std::uint32_t, const std::string&,
                                                                 const std::function<ValueResult<float>(short)>&,
                                                                 const std::function<ValueResult<short>(float)>&,
                                                                 bool);
template VoidResult PropertiesKor640::addSnucMatrixAdapter<unsigned short>(
    PropertyId, std::uint32_t, const std::string&, const std::function<ValueResult<float>(unsigned short)>&,
    const std::function<ValueResult<unsigned short>(float)>&, bool);

VoidResult PropertiesKor640::addSnucTableAdapter(PropertyId id, std::uint32_t address, const std::string& name) {
    return Presets::addSnucTableAdapter(*this, id, address, name);
}

VoidResult PropertiesKor640::checkPresetAdapterAddressRange(const connection::AddressRange& range,
                                                            PropertyId id) const {
    return Presets::checkPresetAdapterAddressRange(*this, range, id);
}

} // namespace core
