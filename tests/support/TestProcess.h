#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace pellix::test {

// What every test program does around its tests. Made before the application object: without a runtime folder
// in the environment Qt would make one of its own in the temporary folder and leave it there, so the program
// gets a private one that goes with it.
//
// The program also runs in a home folder of its own, empty and private to this process, in place of the home it
// was started with: work that resolves the home outside a test's temporary home (a write that runs after its
// test has handed the home back) lands there instead of in the user's home, and fails the program.
class TestProcess {
public:
    TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    // Runs the tests, then lets the shared pool's work finish and fails the program when any of it wrote into a
    // temporary home after its test had removed it, or into the program's own home.
    int run();

private:
    std::optional<QTemporaryDir> m_runtime;
    QTemporaryDir m_home;
};

// The home folder in force outside any temporary home.
QString programHome();

// What lies in the program's own ~/.qx, the folder where this program keeps its files: each entry was written
// by something that took the home from the environment while no test's temporary home was in place.
QStringList writesIntoProgramHome();

} // namespace pellix::test
