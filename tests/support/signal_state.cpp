#include "support/signal_state.hpp"

#include <gtest/gtest.h>

namespace testing_support {

unsigned long long signal_mask(const std::string& status, const std::string& field) {
    auto at = status.find(field + ":");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << field << " in " << status;
        return ~0ull;
    }
    return std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
}

}  // namespace testing_support
