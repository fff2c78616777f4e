#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "api/Ed25519Key.h"

namespace pellix {

class ConfigService;

// The text the service puts in front of the nonce when it checks a login signature.
inline constexpr char authMessagePrefix[] = "corvane.pellix-auth-v1:";

// The user's identity: the Ed25519 key of the private key file, its fingerprint, and the bearer token of the
// current login kept in ~/.qx/token.
//
// Threads: the properties are the main thread's view and change only there. Workers (logins, onboarding)
// read and write the same values through the thread-safe operations below, which see a change as soon as the
// operation that made it returns; the main thread's view follows through a queued call.
class AuthService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString fingerprint READ fingerprint NOTIFY signingKeyChanged)
    Q_PROPERTY(bool hasSigningKey READ hasSigningKey NOTIFY signingKeyChanged)
    Q_PROPERTY(QString token READ token NOTIFY tokenChanged)
    Q_PROPERTY(bool hasToken READ hasToken NOTIFY tokenChanged)

public:
    // A new key file could not be created.
    class KeyError : public std::runtime_error {
    public:
        explicit KeyError(const QString& path);
        QString path() const { return m_path; }
        QString description() const { return QString::fromStdString(what()); }

    private:
        QString m_path;
    };

    // Reads the token file, then the key file.
    explicit AuthService(ConfigService& config, QObject* parent = nullptr);
    // An identity held in memory only: `key` is the signing key, no key or token file is read or written,
    // and a token saved later lives for this object alone.
    AuthService(ConfigService& config, const Ed25519Key& key, QObject* parent = nullptr);

    // Main thread only: the fingerprint of the loaded key, empty while none is loaded.
    QString fingerprint() const { return m_shownFingerprint; }
    bool hasSigningKey() const { return m_shownHasKey; }
    // Main thread only: the token, a null text while none is held.
    QString token() const { return m_shownToken.value_or(QString()); }
    bool hasToken() const { return m_shownToken.has_value() && !m_shownToken->isEmpty(); }

    // Any thread. Creates the key file when nothing exists at the configured path and returns true; loads
    // the existing file instead (never overwriting it) and returns false. Throws std::system_error when the
    // folder cannot be created and KeyError when the file cannot be written; nothing changes then.
    bool generateKeys();
    // Any thread: "ssh-ed25519 " and the base64 public key blob, or none without a key.
    std::optional<QString> publicKeyString() const;
    // Any thread: the base64 signature of the login message for `nonce`, or none without a key.
    std::optional<QString> signChallenge(const QString& nonce) const;
    // Any thread: keeps `token` and writes it to the token file (mode 0600); a failed write is not reported.
    void saveToken(const QString& token);
    // Any thread: sets the token from the token file; none when it is missing, unreadable or blank.
    void loadToken();
    // Any thread: forgets the token and removes the token file (one already gone is what this wants). A
    // service kept in memory only touches no file.
    void clearToken();

    // Any thread: consistent copies for workers.
    std::optional<QString> currentToken() const;
    bool currentHasToken() const;
    std::optional<QString> currentFingerprint() const;

    static QString tokenFilePath();

signals:
    void signingKeyChanged();
    void tokenChanged();

private:
    void loadKeys();
    void setKey(const Ed25519Key& key);
    // Assigns the token workers read; publish() then brings it to the main thread's view.
    void setToken(const std::optional<QString>& token);
    // Brings the main thread's view up to date with the values workers see.
    void publish();
    static QString computeFingerprint(const QByteArray& publicKey);

    ConfigService& m_config;
    bool m_inMemory = false;

    // The values workers read and write.
    mutable QMutex m_mutex;
    std::optional<Ed25519Key> m_signingKey;
    std::optional<QString> m_fingerprint;
    std::optional<QString> m_token;
    // Keeps the token field and the token file in the same order when logins store tokens at once.
    std::mutex m_tokenWriteMutex;

    // The main thread's view of them.
    QString m_shownFingerprint;
    bool m_shownHasKey = false;
    std::optional<QString> m_shownToken;
};

} // namespace pellix
