// The private-key file reader. A key written and read back is the key written, whatever its seed; and any
// text the reader accepts names a key that survives the same round trip.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "FuzzCheck.h"
#include "api/Ed25519Key.h"
#include "api/OpenSSHKeyFile.h"

using pellix::fuzz::check;

namespace {

void roundTrip(const QByteArray& seed) {
    const pellix::Ed25519Key key = pellix::Ed25519Key::fromSeed(seed);
    const std::optional<QByteArray> read = pellix::parseOpenSSHPrivateKey(pellix::serializeOpenSSHPrivateKey(key));
    check(read.has_value(), "a written key file does not read back");
    check(*read == seed, "a written key file reads back another key");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (bytes.size() >= pellix::Ed25519Key::seedSize) {
        roundTrip(bytes.left(pellix::Ed25519Key::seedSize));
    }
    if (const std::optional<QByteArray> seed = pellix::parseOpenSSHPrivateKey(QString::fromUtf8(bytes))) {
        check(seed->size() == pellix::Ed25519Key::seedSize, "the reader returned a seed of the wrong size");
        roundTrip(*seed);
    }
    return 0;
}
