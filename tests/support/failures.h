#pragma once
// The failure number a computation raises, or nullopt when it succeeds.
#include <functional>
#include <optional>

#include "common/failure.h"

namespace tavoline::test {

inline std::optional<int> failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Failure& e) {
        return e.number();
    }
    return std::nullopt;
}

}  // namespace tavoline::test
