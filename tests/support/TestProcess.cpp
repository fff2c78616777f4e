#include "support/TestProcess.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <cstdio>
#include <gtest/gtest.h>

#include "support/TempHome.h"

namespace pellix::test {

TestProcess::TestProcess() {
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        m_runtime.emplace(QDir::tempPath() + QStringLiteral("/pellix-runtime-XXXXXX"));
        if (m_runtime->isValid()) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
        }
    }
}

int TestProcess::run() {
    int result = RUN_ALL_TESTS();
    QThreadPool::globalInstance()->waitForDone(10000);
    for (const auto& [home, test] : recreatedHomes()) {
        std::fprintf(stderr, "%s wrote into its temporary home %s after the test had ended\n", qPrintable(test),
                     qPrintable(home));
        QDir(home).removeRecursively();
        result = 1;
    }
    return result;
}

} // namespace pellix::test
