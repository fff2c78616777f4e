/*
 * Plays both ends of one D-Bus link inside the test process, so calls and signals pass only while
 * the event loop runs. The constructor opens the client end and waits for the server end, which
 * every later signal and held reply goes out through. A Read is answered at once, refused with an
 * error, or parked until answerHeldRead. sync follows the same route as announce and comes back
 * through clientHeard.
 */
#include "support/gui/FakePortal.h"

#include <QUuid>

#include "support/EventLoop.h"

namespace pellix::test {

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// Read answers a variant holding the value's variant, as the portal does.
QDBusVariant wrapped(uint value) {
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(value))));
}

} // namespace

FakePortal::FakePortal(std::optional<uint> scheme)
    : m_scheme(scheme), m_server(std::make_unique<QDBusServer>()),
      m_name(QStringLiteral("portal-") + QUuid::createUuid().toString(QUuid::Id128)) {
    QObject::connect(m_server.get(), &QDBusServer::newConnection, this, [this](const QDBusConnection& connection) {
        m_serverSide = connection;
        m_serverSide->registerObject(kPath, this, QDBusConnection::ExportAllSlots);
    });
    m_client = QDBusConnection::connectToPeer(m_server->address(), m_name);
    qRegisterMetaType<QDBusVariant>();
    // The service name is empty because a peer connection has no bus to give out names.
    m_client.connect(QString(), kPath, kInterface, QStringLiteral("SettingChanged"), this,
                     SLOT(clientHeard(QString, QString, QDBusVariant)));
    // announce drops its signal while m_serverSide is unset, so the constructor waits for the
    // server end.
    spinUntil([this] { return m_serverSide.has_value(); });
}

FakePortal::~FakePortal() {
    QDBusConnection::disconnectFromPeer(m_name);
}

QDBusVariant FakePortal::Read(const QString& group, const QString& key) {
    ++m_reads;
    if (group != QStringLiteral("org.freedesktop.appearance") || key != QStringLiteral("color-scheme") || !m_scheme) {
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting"));
        return {};
    }
    // The hold serves one Read. It is tested after the error branch, so a refused Read leaves it
    // armed and a held one has a scheme to answer with. setDelayedReply makes Qt ignore the empty
    // return value, and the message is kept because the reply is built from it.
    if (m_holdRead) {
        m_holdRead = false;
        setDelayedReply(true);
        m_heldRead = message();
        return {};
    }
    return wrapped(*m_scheme);
}

void FakePortal::answerHeldRead() {
    if (m_heldRead && m_serverSide) {
        m_serverSide->send(m_heldRead->createReply(QVariant::fromValue(wrapped(*m_scheme))));
        m_heldRead.reset();
    }
}

void FakePortal::announce(const QString& group, const QString& key, uint value) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
    signal << group << key << QVariant::fromValue(QDBusVariant(QVariant(value)));
    if (m_serverSide) {
        m_serverSide->send(signal);
    }
}

bool FakePortal::sync() {
    // A fresh number per call tells this marker from earlier ones: the third sync sends 3 and
    // waits until 3 is heard.
    const uint mark = ++m_syncsSent;
    announce(QStringLiteral("test.sync"), QStringLiteral("mark"), mark);
    return spinUntil([this, mark] { return m_syncsHeard == mark; });
}

void FakePortal::clientHeard(const QString& group, const QString&, const QDBusVariant& value) {
    // Signals reach every receiver on the connection in the order sent, so the program has had all before.
    if (group == QStringLiteral("test.sync")) {
        m_syncsHeard = value.variant().toUInt();
    }
}

} // namespace pellix::test
