/*
 * Checks what DBusNotifier sends to a notification service and when it turns to its fallback
 * instead. The fixture joins the notifier to a fake service in the same process over a peer
 * connection. A test adjusts the fake first if it needs to, then builds the notifier, posts, and
 * spins the event loop until a call or a fallback has been recorded. The last test does without
 * the fixture and uses a connection that cannot open.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusServer>
#include <QVariantMap>
#include <memory>

#include "support/EventLoop.h"
#include "sync/DBusNotifier.h"

namespace pellix {
namespace {

// Stands in for the desktop's notification service on a private peer connection.
class FakeNotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    // With body-markup listed the notifier has to escape the text; a test for a plain desktop
    // replaces the list.
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup")};
    bool refuse = false;
    std::vector<Call> calls;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& appName, uint replacesId, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int) {
        // A refused call is not recorded, so calls holds accepted notifications only. The 0
        // returned here is never sent, as the error reply takes its place.
        if (refuse) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("no"));
            return 0;
        }
        calls.push_back({appName, replacesId, summary, body, hints});
        // The call is stored before its id is taken, so ids start at 1. In this protocol 0 means
        // that no notification is replaced, so it cannot serve as an id.
        return static_cast<uint>(calls.size());
    }
};

class DBusNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The default address is an abstract socket, which leaves no file behind.
        m_server = std::make_unique<QDBusServer>();
        ASSERT_TRUE(m_server->isConnected());
        QObject::connect(m_server.get(), &QDBusServer::newConnection, [this](const QDBusConnection& connection) {
            // registerObject is not const, hence the copy, which refers to the same connection.
            QDBusConnection(connection)
                .registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_service,
                                QDBusConnection::ExportAllSlots);
        });
        m_client = QDBusConnection::connectToPeer(m_server->address(), QStringLiteral("notifier-test"));
        ASSERT_TRUE(m_client.isConnected());
    }

    // Connection names are shared across the process. Were this one not released, the next test's
    // connectToPeer would get the old connection back instead of one to its own server.
    void TearDown() override { QDBusConnection::disconnectFromPeer(QStringLiteral("notifier-test")); }

    static UserNotification sample(std::optional<QString> subtitle = std::nullopt) {
        // The body holds angle brackets and an ampersand, so escaped and unescaped text can be
        // told apart.
        return UserNotification{"corvane.pellix", std::move(subtitle), "Pushed: <b>A</b> & B", "corvane.pellix.sync",
                                "8a4c2b1e-0000-4000-8000-000000000000"};
    }

    std::unique_ptr<QDBusServer> m_server;
    FakeNotificationService m_service;
    QDBusConnection m_client{QString()};
    std::vector<UserNotification> m_fallbacks;
    DBusNotifier::Fallback m_fallback = [this](const UserNotification& n) { m_fallbacks.push_back(n); };
};

TEST_F(DBusNotifierTest, PostsUnderTheAppNameWithItemNamesEscapedForMarkup) {
    DBusNotifier notifier(m_fallback, m_client);
    notifier.post(sample("p"));
    notifier.post(sample());
    // The fake answers from this thread's event loop, so the calls arrive only while the test
    // spins.
    ASSERT_TRUE(test::spinUntil([&] { return m_service.calls.size() == 2; }));
    const auto& first = m_service.calls[0];
    EXPECT_EQ(first.appName, "corvane.pellix");
    EXPECT_EQ(first.replacesId, 0u); // never replaces an earlier notification
    EXPECT_EQ(first.summary, "corvane.pellix");
    // The subtitle becomes the first line of the body. Without one, as in the second call, there
    // is no leading line break.
    EXPECT_EQ(first.body, "p\nPushed: &lt;b&gt;A&lt;/b&gt; &amp; B");
    EXPECT_EQ(first.hints.value("sound-name").toString(), "message-new-instant");
    EXPECT_EQ(first.hints.value("x-corvane-pellix-thread-id").toString(), "corvane.pellix.sync");
    EXPECT_EQ(m_service.calls[1].body, "Pushed: &lt;b&gt;A&lt;/b&gt; &amp; B");
    EXPECT_TRUE(m_fallbacks.empty());
}

TEST_F(DBusNotifierTest, PlainTextDesktopGetsTheTextUnchanged) {
    // Set before the notifier exists, so it cannot see the default list with body-markup in it.
    m_service.capabilities = {QStringLiteral("body")};
    DBusNotifier notifier(m_fallback, m_client);
    notifier.post(sample());
    ASSERT_TRUE(test::spinUntil([&] { return m_service.calls.size() == 1; }));
    EXPECT_EQ(m_service.calls[0].body, "Pushed: <b>A</b> & B");
}

TEST_F(DBusNotifierTest, RefusedNotificationGoesToTheFallback) {
    m_service.refuse = true;
    DBusNotifier notifier(m_fallback, m_client);
    notifier.post(sample("p"));
    ASSERT_TRUE(test::spinUntil([&] { return m_fallbacks.size() == 1; }));
    // The fallback receives the notification as it was posted: unescaped, though this service
    // lists body-markup, and with the subtitle still separate.
    EXPECT_EQ(m_fallbacks[0].body, "Pushed: <b>A</b> & B");
    EXPECT_EQ(m_fallbacks[0].subtitle, QString("p"));
}

TEST(DBusNotifierWithoutBusTest, EveryNotificationGoesToTheFallbackAndPermissionIsGranted) {
    std::vector<UserNotification> fallbacks;
    const QDBusConnection broken =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/pellix-bus"), QStringLiteral("broken"));
    DBusNotifier notifier([&](const UserNotification& n) { fallbacks.push_back(n); }, broken);
    notifier.post(UserNotification{"corvane.pellix", std::nullopt, "Pushed: A", "corvane.pellix.sync", "id"});
    // Nothing spins here, so without a bus the fallback must run inside post itself. The
    // permission answer below must come just as directly.
    ASSERT_EQ(fallbacks.size(), 1u);
    EXPECT_EQ(fallbacks[0].body, "Pushed: A");
    bool granted = false;
    notifier.requestPermission([&](bool answer) { granted = answer; });
    EXPECT_TRUE(granted);
}

} // namespace
} // namespace pellix

#include "DBusNotifierTest.moc"
