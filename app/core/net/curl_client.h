#pragma once

#include "net/system_proxy.h"
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// One HTTP exchange of the byte-moving paths (upload PUTs and parts, downloads, the ZIP
// reader's byte ranges) on libcurl's multi interface, which runs on the Qt event loop.
// Why not QtNetwork: it feeds streamed uploads to its network thread 16 KiB at a time,
// copies every downloaded byte more than once, queues a seventh request to one host behind
// six, and cannot set a connect limit; libcurl moves the same bytes at wire speed.
//
// A request runs on the event loop of the thread that owns it, unless it allows another
// thread (setAnyThread): then it runs on one of a few transfer threads, each with an event
// loop and a multi handle of its own, so that the TLS work and the copying of several large
// transfers use several cores. Either way curl calls the body source, sink and receive gate
// from inside the loop that runs the request, synchronously, and the request's signals are
// delivered later on the owner's thread, never from inside curl, so that a coroutine resumed
// by them may start or end other requests freely. Methods are called from the owner's thread,
// except where they say otherwise.
//
// Every request verifies the peer against the system's trust store plus the extra CA file of
// config::trustedCaFile(), goes through the proxy of config::transferProxy(), sends exactly
// the headers set here (curl's default "Accept" and "Expect" are taken out) and never runs a
// cookie engine. Connections are kept alive and shared by all requests of the process, with
// no cap on how many run to one host; a kept connection idle for 15 s is closed.
class CurlMulti;

class CurlRequest : public QObject {
    Q_OBJECT
public:
    // Fills `buffer` with up to `max` bytes of the request body and returns how many, or
    // kHold to hand over nothing for now: sending pauses until resumeBody(). An exception it
    // raises ends the request and becomes its failure().
    using BodySource = std::function<qint64(char* buffer, qint64 max)>;
    static constexpr qint64 kHold = -1;
    // Takes the response body as it arrives, in order (status() is known by then); without
    // one the body is kept whole in body(), which suits small answers only. false
    // ends the request at once, on purpose: run() completes and stoppedBySink() tells it.
    // An exception ends the request and becomes its failure().
    using BodySink = std::function<bool(const char* data, qint64 length)>;

    // `method` is "GET", "PUT" or "HEAD".
    CurlRequest(QByteArray method, QString url);
    ~CurlRequest() override;
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    void setHeader(const QByteArray& name, const QByteArray& value);
    // Redirects (to https addresses only) are followed unless turned off here; a request
    // whose bytes must come from the host it names answers with the 3xx itself.
    void setFollowRedirects(bool follow) { m_followRedirects = follow; }
    // A body of exactly `length` bytes ("Content-Length" is set from it).
    void setBody(qint64 length, BodySource source);
    void setSink(BodySink sink);
    // The source, sink and receive gate touch nothing that is unsafe from another thread, so
    // the request may run on a transfer thread. Set before run().
    void setAnyThread(bool any) { m_anyThread = any; }

    // Starts the request (unless it already ran) and completes when it has ended, however:
    // it never raises. Afterwards failure() and status() tell what happened.
    [[nodiscard]] QCoro::Task<void> run();
    // Lets a held body source be asked again. Any thread.
    void resumeBody();
    // Asks a held body source again after `wait`; meant for the source itself, which holds
    // the body for a speed limit. Thread: the request's.
    void resumeBodyAfter(std::chrono::microseconds wait);
    // Asked before the sink with the length of the bytes at hand: false holds them and
    // pauses receiving (the connection stops reading; the peer's bytes wait in the network)
    // until resumeReceive(), when the same bytes are offered again. A slow writer thus holds
    // the transfer back instead of letting bytes pile up in memory.
    void setReceiveGate(std::function<bool(qint64 length)> canTake);
    // Lets held bytes be offered again; harmless when nothing is held. Any thread.
    void resumeReceive();
    [[nodiscard]] bool isReceiveHeld() const { return m_receiveHeld; }
    // Ends the request now; `why` becomes its failure(). Nothing happens once it has ended.
    void abort(std::exception_ptr why);

    [[nodiscard]] bool isFinished() const { return m_done; }
    // The final HTTP status, 0 until the response's headers are complete.
    [[nodiscard]] int status() const { return m_status; }
    // The response's Content-Length, when it announced one.
    [[nodiscard]] std::optional<qint64> contentLength() const;
    // A response header by name (any case); empty when absent. Also from the sink.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    // Request body bytes that actually left for the peer.
    [[nodiscard]] qint64 bytesSent() const { return m_sent; }
    // Of those, the ones the peer has received: what left, less what still waits in this
    // side's socket queue for the peer to acknowledge (where the system tells; elsewhere
    // what left). On a slow link the queue holds megabytes that may still be lost.
    [[nodiscard]] qint64 bytesDelivered() const;
    // Response body bytes handed to the sink.
    [[nodiscard]] qint64 bytesReceived() const { return m_received; }
    [[nodiscard]] bool stoppedBySink() const { return m_stoppedBySink; }
    // The response body, when no sink was set.
    [[nodiscard]] const QByteArray& body() const { return m_body; }
    // Why the request ended early: an abort(), an exception of the source or sink, or a
    // transport failure (NetworkError; a time-out has Kind::Timeout). Null on a complete
    // exchange, whatever its status, and when the sink stopped it.
    [[nodiscard]] std::exception_ptr failure() const { return m_failure; }
    // Raises failure(), if any.
    void rethrowFailure() const {
        if (m_failure) std::rethrow_exception(m_failure);
    }

    // The connect limit of every request (20 s). Tests shorten it.
    static void setConnectTimeout(std::chrono::milliseconds limit);
    [[nodiscard]] static std::chrono::milliseconds connectTimeout();
    // A request to `host` stalled: the kept-alive connections made to it until now may be
    // dead too (a network change, a black-holed path), so no later request reuses them; each
    // opens a fresh connection instead of waiting on a dead one.
    static void distrustConnections(const QString& host);

    // How many transfer threads the requests that allow it may spread over: one more is
    // started only while every one has a request, so a process runs min(count, transfers).
    // 0 runs every request on its owner's thread. The default comes from
    // PELLORIA_TRANSFER_THREADS when set, else from the machine (see curl_client.cpp).
    static void setTransferThreads(int count);
    [[nodiscard]] static int transferThreads();

signals:
    // Something moved: bytes were sent or received, the body source was asked, the headers
    // arrived. Coalesced: one signal may stand for many events.
    void activity();
    void headersReceived();
    void finished();

private:
    friend class CurlMulti;
    // What work posted to the request's loop reaches the request through: cleared on that
    // loop when the request goes, so that work arriving later finds nothing.
    struct Link {
        CurlRequest* request = nullptr;
    };
    void start();
    void complete(int curlCode);
    void post(void (CurlRequest::*signal)(), std::atomic<bool>& pending);
    // Runs `work` on the request's loop: at once when called there outside curl, else posted.
    void onLoop(std::function<void(CurlRequest&)> work);
    // Sets curl's pause state from the held flags (may call back into the source or sink).
    void applyPause();
    [[nodiscard]] qint64 measureDelivered() const;

    friend struct CurlCallbacks;

    QByteArray m_method;
    QString m_url;
    QList<std::pair<QByteArray, QByteArray>> m_requestHeaders;
    std::optional<qint64> m_bodyLength;
    BodySource m_source;
    BodySink m_sink;
    std::function<bool(qint64)> m_receiveGate;

    CurlMulti* m_multi = nullptr; // the loop the request runs on, once started
    std::shared_ptr<Link> m_link;
    bool m_anyThread = false;
    void* m_easy = nullptr;
    void* m_headerList = nullptr;
    QByteArray m_errorText;
    std::optional<system_proxy::Proxy> m_proxy; // the one this request goes through
    bool m_started = false;
    bool m_followRedirects = true;
    // Written on the request's loop, read on the owner's thread too.
    std::atomic<bool> m_done = false;
    std::atomic<bool> m_bodyHeld = false;
    std::atomic<bool> m_receiveHeld = false;
    bool m_stoppedBySink = false;
    bool m_completing = false;
    std::atomic<bool> m_activityPending = false;
    std::atomic<bool> m_headersPending = false;
    std::atomic<bool> m_finishPending = false;
    std::atomic<int> m_status = 0;
    mutable std::mutex m_headersMutex; // guards m_responseHeaders
    QList<std::pair<QByteArray, QByteArray>> m_responseHeaders;
    QByteArray m_body;
    std::atomic<qint64> m_sent = 0;
    std::atomic<qint64> m_delivered = 0;
    std::atomic<qint64> m_received = 0;
    qint64 m_headerBytes = 0;
    // Bytes moved when a drive for read-ahead TLS records was last queued.
    qint64 m_drivenAt = -1;
    std::exception_ptr m_failure;
};
