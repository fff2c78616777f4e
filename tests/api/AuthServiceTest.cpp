/*
 * Checks how the signing key and the login token are kept, in memory and in files, each test in a
 * temporary home. Most tests prepare files, make an identity from them and compare its answers
 * with what is on disk. Making a second identity over the same home plays the part of the next
 * start. There are two views of the state: the "current" accessors show a change at once on
 * whichever thread made it, while the plain ones follow on the main thread through its event loop.
 */
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <thread>

#include "ApiTestSupport.h"
#include "api/OpenSSHKeyFile.h"
#include "common/HomePaths.h"
#include "support/Deadline.h"

namespace pellix {
namespace {

using test::TempHome;
using namespace std::chrono_literals;

// Gives the permission bits together with the set-id and sticky bits, so 0600 matches only if none
// of those is set. A path that cannot be examined gives -1, which equals no mode.
int modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return int(info.st_mode & 07777);
}

// What lstat says of `path`: its kind and size.
std::pair<mode_t, off_t> kindAndSize(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        // A missing path gives zeros, so a file that was removed also differs from its earlier
        // state.
        return {0, 0};
    }
    return {info.st_mode & S_IFMT, info.st_size};
}

// Counts the emissions of one signal.
struct SignalCount {
    template <typename Signal>
    SignalCount(AuthService* sender, Signal signal) {
        // The sender is also the context object, so the counting runs on its thread and the
        // connection ends with it. The lambda keeps the address of this counter, which therefore
        // must not be moved or copied.
        QObject::connect(sender, signal, sender, [this] { ++count; });
    }
    int count = 0;
};

// A missing file and an empty one look the same here, so callers compare with content that is not
// empty.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A home with settings; the identity is made by each test.
struct Identity {
    explicit Identity(const QString& keyPath = QString()) {
        // The settings are written before the object that reads them is made. The address is only
        // there to fill the file; these tests send no requests.
        test::writeSettings(home, QStringLiteral("http://127.0.0.1:9"), keyPath);
        config = std::make_unique<ConfigService>();
    }
    // Each call reads the key and token files anew, as a fresh start would.
    std::unique_ptr<AuthService> make() { return std::make_unique<AuthService>(*config); }

    // Declared first and so destroyed last: the home is still there while the settings object
    // goes.
    TempHome home;
    std::unique_ptr<ConfigService> config;
};

TEST(AuthService, GeneratedKeyIsWrittenPrivatelyAndLoadsAgainInANewProcess) {
    Identity identity;
    const QString keyPath = identity.home.file(QStringLiteral(".qx/private.key"));
    QFile::remove(identity.home.file(QStringLiteral(".qx/config.toml")));
    // The whole folder goes, not just the settings file, so generating the key has to create the
    // folder again with the right mode.
    QDir(identity.home.file(QStringLiteral(".qx"))).removeRecursively();

    auto auth = identity.make();
    EXPECT_FALSE(auth->hasSigningKey());
    EXPECT_TRUE(auth->generateKeys());
    EXPECT_TRUE(auth->hasSigningKey());
    EXPECT_EQ(modeOf(keyPath), 0600);
    EXPECT_EQ(modeOf(identity.home.file(QStringLiteral(".qx"))), 0700);

    const QString fingerprint = auth->fingerprint();
    // The prefix "SHA256:" has 7 characters, and a 32-byte digest in base64 has 44, of which the
    // one "=" at the end is dropped: 7 + 43 = 50.
    EXPECT_EQ(fingerprint.size(), 50);
    EXPECT_TRUE(fingerprint.startsWith(QStringLiteral("SHA256:")));
    EXPECT_FALSE(fingerprint.contains(QLatin1Char('=')));
    const QString publicKey = *auth->publicKeyString();
    // The type name and its space take 12 characters. The blob holds two 4-byte lengths, the
    // 11-byte type name and the 32-byte key, 51 bytes in all, which base64 makes 68: 12 + 68 = 80.
    EXPECT_EQ(publicKey.size(), 80);
    EXPECT_TRUE(publicKey.startsWith(QStringLiteral("ssh-ed25519 ")));
    // The single space shows that no comment follows the key.
    EXPECT_EQ(publicKey.count(QLatin1Char(' ')), 1);

    // The same file read by a new identity (as at the next start) gives the same key.
    auto again = identity.make();
    EXPECT_EQ(again->fingerprint(), fingerprint);
    EXPECT_EQ(again->publicKeyString(), publicKey);

    // ssh-keygen computes the same fingerprint from the file we wrote.
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"), keyPath});
    ASSERT_TRUE(keygen.waitForFinished(20000));
    // ssh-keygen prints the bit count, the fingerprint and then the comment, so field 1, counted
    // from zero, is the fingerprint.
    EXPECT_EQ(QString::fromUtf8(keygen.readAllStandardOutput()).section(QLatin1Char(' '), 1, 1), fingerprint);
}

// A fixed seed gives fixed results, so a change in the encoding is caught even if writing and
// reading changed together and still agreed with each other.
TEST(AuthService, FingerprintAndPublicKeyOfAKnownKey) {
    QByteArray seed;
    for (int i = 0; i < 32; ++i) {
        seed.append(char(i));
    }
    Identity identity;
    identity.home.write(QStringLiteral(".qx/private.key"),
                        serializeOpenSSHPrivateKey(Ed25519Key::fromSeed(seed)).toUtf8());
    auto auth = identity.make();
    // The seed 00 01 ... 1f; the fingerprint is the one `ssh-keygen -l` prints for this public key.
    EXPECT_EQ(auth->fingerprint(), QStringLiteral("SHA256:lbmsoA0yIEcEiVDRnMWuzm+nV+3ZEEpVIURqFoeSspg"));
    EXPECT_EQ(auth->publicKeyString(),
              QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAOhB7/zzhC+HXDdGOdLwJln5NYwm6UNXx3chmQSVTG4"));
}

// The "~" stands for the temporary home. Neither folder exists beforehand, and both have to be
// created closed to others, not just the innermost one.
TEST(AuthService, ConfiguredKeyPathGetsItsMissingFoldersOwnerOnly) {
    Identity identity(QStringLiteral("~/keys/nested/id.key"));
    auto auth = identity.make();
    EXPECT_TRUE(auth->generateKeys());
    EXPECT_EQ(modeOf(identity.home.file(QStringLiteral("keys"))), 0700);
    EXPECT_EQ(modeOf(identity.home.file(QStringLiteral("keys/nested"))), 0700);
    EXPECT_EQ(modeOf(identity.home.file(QStringLiteral("keys/nested/id.key"))), 0600);
    // A configured path replaces the default one; no second copy of the key may appear there.
    EXPECT_FALSE(QFile::exists(identity.home.file(QStringLiteral(".qx/private.key"))));
}

TEST(AuthService, AnExistingKeyFileIsNeverOverwritten) {
    Identity identity;
    const QString path = identity.home.write(QStringLiteral(".qx/private.key"), "not a key\n");
    auto auth = identity.make();

    // The capture starts after the identity was made, so the expected line is the one printed by
    // this attempt alone.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(auth->generateKeys());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Failed to parse Ed25519 private key\n");
    EXPECT_EQ(readAll(path), QByteArray("not a key\n"));
    EXPECT_FALSE(auth->hasSigningKey());
    EXPECT_FALSE(auth->publicKeyString().has_value());

    // A good existing file is loaded instead.
    const Ed25519Key key = Ed25519Key::generate();
    identity.home.write(QStringLiteral(".qx/private.key"), serializeOpenSSHPrivateKey(key).toUtf8());
    // False means that no new key was made, not that none is available: the existing one has just
    // been loaded, as the next line shows.
    EXPECT_FALSE(auth->generateKeys());
    EXPECT_TRUE(auth->hasSigningKey());
    EXPECT_EQ(auth->publicKeyString(),
              QStringLiteral("ssh-ed25519 ") + QLatin1String(sshEd25519PublicKeyBlob(key.publicKey()).toBase64()));
}

TEST(AuthService, KeyFileFailuresThrowAndChangeNothing) {
    {
        // A plain file stands where the key's folder would have to be, so creating the folder
        // fails before any key is written.
        Identity identity(QStringLiteral("~/blocker/id.key"));
        identity.home.write(QStringLiteral("blocker"), "a file where a folder should be");
        auto auth = identity.make();
        EXPECT_THROW(auth->generateKeys(), std::system_error);
        EXPECT_FALSE(auth->hasSigningKey());
    }
    {
        // A name of 300 characters is longer than common file systems allow, which is 255 bytes.
        // The folder itself exists, so here the writing of the file is what fails, with an error
        // that names the path.
        const QString longName = QString(300, QLatin1Char('k'));
        Identity identity(QStringLiteral("~/") + longName);
        auto auth = identity.make();
        try {
            auth->generateKeys();
            ADD_FAILURE() << "no error";
        } catch (const AuthService::KeyError& error) {
            EXPECT_EQ(error.description(), QStringLiteral("Failed to write key file: ") + identity.home.file(longName));
        }
        EXPECT_FALSE(auth->hasSigningKey());
        // A key that could not be stored must not stay in use either, or it would be lost at the
        // next start.
        EXPECT_FALSE(auth->currentFingerprint().has_value());
    }
}

TEST(AuthService, TokenFileIsTrimmedAndBlankMeansNone) {
    struct Case {
        std::optional<QByteArray> file;
        std::optional<QString> token;
    };
    // Spaces, tabs and line breaks around the token are dropped, so a file edited by hand still
    // works. Bytes that are not UTF-8 count as no token, the same as a blank or missing file.
    const std::vector<Case> cases = {
        {QByteArray("tok-1\n"), QStringLiteral("tok-1")},
        {QByteArray("  tok-2 \r\n"), QStringLiteral("tok-2")},
        {QByteArray(" \n\t\n"), std::nullopt},
        {QByteArray(""), std::nullopt},
        {QByteArray("\xff\xfe tok"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        Identity identity;
        if (c.file) {
            identity.home.write(QStringLiteral(".qx/token"), *c.file);
        }
        auto auth = identity.make();
        // The optional accessor, the yes-or-no one and the plain string must agree; the plain one
        // shows "none" as an empty string.
        EXPECT_EQ(auth->currentToken(), c.token);
        EXPECT_EQ(auth->hasToken(), c.token.has_value());
        EXPECT_EQ(auth->token(), c.token.value_or(QString()));
    }
}

// A key or token path holding no regular file must not hold up the start (a FIFO blocks open() until a writer
// comes) nor fill the memory (a device never ends): such a file counts as unreadable, and is left as it is.
TEST(AuthService, KeyAndTokenThatAreNoRegularFilesReadAsNoneAtOnce) {
    const struct {
        const char* name;
        std::function<void(const QString& path)> make;
    } cases[] = {
        {"a FIFO", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"a link to /dev/zero", [](const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); }},
        {"a file far too large",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // 16 shifted left by 20 bits is 16 MiB. Resizing sets the length without writing that
             // much data.
             ASSERT_TRUE(file.resize(qint64(16) << 20));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Identity identity;
        const QString keyPath = identity.config->privateKeyPath();
        c.make(keyPath);
        c.make(AuthService::tokenFilePath());
        const auto before = kindAndSize(keyPath);
        // If the code under test does block on a FIFO, this lets its reader go, so that the test
        // can fail instead of hanging. Both paths need it, as either may be the one that blocks.
        const auto unblock = [&] {
            test::freeingFifoReader(keyPath)();
            test::freeingFifoReader(AuthService::tokenFilePath())();
        };
        std::unique_ptr<AuthService> auth;
        QThread* const tests = QThread::currentThread();
        ASSERT_TRUE(test::endsWithin(
            1s,
            [&] {
                auth = identity.make();
                // The identity is made on a different thread here and has to be handed to the
                // test's thread. Qt allows an object to be pushed away only from the thread it
                // lives in, so this must happen inside the lambda.
                auth->moveToThread(tests);
            },
            unblock));
        EXPECT_FALSE(auth->hasSigningKey());
        EXPECT_EQ(auth->currentToken(), std::nullopt);
        // Starts as true, so a call that never finishes also fails the check below.
        bool generated = true;
        EXPECT_TRUE(test::endsWithin(
            1s, [&] { generated = auth->generateKeys(); }, unblock));
        EXPECT_FALSE(generated) << "a key path with something there is never written over";
        EXPECT_EQ(kindAndSize(keyPath), before);
    }
}

TEST(AuthService, SavedTokenIsWrittenExactlyOwnerOnlyReplacingAWiderFile) {
    Identity identity;
    const QString path = identity.home.write(QStringLiteral(".qx/token"), "old-token");
    // Readable by everyone, as a file made by another tool might be. The new file must not inherit
    // this.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    struct stat before {};
    ::stat(QFile::encodeName(path).constData(), &before);
    // Held open, so its inode number cannot be handed to the new file.
    QFile oldFile(path);
    ASSERT_TRUE(oldFile.open(QIODevice::ReadOnly));

    auto auth = identity.make();
    EXPECT_EQ(auth->token(), QStringLiteral("old-token"));
    SignalCount changed(auth.get(), &AuthService::tokenChanged);
    auth->saveToken(QStringLiteral("new-token"));
    EXPECT_EQ(changed.count, 1);
    // Saving the same token again is no change and sends no signal, so views are not refreshed for
    // nothing.
    auth->saveToken(QStringLiteral("new-token"));
    EXPECT_EQ(changed.count, 1);

    EXPECT_EQ(readAll(path), QByteArray("new-token"));
    EXPECT_EQ(modeOf(path), 0600);
    struct stat after {};
    ::stat(QFile::encodeName(path).constData(), &after);
    // Another inode number shows that the token went into a new file that took the old one's
    // place. Rewriting the old file would have kept its number.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(identity.make()->token(), QStringLiteral("new-token"));

    // Nothing but the token file itself is left in the folder.
    EXPECT_EQ(QDir(identity.home.file(QStringLiteral(".qx"))).entryList(QDir::Files),
              QStringList({QStringLiteral("config.toml"), QStringLiteral("token")}));

    // An empty string that is not null means "no token" as well, in both views.
    auth->saveToken(QString(""));
    EXPECT_FALSE(auth->hasToken());
    EXPECT_FALSE(auth->currentHasToken());
}

TEST(AuthService, SavedTokenWithoutTheFolderLivesInMemoryOnly) {
    Identity identity;
    QDir(identity.home.file(QStringLiteral(".qx"))).removeRecursively();
    auto auth = identity.make();
    // Nothing may be printed although the token could not be stored; it simply lasts as long as
    // the object.
    testing::internal::CaptureStdout();
    auth->saveToken(QStringLiteral("tok"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(auth->hasToken());
    // Saving a token does not create the folder, in contrast to generating a key.
    EXPECT_FALSE(QFileInfo::exists(identity.home.file(QStringLiteral(".qx"))));

    // After the file is gone (an account destruction), loading forgets the token.
    auth->loadToken();
    EXPECT_FALSE(auth->hasToken());
}

// After an account's destruction: the token goes, and with it the file, unless the service lives in memory only,
// which leaves every file as it was.
TEST(AuthService, ClearedTokenTakesItsFileOnlyWhenKeptOnDisk) {
    Identity identity;
    const QString path = identity.home.write(QStringLiteral(".qx/token"), "tok");
    {
        // An identity that is handed its key keeps everything in memory, so neither saving nor
        // clearing may touch the token file that already exists.
        AuthService inMemory(*identity.config, Ed25519Key::generate());
        inMemory.saveToken(QStringLiteral("tok-in-memory"));
        inMemory.clearToken();
        EXPECT_FALSE(inMemory.hasToken());
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    auto onDisk = identity.make();
    ASSERT_TRUE(onDisk->hasToken());
    SignalCount changed(onDisk.get(), &AuthService::tokenChanged);
    onDisk->clearToken();
    EXPECT_FALSE(onDisk->hasToken());
    EXPECT_FALSE(onDisk->currentHasToken());
    EXPECT_FALSE(QFileInfo::exists(path));
    // Checked before the second clearing, which is there only to show that clearing twice does no
    // harm.
    EXPECT_EQ(changed.count, 1);
    onDisk->clearToken(); // nothing left to remove
    EXPECT_FALSE(onDisk->hasToken());
}

TEST(AuthService, SignatureCoversPrefixNonceAndFingerprint) {
    Identity identity;
    auto auth = identity.make();
    testing::internal::CaptureStdout();
    // Without a key there is nothing to sign with; the empty result is the whole answer and
    // nothing is printed.
    EXPECT_FALSE(auth->signChallenge(QStringLiteral("n")).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    auth->generateKeys();
    // The "ü" takes two bytes in UTF-8, so a nonce signed in another encoding would fail the
    // verification below.
    const QString nonce = QStringLiteral("nonce-ü-1");
    const QString signature = *auth->signChallenge(nonce);
    EXPECT_EQ(signature.size(), 88);
    // The signed message is the fixed prefix, the nonce, a colon and the fingerprint. The other
    // side has to rebuild it byte for byte.
    const QByteArray message = "corvane.pellix-auth-v1:" + nonce.toUtf8() + ":" + auth->fingerprint().toUtf8();
    // Skips the 12 characters of "ssh-ed25519 ", decodes the rest and takes the last 32 of its 51
    // bytes, which are the bare public key.
    const QByteArray publicKey = QByteArray::fromBase64(auth->publicKeyString()->mid(12).toLatin1()).right(32);
    const QByteArray raw = QByteArray::fromBase64(signature.toLatin1());
    // libsodium checks the signature directly, without the code under test, and returns 0 when it
    // is valid.
    EXPECT_EQ(crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(raw.constData()),
                                          reinterpret_cast<const unsigned char*>(message.constData()),
                                          size_t(message.size()),
                                          reinterpret_cast<const unsigned char*>(publicKey.constData())),
              0);
}

TEST(AuthService, ChangesMadeOnAWorkerReachTheMainThreadViewThroughItsEventLoop) {
    Identity identity;
    auto auth = identity.make();
    SignalCount keyChanged(auth.get(), &AuthService::signingKeyChanged);
    SignalCount tokenChanged(auth.get(), &AuthService::tokenChanged);

    // The identity belongs to the main thread but is changed from this one, as happens when a
    // blocking client call logs in on a worker.
    std::thread worker([&] {
        auth->generateKeys();
        auth->saveToken(QStringLiteral("from-worker"));
        // The worker sees its own changes at once.
        EXPECT_TRUE(auth->currentFingerprint().has_value());
        EXPECT_EQ(auth->currentToken(), QStringLiteral("from-worker"));
    });
    worker.join();
    // The join guarantees that the changes are made, yet the main thread's view is still the old
    // one, because its event loop has not run. Code on that thread never sees the state change in
    // the middle of a function.
    EXPECT_FALSE(auth->hasSigningKey());
    EXPECT_FALSE(auth->hasToken());

    QCoreApplication::processEvents();
    EXPECT_TRUE(auth->hasSigningKey());
    EXPECT_EQ(auth->fingerprint(), *auth->currentFingerprint());
    EXPECT_EQ(auth->token(), QStringLiteral("from-worker"));
    // One signal for each change, although it was made on another thread.
    EXPECT_EQ(keyChanged.count, 1);
    EXPECT_EQ(tokenChanged.count, 1);
}

} // namespace
} // namespace pellix
