#pragma once
// The message of the program's error that a call raises, or "(no error)".

#include "support/exception.h"

#include <functional>
#include <string>

inline std::string ErrorOf(const std::function<void()>& Call) {
    try {
        Call();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no error)";
}
