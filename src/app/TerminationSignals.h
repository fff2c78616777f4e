#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace pellix {

// Turns SIGTERM, SIGINT and SIGHUP (the end of the desktop session, a terminal's Ctrl+C) into an orderly
// quit through the event loop, so pushes in flight are stopped and their upload files removed as on Quit.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // One per process; installs the handlers for its lifetime.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace pellix
