/*
 * Wraps libsodium's Ed25519 calls in a value type that owns its key bytes. Both factories
 * initialise the library before they fill a key, and since the default constructor is private,
 * other code gets a key from them or by copying one. Signing therefore needs no initialisation
 * check of its own.
 */
#include "api/Ed25519Key.h"

#include <mutex>
#include <sodium.h>
#include <stdexcept>

namespace pellix {

void ensureSodiumReady() {
    static std::once_flag once;
    static bool ready = false;
    // sodium_init() returns 1 when the library is already initialised, so only a negative result
    // is a failure. A failure is remembered: later calls throw without trying again.
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    if (!ready) {
        throw std::runtime_error("the crypto library could not be initialised");
    }
}

Ed25519Key Ed25519Key::generate() {
    ensureSodiumReady();
    Ed25519Key key;
    crypto_sign_keypair(key.m_public.data(), key.m_secret.data());
    return key;
}

Ed25519Key Ed25519Key::fromSeed(const QByteArray& seed) {
    ensureSodiumReady();
    if (seed.size() != seedSize) {
        throw std::runtime_error("an Ed25519 seed must be 32 bytes long");
    }
    Ed25519Key key;
    crypto_sign_seed_keypair(key.m_public.data(), key.m_secret.data(),
                             reinterpret_cast<const unsigned char*>(seed.constData()));
    return key;
}

Ed25519Key::Ed25519Key(const Ed25519Key& other) : m_secret(other.m_secret), m_public(other.m_public) {}

Ed25519Key& Ed25519Key::operator=(const Ed25519Key& other) {
    m_secret = other.m_secret;
    m_public = other.m_public;
    return *this;
}

Ed25519Key::~Ed25519Key() {
    // A plain memset on a dying object may be optimised away; sodium_memzero is not. Each copy
    // wipes its own bytes.
    sodium_memzero(m_secret.data(), m_secret.size());
}

QByteArray Ed25519Key::seed() const {
    return QByteArray(reinterpret_cast<const char*>(m_secret.data()), seedSize);
}

QByteArray Ed25519Key::publicKey() const {
    return QByteArray(reinterpret_cast<const char*>(m_public.data()), publicKeySize);
}

QByteArray Ed25519Key::sign(const QByteArray& message) const {
    QByteArray signature(signatureSize, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<unsigned long long>(message.size()), m_secret.data());
    return signature;
}

} // namespace pellix
