#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <unistd.h>

namespace pellix {

namespace {

const QByteArray kOpenRequest = QByteArrayLiteral("open-popover\n");

QString defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        return runtime;
    }
    // No runtime folder: a private folder of our own in the shared temporary folder, named by the user id.
    const QString folder = QDir::tempPath() + QStringLiteral("/corvane-pellix-") + QString::number(::getuid());
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

int remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 60000));
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder)) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    if (socket->readLine() == kOpenRequest) {
                        emit activationRequested();
                    }
                }
                // A peer that sends endless bytes without a line end is not kept waiting on.
                if (socket->bytesAvailable() > kOpenRequest.size()) {
                    socket->abort();
                }
            });
        }
    });
}

SingleInstance::~SingleInstance() {
    m_server.close();
}

QString SingleInstance::lockPath() const {
    return m_folder + QStringLiteral("/corvane-pellix.lock");
}

QString SingleInstance::socketPath() const {
    return m_folder + QStringLiteral("/corvane-pellix.socket");
}

SingleInstance::Role SingleInstance::start() {
    auto lock = std::make_unique<QLockFile>(lockPath());
    // A lock left by a copy that crashed is taken over at once (QLockFile checks whether its process lives).
    lock->setStaleLockTime(0);
    // The running copy may have taken the lock but not be listening yet, or be quitting and listen no more:
    // keep trying for a short while, and take the lock over as soon as it is free.
    const QDeadlineTimer deadline(m_handOffTimeoutMs);
    for (;;) {
        if (lock->tryLock()) {
            m_lock = std::move(lock);
            return listen() ? Role::primary : Role::failed;
        }
        if (lock->error() != QLockFile::LockFailedError) {
            return Role::failed;
        }
        if (handOff(deadline)) {
            return Role::secondary;
        }
        if (deadline.hasExpired()) {
            return Role::unreachable;
        }
        QThread::msleep(50);
    }
}

void SingleInstance::stopListening() {
    m_server.close();
}

bool SingleInstance::listen() {
    // Whoever holds the lock owns the socket name; a socket file still there is a crashed copy's.
    QLocalServer::removeServer(socketPath());
    return m_server.listen(socketPath());
}

bool SingleInstance::handOff(const QDeadlineTimer& deadline) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(remaining(deadline))) {
        return false;
    }
    socket.write(kOpenRequest);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(remaining(deadline))) {
    }
    const bool sent = socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return sent;
}

} // namespace pellix
