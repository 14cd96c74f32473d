#pragma once

// The two models of the first family for typed tests: each with its kinds, status word, the other model's kinds
// and the simulator profile.

#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertieskor640v2instances.h"
#include "support/kor640link.h"

#include <gtest/gtest.h>

namespace kortest {

struct Kor640 {
    using Model = core::PropertiesKor640;
    using Devices = core::DevicesKor640;
    using Status = core::StatusKor640;
    using Other = core::DevicesKor640V2;
    static constexpr const char* PROFILE = "kor640";
    // An identifier of the model's own that the simulator's default is not, and one the model refuses.
    static constexpr const char* OWN_IDENTIFIER = "57064D06";
    static constexpr const char* REFUSED_IDENTIFIER = "57065406";
    // Main firmware asks for the preset table's header after the identification.
    static constexpr bool READS_PRESET_TABLE = true;
    static std::shared_ptr<Model> create() { return testsupport::createKor640Model(); }
};

struct Kor640V2 {
    using Model = core::PropertiesKor640V2;
    using Devices = core::DevicesKor640V2;
    using Status = core::StatusKor640V2;
    using Other = core::DevicesKor640;
    static constexpr const char* PROFILE = "kor640v2";
    static constexpr const char* OWN_IDENTIFIER = "57064C06";
    static constexpr const char* REFUSED_IDENTIFIER = "57064D06";
    static constexpr bool READS_PRESET_TABLE = true;
    static std::shared_ptr<Model> create() { return testsupport::createKor640V2Model(); }
};

using Models = ::testing::Types<Kor640, Kor640V2>;

class ModelNames {
public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, Kor640> ? "Kor640" : "Kor640V2";
    }
};

} // namespace kortest
