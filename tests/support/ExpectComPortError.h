#pragma once

#include "ComSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Runs f and expects an EComPort whose message starts with prefix.
template <typename F> void ExpectComPortError(F&& f, const std::string& prefix) {
    try {
        f();
        ADD_FAILURE() << "no EComPort thrown";
    } catch (const EComPort& e) {
        EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
    }
}

} // namespace testsupport
