#pragma once

#include <QByteArray>
#include <QUrl>
#include <cstdint>

// Why a relay: the platform's media player (GStreamer) trusts only the system's certificate
// store and takes none of the client's TLS settings, so media from a service whose
// certificate comes from the configured CA never plays; and Qt 6.4's stream-device input
// ends the stream as soon as one read finds no bytes waiting, which over a network is every
// read. So the player is given an http address on 127.0.0.1 under an unguessable path, and
// the relay fetches each range the player asks for from the https source over libcurl with
// verification on (the system's store plus the configured CA), writing the bytes on as they
// arrive.
//
// Each range moves through one fixed-size receive buffer: when the player stops reading,
// the loopback socket fills, the relay's write waits, and the transfer from the service waits
// with it. Nothing is kept beyond that buffer.
//
// A lease makes one source reachable for as long as it lives.
class MediaLease {
public:
    // `source` must pass safe_address (https, a host, no user info); otherwise (or when the
    // relay cannot listen) localUrl() is empty.
    explicit MediaLease(const QUrl& source);
    // The local address stops answering, and reads in flight for it end.
    ~MediaLease();
    MediaLease(const MediaLease&) = delete;
    MediaLease& operator=(const MediaLease&) = delete;

    [[nodiscard]] QUrl localUrl() const { return m_local; }

private:
    QUrl m_local;
    QByteArray m_token;
};

namespace media_relay {
// Body bytes the relay has taken from sources since the process started (all leases).
[[nodiscard]] std::int64_t bytesFetched();
} // namespace media_relay
