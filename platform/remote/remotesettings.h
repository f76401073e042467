#pragma once

#include <QtGlobal>

#include <chrono>

/// The limits of one remote connection. A server applies its settings to every connection it
/// accepts; a client passes them when it connects. Plain value: copy freely.
struct RemoteSettings
{
    /// "No limit" for the time-outs below.
    static constexpr std::chrono::milliseconds kNoLimit = std::chrono::milliseconds::max();

    /// Resolving, connecting and the greeting together; also how long a server waits for the
    /// greeting of a peer it accepted before it closes that connection.
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(10);
    /// How long a call may wait to hand its message to the system (a peer that stops reading
    /// fills the socket). A one-way call waits only while the unsent backlog is over
    /// kBacklogLimit. Also how long a frame being received may make no progress
    /// (kFrameProgressBytes).
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
    /// How long a two-way call waits for its reply, counted from the start of the call. Finite
    /// by default, so that no peer can hold a caller for ever; kNoLimit only where asked for.
    std::chrono::milliseconds replyTimeout = std::chrono::minutes(5);

    /// The largest message accepted or sent; a bigger one closes the connection that brought it.
    /// Archives cross the wire, so this is large.
    qint64 maxFrameBytes = qint64(256) * 1024 * 1024;

    /// TCP keepalive: a silent peer is probed after `keepAliveIdle`, every `keepAliveInterval`,
    /// and the connection dies after `keepAliveProbes` unanswered probes.
    std::chrono::seconds keepAliveIdle{15};
    std::chrono::seconds keepAliveInterval{5};
    int keepAliveProbes = 4;

    /// A frame under way must grow by this many bytes (or end) within each requestTimeout, or its
    /// connection ends: a peer that stops inside a frame, or drips it, holds its buffers no
    /// longer than that.
    static constexpr qint64 kFrameProgressBytes = qint64(64) * 1024;
    /// Unsent bytes past which a one-way call waits (up to requestTimeout) for the peer to read.
    static constexpr qint64 kBacklogLimit = qint64(64) * 1024 * 1024;
    /// Received requests not served yet, in bytes (each counts a little more than its size),
    /// past which a connection is not read until its serving thread catches up; the peer then
    /// waits, as it would for any slow reader.
    static constexpr qint64 kUnservedLimit = qint64(64) * 1024 * 1024;
};
