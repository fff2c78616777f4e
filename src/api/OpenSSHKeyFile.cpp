#include "api/OpenSSHKeyFile.h"

#include <QStringList>
#include <sodium.h>

#include "api/Base64.h"

namespace pellix {

namespace {

const QByteArray kMagic("openssh-key-v1\0", 15);
const QByteArray kKeyType("ssh-ed25519");
const QByteArray kNone("none");
const QString kBeginLine = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----");
const QString kEndLine = QStringLiteral("-----END OPENSSH PRIVATE KEY-----");
constexpr int kLineWidth = 76;

void appendUInt32(quint32 value, QByteArray& buffer) {
    buffer.append(char((value >> 24) & 0xff));
    buffer.append(char((value >> 16) & 0xff));
    buffer.append(char((value >> 8) & 0xff));
    buffer.append(char(value & 0xff));
}

std::optional<quint32> readUInt32(const QByteArray& data, qsizetype& position) {
    if (data.size() - position < 4) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData() + position);
    position += 4;
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
}

std::optional<QByteArray> readString(const QByteArray& data, qsizetype& position) {
    const std::optional<quint32> count = readUInt32(data, position);
    if (!count) {
        return std::nullopt;
    }
    if (qsizetype(*count) > data.size() - position) {
        return std::nullopt;
    }
    QByteArray bytes = data.mid(position, qsizetype(*count));
    position += qsizetype(*count);
    return bytes;
}

} // namespace

void appendString(const QByteArray& bytes, QByteArray& buffer) {
    appendUInt32(quint32(bytes.size()), buffer);
    buffer.append(bytes);
}

QByteArray sshEd25519PublicKeyBlob(const QByteArray& publicKey) {
    QByteArray blob;
    appendString(kKeyType, blob);
    appendString(publicKey, blob);
    return blob;
}

QString serializeOpenSSHPrivateKey(const Ed25519Key& key) {
    const QByteArray publicKey = key.publicKey();

    QByteArray check(4, '\0');
    randombytes_buf(check.data(), size_t(check.size()));
    QByteArray privateSection;
    privateSection.append(check);
    privateSection.append(check);
    appendString(kKeyType, privateSection);
    appendString(publicKey, privateSection);
    QByteArray secret = key.seed() + publicKey;
    appendString(secret, privateSection);
    sodium_memzero(secret.data(), size_t(secret.size()));
    appendString(QByteArray(), privateSection);
    for (char pad = 1; privateSection.size() % 8 != 0; ++pad) {
        privateSection.append(pad);
    }

    QByteArray structure = kMagic;
    appendString(kNone, structure);
    appendString(kNone, structure);
    appendString(QByteArray(), structure);
    appendUInt32(1, structure);
    appendString(sshEd25519PublicKeyBlob(publicKey), structure);
    appendString(privateSection, structure);
    sodium_memzero(privateSection.data(), size_t(privateSection.size()));

    const QByteArray body = structure.toBase64();
    sodium_memzero(structure.data(), size_t(structure.size()));
    QString text = kBeginLine + QLatin1Char('\n');
    for (qsizetype offset = 0; offset < body.size(); offset += kLineWidth) {
        text += QLatin1String(body.mid(offset, kLineWidth)) + QLatin1Char('\n');
    }
    text += kEndLine + QLatin1Char('\n');
    return text;
}

std::optional<QByteArray> parseOpenSSHPrivateKey(const QString& text) {
    QString joined;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Armour lines and any other line of the same shape are dropped; nothing else is trimmed, so a
        // stray CR or blank makes the body undecodable.
        if (line.isEmpty() || line.startsWith(QLatin1String("-----"))) {
            continue;
        }
        joined += line;
    }
    const std::optional<QByteArray> decoded = decodeBase64Strict(joined.toUtf8());
    if (!decoded || decoded->size() <= kMagic.size() || !decoded->startsWith(kMagic)) {
        return std::nullopt;
    }
    const QByteArray& data = *decoded;
    qsizetype position = kMagic.size();

    const std::optional<QByteArray> cipher = readString(data, position);
    if (!cipher || *cipher != kNone) {
        return std::nullopt;
    }
    readString(data, position); // KDF name
    readString(data, position); // KDF options
    const std::optional<quint32> keyCount = readUInt32(data, position);
    if (!keyCount || *keyCount != 1) {
        return std::nullopt;
    }
    readString(data, position); // public key blob
    const std::optional<QByteArray> section = readString(data, position);
    if (!section) {
        return std::nullopt;
    }

    qsizetype inner = 0;
    const std::optional<quint32> check1 = readUInt32(*section, inner);
    const std::optional<quint32> check2 = readUInt32(*section, inner);
    if (!check1 || !check2 || *check1 != *check2) {
        return std::nullopt;
    }
    const std::optional<QByteArray> keyType = readString(*section, inner);
    if (!keyType || *keyType != kKeyType) {
        return std::nullopt;
    }
    readString(*section, inner); // public key
    const std::optional<QByteArray> secret = readString(*section, inner);
    if (!secret || secret->size() != 64) {
        return std::nullopt;
    }
    return secret->left(Ed25519Key::seedSize);
}

} // namespace pellix
