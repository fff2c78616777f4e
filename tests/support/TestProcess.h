#pragma once

#include <QTemporaryDir>
#include <optional>

namespace pellix::test {

// What every test program does around its tests. Made before the application object: without a runtime folder
// in the environment Qt would make one of its own in the temporary folder and leave it there, so the program
// gets a private one that goes with it.
class TestProcess {
public:
    TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    // Runs the tests, then lets the shared pool's work finish and fails the program when any of it wrote into a
    // temporary home after its test had removed it.
    int run();

private:
    std::optional<QTemporaryDir> m_runtime;
};

} // namespace pellix::test
