#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "api/Ed25519Key.h"

namespace pellix {

// The unencrypted OpenSSH private-key file ("openssh-key-v1", cipher "none") of one Ed25519 key.

// Appends the SSH wire string of `bytes` (a big-endian u32 count, then the bytes) to `buffer`.
void appendString(const QByteArray& bytes, QByteArray& buffer);

// The 51-byte SSH public key blob: string "ssh-ed25519", then string of the 32-byte public key.
QByteArray sshEd25519PublicKeyBlob(const QByteArray& publicKey);

// The complete file text for `key`, in the one layout that `ssh-keygen` writes for unencrypted keys.
QString serializeOpenSSHPrivateKey(const Ed25519Key& key);

// The 32-byte seed of the single unencrypted Ed25519 key in `text`, or nothing when the text is not such a
// key. Any line width, comment and padding are accepted; the stored public keys are not compared with the
// seed, since the caller derives the public key from it. Prints nothing.
std::optional<QByteArray> parseOpenSSHPrivateKey(const QString& text);

} // namespace pellix
