#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "common/HomePaths.h"

namespace pellix {

namespace {

const QByteArray kOpenRequest = QByteArrayLiteral("open-popover\n");

// Makes `path` with mode 0700 when missing. Says why it may not hold the lock and the socket, none when it is a
// real folder of this user that nobody else may enter.
std::optional<QString> unusableBecause(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return QStringLiteral("cannot be made (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // lstat: a link is refused, not followed, wherever it points.
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        return QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(info.st_mode)) {
        return QStringLiteral("is a link");
    }
    if (!S_ISDIR(info.st_mode)) {
        return QStringLiteral("is not a folder");
    }
    if (info.st_uid != ::geteuid()) {
        return QStringLiteral("belongs to another user (user id %1)").arg(info.st_uid);
    }
    if ((info.st_mode & 07777) != 0700) {
        return QStringLiteral("has mode %1, not 0700").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    return std::nullopt;
}

int remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 60000));
}

} // namespace

QString SingleInstance::defaultFolder(QString* passedOver) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        return runtime;
    }
    const QString shared = QDir::tempPath() + QStringLiteral("/corvane-pellix-") + QString::number(::getuid());
    const std::optional<QString> sharedFault = unusableBecause(shared);
    if (!sharedFault) {
        return shared;
    }
    QString said = QStringLiteral("%1 %2").arg(shared, *sharedFault);
    const QString cache = HomePaths::cacheHome();
    QDir().mkpath(cache);
    const QString own = cache + QStringLiteral("/corvane-pellix");
    const std::optional<QString> ownFault = unusableBecause(own);
    if (ownFault) {
        said += QStringLiteral("; %1 %2").arg(own, *ownFault);
    }
    if (passedOver) {
        *passedOver = said;
    }
    return ownFault ? QString() : own;
}

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), m_folder(std::move(folder)) {
    if (m_folder.isEmpty()) {
        QString passedOver;
        m_folder = defaultFolder(&passedOver);
        if (!passedOver.isEmpty()) {
            const QString told =
                m_folder.isEmpty()
                    ? QStringLiteral("CorvanePellix: no private folder for the running copy's lock: %1.\n")
                          .arg(passedOver)
                    : QStringLiteral("CorvanePellix: %1, so the running copy's lock is kept in %2 instead.\n")
                          .arg(passedOver, m_folder);
            std::fputs(told.toLocal8Bit().constData(), stderr);
        }
    }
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
    if (m_folder.isEmpty()) {
        return Role::failed;
    }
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
