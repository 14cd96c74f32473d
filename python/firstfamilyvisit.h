#pragma once

// The module's calls that exist only for the first family run through here.

#include "python/thermalcoretargetproperties.h"

#include <memory>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace python {

// The body on the active model when it is of the first family; another model is refused with a clear error.
template <typename F>
decltype(auto) visitFirstFamily(const ThermalCoreTargetProperties& facade, F&& body) {
    using Kor = std::shared_ptr<core::PropertiesKor640>;
    using Out = std::invoke_result_t<F&, const Kor&>;
    return std::visit(
        [&](const auto& model) -> Out {
            if constexpr (std::is_same_v<std::decay_t<decltype(model)>, Kor>) {
                return body(model);
            } else {
                throw std::runtime_error("Not supported by the connected camera core!");
            }
        },
        facade.getActiveModel());
}

} // namespace python
