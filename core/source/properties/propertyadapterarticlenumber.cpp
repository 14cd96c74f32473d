/*
 * Adapts article number properties, adding two checks to the base adapter's write validation. A
 * value must pass the base check, then convert to text, then satisfy the optional validator given
 * at construction; the first failure is returned and later checks don't run.
 */
#include "properties/propertyadapterarticlenumber.h"

#include "properties/propertyadaptervaluedevicecomposite_impl.h"

ZAST_INSTANTIATE_COMPOSITE_DEVICE_ADAPTER(core::ArticleNumber);

namespace core {

PropertyAdapterArticleNumber::PropertyAdapterArticleNumber(PropertyId propertyId,
                                                           const PropertyAdapterBase::StatusFunction& statusFunction,
                                                           const Properties::AdapterTaskCreator& taskCreator,
                                                           const connection::AddressRanges& addressRanges,
                                                           const Reader& reader, const Writer& writer,
                                                           const ArticleNumberValidator& articleNumberValidator)
    : Base(propertyId, statusFunction, taskCreator, addressRanges, reader, writer),
      m_articleNumberValidator(articleNumberValidator) {}

RankedValidationResult PropertyAdapterArticleNumber::validateValueForWrite(const ArticleNumber& value,
                                                                           const Transaction& transaction) const {
    const RankedValidationResult base = PropertyAdapterValue<ArticleNumber>::validateValueForWrite(value, transaction);
    if (!base.isAcceptable()) {
        return base;
    }
    // The text itself isn't used; the conversion runs only to turn away a value that has no string
    // form.
    const ValueResult<std::string> text = value.toString();
    if (!text.isOk()) {
        return RankedValidationResult::createError(VoidResult::createFromError(text));
    }
    if (m_articleNumberValidator) {
        RankedValidationResult result = m_articleNumberValidator(value, transaction);
        if (!result.getResult().isOk()) {
            return result;
        }
    }
    // The validator can only refuse: when it accepts, its own result is dropped and the base's is
    // returned.
    return base;
}

} // namespace core
