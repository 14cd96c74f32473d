#pragma once

// The module's calls run one body per kind of model on the facade's active model: one written once for both
// first-family models, and one for the second family.

#include "python/thermalcoretargetproperties.h"

#include <memory>
#include <type_traits>
#include <variant>

namespace python {

// The second family runs the first-family body, which is written over the model.
struct SameBody {};
inline constexpr SameBody SAME_BODY{};

// What a first-family body names of the model it runs on.
template <typename Model>
struct KorModelTraits {
    using Status = typename Model::StatusWord;
    using Devices = typename Model::Devices;
};

// The traits of the model a shared pointer points to.
template <typename ModelPtr>
using KorTraitsOf = KorModelTraits<typename std::decay_t<ModelPtr>::element_type>;

// korBody gets the model's shared pointer for either first-family model and pexBody for the second family; both
// return what korBody returns for the first family. A connection loss the body meets is judged by the call's guard
// (python/guardedcall.h).
template <typename KorBody, typename PexBody>
auto visitModel(const ThermalCoreTargetProperties& facade, KorBody&& korBody, PexBody&& pexBody) {
    using Kor = std::shared_ptr<core::PropertiesKor640>;
    using Pex = std::shared_ptr<core::PropertiesPex1280>;
    using Out = std::invoke_result_t<KorBody&, const Kor&>;
    const auto body = [&](const auto& model) -> Out {
        if constexpr (!std::is_same_v<std::decay_t<decltype(model)>, Pex>) {
            return korBody(model);
        } else if constexpr (std::is_same_v<std::decay_t<PexBody>, SameBody>) {
            return korBody(model);
        } else {
            return pexBody(model);
        }
    };
    return std::visit(body, facade.getActiveModel());
}

} // namespace python
