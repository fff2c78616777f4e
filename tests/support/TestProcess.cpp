#include "support/TestProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <cstdio>
#include <gtest/gtest.h>

#include "support/TempHome.h"

namespace pellix::test {

namespace {
QString& programHomePath() {
    static QString path;
    return path;
}
} // namespace

TestProcess::TestProcess() : m_home(QDir::tempPath() + QStringLiteral("/pellix-program-home-XXXXXX")) {
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        m_runtime.emplace(QDir::tempPath() + QStringLiteral("/pellix-runtime-XXXXXX"));
        if (m_runtime->isValid()) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
        }
    }
    if (!m_home.isValid()) {
        return; // run() fails the program: the user's home is never the one the tests run in
    }
    // A folder of this process alone, rather than a look at the user's home before and after: test programs
    // running side by side in the same home, or the program itself running there, cannot be told apart from a
    // leak of this process, while anything in this folder can only have come from this process.
    const QString home = m_home.path();
    programHomePath() = home;
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home + QStringLiteral("/.local/state")));
}

int TestProcess::run() {
    if (!m_home.isValid()) {
        std::fprintf(stderr, "cannot create a home folder for the test program in %s: %s\n",
                     qPrintable(QDir::tempPath()), qPrintable(m_home.errorString()));
        return 1;
    }
    int result = RUN_ALL_TESTS();
    QThreadPool::globalInstance()->waitForDone(10000);
    for (const auto& [home, test] : recreatedHomes()) {
        std::fprintf(stderr, "%s wrote into its temporary home %s after the test had ended\n", qPrintable(test),
                     qPrintable(home));
        QDir(home).removeRecursively();
        result = 1;
    }
    for (const QString& path : writesIntoProgramHome()) {
        std::fprintf(stderr, "%s was written outside any test's temporary home (into the test program's own home)\n",
                     qPrintable(path));
        result = 1;
    }
    return result;
}

QString programHome() {
    return programHomePath();
}

QStringList writesIntoProgramHome() {
    if (programHomePath().isEmpty()) {
        return {};
    }
    const QString qx = programHomePath() + QStringLiteral("/.qx");
    QStringList found;
    QDirIterator it(qx, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found.append(it.next());
    }
    // The folder alone is a write too, and so is a file or link in its place.
    if (found.isEmpty() && (QFileInfo::exists(qx) || QFileInfo(qx).isSymLink())) {
        found.append(qx);
    }
    found.sort();
    return found;
}

} // namespace pellix::test
