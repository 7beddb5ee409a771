#include "transfers/media_relay.h"

#include "safe_address.h"
#include "net/config.h"
#include "net/system_proxy.h"

#include <QRandomGenerator>
#include <atomic>
#include <curl/curl.h>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The one buffer a relayed range moves through (curl's receive buffer).
constexpr long kReceiveBuffer = 64 * 1024;
// Players open a few connections at once (probing, seeking), and a few pages may hold a
// player; more wait their turn.
constexpr std::size_t kThreads = 12;
// A player's kept-alive connection holds a thread while it waits for the next request.
constexpr time_t kKeepAliveSeconds = 2;
// How long a write to a player that stopped reading (paused) may wait before the
// connection is given up; the player asks again from where it stopped.
constexpr time_t kWriteWaitSeconds = 120;
// A source that sends nothing for this long is given up; the player asks again.
constexpr long kStallSeconds = 45;
constexpr long kConnectMs = 20'000;
constexpr std::size_t kIdleHandles = 4;

std::atomic<std::int64_t> g_fetched{0};

// One leased source, with what the UI thread knew when it was leased: the worker threads
// never read the process's settings themselves.
struct Source {
    std::string url;
    std::string caFile;
    std::string proxy; // "" for a direct connection
    std::string userAgent;
    std::atomic<bool> alive{true};

    std::mutex mutex; // guards what follows
    bool probed = false;
    std::int64_t size = -1;
    std::string contentType;
    int refusal = 0; // the status to answer with when the source can't be relayed
};

// Options every transfer from a source carries: https only, full verification, the
// configured CA and proxy, a stall limit, and exactly the headers given.
void configure(CURL* e, const Source& s, curl_slist* headers) {
    curl_easy_setopt(e, CURLOPT_URL, s.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, s.caFile.c_str());
    curl_easy_setopt(e, CURLOPT_PROXY, s.proxy.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectMs);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
}

struct Headers {
    curl_slist* list = nullptr;
    Headers(const Source& s, std::int64_t first, std::int64_t last) {
        list = curl_slist_append(list, "Accept:");
        list = curl_slist_append(list, ("User-Agent: " + s.userAgent).c_str());
        // Byte offsets only mean something in the file's own encoding.
        list = curl_slist_append(list, "Accept-Encoding: identity");
        list = curl_slist_append(
            list, ("Range: bytes=" + std::to_string(first) + '-' + std::to_string(last)).c_str());
    }
    ~Headers() { curl_slist_free_all(list); }
};

long responseCode(CURL* e) {
    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// Ends a transfer whose lease has gone, also while it waits for the source.
int stillWanted(void* source, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Source*>(source)->alive ? 0 : 1;
}

class Relay {
public:
    // The process's relay, or null when it cannot listen. Never destroyed: its threads may be
    // inside a transfer when the process ends.
    static Relay* instance() {
        static Relay* relay = [] {
            auto* r = new Relay();
            if (r->m_port > 0) return r;
            return static_cast<Relay*>(nullptr);
        }();
        return relay;
    }

    int port() const { return m_port; }

    void add(const std::string& token, std::shared_ptr<Source> source) {
        const std::lock_guard lock(m_mutex);
        m_sources[token] = std::move(source);
    }
    void remove(const std::string& token) {
        std::shared_ptr<Source> gone;
        {
            const std::lock_guard lock(m_mutex);
            const auto it = m_sources.find(token);
            if (it == m_sources.end()) return;
            gone = it->second;
            m_sources.erase(it);
        }
        gone->alive = false;
    }

private:
    Relay() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
        m_server.set_write_timeout(kWriteWaitSeconds, 0);
        m_server.set_keep_alive_max_count(100);
        m_server.set_keep_alive_timeout(kKeepAliveSeconds);
        m_server.Get(R"(/media/([0-9a-f]{32}))",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         serve(req, req.matches[1].str(), res);
                     });
        // Loopback only: nothing outside this machine can reach it.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port > 0) std::thread([this] { m_server.listen_after_bind(); }).detach();
    }

    std::shared_ptr<Source> find(const std::string& token) {
        const std::lock_guard lock(m_mutex);
        const auto it = m_sources.find(token);
        return it == m_sources.end() ? nullptr : it->second;
    }

    // A handle that may hold a kept-alive connection to the source's host.
    CURL* takeHandle() {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                CURL* e = m_idle.back();
                m_idle.pop_back();
                curl_easy_reset(e); // keeps its connections
                return e;
            }
        }
        return curl_easy_init();
    }
    void giveBack(CURL* e) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_idle.size() < kIdleHandles) {
                m_idle.push_back(e);
                return;
            }
        }
        curl_easy_cleanup(e);
    }

    // Learns the source's size and type once, from a one-byte range.
    void probe(Source& s) {
        const std::lock_guard lock(s.mutex);
        if (s.probed) return;
        CURL* e = takeHandle();
        if (!e) {
            s.refusal = 503;
            return;
        }
        const Headers headers(s, 0, 0);
        configure(e, s, headers.list);
        struct Seen {
            std::string range;
            std::string type;
        } seen;
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION,
                         +[](char* data, size_t size, size_t count, void* to) -> size_t {
                             auto* seen = static_cast<Seen*>(to);
                             const std::string line(data, size * count);
                             const auto colon = line.find(':');
                             if (colon != std::string::npos) {
                                 std::string name = line.substr(0, colon);
                                 for (char& c : name) c = char(std::tolower(uchar(c)));
                                 std::string value = line.substr(colon + 1);
                                 const auto b = value.find_first_not_of(" \t");
                                 const auto t = value.find_last_not_of(" \t\r\n");
                                 value = b == std::string::npos ? "" : value.substr(b, t - b + 1);
                                 if (name == "content-range") seen->range = value;
                                 if (name == "content-type") seen->type = value;
                             }
                             return size * count;
                         });
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &seen);
        // The body is not wanted: a 200 (a source that ignores ranges) stops at once.
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION,
                         +[](char*, size_t size, size_t count, void*) -> size_t {
                             return size * count > 1 ? 0 : size * count;
                         });
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &stillWanted);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &s);
        const CURLcode code = curl_easy_perform(e);
        const long status = responseCode(e);
        curl_off_t length = -1;
        curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        giveBack(e);
        s.probed = true;
        s.contentType = seen.type.empty() ? "application/octet-stream" : seen.type;
        if (status == 206) {
            static const std::regex total(R"(^bytes \d+-\d+/(\d+)$)");
            std::smatch m;
            if (std::regex_match(seen.range, m, total)) s.size = std::stoll(m[1].str());
        } else if (status == 200 && length >= 0) {
            s.size = length;
        } else if (status == 416) {
            s.size = 0; // an empty file has no first byte
        }
        if (s.size < 0) {
            // The source's own refusal (an expired address, a missing file) goes on to the
            // player; a transport failure (a certificate that is not trusted) is a bad gateway.
            s.refusal = status >= 400 ? int(status) : 502;
            s.probed = code == CURLE_OK || status >= 400; // a transport failure may pass
        }
    }

    // Relays [offset, offset + length) of the source into `sink`; false when nothing moved.
    bool relay(Source& s, std::int64_t offset, std::int64_t length, httplib::DataSink& sink) {
        CURL* e = takeHandle();
        if (!e) return false;
        const Headers headers(s, offset, offset + length - 1);
        configure(e, s, headers.list);
        struct Flow {
            CURL* e;
            Source* source;
            httplib::DataSink* sink;
            std::int64_t offset;
            std::int64_t left;
            std::int64_t written = 0;
            bool checked = false;
        } flow{e, &s, &sink, offset, length};
        curl_easy_setopt(
            e, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* to) -> size_t {
                auto* f = static_cast<Flow*>(to);
                const size_t n = size * count;
                if (!f->source->alive) return 0;
                if (!f->checked) {
                    // Only the asked range will do (a whole file only when it starts at 0).
                    const long status = responseCode(f->e);
                    if (!(status == 206 || (status == 200 && f->offset == 0))) return 0;
                    f->checked = true;
                }
                const auto take = std::min<std::int64_t>(std::int64_t(n), f->left);
                g_fetched += take;
                // Blocks while the player is not reading: the transfer waits with it.
                if (take > 0 && !f->sink->write(data, size_t(take))) return 0;
                f->written += take;
                f->left -= take;
                // Done: a range that ends where the answer ends keeps its connection; anything
                // past the range is not ours.
                return f->left > 0 || std::int64_t(n) == take ? n : 0;
            });
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &flow);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &stillWanted);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &s);
        const CURLcode code = curl_easy_perform(e);
        if (code == CURLE_OK || code == CURLE_WRITE_ERROR)
            giveBack(e);
        else
            curl_easy_cleanup(e); // its connection may be the one that failed
        // A cut-off source continues from where it stopped on the next call.
        return flow.written > 0 && s.alive;
    }

    void serve(const httplib::Request& req, const std::string& token, httplib::Response& res) {
        const std::shared_ptr<Source> source = find(token);
        if (!source) {
            res.status = 404;
            return;
        }
        probe(*source);
        std::int64_t size = -1;
        std::string type;
        int refusal = 0;
        {
            const std::lock_guard lock(source->mutex);
            size = source->size;
            type = source->contentType;
            refusal = source->refusal;
        }
        if (size < 0) {
            res.status = refusal > 0 ? refusal : 502;
            return;
        }
        res.set_header("Accept-Ranges", "bytes");
        // A range that starts past the end has nothing to relay.
        for (const auto& [first, last] : req.ranges) {
            if (first >= 0 && first >= size) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                return;
            }
        }
        if (size == 0) {
            res.set_content("", type);
            return;
        }
        res.set_content_provider(
            size_t(size), type, [this, source](size_t offset, size_t length, httplib::DataSink& sink) {
                return relay(*source, std::int64_t(offset), std::int64_t(length), sink);
            });
    }

    httplib::Server m_server;
    int m_port = -1;
    std::mutex m_mutex; // guards the two below
    std::unordered_map<std::string, std::shared_ptr<Source>> m_sources;
    std::vector<CURL*> m_idle;
};

} // namespace

MediaLease::MediaLease(const QUrl& source) {
    // Only what the client would fetch itself is relayed.
    if (!safe_address::refusal(source.toString(QUrl::FullyEncoded)).isEmpty()) return;
    Relay* relay = Relay::instance();
    if (!relay) return;
    auto s = std::make_shared<Source>();
    s->url = source.toString(QUrl::FullyEncoded).toStdString();
    s->caFile = config::trustedCaFile().toLocal8Bit().toStdString();
    if (const std::optional<system_proxy::Proxy> proxy = system_proxy::forUrl(source))
        s->proxy = proxy->curlAddress().toStdString();
    s->userAgent = config::userAgent().toStdString();
    // 128 random bits: another local user can reach the port but not guess the path.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    m_token = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    relay->add(m_token.toStdString(), std::move(s));
    m_local = QUrl(u"http://127.0.0.1:%1/media/%2"_s
                       .arg(relay->port())
                       .arg(QString::fromLatin1(m_token)));
}

MediaLease::~MediaLease() {
    if (!m_token.isEmpty())
        if (Relay* relay = Relay::instance()) relay->remove(m_token.toStdString());
}

std::int64_t media_relay::bytesFetched() {
    return g_fetched.load();
}
