#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>

class QSocketNotifier;
class QTimer;

namespace pellix {

// Watches the entries of a few folders (not their sub-folders, not the content of existing files) and
// reports each folder once its events have been quiet for the debounce interval. Everything, the report
// included, happens on the thread the watcher lives on: the main thread.
class FileWatcher final : public QObject {
    Q_OBJECT
public:
    using ChangeCallback = std::function<void(const QString& directory)>;

    FileWatcher(std::chrono::milliseconds debounceInterval, ChangeCallback onChange, QObject* parent = nullptr);
    ~FileWatcher() override;

    // Ends whatever an earlier call started, then watches each path that exists and can be watched;
    // the others are skipped without a message.
    void watch(const QStringList& directories);
    // Cancels pending reports and every watch.
    void stop();

    // The folders watched right now, in the order of watching.
    QStringList watchedDirectories() const;
    std::chrono::milliseconds debounceInterval() const { return m_debounceInterval; }

private:
    void readEvents();
    void handleChange(const QString& directory);

    std::chrono::milliseconds m_debounceInterval;
    ChangeCallback m_onChange;
    int m_inotify = -1;
    QSocketNotifier* m_notifier = nullptr;
    QStringList m_order;
    std::map<int, QString> m_watches;
    std::map<QString, QTimer*> m_debounceTimers;
};

} // namespace pellix
