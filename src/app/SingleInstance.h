#pragma once

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace pellix {

// Keeps one running copy per user. The first copy holds a lock file and listens on a local socket, both in
// the user's runtime folder; a later copy finds the lock taken, asks the first one over the socket to open
// its popover, and ends. Two copies would run two sync engines that push the same items twice and race on
// the files in ~/.qx.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { primary, secondary, unreachable, failed };

    // `folder`: where the lock file and the socket live; defaultFolder() when empty, with what it passed over
    // said on standard error.
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The user's runtime folder ($XDG_RUNTIME_DIR). Without one, a folder named after the user in the
    // temporary folder, made when missing; it is taken only when it is a real folder (not a link) of this user
    // that nobody else may enter, since whoever controls it decides which copy a start hands over to. Else, a
    // folder of the same kind in the user's cache folder, so that every start of the user still finds the same
    // one. Empty when neither will do; `passedOver` then says, as it does for any folder not taken, why.
    static QString defaultFolder(QString* passedOver = nullptr);

    // Becomes the primary copy, or, when another copy holds the lock, hands the request to open the popover
    // to it (`secondary`). A copy that is quitting no longer listens: the start waits for its lock and then
    // becomes the primary copy. `unreachable`: another copy holds the lock but neither took the request nor
    // let the lock go in time. `failed`: the lock itself could not be taken (no usable folder); the caller may
    // then run on its own.
    Role start();
    // Takes no further requests (the program is quitting); the lock is held until this copy is gone.
    void stopListening();

    QString lockPath() const;
    QString socketPath() const;

    // How long a second copy keeps trying to reach the first one, which may still be starting.
    void setHandOffTimeout(int milliseconds) { m_handOffTimeoutMs = milliseconds; }

signals:
    // Another copy was started and asks this one to show its popover.
    void activationRequested();

private:
    bool listen();
    // One attempt to pass the request on.
    bool handOff(const QDeadlineTimer& deadline);

    QString m_folder;
    int m_handOffTimeoutMs = 3000;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};

} // namespace pellix
