/*
 * Swaps the process environment over to a temporary folder and back, and offers helpers that place
 * files and folders in it. The constructor saves the variables before it replaces them; the
 * destructor restores them, removes the folder and notes its path in a list shared by the whole
 * process, which recreatedHomes later checks against the disk. As the environment belongs to the
 * process, homes that overlap must end in the reverse order of their making, or an older one's
 * values are restored too early.
 */
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>

namespace pellix::test {

namespace {
// The variables saved and restored. One that the constructor sets but that is not listed here
// would keep its temporary value after the test.
const char* const kVariables[] = {"HOME",           "TMPDIR",         "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                  "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

// Every home removed so far, with the test that made it.
struct RemovedHomes {
    std::mutex mutex;
    std::vector<std::pair<QString, QString>> homes;
};

// One list per process, built on first use, so it outlives the single homes and can be read after
// the last test.
RemovedHomes& removedHomes() {
    static RemovedHomes removed;
    return removed;
}

// googletest has no current test while none is running, for example when a home is made in main.
QString runningTest() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test ? QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(test->name())
                : QStringLiteral("(outside any test)");
}
} // namespace

// QDir::tempPath() follows TMPDIR, so a home made while another is in force lies inside that one's
// tmp folder and would be removed with it.
TempHome::TempHome() : m_dir(QDir::tempPath() + QStringLiteral("/pellix-home-XXXXXX")), m_test(runningTest()) {
    if (!m_dir.isValid()) {
        throw std::runtime_error("cannot create a temporary home folder");
    }
    for (const char* name : kVariables) {
        // An unset variable is kept apart from an empty one, so that the destructor can unset it
        // again instead of leaving it empty.
        m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }
    const QString root = m_dir.path();
    // The home is a subfolder, with tmp and runtime beside it, so temporary files do not show up
    // among the files of the home.
    const QString home = root + QStringLiteral("/home");
    QDir().mkpath(home);
    QDir().mkpath(root + QStringLiteral("/tmp"));
    QDir().mkpath(root + QStringLiteral("/runtime"));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home + QStringLiteral("/.local/state")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
}

TempHome::~TempHome() {
    for (const auto& [name, value] : m_saved) {
        if (value) {
            qputenv(name.constData(), *value);
        } else {
            qunsetenv(name.constData());
        }
    }
    const QString root = m_dir.path();
    // A folder that could not be removed is not added to the list: it still exists, and
    // recreatedHomes would take it for one written again after its test.
    if (!m_dir.remove()) {
        ADD_FAILURE() << "cannot remove the temporary home " << root.toStdString();
        return;
    }
    RemovedHomes& removed = removedHomes();
    std::lock_guard lock(removed.mutex);
    removed.homes.emplace_back(root, m_test);
}

// Looks at the disk at the moment of the call, so background work has to be finished first; a
// write that comes later is missed.
std::vector<std::pair<QString, QString>> recreatedHomes() {
    RemovedHomes& removed = removedHomes();
    std::lock_guard lock(removed.mutex);
    std::vector<std::pair<QString, QString>> found;
    for (const auto& home : removed.homes) {
        if (QFileInfo::exists(home.first)) {
            found.push_back(home);
        }
    }
    return found;
}

QString TempHome::path() const {
    return m_dir.path() + QStringLiteral("/home");
}

QString TempHome::file(const QString& relative) const {
    return path() + QLatin1Char('/') + relative;
}

// Replaces a file that is already there. The file is closed on return, so a modification time set
// afterwards is not changed by data still waiting to be written.
QString TempHome::write(const QString& relative, const QByteArray& content) const {
    const QString target = file(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(content) != content.size()) {
        throw std::runtime_error("cannot write test file");
    }
    return target;
}

QString TempHome::mkdir(const QString& relative) const {
    const QString target = file(relative);
    QDir().mkpath(target);
    return target;
}

void setModificationTime(const QString& path, double secondsSinceEpoch) {
    struct timespec times[2];
    // Rounding down keeps the nanoseconds from going negative before the epoch: 1.25 gives 1 s and
    // 250000000 ns, -0.5 gives -1 s and 500000000 ns.
    const double whole = std::floor(secondsSinceEpoch);
    times[0].tv_sec = static_cast<time_t>(whole);
    times[0].tv_nsec = static_cast<long>(std::llround((secondsSinceEpoch - whole) * 1e9));
    // utimensat takes the access time first and the modification time second; both get the same
    // value.
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0) {
        throw std::runtime_error("cannot set modification time");
    }
}

QString samplesDir() {
    const QString configured = qEnvironmentVariable("PELLIX_SAMPLES_DIR");
    // An empty variable counts as unset. The default is a macro that must expand to a string
    // literal, as QStringLiteral needs one at compile time.
    const QString folder = configured.isEmpty() ? QStringLiteral(PELLIX_SAMPLES_DIR_DEFAULT) : configured;
    // Without the folder every read below would fail in its own way; one message says what is missing.
    if (!QFileInfo(folder).isDir()) {
        throw std::runtime_error("this test reads the sample files in " + QFile::encodeName(folder).toStdString() +
                                 ", which is not a folder (PELLIX_SAMPLES_DIR names another)");
    }
    return folder;
}

} // namespace pellix::test
