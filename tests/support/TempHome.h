#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <optional>
#include <vector>

namespace pellix::test {

// Points HOME, TMPDIR and the XDG_* folders at a fresh temporary folder for the life of the object and
// restores the previous values afterwards, so tests never touch the real home folder. The folder is removed
// with the object; a folder that cannot be removed fails the running test.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const;
    // Absolute path of `relative` inside the home folder.
    QString file(const QString& relative) const;
    // Writes `content` to `relative`, creating the folders on the way; returns the absolute path.
    QString write(const QString& relative, const QByteArray& content) const;
    // Creates the folder `relative` (and its parents); returns the absolute path.
    QString mkdir(const QString& relative) const;

private:
    QTemporaryDir m_dir;
    QString m_test;
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

// The temporary homes of this process that were removed and exist again, each with the test that made it:
// something that test started wrote into its home after the test had ended.
std::vector<std::pair<QString, QString>> recreatedHomes();

// Sets a file's modification time (seconds since the epoch, fractional allowed).
void setModificationTime(const QString& path, double secondsSinceEpoch);

// Folder of the real sample files of every format the program reads: $PELLIX_SAMPLES_DIR, else the shared
// folder beside the checkout. Throws when it is missing, which fails the calling test with that one message.
QString samplesDir();

} // namespace pellix::test
