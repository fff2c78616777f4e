#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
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

// A fresh folder under /tmp for the run, removed when the fuzzer exits normally. The user's home and
// temporary folder are never written to.
inline QString scratchFolder(const char* name) {
    QByteArray pattern = QByteArray("/tmp/pellix-fuzz-") + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        fail("cannot create a scratch folder");
    }
    static QString folder;
    folder = QString::fromLocal8Bit(pattern);
    std::atexit([] { QDir(folder).removeRecursively(); });
    return folder;
}

} // namespace pellix::fuzz
