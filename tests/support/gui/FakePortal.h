#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServer>
#include <QDBusVariant>
#include <QObject>
#include <memory>
#include <optional>

namespace pellix::test {

// The desktop portal's settings interface on a private peer connection: answers Read for the colour scheme
// and announces changes as the real one does.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // `scheme`: what Read answers (1 dark, 2 light); none answers with an error, as a desktop without the
    // setting does.
    explicit FakePortal(std::optional<uint> scheme);
    ~FakePortal() override;

    // The program's side of the connection.
    QDBusConnection client() const { return m_client; }

    // Holds back the reply to the next Read until answerHeldRead().
    void holdNextRead() { m_holdRead = true; }
    bool hasHeldRead() const { return m_heldRead.has_value(); }
    void answerHeldRead();
    int reads() const { return m_reads; }

    // Sends SettingChanged for `group` and `key` with `value`.
    void announce(const QString& group, const QString& key, uint value);
    void announceColorScheme(uint scheme) {
        announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), scheme);
    }
    // Returns once every announcement sent so far has reached the program's side; false after 5 s.
    bool sync();

public slots:
    QDBusVariant Read(const QString& group, const QString& key);

private slots:
    void clientHeard(const QString& group, const QString& key, const QDBusVariant& value);

private:
    std::optional<uint> m_scheme;
    std::unique_ptr<QDBusServer> m_server;
    std::optional<QDBusConnection> m_serverSide;
    QDBusConnection m_client{QString()};
    QString m_name;
    bool m_holdRead = false;
    std::optional<QDBusMessage> m_heldRead;
    int m_reads = 0;
    uint m_syncsSent = 0;
    uint m_syncsHeard = 0;
};

} // namespace pellix::test
