#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pellix::fuzz {

// A broken invariant is a finding like a crash: print what broke and abort, so libFuzzer saves the input.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool condition, const std::string& what) {
    if (!condition) {
        fail(what);
    }
}

} // namespace pellix::fuzz
