#pragma once
// The simulated R88 mouse with state a test can keep across several starts
// of the library stack (as the same physical mouse seen by successive runs).

#include <memory>
#include <string>

#include "sim/MouseApplicationModel.h"
#include "tests/support/ProtocolStack.h"

namespace devio::test {

struct SimulatedMouse {
    std::shared_ptr<sim::MouseState> state = std::make_shared<sim::MouseState>();
    std::shared_ptr<const sim::Scenario> scenario = std::make_shared<sim::Scenario>();

    // A new stack (a new run of the library) seeing this mouse; dir may be empty.
    std::unique_ptr<ProtocolStack> start(const std::string& dir, DeviceTiming timing = fast_timing()) const {
        auto stack = std::make_unique<ProtocolStack>(std::make_shared<sim::MouseApplicationModel>(state, scenario), timing);
        if (!dir.empty()) stack->manager()->persistent_data_directory(dir);
        return stack;
    }
};

}  // namespace devio::test
