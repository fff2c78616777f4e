/*
 * Checks how the settings service treats a path that holds a FIFO, a link to a device, a folder or
 * an oversized file. The first test puts each object into a fresh temporary home, runs
 * constructor, setter and reload under a one-second limit, and then looks at the path again. The
 * second walks the size limit from both sides. In both, the error recorded on reading is also the
 * message the setter throws.
 */
#include "settings/ConfigService.h"
#include "support/Deadline.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace pellix;
using namespace std::chrono_literals;

namespace {

// What lstat says is at `path`: the kind bits, or 0 when nothing is there.
mode_t kindAt(const QString& path) {
    struct stat info {};
    // lstat does not follow links, so the link to /dev/zero reports S_IFLNK and not the device
    // behind it.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// Hidden takes in dot files and System takes in FIFOs, which a plain listing would leave out, so a
// leftover of a write shows up as well as the object itself.
QStringList qxEntries() {
    return QDir(QFileInfo(ConfigService::configPath()).absolutePath())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Something at the settings path that is no regular file must neither hold up the start (a FIFO blocks open()
// until a writer comes) nor fill the memory (a device never ends); it is refused like an unreadable file, so
// pushes stop, and a setter leaves it exactly as it was.
TEST(ConfigServiceFileKinds, AnythingButARegularFileIsRefusedAtOnceAndLeftAlone) {
    const QString path = QStringLiteral(".qx/config.toml");
    const struct {
        const char* name;
        std::function<void(const test::TempHome&)> make;
        std::function<void()> stillThere;
    } cases[] = {
        {"a FIFO",
         [&](const test::TempHome& h) { ASSERT_EQ(::mkfifo(QFile::encodeName(h.file(path)).constData(), 0600), 0); },
         [] { EXPECT_EQ(kindAt(ConfigService::configPath()), mode_t(S_IFIFO)); }},
        {"a link to /dev/zero",
         [&](const test::TempHome& h) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), h.file(path))); },
         [] {
             EXPECT_EQ(kindAt(ConfigService::configPath()), mode_t(S_IFLNK));
             EXPECT_EQ(QFileInfo(ConfigService::configPath()).symLinkTarget(), "/dev/zero");
         }},
        {"a folder", [&](const test::TempHome& h) { h.mkdir(path); },
         [] {
             EXPECT_EQ(kindAt(ConfigService::configPath()), mode_t(S_IFDIR));
             EXPECT_TRUE(QDir(ConfigService::configPath()).isEmpty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        home.mkdir(QStringLiteral(".qx"));
        c.make(home);
        const auto unblock = test::freeingFifoReader(home.file(path));
        const QString expected = QStringLiteral("config.toml is not a regular file");

        std::unique_ptr<ConfigService> config;
        // A QObject belongs to the thread that constructs it and can be pushed to another only
        // from there, so the move stands inside the callable; without it, a service built on a
        // helper thread would stay tied to that thread.
        QThread* const tests = QThread::currentThread();
        ASSERT_TRUE(test::endsWithin(
            1s,
            [&] {
                config = std::make_unique<ConfigService>();
                config->moveToThread(tests);
            },
            unblock));
        EXPECT_EQ(config->configError(), expected);
        EXPECT_EQ(config->snapshot().configError, expected) << "pushes must be refused";
        EXPECT_EQ(config->redactRules(), ConfigService::defaultRules());

        EXPECT_TRUE(test::endsWithin(
            1s,
            [&] {
                try {
                    config->setSyncAll(false);
                    ADD_FAILURE() << "expected a FileError";
                } catch (const ConfigService::FileError& e) {
                    EXPECT_EQ(e.message(), expected);
                }
            },
            unblock));
        EXPECT_FALSE(config->syncAll()) << "the value is kept in memory as for any failed write";
        // The object is still in place, so a reload must come back just as fast and record the
        // same error again.
        EXPECT_TRUE(test::endsWithin(
            1s, [&] { config->reload(); }, unblock));
        EXPECT_EQ(config->configError(), expected);

        c.stillThere();
        EXPECT_EQ(qxEntries(), QStringList{QStringLiteral("config.toml")}) << "nothing new beside it";
    }
}

TEST(ConfigServiceFileKinds, AFileBeyondTheLimitIsRefusedUnreadAndUnchanged) {
    test::TempHome home;
    QByteArray text("[sync]\nsync_all = true\n# ");
    // The opening text is 25 bytes long, so limit - 26 filler bytes and one newline end exactly on
    // the limit.
    text += QByteArray(ConfigService::settingsFileLimit - text.size() - 1, 'x') + '\n';
    ASSERT_EQ(text.size(), ConfigService::settingsFileLimit);

    home.write(QStringLiteral(".qx/config.toml"), text);
    ConfigService atTheLimit;
    EXPECT_EQ(atTheLimit.configError(), "");

    // One more newline is harmless TOML, so the size alone can be the reason for this refusal.
    home.write(QStringLiteral(".qx/config.toml"), text + '\n');
    ConfigService config;
    const QString expected = QStringLiteral("config.toml is larger than 4 MiB");
    EXPECT_EQ(config.configError(), expected);
    EXPECT_EQ(config.snapshot().configError, expected);
    try {
        config.setSyncAll(false);
        FAIL() << "expected a FileError";
    } catch (const ConfigService::FileError& e) {
        EXPECT_EQ(e.message(), expected);
    }
    QFile file(ConfigService::configPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text + '\n');
    EXPECT_EQ(qxEntries(), QStringList{QStringLiteral("config.toml")});
}
