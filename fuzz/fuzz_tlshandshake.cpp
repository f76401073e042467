// Before a peer has proved its key, all a server does with its bytes is the TLS handshake: any
// input must end in a handshake that waits, fails or (never, without a key) succeeds, and never
// in a crash, whatever pieces it arrives in.
#include "remoteidentity.h"
#include "tlschannel_p.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::shared_ptr<TlsContext> context =
        TlsContext::create(RemoteIdentity::generate().value(), TlsContext::Side::Acceptor).value();
    if (size < 1)
        return 0;
    // The first byte says how the bytes arrive: in pieces of 1 to 255 bytes, or whole.
    const qsizetype piece = data[0] == 0 ? qsizetype(size) : qsizetype(data[0]);
    const char *input = reinterpret_cast<const char *>(data + 1);
    qsizetype left = qsizetype(size - 1);
    auto channel = TlsChannel::create(context, [](const QByteArray &) -> Result<void> {
        return Failure{QStringLiteral("nobody is listed"), EACCES};
    });
    if (!channel)
        return 0;
    while (left > 0) {
        const qsizetype now = std::min(piece, left);
        channel.value()->takeInput(input, now);
        input += now;
        left -= now;
        const TlsChannel::Handshake step = channel.value()->handshake();
        channel.value()->takeOutput();
        if (step == TlsChannel::Handshake::Failed)
            return 0;   // the connection would close here
        if (step == TlsChannel::Handshake::Done)
            __builtin_trap();   // nobody is listed: no handshake may finish
    }
    return 0;
}
