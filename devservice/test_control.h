#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One injected failure: which requests it hits and what it does to them.
struct Fault {
    std::string path;   // prefix of the request path, without the query
    std::string method; // empty: any
    std::string action; // "status", "delay", "drop", "stall", "hang", "early" or "linger"
    int status = 500;
    std::optional<std::string> body;
    std::optional<std::string> contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0;
    std::int64_t afterBytes = 0;
    int remaining = 1; // <= 0: until cleared

    // Reads the admin request's JSON; throws HttpError 400 for a malformed one.
    [[nodiscard]] static Fault fromJson(const QJsonObject& o);
};

// What test mode adds to the service: the fault list and the log of requests. Both are
// shared by all worker threads of both hosts, hence the lock.
class TestControl {
public:
    void addFault(Fault fault);
    void clearFaults();
    // The first active fault that matches, with one use taken from it.
    [[nodiscard]] std::optional<Fault> take(const std::string& rawPath, const std::string& path,
                                            const std::string& method);

    // One logged request, as the client sent it.
    struct Record {
        std::string method;
        std::string target;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // When it arrived, on a steady clock: tests measure the pace of a client's requests.
        std::chrono::steady_clock::time_point at;
        bool listed = true; // still in the log (its body counts towards the budget)
    };
    // Logs a request as it arrives; its body is filled in when it has been read.
    [[nodiscard]] std::shared_ptr<Record> record(const httplib::Request& req,
                                                 const std::string& rawPath);
    void setBody(const std::shared_ptr<Record>& record, const std::string& body);
    [[nodiscard]] QJsonArray requests(const std::string& prefix);
    void clearRequests();

    // A client's own transport may send a request again at once when its connection
    // closed without an answer (Qt does so twice). A drop therefore also takes the
    // immediate resends of the same request, so that one drop is one failed request for
    // the application.
    void rememberDrop(const std::string& method, const std::string& target);
    [[nodiscard]] bool isResendOfDrop(const std::string& method, const std::string& target);

    // Waits `ms`, or less when the service shuts down; false when it does.
    bool sleep(std::int64_t ms);
    void shutdown();

private:
    void trim(); // with m_mutex held
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_shutdown = false;
    std::vector<Fault> m_faults;
    std::deque<std::shared_ptr<Record>> m_records;
    std::size_t m_bodyBytes = 0;
    const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    struct Dropped {
        std::string method;
        std::string target;
        std::chrono::steady_clock::time_point at;
        int resends = 0;
    };
    std::vector<Dropped> m_dropped;
};
