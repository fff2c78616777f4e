#pragma once

#include <QByteArray>
#include <array>

namespace pellix {

// An Ed25519 signing key held in memory: the 32-byte seed with its 32-byte public key.
// The secret bytes are wiped when the object goes away.
class Ed25519Key {
public:
    static constexpr int seedSize = 32;
    static constexpr int publicKeySize = 32;
    static constexpr int signatureSize = 64;

    // A new key from the system's secure random source. Throws std::runtime_error when the
    // crypto library cannot be initialised.
    static Ed25519Key generate();
    // The key of a 32-byte seed. Throws std::runtime_error when the seed has another size or the
    // crypto library cannot be initialised.
    static Ed25519Key fromSeed(const QByteArray& seed);

    Ed25519Key(const Ed25519Key& other);
    Ed25519Key& operator=(const Ed25519Key& other);
    ~Ed25519Key();

    QByteArray seed() const;
    QByteArray publicKey() const;
    // The 64-byte detached signature of `message`.
    QByteArray sign(const QByteArray& message) const;

private:
    Ed25519Key() = default;

    // libsodium's secret key layout: the seed followed by the public key.
    std::array<unsigned char, 64> m_secret{};
    std::array<unsigned char, 32> m_public{};
};

// Initialises libsodium once per process; throws std::runtime_error when that fails.
void ensureSodiumReady();

} // namespace pellix
