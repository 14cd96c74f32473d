#pragma once

#include "devices/devicekorcommonproperties.h"
#include "properties/propertyadaptervaluedevicecomposite.h"

#include <functional>

namespace core {

// The composite adapter of the core's article number. Its write check is its own: the typed adapter's check, then
// the text form (a member holding an error rejects the record with that member's messages), then the model's
// validator; the member validators of the components are not run.
class PropertyAdapterArticleNumber final
    : public PropertyAdapterValueDeviceComposite<ArticleNumber, PropertyAdapterValueDeviceSimple> {
public:
    using Base = PropertyAdapterValueDeviceComposite<ArticleNumber, PropertyAdapterValueDeviceSimple>;
    using ArticleNumberValidator = std::function<RankedValidationResult(const ArticleNumber&, const Transaction&)>;

    // The validator may be empty.
    PropertyAdapterArticleNumber(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                                 const Properties::AdapterTaskCreator& taskCreator,
                                 const connection::AddressRanges& addressRanges, const Reader& reader,
                                 const Writer& writer, const ArticleNumberValidator& articleNumberValidator);

    RankedValidationResult validateValueForWrite(const ArticleNumber& value,
                                                 const Transaction& transaction) const override;

private:
    ArticleNumberValidator m_articleNumberValidator;
};

} // namespace core

ZAST_EXTERN_COMPOSITE_DEVICE_ADAPTER(core::ArticleNumber);
