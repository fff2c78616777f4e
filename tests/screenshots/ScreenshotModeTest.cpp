/*
 * Runs the real program as a child process and judges it from outside: its output lines, its exit
 * code and the PNG files it leaves. `runProgram` gives each run a home folder and a controlled
 * environment, and `pathsIn` with `expectedLines` builds the output to compare with. The tests
 * cover successful captures at several scales, captures that must fail, and a run during which the
 * home folder is watched for access.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "theme/ThemeModifier.h"

using namespace pellix;

namespace {

// The stems are shared by both themes; light files add "-light". The order is that of the
// program's output, and the session preview must directly follow the sessions, because a test
// compares each preview with the path before it.
const QStringList darkStems{"macos-sessions", "macos-session-preview", "macos-plans", "macos-projects"};

// An exit code of -1 with no lines means the program did not start, did not finish in time or
// crashed.
struct ProgramRun {
    int exitCode = -1;
    QStringList lines;
};

// Starts the program with `arguments` and a home folder of its own; no display is given, so the program must
// find its way to the offscreen platform by itself.
ProgramRun runProgram(const QStringList& arguments, const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    // The XDG variables would take precedence over HOME and lead the program to the real user's
    // folders. Without the display variables no window system can be reached.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY"}) {
        environment.remove(name);
    }
    // Asks for a platform that cannot work without a display, so the run succeeds only if the
    // program overrides the setting.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    QProcess process;
    process.setProcessEnvironment(environment);
    // Errors go to the test's own error stream, so that `lines` holds standard output only.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(PELLIX_PROGRAM_PATH, arguments);
    ProgramRun run;
    // Allows two minutes. A program that is still running then is killed when `process` is
    // destroyed.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        return run;
    }
    run.exitCode = process.exitCode();
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    // Splitting "a\nb\n" gives "a", "b" and an empty string. Only that last one is dropped, so an
    // additional blank line in the output would still be noticed.
    if (run.lines.endsWith(QString())) {
        run.lines.removeLast();
    }
    return run;
}

QStringList expectedLines(const QString& folder, const QStringList& paths, const QString& prefix) {
    // The result has two lines more than there are paths, one before them and one after.
    QStringList lines{"Capturing screenshots to " + folder + "..."};
    for (const QString& path : paths) {
        lines << prefix + path;
    }
    lines << "Done.";
    return lines;
}

QStringList pathsIn(const QString& folder, const QStringList& suffixes) {
    QStringList paths;
    // Suffixes form the outer loop: all screens of one theme come before the first screen of the
    // next, as the program prints them.
    for (const QString& suffix : suffixes) {
        for (const QString& stem : darkStems) {
            paths << folder + "/" + stem + suffix + ".png";
        }
    }
    return paths;
}

// The image must already have 32 bits per pixel, since its rows are read as QRgb values. The
// number of different colours is returned through `distinct`.
QRgb mostFrequentColour(const QImage& image, int* distinct) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            ++counts[line[x]];
        }
    }
    *distinct = int(counts.size());
    QRgb best = 0;
    // Starts below any real count, so the first colour is always taken.
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}

// Looks for an exact match including alpha, so blended pixels at the edge of a shape do not count.
// The image needs 32 bits per pixel here too.
bool contains(const QImage& image, const QColor& colour) {
    const QRgb wanted = colour.rgba();
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == wanted) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST(ScreenshotMode, WritesEveryScreenAtTheScale) {
    struct Case {
        QStringList options;
        QStringList suffixes;
        QSize size;
    };
    // The sizes are 420 by 500 times the scale: 1.5 gives 630 by 750, and no scale option means 2,
    // so 840 by 1000. Leaving out the theme gives both sets of files.
    const Case cases[] = {
        {{"--scale", "1"}, {"", "-light"}, {420, 500}},
        {{"--theme", "light", "--scale", "1.5"}, {"-light"}, {630, 750}},
        {{"--theme", "dark"}, {""}, {840, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        QTemporaryDir home;
        QTemporaryDir out;
        // Not created here, so the program has to make the folder itself.
        const QString folder = out.filePath("shots");
        const ProgramRun run = runProgram(QStringList{"--screenshots", folder} << c.options, home.path());
        const QStringList paths = pathsIn(folder, c.suffixes);
        EXPECT_EQ(run.lines, expectedLines(folder, paths, "  OK: "));
        EXPECT_EQ(run.exitCode, 0);
        // Catches files written besides the expected ones.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), paths.size());
        for (int i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i].toStdString());
            const bool light = paths[i].endsWith("-light.png");
            const Catppuccin::Palette& palette = ThemeModifier::palette(light ? ColorScheme::light : ColorScheme::dark);
            // Converted so that the pixel helpers can read the rows as QRgb. A file that is
            // missing or damaged gives a null image and stops at the assertion below.
            const QImage image = QImage(paths[i]).convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), c.size);
            int distinct = 0;
            // The background should cover more pixels than any other colour, which shows that the
            // right theme was drawn; the count of colours then shows that something was drawn on
            // it.
            EXPECT_EQ(QColor(mostFrequentColour(image, &distinct)), palette.bg);
            EXPECT_GT(distinct, 50) << "a blank image";
            if (paths[i].contains("macos-sessions")) {
                // The dots of pushed and stale sessions; the nearly expired ones sit below the first screen.
                for (const QColor& dot : {palette.green, palette.yellow}) {
                    EXPECT_TRUE(contains(image, dot)) << dot.name().toStdString();
                }
            }
            if (paths[i].contains("session-preview")) {
                // The preview must differ from the plain session list. It stands second within its
                // theme, so `i - 1` is a valid index and names the same theme's session list.
                EXPECT_NE(image, QImage(paths[i - 1]).convertToFormat(QImage::Format_ARGB32));
            }
        }
    }
}

TEST(ScreenshotMode, FailedCapturesAreReportedAndFailTheProcess) {
    QTemporaryDir out;
    const QString notAFolder = out.filePath("file");
    QFile file(notAFolder);
    // Creates an ordinary file, which is later passed as the output folder so that saving fails.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        QString folder;
        QString scale;
        QString prefix;
    };
    const QString bitmap = "  FAIL: could not create bitmap for ";
    // A scale of 0.001 leaves 0.42 of a pixel in width. The last case has a usable scale and fails
    // only on saving; its empty prefix marks it for the separate checks below.
    const Case cases[] = {
        {out.filePath("zero"), "0", bitmap},
        {out.filePath("negative"), "-2", bitmap},
        {out.filePath("tiny"), "0.001", bitmap},
        {out.filePath("infinite"), "inf", bitmap},
        {out.filePath("nan"), "nan", bitmap},
        {out.filePath("huge"), "40", bitmap}, // 16,800 pixels wide
        {notAFolder, "1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale.toStdString());
        QTemporaryDir home;
        const ProgramRun run = runProgram({"--scale", c.scale, "--screenshots", c.folder}, home.path());
        // No theme is given, so eight captures are expected, each reported on its own even though
        // the ones before it failed.
        const QStringList paths = pathsIn(c.folder, {"", "-light"});
        EXPECT_EQ(run.exitCode, 1);
        if (!c.prefix.isEmpty()) {
            EXPECT_EQ(run.lines, expectedLines(c.folder, paths, c.prefix));
            // This also holds if the folder was never created.
            EXPECT_TRUE(QDir(c.folder).isEmpty());
            continue;
        }
        // One opening line, eight failures and "Done."; asserted because the loop below indexes
        // the lines.
        ASSERT_EQ(run.lines.size(), 10);
        EXPECT_EQ(run.lines.front(), "Capturing screenshots to " + c.folder + "...");
        EXPECT_EQ(run.lines.back(), "Done.");
        for (int i = 0; i < paths.size(); ++i) {
            EXPECT_TRUE(run.lines[i + 1].startsWith("  FAIL: " + paths[i] + ": ")) << run.lines[i + 1].toStdString();
            EXPECT_GT(run.lines[i + 1].size(), ("  FAIL: " + paths[i] + ": ").size());
        }
    }
}

TEST(ScreenshotMode, LeavesTheHomeFolderAlone) {
    QTemporaryDir home;
    QTemporaryDir out;
    // What a real user has: settings naming another server, a key, a token, a metadata cache, sessions, plans
    // and the three preferences. None of it may be opened.
    const QStringList files{".qx/config.toml",
                            ".qx/private.key",
                            ".qx/token",
                            ".qx/session-meta-cache.json",
                            ".claude/projects/-home-user-app/s1.jsonl",
                            ".claude/plans/plan.md",
                            ".config/CorvanePellix/CorvanePellix.conf"};
    QStringList folders;
    for (const QString& relative : files) {
        const QString path = home.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The same text goes into every file, as only access to them matters; read as a config, it
        // would name another server.
        file.write("[global]\nserver = \"https://elsewhere.example\"\n");
        file.close();
        folders << QFileInfo(path).path();
    }
    // Not the direct parent of any file above, so it has to be added by hand: a watch does not
    // reach into subfolders.
    folders << home.filePath(".claude");
    folders.removeDuplicates();

    // Lists everything below the home folder, hidden entries included. Sorting is needed because
    // the order of a directory walk is not fixed.
    const auto listing = [&] {
        QStringList entries;
        QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            entries << it.next();
        }
        entries.sort();
        return entries;
    };
    // Taken before the watches are set, because walking the folders opens them and would itself
    // raise events.
    const QStringList before = listing();
    // Non-blocking, so that the read after the run returns at once when no event is waiting.
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    for (const QString& folder : folders) {
        // A watch on a folder reports access to the folder itself and to the files directly in it.
        ASSERT_GE(inotify_add_watch(watcher, QFile::encodeName(folder).constData(),
                                    IN_OPEN | IN_ACCESS | IN_CREATE | IN_MODIFY),
                  0);
    }

    // A trailing slash is kept as typed, so the paths show a doubled slash.
    const QString folder = out.filePath("shots") + "/";
    const ProgramRun run = runProgram({"--screenshots", folder, "--theme", "dark", "--scale", "1"}, home.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, expectedLines(folder, pathsIn(folder, {""}), "  OK: "));

    char buffer[4096];
    // With no events queued the call returns -1, so any positive number means that a watched
    // folder or file was touched. It has to come before the second listing, which opens the
    // folders again.
    const ssize_t events = read(watcher, buffer, sizeof buffer);
    close(watcher);
    EXPECT_LE(events, 0) << "the program opened something under the home folder";
    // Qt's own font cache may appear under ~/.cache; nothing of the program's.
    QStringList after = listing();
    // The watches show that nothing was opened or changed; this comparison also finds new entries
    // in places that are not watched, such as the top of the home folder.
    after.removeIf([&](const QString& path) { return path.startsWith(home.filePath(".cache")); });
    EXPECT_EQ(after, before);
}
