/*
 * Keeps the faults that tests inject and a bounded log of the requests received. A fault is parsed
 * from JSON, queued, and handed to the first request that matches it, which uses up one of its
 * counted uses. Logging takes two steps: a record is listed on arrival, and its body is attached
 * later through the shared pointer returned for it. A drop that has been remembered lets quick
 * repeats of the same request be recognised. One mutex guards this state, and it also serves the
 * condition variable that ends sleeps at shutdown.
 */
#include "test_control.h"

#include "http_util.h"

#include <algorithm>

namespace {
// Caps the entries separately from their bytes, since requests without a body would never reach
// the byte budget.
constexpr std::size_t kMaxRecords = 20000;
// Bodies of a long benchmark run in test mode must not pile up: the oldest records go
// first once their bodies take more than this.
constexpr std::size_t kMaxBodyBytes = 64 << 20;

// A line break in a value would end the header early and let the rest pass as another header line.
bool headerSafe(const std::string& text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}
} // namespace

Fault Fault::fromJson(const QJsonObject& o) {
    Fault f;
    f.path = http::requireString(o, "path");
    f.method = http::optString(o, "method").value_or("");
    f.action = http::requireString(o, "action");
    if (f.action != "status" && f.action != "delay" && f.action != "drop" && f.action != "stall" &&
        f.action != "hang" && f.action != "early" && f.action != "linger")
        fail(400, "\"action\" must be status, delay, drop, stall, hang, early or linger");
    f.status = static_cast<int>(http::optInteger(o, "status").value_or(500));
    // Checked for every action, not only "status"; an absent status has become 500 by now and
    // passes.
    if (f.status < 100 || f.status > 999) fail(400, "\"status\" must be an HTTP status");
    f.body = http::optString(o, "body");
    f.contentType = http::optString(o, "contentType");
    if (f.contentType && !headerSafe(*f.contentType))
        fail(400, "\"contentType\" is not a header value");
    const QJsonValue headers = o.value(QStringLiteral("headers"));
    if (!headers.isUndefined() && !headers.isNull()) {
        if (!headers.isObject()) fail(400, "\"headers\" must be an object");
        const QJsonObject h = headers.toObject();
        for (auto it = h.begin(); it != h.end(); ++it) {
            if (!it.value().isString()) fail(400, "header values must be texts");
            std::string name = http::s(it.key()), value = http::s(it.value().toString());
            // A colon separates name from value on the wire, so it is refused in the name but
            // allowed in the value.
            if (name.empty() || !headerSafe(name) || !headerSafe(value) ||
                name.find(':') != std::string::npos)
                fail(400, "\"headers\" holds a malformed header");
            f.headers.emplace_back(std::move(name), std::move(value));
        }
    }
    // Out-of-range delays are clamped rather than refused: -5 becomes 0, and anything above 600000
    // ms becomes ten minutes.
    f.delayMs = static_cast<int>(
        std::clamp<std::int64_t>(http::optInteger(o, "delayMs").value_or(0), 0, 600000));
    f.afterBytes = std::max<std::int64_t>(0, http::optInteger(o, "afterBytes").value_or(0));
    f.remaining = static_cast<int>(http::optInteger(o, "count").value_or(1));
    return f;
}

void TestControl::addFault(Fault fault) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back(std::move(fault));
}

// Remembered drops go too, so a request repeated after the reset is not mistaken for a resend.
void TestControl::clearFaults() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
    m_dropped.clear();
}

namespace {
// How soon after a drop a repeat of the same request counts as the transport's resend.
constexpr auto kResendWindow = std::chrono::milliseconds(1000);
constexpr int kMaxResends = 3;
} // namespace

void TestControl::rememberDrop(const std::string& method, const std::string& target) {
    std::lock_guard lock(m_mutex);
    m_dropped.push_back(Dropped{method, target, std::chrono::steady_clock::now(), 0});
}

// Stale and used-up entries are purged before the search. Each match restarts the window, so after
// a drop at 0 ms, repeats at 900, 1800 and 2700 ms all count, but one at 2800 ms does not, because
// the three resends are spent.
bool TestControl::isResendOfDrop(const std::string& method, const std::string& target) {
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(m_dropped, [&](const Dropped& d) {
        return now - d.at > kResendWindow || d.resends >= kMaxResends;
    });
    for (auto& d : m_dropped) {
        if (d.method == method && d.target == target) {
            ++d.resends;
            d.at = now;
            return true;
        }
    }
    return false;
}

// Faults are tried in the order they were added, so an earlier one hides a later one that matches
// the same request until it is used up. The prefix may match either form of the path.
std::optional<Fault> TestControl::take(const std::string& rawPath, const std::string& path,
                                       const std::string& method) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!(rawPath.starts_with(it->path) || path.starts_with(it->path))) continue;
        if (!it->method.empty()) {
            std::string m = it->method;
            std::transform(m.begin(), m.end(), m.begin(),
                           [](unsigned char c) { return std::toupper(c); });
            if (m != method) continue;
        }
        // Copied before the count changes, because the erase below destroys the original. With a
        // count of 2, the first hit leaves 1 and the second removes the fault; a count of 0 or
        // less is never decremented.
        Fault hit = *it;
        if (it->remaining > 0 && --it->remaining == 0) m_faults.erase(it);
        return hit;
    }
    return std::nullopt;
}

std::shared_ptr<TestControl::Record> TestControl::record(const httplib::Request& req,
                                                         const std::string& rawPath) {
    auto r = std::make_shared<Record>();
    r->method = req.method;
    r->target = req.target;
    r->path = rawPath;
    r->at = std::chrono::steady_clock::now();
    for (const auto& [name, value] : req.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        // cpp-httplib adds these itself; they were not sent by the client.
        if (lower == "remote_addr" || lower == "remote_port" || lower == "local_addr" ||
            lower == "local_port")
            continue;
        // Repeated headers are folded into one entry under the lower-case name: values "a" and "b"
        // become "a, b".
        auto existing = std::find_if(r->headers.begin(), r->headers.end(),
                                     [&](const auto& h) { return h.first == lower; });
        if (existing != r->headers.end())
            existing->second += ", " + value;
        else
            r->headers.emplace_back(lower, value);
    }
    // The lock is needed only from here, as no other thread can see the record before it is
    // listed.
    std::lock_guard lock(m_mutex);
    m_records.push_back(r);
    trim();
    return r;
}

void TestControl::setBody(const std::shared_ptr<Record>& record, const std::string& body) {
    std::lock_guard lock(m_mutex);
    // A record already trimmed or cleared no longer counts towards m_bodyBytes, so changing the
    // total for it would corrupt the sum.
    if (!record->listed) return;
    // The old size comes off first, so setting a body twice does not count it twice.
    m_bodyBytes -= record->body.size();
    record->body = body;
    m_bodyBytes += record->body.size();
    trim();
}

// Removes from the oldest end until both limits hold. A body that exceeds the budget by itself
// therefore takes its own record out along with all older ones.
void TestControl::trim() {
    while (!m_records.empty() && (m_records.size() > kMaxRecords || m_bodyBytes > kMaxBodyBytes)) {
        m_bodyBytes -= m_records.front()->body.size();
        m_records.front()->listed = false;
        m_records.pop_front();
    }
}

QJsonArray TestControl::requests(const std::string& prefix) {
    std::lock_guard lock(m_mutex);
    using std::chrono::duration_cast, std::chrono::milliseconds;
    QJsonArray out;
    for (const auto& r : m_records) {
        if (!r->path.starts_with(prefix)) continue;
        QJsonObject headers;
        for (const auto& [name, value] : r->headers)
            headers.insert(http::q(name), http::q(value));
        out.append(QJsonObject{
            {QStringLiteral("method"), http::q(r->method)},
            {QStringLiteral("target"), http::q(r->target)},
            {QStringLiteral("path"), http::q(r->path)},
            {QStringLiteral("atMs"),
             double(duration_cast<milliseconds>(r->at - m_started).count())},
            {QStringLiteral("headers"), headers},
            {QStringLiteral("body"),
             QString::fromUtf8(r->body.data(), static_cast<qsizetype>(r->body.size()))}});
    }
    return out;
}

void TestControl::clearRequests() {
    std::lock_guard lock(m_mutex);
    // Request handlers may still hold these records; unlisting them makes a late setBody leave the
    // zeroed total alone.
    for (const auto& r : m_records)
        r->listed = false;
    m_records.clear();
    m_bodyBytes = 0;
}

// The wait releases the mutex, so other threads can go on using the log and faults meanwhile. Once
// shutdown has been called, it returns false at once.
bool TestControl::sleep(std::int64_t ms) {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_shutdown; });
}

void TestControl::shutdown() {
    {
        // Setting the flag under the mutex keeps a sleeper from missing the wake-up between
        // testing the flag and starting to wait.
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
    }
    m_wake.notify_all();
}
