#pragma once

#include "serial/PortSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Runs f and expects a SerialError whose message starts with prefix.
template <typename F> void expectSerialError(F&& f, const std::string& prefix) {
    try {
        f();
        ADD_FAILURE() << "no SerialError thrown";
    } catch (const SerialError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
    }
}

} // namespace testsupport
