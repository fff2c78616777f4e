#include <QFile>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include "api/Base64.h"
#include "api/OpenSSHKeyFile.h"
#include "support/TempHome.h"

namespace pellix {
namespace {

QByteArray u32(quint32 value) {
    QByteArray out;
    out.append(char(value >> 24)).append(char((value >> 16) & 0xff)).append(char((value >> 8) & 0xff));
    out.append(char(value & 0xff));
    return out;
}

QByteArray str(const QByteArray& bytes) {
    QByteArray out;
    appendString(bytes, out);
    return out;
}

// The parts of a key structure, each of which a case may spoil.
struct Layout {
    QByteArray magic = QByteArray("openssh-key-v1\0", 15);
    QByteArray cipher = "none";
    quint32 keyCount = 1;
    QByteArray check1 = QByteArray::fromHex("a1b2c3d4");
    QByteArray check2 = QByteArray::fromHex("a1b2c3d4");
    QByteArray keyType = "ssh-ed25519";
    int privateKeyLength = 64;
    QByteArray comment;
    QByteArray padding; // empty: 1, 2, 3, ... to a multiple of 8
};

QByteArray structureFor(const Ed25519Key& key, const Layout& layout) {
    QByteArray section = layout.check1 + layout.check2 + str(layout.keyType) + str(key.publicKey()) +
                         str((key.seed() + key.publicKey()).left(layout.privateKeyLength)) + str(layout.comment);
    if (layout.padding.isEmpty()) {
        for (char pad = 1; section.size() % 8 != 0; ++pad) {
            section.append(pad);
        }
    } else {
        section += layout.padding;
    }
    return layout.magic + str(layout.cipher) + str("none") + str("") + u32(layout.keyCount) +
           str(sshEd25519PublicKeyBlob(key.publicKey())) + str(section);
}

QString armoured(const QByteArray& structure, int width = 70, const QString& lineEnd = QStringLiteral("\n")) {
    const QByteArray body = structure.toBase64();
    QString text = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----") + lineEnd;
    for (qsizetype i = 0; i < body.size(); i += width) {
        text += QLatin1String(body.mid(i, width)) + lineEnd;
    }
    return text + QStringLiteral("-----END OPENSSH PRIVATE KEY-----") + lineEnd;
}

QByteArray bodyOf(const QString& text) {
    QByteArray joined;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("-----"))) {
            joined += line.toLatin1();
        }
    }
    return *decodeBase64Strict(joined);
}

TEST(OpenSSHKeyFile, WriterProducesTheOneLayoutAndReadsBack) {
    const Ed25519Key key = Ed25519Key::generate();
    const QString text = serializeOpenSSHPrivateKey(key);

    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 8); // begin, 5 body lines, end, and the empty rest after the final LF
    EXPECT_EQ(lines[0], QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----"));
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(lines[i].size(), 76);
    }
    EXPECT_EQ(lines[5].size(), 8);
    EXPECT_EQ(lines[6], QStringLiteral("-----END OPENSSH PRIVATE KEY-----"));
    EXPECT_EQ(lines[7], QString());
    EXPECT_FALSE(text.contains(QLatin1Char('\r')));
    EXPECT_FALSE(text.contains(QLatin1Char('=')));

    const QByteArray structure = bodyOf(text);
    ASSERT_EQ(structure.size(), 234);
    EXPECT_TRUE(structure.endsWith(QByteArray::fromHex("0102030405")));
    // The private section holds the seed followed by the public key, and the two check integers agree.
    EXPECT_EQ(structure.mid(98, 4), structure.mid(102, 4));
    EXPECT_TRUE(structure.contains(key.seed() + key.publicKey()));

    EXPECT_EQ(parseOpenSSHPrivateKey(text), key.seed());
}

TEST(OpenSSHKeyFile, TwoFilesOfOneKeyDifferOnlyInTheCheckBytes) {
    const Ed25519Key key = Ed25519Key::generate();
    QByteArray first = bodyOf(serializeOpenSSHPrivateKey(key));
    QByteArray second = bodyOf(serializeOpenSSHPrivateKey(key));
    ASSERT_EQ(first.size(), second.size());
    // Four random bytes repeated once; equal draws are possible but vanishingly rare.
    EXPECT_NE(first.mid(98, 8), second.mid(98, 8));
    first.replace(98, 8, QByteArray(8, '\0'));
    second.replace(98, 8, QByteArray(8, '\0'));
    EXPECT_EQ(first, second);
}

TEST(OpenSSHKeyFile, ReaderAcceptsTheWiderFamilyAndRefusesEverythingElse) {
    const Ed25519Key key = Ed25519Key::generate();
    const QByteArray good = structureFor(key, Layout());
    const QString goodText = armoured(good);

    Layout commented;
    commented.comment = "me@laptop";
    Layout otherPadding;
    otherPadding.padding = QByteArray::fromHex("ffffffffffffff");
    Layout encrypted;
    encrypted.cipher = "aes256-ctr";
    Layout twoKeys;
    twoKeys.keyCount = 2;
    Layout rsa;
    rsa.keyType = "ssh-rsa";
    Layout checksDiffer;
    checksDiffer.check2 = QByteArray::fromHex("a1b2c3d5");
    Layout shortKey;
    shortKey.privateKeyLength = 63;
    Layout wrongMagic;
    wrongMagic.magic = QByteArray("openssh-key-v2\0", 15);

    QString middleDashes = goodText;
    middleDashes.insert(goodText.indexOf(QLatin1Char('\n')) + 72, QStringLiteral("----- stray line\n"));
    QString trailingBlank = goodText;
    trailingBlank.insert(goodText.indexOf(QLatin1Char('\n'), 40), QLatin1Char(' '));
    QString middlePadding = QLatin1String(good.left(31).toBase64()) + QLatin1String(good.mid(31).toBase64());

    struct Case {
        const char* name;
        QString text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"wrapped at 70", goodText, true},
        {"wrapped at 64", armoured(good, 64), true},
        {"body without armour", QLatin1String(good.toBase64()), true},
        {"stray dashed line inside the body", middleDashes, true},
        {"non-empty comment", armoured(structureFor(key, commented)), true},
        {"other padding", armoured(structureFor(key, otherPadding)), true},
        {"CR LF line ends", armoured(good, 70, QStringLiteral("\r\n")), false},
        {"trailing blank on a line", trailingBlank, false},
        {"padding inside the base64", middlePadding, false},
        {"not base64 at all", QStringLiteral("-----BEGIN-----\nhello world\n"), false},
        {"empty", QString(), false},
        {"truncated", armoured(good.left(200)), false},
        {"only the magic", armoured(QByteArray("openssh-key-v1\0", 15)), false},
        {"wrong magic", armoured(structureFor(key, wrongMagic)), false},
        {"encrypted", armoured(structureFor(key, encrypted)), false},
        {"two keys", armoured(structureFor(key, twoKeys)), false},
        {"rsa key", armoured(structureFor(key, rsa)), false},
        {"check integers differ", armoured(structureFor(key, checksDiffer)), false},
        {"63-byte private key", armoured(structureFor(key, shortKey)), false},
    };
    for (const Case& c : cases) {
        const std::optional<QByteArray> seed = parseOpenSSHPrivateKey(c.text);
        if (c.accepted) {
            EXPECT_EQ(seed, key.seed()) << c.name;
        } else {
            EXPECT_FALSE(seed.has_value()) << c.name;
        }
    }
}

QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
    QProcess process;
    process.start(program, arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000)) {
        ADD_FAILURE() << "ssh-keygen did not finish";
    }
    if (exitCode) {
        *exitCode = process.exitCode();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString publicKeyLine(const QByteArray& publicKey) {
    return QStringLiteral("ssh-ed25519 ") + QLatin1String(sshEd25519PublicKeyBlob(publicKey).toBase64());
}

TEST(OpenSSHKeyFile, SshKeygenReadsWhatWeWrite) {
    test::TempHome home;
    const Ed25519Key key = Ed25519Key::generate();
    const QString path = home.write(QStringLiteral("ours.key"), serializeOpenSSHPrivateKey(key).toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    int exitCode = -1;
    const QString derived =
        run(QStringLiteral("ssh-keygen"), {QStringLiteral("-y"), QStringLiteral("-f"), path}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(derived, publicKeyLine(key.publicKey()));
}

TEST(OpenSSHKeyFile, WeReadWhatSshKeygenWrites) {
    test::TempHome home;
    const QString path = home.file(QStringLiteral("theirs.key"));
    int exitCode = -1;
    run(QStringLiteral("ssh-keygen"),
        {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
         QStringLiteral("-C"), QStringLiteral("someone@somewhere"), QStringLiteral("-f"), path},
        &exitCode);
    ASSERT_EQ(exitCode, 0);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<QByteArray> seed = parseOpenSSHPrivateKey(QString::fromUtf8(file.readAll()));
    ASSERT_TRUE(seed.has_value());

    QFile publicFile(path + QStringLiteral(".pub"));
    ASSERT_TRUE(publicFile.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(publicFile.readAll()).section(QLatin1Char(' '), 0, 1);
    EXPECT_EQ(publicKeyLine(Ed25519Key::fromSeed(*seed).publicKey()), expected);
}

TEST(Base64Strict, AcceptsOnlyPaddedStandardBase64) {
    EXPECT_EQ(decodeBase64Strict("aGVsbG8="), QByteArray("hello"));
    EXPECT_EQ(decodeBase64Strict("aGk="), QByteArray("hi"));
    EXPECT_EQ(decodeBase64Strict("aA=="), QByteArray("h"));
    EXPECT_EQ(decodeBase64Strict(""), QByteArray(""));
    EXPECT_EQ(decodeBase64Strict("+/+/"), QByteArray::fromHex("fbffbf"));
    for (const char* bad : {"aGVsbG8", "aGVs\nbG8=", "aGVs bG8=", "aG=sbG8=", "a===", "aGVsbG8-", "====", "aGk=aGk="}) {
        EXPECT_FALSE(decodeBase64Strict(bad).has_value()) << bad;
    }
}

} // namespace
} // namespace pellix
