/*
 * Turns raw inotify events into one debounced callback per folder. watch() opens a descriptor and
 * registers the folders; a socket notifier calls readEvents() when data is ready, which maps watch
 * numbers back to paths and restarts the folder's timer, and the timer's end calls the callback.
 * Descriptor, notifier, watches and timers belong together: stop() clears them as one, and watch()
 * relies on that to begin from nothing.
 */
#include "sync/FileWatcher.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace pellix {

namespace {
// Entries created, removed or moved directly inside the folder, and the folder itself moved or removed.
constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
} // namespace

FileWatcher::FileWatcher(std::chrono::milliseconds debounceInterval, ChangeCallback onChange, QObject* parent)
    : QObject(parent), m_debounceInterval(debounceInterval), m_onChange(std::move(onChange)) {}

FileWatcher::~FileWatcher() {
    stop();
}

void FileWatcher::watch(const QStringList& directories) {
    stop();
    // Non-blocking reads let readEvents() empty the queue without hanging the event loop;
    // close-on-exec keeps the descriptor out of programs started later.
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) {
        return;
    }
    for (const QString& directory : directories) {
        if (!QFileInfo::exists(directory)) {
            continue;
        }
        const int wd = ::inotify_add_watch(m_inotify, QFile::encodeName(directory).constData(), kEntryEvents);
        if (wd < 0) {
            continue;
        }
        // The kernel returns the same number for a folder it already watches, so a path listed
        // twice keeps one entry here, and the check below keeps one in m_order.
        m_watches[wd] = directory;
        if (!m_order.contains(directory)) {
            m_order.append(directory);
        }
    }
    m_notifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FileWatcher::readEvents);
}

void FileWatcher::stop() {
    for (auto& [directory, timer] : m_debounceTimers) {
        timer->stop();
        timer->deleteLater(); // stop() may run inside this timer's own report
    }
    m_debounceTimers.clear();
    // The notifier goes before the descriptor is closed, as it must not stay armed on a number
    // that the system may hand out again.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_inotify >= 0) {
        ::close(m_inotify); // drops every watch of the descriptor
        m_inotify = -1;
    }
    m_watches.clear();
    m_order.clear();
}

// m_order gives the order and m_watches tells what is still live: a removed folder leaves the map
// but stays in the list.
QStringList FileWatcher::watchedDirectories() const {
    QStringList watched;
    for (const QString& directory : m_order) {
        for (const auto& [wd, path] : m_watches) {
            if (path == directory) {
                watched.append(directory);
                break;
            }
        }
    }
    return watched;
}

void FileWatcher::readEvents() {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            return; // EAGAIN: everything queued has been read
        }
        QStringList changed;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Records vary in length: event->len counts the name bytes after the 16-byte header,
            // so a record with len 16 puts the next one 32 bytes on. Moving on before the branches
            // keeps each `continue` from meeting the same record again.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An overflow event carries no valid watch number, so it must be tested before the
            // lookup.
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: any folder may have changed.
                for (const auto& [wd, path] : m_watches) {
                    changed.append(path);
                }
                continue;
            }
            const auto found = m_watches.find(event->wd);
            if (found == m_watches.end()) {
                continue;
            }
            const QString directory = found->second;
            if (event->mask & IN_IGNORED) {
                // The folder is gone; one at the same path later is not watched until watching starts again.
                m_watches.erase(found);
                continue;
            }
            changed.append(directory);
        }
        for (const QString& directory : changed) {
            handleChange(directory);
        }
    }
}

void FileWatcher::handleChange(const QString& directory) {
    // A folder seen for the first time gets a null entry, which the reference then fills; later
    // events reuse that timer. With an interval of 500 ms, events at 0, 200 and 400 ms give one
    // report at about 900 ms.
    QTimer*& timer = m_debounceTimers[directory];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(m_debounceInterval);
        connect(timer, &QTimer::timeout, this, [this, directory] {
            if (m_onChange) {
                m_onChange(directory);
            }
        });
    }
    timer->start(); // restarting drops the report of the earlier events of this folder
}

} // namespace pellix
