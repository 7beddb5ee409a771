#include "net/curl_client.h"

#include "errors.h"
#include "safe_address.h"
#include "net/config.h"
#include "net/system_proxy.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <curl/curl.h>
#include <map>
#include <mutex>
#include <openssl/ssl.h>
#include <set>
#include <vector>

#if defined(Q_OS_LINUX)
#include <linux/sockios.h>
#include <sys/ioctl.h>

#endif

using namespace Qt::StringLiterals;

namespace {

std::chrono::milliseconds g_connectTimeout{20'000};

// Hosts whose earlier connections are not to be reused, with when that was decided.
std::map<QString, QElapsedTimer>& distrusted() {
    static std::map<QString, QElapsedTimer> hosts;
    return hosts;
}
// Long after a stall every connection of that time has been closed as idle anyway.
constexpr qint64 kDistrustMs = 10 * 60 * 1000;

// TCP keepalive on every connection: a peer that vanished without a word (a network change,
// a black-holed path) is noticed on an idle connection within about a minute instead of the
// system's two hours.
constexpr long kKeepIdleSeconds = 15;
constexpr long kKeepIntervalSeconds = 5;

// A kept-alive connection that has been idle this long is closed, not reused.
constexpr long kIdleSeconds = 15;
// The send buffer is large, so that a body leaves in few callbacks and system calls. The
// receive side is sized for the processor's cache instead: the bytes the TLS layer has just
// decrypted are copied into curl's buffer and from there by the sink, and with several
// downloads at once, buffers of half a megabyte each sent every copy out to memory (eight
// downloads took 5-10 % longer and more processor time than with these sizes).
constexpr long kReceiveBuffer = 64 * 1024;
constexpr long kSendBuffer = 1024 * 1024;
// What the TLS layer takes from a socket in one read: eight records at once.
constexpr std::size_t kTlsReadAhead = 128 * 1024;
// How soon a connection whose buffered records moved nothing last time is driven again.
constexpr int kBufferedRetryMs = 20;
// Eight downloads at once each get a loop of their own; beyond that the peer and the disk
// set the pace, not the processor.
constexpr int kMaxTransferThreads = 8;

// The notifiers of one socket curl asked us to watch.
struct SocketWatch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
    ~SocketWatch() {
        drop(read);
        drop(write);
    }
    // The notifier may be the one whose signal is being delivered right now.
    static void drop(QSocketNotifier* n) {
        if (!n) return;
        n->setEnabled(false);
        n->deleteLater();
    }
};

} // namespace

// One multi handle and its bridge to the event loop of the thread it was made on: curl tells
// which sockets to watch for what and when to call it back; socket notifiers and one
// single-shot timer do the watching. There is one for the owners' thread and one per
// transfer thread; none is ever destroyed, since requests may outlive main.
class CurlMulti {
public:
    // The one of the thread that owns the requests.
    static CurlMulti& instance() {
        static CurlMulti* multi = new CurlMulti();
        return *multi;
    }

    void add(CurlRequest* request) {
        curl_multi_add_handle(m_multi, request->m_easy);
        m_active.insert(request);
    }
    void remove(CurlRequest* request) {
        curl_multi_remove_handle(m_multi, request->m_easy);
        m_active.erase(request);
        m_sockets.erase(request->m_easy);
    }
    CURLSH* share() const { return m_share; }
    // An object that lives on this multi's thread, for work posted to it.
    QObject* context() { return &m_timer; }
    [[nodiscard]] bool isCurrent() const { return QThread::currentThread() == m_timer.thread(); }

    // Lets curl act on a socket (or on its timer) and ends what it finished.
    void drive(curl_socket_t socket, int events) {
        int running = 0;
        ++depth;
        curl_multi_socket_action(m_multi, socket, events, &running);
        --depth;
        reap();
        if (depth == 0) driveBuffered();
    }

    // Completes the requests curl has finished. Never from inside curl.
    void reap() {
        if (depth > 0) return;
        std::vector<std::pair<CURL*, CURLcode>> done;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m_multi, &left))
            if (msg->msg == CURLMSG_DONE) done.emplace_back(msg->easy_handle, msg->data.result);
        for (const auto& [easy, code] : done) {
            CurlRequest* request = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &request);
            if (request && request->m_easy == easy) request->complete(code);
        }
    }

    // Above zero while curl is on the stack: no multi call may be made then.
    int depth = 0;
    // Requests started on this multi and not yet ended: how a transfer thread is chosen.
    std::atomic<int> load = 0;

    // Made on the thread whose loop it runs on.
    CurlMulti() {
        static std::once_flag global;
        std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        m_multi = curl_multi_init();
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        // Downloads run without a cap, also to one host; uploads and ranges beside them.
        curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
        curl_multi_setopt(m_multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 0L);
        curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, 64L);
        // TLS sessions and name lookups are reused across the requests of one loop, as a
        // browser would; a share that only its own loop uses needs no locks.
        m_share = curl_share_init();
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
    }

private:

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* data) {
        auto* multi = static_cast<CurlMulti*>(self);
        auto* watch = static_cast<SocketWatch*>(data);
        if (what != CURL_POLL_REMOVE) {
            multi->m_sockets[easy] = socket;
        } else if (const auto it = multi->m_sockets.find(easy);
                   it != multi->m_sockets.end() && it->second == socket) {
            multi->m_sockets.erase(it);
        }
        if (what == CURL_POLL_REMOVE) {
            delete watch;
            return 0;
        }
        if (!watch) {
            watch = new SocketWatch();
            curl_multi_assign(multi->m_multi, socket, watch);
        }
        multi->want(watch->read, socket, QSocketNotifier::Read, what & CURL_POLL_IN,
                    CURL_CSELECT_IN);
        multi->want(watch->write, socket, QSocketNotifier::Write, what & CURL_POLL_OUT,
                    CURL_CSELECT_OUT);
        return 0;
    }

    void want(QSocketNotifier*& notifier, curl_socket_t socket, QSocketNotifier::Type type,
              bool wanted, int events) {
        if (!wanted) {
            if (notifier) notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = new QSocketNotifier(socket, type);
            QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                             [this, socket, events] { drive(socket, events); });
        }
        notifier->setEnabled(true);
    }

    static int onTimer(CURLM*, long ms, void* self) {
        auto* multi = static_cast<CurlMulti*>(self);
        // Never call curl from inside its own callback: even 0 goes through the loop.
        if (ms < 0)
            multi->m_timer.stop();
        else
            multi->m_timer.start(int(ms));
        return 0;
    }

    // The TLS layer reads ahead: one system call takes in many records, and what it holds
    // beyond the record curl asked for is invisible to the socket notifiers. curl does not
    // look there either, so a connection whose last records sit in that buffer would wait
    // for the peer's next bytes, possibly forever. Such connections are driven again from
    // the loop: at once while that moves bytes, else after a pause, so that waiting for the
    // rest of a record only half arrived never spins.
public:
    void driveBuffered() {
        for (CurlRequest* request : m_active) {
            if (request->m_done || !request->m_easy) continue;
            const qint64 progress = request->m_received + request->m_headerBytes;
            curl_tlssessioninfo* tls = nullptr;
            if (curl_easy_getinfo(request->m_easy, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK ||
                !tls || tls->backend != CURLSSLBACKEND_OPENSSL || !tls->internals ||
                !SSL_has_pending(static_cast<SSL*>(tls->internals)))
                continue;
            const auto found = m_sockets.find(request->m_easy);
            if (found == m_sockets.end()) continue;
            const curl_socket_t socket = found->second;
            const bool moved = request->m_drivenAt != progress;
            request->m_drivenAt = progress;
            if (!m_buffered.insert(socket).second) continue;
            QTimer::singleShot(moved ? 0 : kBufferedRetryMs, &m_timer, [this, socket] {
                m_buffered.erase(socket);
                drive(socket, CURL_CSELECT_IN);
            });
        }
    }

private:
    CURLM* m_multi = nullptr;
    CURLSH* m_share = nullptr;
    QTimer m_timer;
    std::set<CurlRequest*> m_active;
    // The socket each transfer uses, as curl last told; sockets with a drive queued.
    std::map<CURL*, curl_socket_t> m_sockets;
    std::set<curl_socket_t> m_buffered;
};

namespace {

// How many transfer threads by default: one per core the process may run on, up to the cap.
// Also on two cores the loops beat the owners' thread alone (bench/transfers/cores.sh): the
// UI thread is left with the queue and the screen, and TLS runs beside it.
int defaultTransferThreads() {
    bool ok = false;
    const int fromEnv = qEnvironmentVariableIntValue("PELLORIA_TRANSFER_THREADS", &ok);
    if (ok) return std::max(0, fromEnv);
    return std::clamp(QThread::idealThreadCount(), 1, kMaxTransferThreads);
}

std::atomic<int>& transferThreadCount() {
    static std::atomic<int> count = defaultTransferThreads();
    return count;
}

// The transfer threads, started as they are needed and never ended before the process.
class TransferLoops {
public:
    static TransferLoops& instance() {
        static TransferLoops* loops = new TransferLoops();
        return *loops;
    }

    // The loop for a new request: the least busy one, or a new one while every loop has
    // work and there are fewer than allowed. Null: the owners' own loop.
    CurlMulti* pick() {
        const int allowed = transferThreadCount().load();
        if (allowed <= 0) return nullptr;
        const std::lock_guard lock(m_mutex);
        // Loops beyond a lowered count keep their requests but take no new ones.
        const int usable = std::min(allowed, int(m_multis.size()));
        CurlMulti* best = nullptr;
        for (int i = 0; i < usable; ++i)
            if (!best || m_multis[i]->load < best->load) best = m_multis[i];
        if (best && (best->load == 0 || usable >= allowed)) return best;
        return spawn();
    }

private:
    CurlMulti* spawn() {
        auto* thread = new QThread();
        thread->setObjectName(u"transfers-%1"_s.arg(m_multis.size() + 1));
        thread->start();
        CurlMulti* multi = nullptr;
        // Made on its own thread, so that its timer and notifiers belong to that loop.
        auto* maker = new QObject();
        maker->moveToThread(thread);
        QMetaObject::invokeMethod(
            maker, [&multi] { multi = new CurlMulti(); }, Qt::BlockingQueuedConnection);
        maker->deleteLater();
        m_multis.push_back(multi);
        m_threads.push_back(thread);
        if (m_threads.size() == 1) {
            // Ended with the application, so that no loop runs on while the process exits.
            qAddPostRoutine([] {
                for (QThread* t : TransferLoops::instance().m_threads) {
                    t->quit();
                    t->wait();
                }
            });
        }
        return multi;
    }

    std::mutex m_mutex;
    std::vector<CurlMulti*> m_multis;
    std::vector<QThread*> m_threads;
};

} // namespace

// The C callbacks, with access to the request they serve.
struct CurlCallbacks {
    static size_t read(char* buffer, size_t size, size_t count, void* self) {
        auto* r = static_cast<CurlRequest*>(self);
        const auto max = qint64(size * count);
        try {
            const qint64 n = r->m_source ? r->m_source(buffer, max) : 0;
            r->post(&CurlRequest::activity, r->m_activityPending);
            if (n == CurlRequest::kHold) {
                r->m_bodyHeld = true;
                return CURL_READFUNC_PAUSE;
            }
            return size_t(std::clamp<qint64>(n, 0, max));
        } catch (...) {
            r->m_failure = std::current_exception();
            return CURL_READFUNC_ABORT;
        }
    }

    static size_t write(char* data, size_t size, size_t count, void* self) {
        auto* r = static_cast<CurlRequest*>(self);
        const auto n = qint64(size * count);
        try {
            if (r->m_receiveGate && !r->m_receiveGate(n)) {
                r->m_receiveHeld = true;
                return CURL_WRITEFUNC_PAUSE; // curl keeps these bytes and offers them again
            }
            if (!r->m_sink) {
                r->m_body.append(data, n);
            } else if (!r->m_sink(data, n)) {
                r->m_stoppedBySink = true;
                return 0; // anything short of n ends the transfer
            }
        } catch (...) {
            r->m_failure = std::current_exception();
            return 0;
        }
        r->m_received += n;
        r->post(&CurlRequest::activity, r->m_activityPending);
        return size_t(n);
    }

    static size_t header(char* data, size_t size, size_t count, void* self) {
        auto* r = static_cast<CurlRequest*>(self);
        const size_t n = size * count;
        r->m_headerBytes += qint64(n);
        const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
        if (line.startsWith("HTTP/")) {
            // A new response begins (after an interim 1xx or a redirect).
            const std::lock_guard lock(r->m_headersMutex);
            r->m_responseHeaders.clear();
            return n;
        }
        if (!line.isEmpty()) {
            const qsizetype colon = line.indexOf(':');
            const std::lock_guard lock(r->m_headersMutex);
            if (colon > 0)
                r->m_responseHeaders.append(
                    {line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
            return n;
        }
        long code = 0;
        curl_easy_getinfo(r->m_easy, CURLINFO_RESPONSE_CODE, &code);
        if (code < 200) return n; // interim
        const bool redirect =
            code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
        if (redirect && r->m_followRedirects && !r->header("location").isEmpty())
            return n; // curl follows it
        r->m_status = int(code);
        r->post(&CurlRequest::headersReceived, r->m_headersPending);
        r->post(&CurlRequest::activity, r->m_activityPending);
        return n;
    }

    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulNow) {
        auto* r = static_cast<CurlRequest*>(self);
        if (r->m_bodyLength) r->m_delivered = r->measureDelivered();
        if (ulNow > r->m_sent) {
            r->m_sent = ulNow;
            r->post(&CurlRequest::activity, r->m_activityPending);
        }
        return 0;
    }
};

CurlRequest::CurlRequest(QByteArray method, QString url)
    : m_method(std::move(method)), m_url(std::move(url)), m_link(std::make_shared<Link>()) {
    m_link->request = this;
}

CurlRequest::~CurlRequest() {
    const auto release = [this] {
        m_link->request = nullptr;
        if (m_easy) {
            m_multi->remove(this);
            --m_multi->load;
            curl_easy_cleanup(m_easy);
            m_easy = nullptr;
        }
    };
    if (!m_multi || m_multi->isCurrent() || m_multi->context()->thread()->isFinished())
        release();
    else // the loop may be inside this request's callbacks right now: it lets go first
        QMetaObject::invokeMethod(m_multi->context(), release, Qt::BlockingQueuedConnection);
    curl_slist_free_all(static_cast<curl_slist*>(m_headerList));
}

void CurlRequest::onLoop(std::function<void(CurlRequest&)> work) {
    if (m_multi && m_multi->isCurrent() && m_multi->depth == 0) {
        work(*this);
        return;
    }
    CurlMulti* multi = m_multi ? m_multi : &CurlMulti::instance();
    QMetaObject::invokeMethod(
        multi->context(),
        [link = m_link, work = std::move(work)] {
            if (link->request) work(*link->request);
        },
        Qt::QueuedConnection);
}

void CurlRequest::setTransferThreads(int count) {
    transferThreadCount() = std::max(0, count);
}

int CurlRequest::transferThreads() {
    return transferThreadCount().load();
}

void CurlRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    m_requestHeaders.append({name, value});
}

void CurlRequest::setBody(qint64 length, BodySource source) {
    m_bodyLength = length;
    m_source = std::move(source);
}

void CurlRequest::setSink(BodySink sink) {
    m_sink = std::move(sink);
}

void CurlRequest::setConnectTimeout(std::chrono::milliseconds limit) {
    g_connectTimeout = limit;
}

std::chrono::milliseconds CurlRequest::connectTimeout() {
    return g_connectTimeout;
}

qint64 CurlRequest::bytesDelivered() const {
    // The socket belongs to the request's loop: elsewhere, what that loop measured last.
    if (m_multi && !m_multi->isCurrent() && !m_done) return std::min(m_delivered.load(), m_sent.load());
    return measureDelivered();
}

qint64 CurlRequest::measureDelivered() const {
    qint64 sent = m_sent;
    if (!m_easy) return sent;
    curl_off_t left = 0;
    if (curl_easy_getinfo(m_easy, CURLINFO_SIZE_UPLOAD_T, &left) == CURLE_OK && left > sent)
        sent = left;
#if defined(Q_OS_LINUX)
    curl_socket_t socket = CURL_SOCKET_BAD;
    int queued = 0;
    if (curl_easy_getinfo(m_easy, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
        socket != CURL_SOCKET_BAD && ::ioctl(socket, SIOCOUTQ, &queued) == 0)
        sent -= queued;
#endif
    return std::max<qint64>(0, sent);
}

void CurlRequest::distrustConnections(const QString& host) {
    if (host.isEmpty()) return;
    distrusted()[host].start();
}

std::optional<qint64> CurlRequest::contentLength() const {
    bool ok = false;
    const qint64 length = header("content-length").toLongLong(&ok);
    if (!ok || length < 0) return std::nullopt;
    return length;
}

QByteArray CurlRequest::header(QByteArrayView name) const {
    const QByteArray wanted = name.toByteArray().toLower();
    const std::lock_guard lock(m_headersMutex);
    for (const auto& [key, value] : m_responseHeaders)
        if (key == wanted) return value;
    return {};
}

void CurlRequest::post(void (CurlRequest::*signal)(), std::atomic<bool>& pending) {
    if (pending.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this, signal, &pending] {
            pending = false;
            emit(this->*signal)();
        },
        Qt::QueuedConnection);
}

void CurlRequest::start() {
    m_started = true;
    if (const QString why = safe_address::refusal(m_url); !why.isEmpty()) {
        m_failure = std::make_exception_ptr(safe_address::UnsafeAddress(why));
        m_done = true;
        post(&CurlRequest::finished, m_finishPending);
        return;
    }
    CURL* e = curl_easy_init();
    if (!e) {
        m_failure = std::make_exception_ptr(NetworkError(u"Out of memory"_s));
        m_done = true;
        post(&CurlRequest::finished, m_finishPending);
        return;
    }
    // The loop it runs on, before anything of that loop's is handed to curl.
    CurlMulti* worker = m_anyThread ? TransferLoops::instance().pick() : nullptr;
    m_multi = worker ? worker : &CurlMulti::instance();
    ++m_multi->load;
    m_easy = e;
    m_errorText = QByteArray(CURL_ERROR_SIZE + 1, '\0');
    const QByteArray url = m_url.toUtf8();
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, m_errorText.data());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SHARE, m_multi->share());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(g_connectTimeout.count()));
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, kIdleSeconds);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, kKeepIdleSeconds);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, kKeepIntervalSeconds);
    // After a stall on this host, connections older than the stall are not reused. curl
    // counts a connection's age in whole seconds, so just after the stall every request
    // opens a fresh connection, later only those made before the stall are passed over.
    if (const auto it = distrusted().find(QUrl(m_url).host()); it != distrusted().end()) {
        const qint64 since = it->second.elapsed();
        if (since > kDistrustMs)
            distrusted().erase(it);
        else if (since < 2000)
            curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        else
            curl_easy_setopt(e, CURLOPT_MAXLIFETIME_CONN, long(since / 1000 - 1));
    }
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kSendBuffer);
    // Redirects are followed to https addresses only; the headers set here go along.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, m_followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");

    // TLS records are read many at a time instead of two system calls each (see
    // CurlMulti::driveBuffered).
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, +[](CURL*, void* ctx, void*) -> CURLcode {
        SSL_CTX_set_read_ahead(static_cast<SSL_CTX*>(ctx), 1);
        SSL_CTX_set_default_read_buffer_len(static_cast<SSL_CTX*>(ctx), kTlsReadAhead);
        return CURLE_OK;
    });
    // Full verification, against the system's trust store and the extra CA file if any.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = config::trustedCaFile().toLocal8Bit();
    if (!caFile.isEmpty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile.constData());
    // The proxy the user chose, else the system's; the rule is system_proxy's, so that curl's
    // own reading of the environment never disagrees with the REST clients'.
    m_proxy = system_proxy::forUrl(QUrl(m_url));
    const QByteArray proxyAddress = m_proxy ? m_proxy->curlAddress() : QByteArray();
    curl_easy_setopt(e, CURLOPT_PROXY, proxyAddress.constData());
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // Exactly the caller's headers: curl's own "Accept" and "Expect" are switched off.
    curl_slist* list = nullptr;
    list = curl_slist_append(list, "Accept:");
    list = curl_slist_append(list, "Expect:");
    for (const auto& [name, value] : m_requestHeaders) {
        const QByteArray line = value.isEmpty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.constData());
    }
    m_headerList = list;
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlCallbacks::write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlCallbacks::header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CurlCallbacks::progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);

    if (m_method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (m_bodyLength) {
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(*m_bodyLength));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &CurlCallbacks::read);
        curl_easy_setopt(e, CURLOPT_READDATA, this);
        if (m_method != "PUT") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m_method.constData());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        if (m_method != "GET") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m_method.constData());
    }

    // Started from inside a callback of curl, or for another loop: added from that loop's
    // queue once curl has returned.
    onLoop([](CurlRequest& r) {
        if (!r.m_done) r.m_multi->add(&r);
    });
}

QCoro::Task<void> CurlRequest::run() {
    if (!m_started) start();
    if (!m_done) co_await qCoro(this, &CurlRequest::finished);
}

void CurlRequest::resumeBody() {
    if (!m_bodyHeld || m_done) return;
    onLoop([](CurlRequest& r) {
        if (!r.m_bodyHeld || r.m_done || !r.m_easy) return;
        r.m_bodyHeld = false;
        r.applyPause();
    });
}

void CurlRequest::resumeBodyAfter(std::chrono::microseconds wait) {
    CurlMulti* multi = m_multi ? m_multi : &CurlMulti::instance();
    const int ms = int(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    QTimer::singleShot(ms, Qt::PreciseTimer, multi->context(), [link = m_link] {
        if (CurlRequest* r = link->request) r->resumeBody();
    });
}

void CurlRequest::setReceiveGate(std::function<bool(qint64)> canTake) {
    m_receiveGate = std::move(canTake);
}

void CurlRequest::resumeReceive() {
    if (!m_receiveHeld || m_done) return;
    onLoop([](CurlRequest& r) {
        if (!r.m_receiveHeld || r.m_done || !r.m_easy) return;
        r.m_receiveHeld = false;
        r.applyPause();
    });
}

void CurlRequest::applyPause() {
    CurlMulti& multi = *m_multi;
    ++multi.depth;
    // May ask the source or offer the held bytes to the sink again at once.
    curl_easy_pause(m_easy, (m_bodyHeld ? CURLPAUSE_SEND : 0) | (m_receiveHeld ? CURLPAUSE_RECV : 0));
    --multi.depth;
    multi.reap();
    if (multi.depth == 0) multi.driveBuffered();
}

void CurlRequest::abort(std::exception_ptr why) {
    if (m_done) return;
    if (!m_started) {
        if (!m_failure) m_failure = std::move(why);
        m_started = true;
        m_done = true;
        post(&CurlRequest::finished, m_finishPending);
        return;
    }
    // On the request's loop, outside curl: the failure is set there too, so that it never
    // races with one the source or sink raises meanwhile.
    onLoop([why = std::move(why)](CurlRequest& r) {
        if (r.m_done) return;
        if (!r.m_failure) r.m_failure = why;
        r.complete(CURLE_ABORTED_BY_CALLBACK);
    });
}

void CurlRequest::complete(int code) {
    if (m_done || m_completing) return;
    m_completing = true;
    if (m_easy) {
        // The progress callback may not have seen the last bytes that left.
        curl_off_t sent = 0;
        if (curl_easy_getinfo(m_easy, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK && sent > m_sent) m_sent = sent;
        if (m_bodyLength) m_delivered = measureDelivered();
        m_multi->remove(this);
        --m_multi->load;
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    if (!m_failure && code != CURLE_OK && !m_stoppedBySink) {
        const QString detail = QString::fromUtf8(m_errorText.constData()).trimmed();
        QString text =
            detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(CURLcode(code))) : detail;
        // Depending on which limit fires first, curl's text may not say where it was going
        // ("Connection timeout after 1500 ms"); the user needs the host to act on it.
        const QString host = QUrl(m_url).host();
        if (!host.isEmpty() && !text.contains(host)) text += u" (%1)"_s.arg(host);
        // Behind a proxy, a failure to connect or resolve is most often the proxy's: name it
        // (never its credentials) so that the user knows which setting to look at.
        if (m_proxy && (code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT
                        || code == CURLE_PROXY || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING
                        || code == CURLE_OPERATION_TIMEDOUT))
            text += u" through the proxy %1"_s.arg(m_proxy->display());
        m_failure = std::make_exception_ptr(
            NetworkError(text, code == CURLE_OPERATION_TIMEDOUT ? NetworkError::Kind::Timeout
                                                                : NetworkError::Kind::Transport));
    }
    // Last: an owner that sees it done may read every result and destroy the request.
    m_done = true;
    post(&CurlRequest::finished, m_finishPending);
}
