/*
 * Holds the signing key and the service token, keeps them in files and signs login challenges. A
 * change first goes into members guarded by m_mutex, which other threads read through the getters;
 * publish() then updates the shown copies on the object's own thread and emits the signals.
 * m_tokenWriteMutex is taken before m_mutex and spans memory and file, so that overlapping token
 * changes leave both in the same order. An instance built from a given key works in memory only.
 */
#include "api/AuthService.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>
#include <sodium.h>
#include <sys/stat.h>

#include "api/OpenSSHKeyFile.h"
#include "common/AtomicFile.h"
#include "common/Diagnostics.h"
#include "common/HomePaths.h"
#include "common/MainThread.h"
#include "settings/ConfigService.h"

namespace pellix {

namespace {

// A key file holds a few hundred bytes and a token fewer; anything far larger is not one and is not read in.
constexpr qint64 kSecretFileLimit = qint64(64) << 10;

// True when anything at all is at `path`, a dangling symbolic link included.
bool somethingExistsAt(const QString& path) {
    struct stat info {};
    // stat would follow the link and report a dangling one as missing. Any failure counts as
    // nothing there, also a folder that may not be searched; createNew then has the final say.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

AuthService::KeyError::KeyError(const QString& path)
    : std::runtime_error(("Failed to write key file: " + path).toStdString()), m_path(path) {}

AuthService::AuthService(ConfigService& config, QObject* parent) : QObject(parent), m_config(config) {
    loadToken();
    loadKeys();
}

AuthService::AuthService(ConfigService& config, const Ed25519Key& key, QObject* parent)
    : QObject(parent), m_config(config), m_inMemory(true) {
    setKey(key);
}

QString AuthService::tokenFilePath() {
    return HomePaths::qxFile(QStringLiteral("token"));
}

// Hashes the SSH key blob with SHA-256 and drops the Base64 padding: 32 bytes encode to 44
// characters, of which the last is "=", so 43 follow the prefix.
QString AuthService::computeFingerprint(const QByteArray& publicKey) {
    const QByteArray blob = sshEd25519PublicKeyBlob(publicKey);
    QByteArray digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                       reinterpret_cast<const unsigned char*>(blob.constData()), size_t(blob.size()));
    QByteArray text = digest.toBase64();
    text.replace('=', QByteArray());
    return QStringLiteral("SHA256:") + QLatin1String(text);
}

// Every failure leaves the key held so far in place. A file that cannot be read is passed over
// silently, while one that cannot be parsed is reported.
void AuthService::loadKeys() {
    if (m_inMemory) {
        return;
    }
    const std::optional<QString> text = readUtf8File(m_config.snapshot().privateKeyPath, kSecretFileLimit);
    if (!text) {
        return;
    }
    const std::optional<QByteArray> seed = parseOpenSSHPrivateKey(*text);
    if (!seed) {
        printLine(QStringLiteral("Failed to parse Ed25519 private key"));
        return;
    }
    try {
        setKey(Ed25519Key::fromSeed(*seed));
    } catch (const std::exception& error) {
        printLine(QStringLiteral("Failed to create signing key: ") + QString::fromUtf8(error.what()));
    }
}

bool AuthService::generateKeys() {
    if (m_inMemory) {
        return false;
    }
    const QString path = m_config.snapshot().privateKeyPath;
    // An existing file is never overwritten, even when it holds no readable key. A result of false
    // therefore does not mean that a key is loaded.
    if (somethingExistsAt(path)) {
        loadKeys();
        return false;
    }
    const Ed25519Key key = Ed25519Key::generate();
    const QString text = serializeOpenSSHPrivateKey(key);
    AtomicFile::createFolders(QFileInfo(path).absolutePath());
    switch (AtomicFile::createNew(path, text.toUtf8(), AtomicFile::ownerOnly)) {
    case AtomicFile::Result::written:
        // Adopted only once it is on disk, so a failed write never leaves a key in use that the
        // next start would not find.
        setKey(key);
        return true;
    case AtomicFile::Result::alreadyExists:
        // Another writer got there between the check and the write; its key wins.
        loadKeys();
        return false;
    case AtomicFile::Result::failed:
        break;
    }
    throw KeyError(path);
}

void AuthService::setKey(const Ed25519Key& key) {
    const QString fingerprint = computeFingerprint(key.publicKey());
    {
        // Both change under one lock, so signChallenge cannot combine one key with the fingerprint
        // of another.
        QMutexLocker lock(&m_mutex);
        m_signingKey = key;
        m_fingerprint = fingerprint;
    }
    publish();
}

// Changes memory only; callers hold m_tokenWriteMutex and call publish() after releasing it.
void AuthService::setToken(const std::optional<QString>& token) {
    QMutexLocker lock(&m_mutex);
    m_token = token;
}

void AuthService::publish() {
    if (QThread::currentThread() != thread()) {
        invokeOn(this, [this] { publish(); });
        return;
    }
    // The view takes the values as they are now, not as they were when the change was queued, so a queued
    // update can never bring back an older value.
    std::optional<QString> fingerprint;
    std::optional<QString> token;
    {
        QMutexLocker lock(&m_mutex);
        fingerprint = m_fingerprint;
        token = m_token;
    }
    const bool keyChanged =
        fingerprint.has_value() != m_shownHasKey || fingerprint.value_or(QString()) != m_shownFingerprint;
    const bool tokenChanged = token != m_shownToken;
    // Stored before the signals go out, so a listener that calls publish() again finds no
    // difference and causes no repeat.
    m_shownHasKey = fingerprint.has_value();
    m_shownFingerprint = fingerprint.value_or(QString());
    m_shownToken = token;
    if (keyChanged) {
        emit signingKeyChanged();
    }
    if (tokenChanged) {
        // `this->` is needed because the local flag hides the signal of the same name.
        emit this->tokenChanged();
    }
}

std::optional<QString> AuthService::publicKeyString() const {
    QMutexLocker lock(&m_mutex);
    if (!m_signingKey) {
        return std::nullopt;
    }
    return QStringLiteral("ssh-ed25519 ") +
           QLatin1String(sshEd25519PublicKeyBlob(m_signingKey->publicKey()).toBase64());
}

std::optional<QString> AuthService::signChallenge(const QString& nonce) const {
    QMutexLocker lock(&m_mutex);
    if (!m_signingKey || !m_fingerprint) {
        return std::nullopt;
    }
    // The signed text is the prefix, the nonce, a colon and the fingerprint: a nonce of "abc"
    // gives the prefix followed by "abc:SHA256:" and the digest.
    const QByteArray message = QByteArray(authMessagePrefix) + nonce.toUtf8() + ':' + m_fingerprint->toUtf8();
    try {
        return QString::fromLatin1(m_signingKey->sign(message).toBase64());
    } catch (const std::exception& error) {
        // Released first, so that other threads do not wait for the output.
        lock.unlock();
        printLine(QStringLiteral("Signing failed: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

void AuthService::saveToken(const QString& token) {
    {
        std::lock_guard writing(m_tokenWriteMutex);
        setToken(token);
        // A missing ~/.qx is not created here: the token then lives in memory for this process only.
        if (!m_inMemory) {
            AtomicFile::replace(tokenFilePath(), token.toUtf8(), AtomicFile::ownerOnly);
        }
    }
    // Announced outside the write lock, so a listener may store or load a token itself.
    publish();
}

void AuthService::loadToken() {
    if (m_inMemory) {
        return;
    }
    {
        // Held from the read to the assignment, so that a save in between cannot be undone by
        // older file text.
        std::lock_guard writing(m_tokenWriteMutex);
        const std::optional<QString> text = readUtf8File(tokenFilePath(), kSecretFileLimit);
        const QString trimmed = text ? text->trimmed() : QString();
        // Trimming keeps a trailing newline out of the token. A missing, unreadable or blank file
        // also clears the token held so far.
        setToken(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
    }
    publish();
}

void AuthService::clearToken() {
    {
        std::lock_guard writing(m_tokenWriteMutex);
        setToken(std::nullopt);
        if (!m_inMemory) {
            QFile::remove(tokenFilePath());
        }
    }
    publish();
}

std::optional<QString> AuthService::currentToken() const {
    QMutexLocker lock(&m_mutex);
    return m_token;
}

bool AuthService::currentHasToken() const {
    QMutexLocker lock(&m_mutex);
    // An empty token counts as none, as it does for a push.
    return m_token.has_value() && !m_token->isEmpty();
}

std::optional<QString> AuthService::currentFingerprint() const {
    QMutexLocker lock(&m_mutex);
    return m_fingerprint;
}

} // namespace pellix
