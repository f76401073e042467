// Frames come from any peer that reaches the port: cutting a stream into frames and reading
// them must give messages or failures, never a crash, and whatever is read must write back and
// read again the same way.
#include "frameassembler.h"
#include "remotemessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte says how the stream arrives: in pieces of 1 to 255 bytes, or whole.
    const qsizetype piece = data[0] == 0 ? qsizetype(size) : qsizetype(data[0]);
    const char *stream = reinterpret_cast<const char *>(data + 1);
    qsizetype left = qsizetype(size - 1);

    // References come back as themselves, so that they can be written again.
    const RemoteMessage::Resolver resolver = [](const RemoteReference &reference) -> Result<QVariant> {
        return QVariant::fromValue(reference);
    };
    const RemoteMessage::Exporter exporter = [](const QVariant &value) -> std::optional<RemoteReference> {
        if (value.metaType() != QMetaType::fromType<RemoteReference>())
            return std::nullopt;
        return value.value<RemoteReference>();
    };

    FrameAssembler assembler(1024 * 1024);
    while (left > 0) {
        const qsizetype now = std::min(piece, left);
        const auto frames = assembler.feed(stream, now);
        stream += now;
        left -= now;
        if (!frames.ok())
            return 0;   // the connection would close here
        for (const RemoteFrame &frame : frames.value()) {
            const auto message = RemoteMessage::decode(frame, resolver);
            if (!message.ok())
                return 0;
            const auto written = message.value().encode(exporter);
            if (!written.ok())
                __builtin_trap();   // something was read that cannot be written
            FrameAssembler again(1024 * 1024);
            const auto reread = again.feed(written.value().constData(), written.value().size());
            if (!reread.ok() || reread.value().size() != 1
                || !RemoteMessage::decode(reread.value().first(), resolver).ok())
                __builtin_trap();   // what we write, we must read
        }
    }
    return 0;
}
