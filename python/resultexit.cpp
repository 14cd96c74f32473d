#include "python/resultexit.h"

#include <stdexcept>

namespace python {

void verifyVoidResult(const core::VoidResult& result) {
    if (!result.isOk()) {
        throw std::runtime_error(result.toString());
    }
}

} // namespace python
