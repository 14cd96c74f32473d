#pragma once

// The guard every CoreManager call that talks to the camera runs its body in; the judgement is
// CoreManager::endCall.

#include "python/coremanager.h"

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace python {

template <typename Body>
decltype(auto) CoreManager::talk(Body&& body) const {
    using Out = std::invoke_result_t<Body&>;
    const std::uint64_t losses = connectionLossCount();
    std::exception_ptr raised;
    if constexpr (std::is_void_v<Out>) {
        try {
            body();
        } catch (...) {
            raised = std::current_exception();
        }
        endCall(CallKind::TALKS, losses, raised);
    } else {
        std::optional<Out> out;
        try {
            out.emplace(body());
        } catch (...) {
            raised = std::current_exception();
        }
        endCall(CallKind::TALKS, losses, raised);
        return Out(std::move(*out));
    }
}

template <typename Body>
void CoreManager::changeConnection(CallKind kind, Body&& body) {
    std::exception_ptr raised;
    try {
        body();
    } catch (...) {
        raised = std::current_exception();
    }
    const std::uint64_t losses = connectionLossCount();
    // The call's one map build; a connect's tries have built it for the camera they connected.
    if (raised || kind == CallKind::RECONNECTS) {
        rebuildPropertyMapLogged();
    }
    endCall(kind, losses, raised);
}

} // namespace python
