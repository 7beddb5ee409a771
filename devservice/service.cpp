/*
 * Runs two HTTPS listeners, a main host and an upload host, on top of one store and one set of
 * blobs. A request on either passes through handle(), which wraps it in a Ctx, applies an injected
 * fault in test mode and then picks a handler by host, path and method. Handlers refuse a request
 * by calling fail(), whose HttpError handle() turns into the error answer. bind() has to succeed
 * before run(), which blocks until stop() ends both listeners. Descriptors of open connections are
 * gathered in m_connections under a mutex, so that stop() can cut them off.
 */
#include "service.h"

#include "crypto.h"

#include <cerrno>
#include <iostream>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

using http::q;
using http::s;

namespace {

// Each listener gets its own pool of this size. A 65th connection open at the same time on one
// host waits until a worker is free.
constexpr std::size_t kThreadsPerHost = 64;

// Makes a host that can stand in a URL. Wildcard addresses can be listened on but are no target
// for a client, so they become the loopback address. An IPv6 address gets brackets to keep its
// colons apart from the port: "::1" becomes "[::1]".
std::string printableHost(const std::string& host) {
    if (host == "0.0.0.0" || host == "::" || host.empty()) return "127.0.0.1";
    if (host.find(':') != std::string::npos) return "[" + host + "]";
    return host;
}

// Leaves by exception, so callers need no return after it.
[[noreturn]] void methodNotAllowed() {
    fail(405, "Method not allowed");
}

} // namespace

// Members are initialised in the order the class declares them, so m_options must stay declared
// ahead of m_store and m_blobs, which read dataDir from it. m_signKey is 32 fresh random bytes for
// each instance and is not saved here, so it differs after a restart.
Service::Service(Options options, const std::filesystem::path& certFile,
                 const std::filesystem::path& keyFile, std::filesystem::path caFile)
    : m_options(std::move(options)), m_caFile(std::move(caFile)),
      m_main(certFile.c_str(), keyFile.c_str()), m_upload(certFile.c_str(), keyFile.c_str()),
      m_store((m_options.dataDir / "service.db").string()), m_blobs(m_options.dataDir / "blobs"),
      m_signKey(crypto::randomBytes(32)) {
    install(m_main, Host::Main);
    install(m_upload, Host::Upload);
}

// Stopping comes first so that m_stopping is set before the joins wait for the import threads. The
// lock is held across the joins, so an import thread must be able to finish without taking
// m_importsMutex.
Service::~Service() {
    stop();
    std::lock_guard lock(m_importsMutex);
    for (auto& t : m_imports)
        if (t.thread.joinable()) t.thread.join();
}

void Service::install(httplib::Server& server, Host host) {
    // Every kept-alive connection holds a worker thread for as long as it stays open.
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreadsPerHost); };
    server.set_keep_alive_max_count(100000);
    // An idle connection gives its worker back after 30 seconds; without this, quiet clients could
    // occupy the whole pool.
    server.set_keep_alive_timeout(30);
    server.set_read_timeout(60);
    server.set_write_timeout(60);
    server.set_tcp_nodelay(true);
    // Matches any path, line breaks included, which "." would not match in this regex dialect. The
    // library thus sends every address to handle(), and the real routing happens in route().
    const std::string any = "[\\s\\S]*";
    auto plain = [this, host](const httplib::Request& req, httplib::Response& res) {
        handle(host, req, res, nullptr);
    };
    auto reading = [this, host](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
        handle(host, req, res, &reader);
    };
    server.Get(any, plain);
    server.Options(any, plain);
    server.Post(any, reading);
    server.Put(any, reading);
    server.Patch(any, reading);
    server.Delete(any, reading);
    // The same four methods again without a reader: where cpp-httplib treats a request as having
    // no body, it passes over the reader routes, and these still bring it to handle(), with a null
    // reader.
    server.Post(any, plain);
    server.Put(any, plain);
    server.Patch(any, plain);
    server.Delete(any, plain);
    // handle() catches what the routes throw; this covers exceptions raised outside its try block,
    // for instance in the fault handling ahead of it.
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            http::sendError(res, 500, "Internal error");
        });
}

// Takes both ports before anything is served and prints the reason when one can't be had. The
// origins are built last, from the ports really bound, since a wanted port of 0 is known only
// afterwards.
bool Service::bind() {
    // SO_REUSEADDR only: the library's default adds SO_REUSEPORT, with which a second
    // service binds a port that one already listens on and the kernel splits the clients
    // between the two.
    const auto exclusive = [](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    };
    // Has to come before the binds: the library applies these options when it creates the socket.
    m_main.set_socket_options(exclusive);
    m_upload.set_socket_options(exclusive);
    auto bindOne = [this](httplib::Server& server, int wanted) -> int {
        // bind_to_any_port returns the port or -1, while bind_to_port returns a bool. Both are
        // brought to one form here, so the callers can test for <= 0.
        if (wanted == 0) return server.bind_to_any_port(m_options.host);
        // Cleared first so that refuse() does not blame a port in use because of an errno left
        // over from an earlier call.
        errno = 0;
        return server.bind_to_port(m_options.host, wanted) ? wanted : -1;
    };
    const auto refuse = [this](int port, const char* what, const char* option) {
        std::cerr << "pelloria-devservice: cannot listen on " << m_options.host << ":" << port
                  << " (" << what << ")";
        if (errno == EADDRINUSE) std::cerr << ": the port is in use";
        std::cerr << ". Stop what listens there, or choose another port with " << option
                  << " N (0 picks a free one).\n";
    };
    m_port = bindOne(m_main, m_options.port);
    if (m_port <= 0) {
        refuse(m_options.port, "service", "--port");
        return false;
    }
    // A negative uploadPort means none was chosen, and the port after the main one is taken: port
    // 8443 with uploadPort -1 gives 8444. If the main port is 0 the upload port is picked freely
    // as well. An explicit uploadPort, 0 included, is used as given.
    const int uploadWanted = m_options.uploadPort < 0
                                 ? (m_options.port == 0 ? 0 : m_options.port + 1)
                                 : m_options.uploadPort;
    m_uploadPort = bindOne(m_upload, uploadWanted);
    if (m_uploadPort <= 0) {
        refuse(uploadWanted, "upload host", "--upload-port");
        return false;
    }
    const std::string host = printableHost(m_options.host);
    // checkOrigin() compares the browser's Origin header with this string, so it must keep the
    // form scheme, host and port, with no slash at the end.
    m_origin = "https://" + host + ":" + std::to_string(m_port);
    m_uploadOrigin = "https://" + host + ":" + std::to_string(m_uploadPort);
    return true;
}

// Serves the main host on the calling thread and the upload host on a second one. It returns when
// both listeners have ended, so stop() has to stop both or the join would wait on.
void Service::run() {
    std::thread upload([this] { m_upload.listen_after_bind(); });
    m_main.listen_after_bind();
    upload.join();
}

// Called from another thread while run() blocks, and again by the destructor, so it must bear
// running more than once. Stopping the listeners refuses new clients but leaves workers that are
// blocked on an open connection; shutting those sockets down wakes them, and run() need not wait
// for their timeouts.
void Service::stop() {
    m_stopping = true;
    m_test.shutdown();
    m_main.stop();
    m_upload.stop();
    std::lock_guard lock(m_connectionsMutex);
    for (const int fd : m_connections) {
        // The descriptor may have been closed and reused since; touch it only while it is
        // still a TCP socket on one of this service's ports.
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
        // Stays 0 for a socket that is neither IPv4 nor IPv6. After a successful bind() neither
        // service port is 0, so such a descriptor is left alone.
        int port = 0;
        if (local.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        if (local.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
        if (port == m_port || port == m_uploadPort) ::shutdown(fd, SHUT_RDWR);
    }
    m_connections.clear();
}

// Carries a request of either host from arrival to answer. The faults "drop", "hang" and "early"
// end the connection here without routing; "status" replaces the route's answer; "delay", "linger"
// and "stall" let the route run and change its timing or its sending.
void Service::handle(Host host, const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader* reader) {
    // cpp-httplib would cut every answer to the requested byte ranges, error answers
    // included; the download route serves ranges itself and other routes ignore them.
    const_cast<httplib::Request&>(req).ranges.clear();
    if (req.ssl) {
        std::lock_guard lock(m_connectionsMutex);
        m_connections.insert(SSL_get_fd(req.ssl));
    }
    Body body(req, reader);
    // rawPath is the target up to the "?", still percent-encoded: "/dl/ID?x=1" gives "/dl/ID".
    // With no "?" find() returns npos and substr() takes the whole target. req.path is the decoded
    // counterpart.
    Ctx c{req, res, body, req.target.substr(0, req.target.find('?'))};
    // Control requests are neither recorded nor hit by faults, so a test can still clear a fault
    // that matches every path and its own calls don't show up in the request list.
    const bool admin = host == Host::Main && c.rawPath.starts_with("/__test/");
    std::shared_ptr<TestControl::Record> record;
    std::optional<Fault> fault;
    if (m_options.testMode && !admin) {
        record = m_test.record(req, c.rawPath);
        // A request repeated after a "drop" is cut off too, before take() is asked for a fault. It
        // has already been recorded above, so tests can see the resend.
        if (m_test.isResendOfDrop(req.method, req.target)) {
            dropConnection(req);
            return;
        }
        fault = m_test.take(c.rawPath, req.path, req.method);
    }
    // Leaves the request on its normal way; the delay is just handed to the handlers through the
    // Ctx.
    if (fault && fault->action == "linger") c.lingerMs = fault->delayMs;
    if (fault && fault->action == "drop") {
        m_test.rememberDrop(req.method, req.target);
        dropConnection(req);
        return;
    }
    if (fault && fault->action == "hang") {
        // A host that stops reading in the middle of a body and never answers.
        std::int64_t taken = 0;
        const std::int64_t after = fault->afterBytes;
        // The limit is checked after each piece, so a little more than afterBytes may be taken.
        // With afterBytes 1000 and pieces of 600, the first leaves 600 and reading goes on; the
        // second makes 1200 and it stops. With 0 nothing is read at all.
        if (after > 0)
            body.stream([&](const char*, std::size_t size) {
                taken += static_cast<std::int64_t>(size);
                return taken < after;
            });
        m_test.sleep(fault->delayMs);
        dropConnection(req);
        return;
    }
    if (fault && fault->action == "early") {
        // A host that answers before it has read the body, then reads on and throws the
        // rest away. Reading on matters: closing with unread bytes would reset the
        // connection, and the sender could lose the answer with it.
        writeRaw(req, *fault);
        std::int64_t taken = 0;
        const std::int64_t after = fault->afterBytes;
        // Here an afterBytes of 0 or less means the whole body is read, unlike "hang", where it
        // means none of it.
        body.stream([&](const char*, std::size_t size) {
            taken += static_cast<std::int64_t>(size);
            return after <= 0 || taken < after;
        });
        // Comes after the reading, because captured() can hold only what has been read by then.
        if (record) m_test.setBody(record, body.captured());
        dropConnection(req);
        return;
    }
    try {
        if (fault && fault->action == "delay") m_test.sleep(fault->delayMs);
        if (fault && fault->action == "status") {
            body.drain();
            // A refusal that takes its time: the client holds the whole body as sent until then.
            m_test.sleep(fault->delayMs);
            // Holds for a fault with a non-empty body and no content type. An empty body needs no
            // detour, since the library adds no label to it.
            if (!fault->contentType && fault->body && !fault->body->empty()) {
                // cpp-httplib would label the body text/plain; this answer must carry no type.
                writeRawAndClose(req, *fault);
                if (record) m_test.setBody(record, body.captured());
                return;
            }
            res.status = fault->status;
            res.body = fault->body.value_or("");
            if (fault->contentType) res.set_header("Content-Type", *fault->contentType);
            for (const auto& [name, value] : fault->headers)
                res.set_header(name, value);
        } else {
            route(host, c);
        }
    } catch (const HttpError& e) {
        // The text of an HttpError is written for the client and goes out with its status.
        http::sendError(res, e.status, e.what());
    } catch (const std::exception& e) {
        // Details of an unexpected exception stay in the log; the client gets a plain 500.
        std::cerr << "error in " << req.method << " " << c.rawPath << ": " << e.what() << "\n";
        http::sendError(res, 500, "Internal error");
    }
    // A route may refuse before it has read the body, such as a 401 on an upload. The rest has to
    // be taken off the connection, or the next request on it would start in the middle of the old
    // body. It also completes what the record captures.
    body.drain();
    if (record) m_test.setBody(record, body.captured());
    // Placed last because it wraps the finished answer, whether that came from a route or from one
    // of the error paths above.
    if (fault && fault->action == "stall") applyStall(req, res, *fault);
}

// The first match wins. Addresses that carry an id or a name are matched on the undecoded rawPath,
// so an encoded slash can't shift their segments; the fixed pages are compared with the decoded
// path.
void Service::route(Host host, Ctx& c) {
    if (host == Host::Upload) return routeUploadHost(c);
    const std::string& path = c.req.path;
    const std::string& method = c.req.method;
    const bool get = method == "GET" || method == "HEAD";
    if (c.rawPath.starts_with("/__test/")) {
        // Outside test mode the control addresses answer like any unknown one.
        if (!m_options.testMode) fail(404, "Not found");
        return routeAdmin(c);
    }
    if (c.rawPath.starts_with("/api/")) return routeApi(c);
    if (c.rawPath.starts_with("/dl/")) {
        if (!get) methodNotAllowed();
        const auto parts = http::splitPath(c.rawPath);
        // "/dl/ID" splits into "dl" and the id, hence two parts; a longer path or an id that is
        // not hex gets a 404.
        if (parts.size() != 2 || !http::isHexId(parts[1])) fail(404, "Not found");
        return serveDownload(c, parts[1]);
    }
    if (c.rawPath.starts_with("/downloads/")) return servePublished(c);
    if (c.rawPath.starts_with("/s/") || c.rawPath.starts_with("/sf/")) return routePublicLink(c);
    if (path == "/auth" || path == "/auth/sign-out") return authPage(c);
    if (path == "/dashboard" || path == "/dashboard/") {
        if (!get) methodNotAllowed();
        return dashboardPage(c, false);
    }
    if (path == "/dashboard/settings") {
        if (!get) methodNotAllowed();
        return dashboardPage(c, true);
    }
    if (path == "/") {
        c.res.set_redirect("/dashboard", 302);
        return;
    }
    http::sendHtml(c.res, 404, "<!doctype html><title>Not found</title><p>Not found.</p>");
}

// Session lookup and sign-out are placed ahead of requireSession() because they must also answer
// someone who is not signed in. Everything below needs a session, and any method but GET and HEAD
// must pass checkOrigin() too, so a new route that needs these checks belongs below them.
void Service::routeApi(Ctx& c) {
    const std::string& path = c.req.path;
    const std::string& method = c.req.method;
    if (path == "/api/auth/get-session") {
        if (method != "GET" && method != "HEAD") methodNotAllowed();
        return getSession(c);
    }
    if (path == "/api/auth/sign-out") {
        if (method != "POST") methodNotAllowed();
        checkOrigin(c);
        return signOut(c);
    }
    (void)requireSession(c);
    if (method != "GET" && method != "HEAD") checkOrigin(c);
    // only("GET") lets HEAD through as well; only("POST") takes nothing but POST.
    auto only = [&](const char* m) {
        if (method != m && !(std::string(m) == "GET" && method == "HEAD")) methodNotAllowed();
    };
    if (path == "/api/files") {
        if (method == "GET" || method == "HEAD") return listFiles(c);
        if (method == "POST") return uploadAddress(c);
        if (method == "PATCH") return rename(c);
        methodNotAllowed();
    }
    if (path == "/api/files/search") {
        only("GET");
        return search(c);
    }
    if (path == "/api/files/import-url") {
        only("POST");
        return importUrl(c);
    }
    if (path == "/api/files/imports/pending") {
        only("GET");
        return pendingImports(c);
    }
    if (path == "/api/folders") {
        only("POST");
        return createFolder(c);
    }
    if (path == "/api/usage") {
        only("GET");
        return usage(c);
    }
    if (path == "/api/download") {
        only("POST");
        return downloadAddress(c);
    }
    if (path == "/api/trash") {
        only("POST");
        return trash(c, std::nullopt);
    }
    if (c.rawPath.starts_with("/api/trash/")) {
        only("POST");
        // Each segment is decoded on its own, so an encoded "/" cannot make a new one.
        std::string key;
        // Cuts off the fixed prefix and rebuilds the key from the rest:
        // "/api/trash/docs/a%20b.txt" gives "docs" and "a b.txt", joined to "docs/a b.txt". A
        // segment such as "docs%2Fa" is refused, as it holds a slash once decoded.
        const auto parts = http::splitPath(c.rawPath.substr(std::string("/api/trash").size()));
        for (std::size_t i = 0; i < parts.size(); ++i) {
            auto segment = http::percentDecode(parts[i], false);
            if (!segment) fail(400, "The key is not properly percent-encoded");
            if (segment->find('/') != std::string::npos) fail(400, "A name can't contain / or \\.");
            key += (i ? "/" : "") + *segment;
        }
        return trash(c, key);
    }
    // This route and the two for collaborations are passed on with whatever method came in, unlike
    // the ones above.
    if (path == "/api/share") return shareLinks(c);
    if (path == "/api/collaborations") return collaborations(c, {});
    if (c.rawPath.starts_with("/api/collaborations/")) {
        const auto parts = http::splitPath(c.rawPath);
        // The three parts are "api", "collaborations" and the id. The address without an id was
        // handled just above with an empty one.
        if (parts.size() != 3 || !http::isHexId(parts[2])) fail(404, "No such collaboration");
        return collaborations(c, parts[2]);
    }
    fail(404, "Not found");
}

// Serves addresses of the form /u/ID with an optional step behind it. Neither requireSession() nor
// checkOrigin() is called here; the hex id in the address names the upload. A PUT to the bare id
// sends a file whole, while init, parts and complete make up the multipart way.
void Service::routeUploadHost(Ctx& c) {
    expireAbandonedUploads();
    const auto parts = http::splitPath(c.rawPath);
    const std::string& method = c.req.method;
    // The size test has to stand first, since the other two read parts[0] and parts[1].
    if (parts.size() < 2 || parts[0] != "u" || !http::isHexId(parts[1])) fail(404, "Not found");
    if (parts.size() == 2) {
        if (method != "PUT") methodNotAllowed();
        return uploadWhole(c, parts[1]);
    }
    if (parts.size() == 3 && parts[2] == "init") {
        if (method != "POST") methodNotAllowed();
        return multipartInit(c, parts[1]);
    }
    if (parts.size() == 3 && parts[2] == "complete") {
        if (method != "POST") methodNotAllowed();
        return multipartComplete(c, parts[1]);
    }
    if (parts.size() == 3 && parts[2] == "parts") {
        if (method != "GET") methodNotAllowed();
        return multipartListParts(c, parts[1]);
    }
    // parts[3] is handed over as the raw text of the address, with no check here.
    if (parts.size() == 4 && parts[2] == "parts") {
        if (method != "PUT") methodNotAllowed();
        return multipartPart(c, parts[1], parts[3]);
    }
    fail(404, "Not found");
}

// Gives tests direct control over accounts, sessions, files, faults, recorded requests and the
// clock. Reached through route() on the main host in test mode; no session is asked for.
void Service::routeAdmin(Ctx& c) {
    const std::string& path = c.req.path;
    const std::string& method = c.req.method;
    if (path == "/__test/accounts" && method == "POST") {
        const QJsonObject o = http::parseObject(c.body.read());
        const std::string email = http::requireString(o, "email");
        const std::string password = http::requireString(o, "password");
        std::string name = http::optString(o, "name").value_or("");
        if (email.empty() || email.find('@') == std::string::npos)
            fail(400, "\"email\" must be an e-mail address");
        // A missing and an empty name are treated alike: the part of the e-mail address before the
        // "@" takes their place.
        if (name.empty()) name = email.substr(0, email.find('@'));
        try {
            const std::string id =
                m_store.createAccount(email, password, name, m_options.quotaBytes);
            return http::sendJson(c.res, 200, QJsonObject{{QStringLiteral("id"), q(id)}});
        } catch (const ConstraintError&) {
            // Without this catch the store's refusal of a duplicate would leave for handle() and
            // not be reported as a conflict.
            fail(409, "An account with this e-mail address exists");
        }
    }
    if (path == "/__test/sessions" && method == "POST") {
        const QJsonObject o = http::parseObject(c.body.read());
        const auto account = m_store.accountByEmail(http::requireString(o, "email"));
        if (!account) fail(404, "No such account");
        // Signs an account in without its password. The answer holds a ready name=value pair that
        // a test can send back as its Cookie header.
        const std::string token = m_store.createSession(account->id);
        return http::sendJson(
            c.res, 200,
            QJsonObject{{QStringLiteral("cookie"), q(std::string(kCookieName) + "=" + token)}});
    }
    if (path == "/__test/files" && method == "PUT") {
        const auto account = m_store.accountByEmail(c.req.get_param_value("email"));
        if (!account) fail(404, "No such account");
        const std::string key = c.req.get_param_value("key");
        http::checkKey(key, false, "key");
        const std::string padTo = c.req.get_param_value("padTo");
        // An absent padTo arrives as an empty string and is passed on as -1.
        storeBody(c, account->id, key, http::guessContentType(key), -1,
                  padTo.empty() ? -1 : std::stoll(padTo));
        return http::sendJson(c.res, 200, QJsonObject{{QStringLiteral("key"), q(key)}});
    }
    if (path == "/__test/faults") {
        if (method == "POST") {
            m_test.addFault(Fault::fromJson(http::parseObject(c.body.read())));
            return http::sendJson(c.res, 200, QJsonObject{{QStringLiteral("ok"), true}});
        }
        if (method == "DELETE") {
            m_test.clearFaults();
            return http::sendJson(c.res, 200, QJsonObject{{QStringLiteral("ok"), true}});
        }
        methodNotAllowed();
    }
    if (path == "/__test/requests") {
        if (method == "GET")
            return http::sendJson(c.res, 200,
                                  QJsonObject{{QStringLiteral("requests"),
                                               m_test.requests(c.req.get_param_value("prefix"))}});
        if (method == "DELETE") {
            m_test.clearRequests();
            return http::sendJson(c.res, 200, QJsonObject{{QStringLiteral("ok"), true}});
        }
        methodNotAllowed();
    }
    if (path == "/__test/clock" && method == "POST") {
        const QJsonObject o = http::parseObject(c.body.read());
        // A missing advanceMs counts as 0, which makes this a way to read the clock. The expiry
        // runs after the jump, so uploads that it made too old are dealt with before the answer
        // goes out.
        m_store.advanceClock(http::optInteger(o, "advanceMs").value_or(0));
        expireAbandonedUploads();
        return http::sendJson(c.res, 200,
                              QJsonObject{{QStringLiteral("nowMs"), double(m_store.nowMs())}});
    }
    fail(404, "Not found");
}

void Service::dropConnection(const httplib::Request& req) {
    // Shutting the socket down (not closing it: cpp-httplib still owns the descriptor)
    // ends the connection before a byte of the answer is written; the writes that follow
    // fail and the server closes the connection.
    if (req.ssl) {
        const int fd = SSL_get_fd(req.ssl);
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
}

// Shuts just the sending side, so the bytes already written still reach the client, followed by
// the end of the stream. The answer cpp-httplib tries to send after the handler then fails, and
// the client sees one answer instead of two.
void Service::writeRawAndClose(const httplib::Request& req, const Fault& fault) {
    writeRaw(req, fault);
    // Half-closing afterwards makes the server drop the connection.
    const int fd = req.ssl ? SSL_get_fd(req.ssl) : -1;
    if (fd >= 0) ::shutdown(fd, SHUT_WR);
}

// Builds the answer by hand and writes it straight to the TLS connection, so that it holds exactly
// the fault's own headers plus a length and "Connection: close". Content-Length is counted from
// the body, so the fault's headers should not bring one of their own.
void Service::writeRaw(const httplib::Request& req, const Fault& fault) {
    if (!req.ssl) return;
    std::string out = "HTTP/1.1 " + std::to_string(fault.status) + " Injected\r\n";
    if (fault.contentType) out += "Content-Type: " + *fault.contentType + "\r\n";
    for (const auto& [name, value] : fault.headers)
        out += name + ": " + value + "\r\n";
    const std::string body = fault.body.value_or("");
    out +=
        "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // The connection is cpp-httplib's, but its thread is inside this handler: nothing else
    // writes to it now.
    SSL* ssl = const_cast<SSL*>(req.ssl);
    std::size_t done = 0;
    while (done < out.size()) {
        const int n = SSL_write(ssl, out.data() + done, static_cast<int>(out.size() - done));
        // The client has gone or the connection has failed; the rest of the answer is given up
        // without an error.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

// Makes an answer break off: after afterBytes of the body it pauses for delayMs and then drops the
// connection. The announced length stays that of the full body, so the client can tell that bytes
// are missing. An answer with no body is left as it is.
void Service::applyStall(const httplib::Request& req, httplib::Response& res, const Fault& fault) {
    if (!res.content_provider_) {
        if (res.body.empty()) return;
        // A plain text body is turned into a content provider, because that is the form the code
        // below can interrupt part-way. The text is shared with the lambda since it is sent after
        // this function has returned.
        auto text = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        std::string type = res.get_header_value("Content-Type");
        // set_content_provider() sets the type itself; the old header would otherwise go out as a
        // second one.
        res.headers.erase("Content-Type");
        res.set_content_provider(
            text->size(), type.empty() ? "application/octet-stream" : type,
            [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                return sink.write(text->data() + offset, length);
            });
    }
    struct State {
        std::int64_t sent = 0;
    };
    // Shared, because the library calls the provider repeatedly after this function has returned
    // and the count must carry over from one call to the next.
    auto state = std::make_shared<State>();
    // Copied before the member is overwritten below; the new provider would otherwise call itself.
    auto inner = res.content_provider_;
    const std::int64_t after = fault.afterBytes;
    const int delayMs = fault.delayMs;
    // A plain pointer will do: the library keeps the request alive until its answer has been
    // written.
    const httplib::Request* request = &req;
    res.content_provider_ = [this, inner, state, after, delayMs, request](
                                std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // With afterBytes 0 this holds at the first call, so the client gets the headers and no
        // body before the pause.
        bool stalled = state->sent >= after;
        if (!stalled) {
            auto write = sink.write;
            // Stands in for the sink's own write and lets through what is left of the limit. With
            // afterBytes 1000 and pieces of 600, the first passes whole; the second has room for
            // 400, sends those and returns false to stop the inner provider.
            sink.write = [&](const char* data, std::size_t size) {
                const auto room = static_cast<std::size_t>(after - state->sent);
                const std::size_t take = std::min(size, room);
                if (take > 0 && !write(data, take)) return false;
                state->sent += static_cast<std::int64_t>(take);
                if (take < size) {
                    stalled = true;
                    return false;
                }
                return true;
            };
            const bool ok = inner(offset, length, sink);
            // Put back before returning, because the replacement refers to local variables of this
            // call.
            sink.write = write;
            // The inner provider failed by itself, by a read error or a lost client, so that
            // failure is passed on without the pause.
            if (!ok && !stalled) return false;
        }
        if (!stalled && state->sent < after) return true;
        if (!stalled) {
            // The limit fell exactly on a chunk boundary; stall before the next byte.
            stalled = true;
        }
        m_test.sleep(delayMs);
        dropConnection(*request);
        return false;
    };
}

// --- sessions and pages ---

std::optional<Account> Service::session(const httplib::Request& req) {
    const std::string token = http::cookie(req, kCookieName);
    // A missing cookie reads as empty. Neither that nor an overlong token is looked up in the
    // store; both count as not signed in, and the caller decides what follows from it.
    if (token.empty() || token.size() > 200) return std::nullopt;
    return m_store.sessionAccount(token);
}

// Turns a missing session into a 401, so code after the call can rely on having an account.
Account Service::requireSession(Ctx& c) {
    auto account = session(c.req);
    if (!account) fail(401, "Please sign in again.");
    return *account;
}

void Service::checkOrigin(Ctx& c) {
    // Cookie-authenticated changes are refused from other web origins; clients that send
    // no Origin (command-line tools) are not browsers and are let through.
    if (!c.req.has_header("Origin")) return;
    const std::string origin = c.req.get_header_value("Origin");
    // Whoever runs the service may open it under any loopback name, so all three spellings are
    // accepted beside m_origin. The bound port is used, not the wanted one, which may have been 0.
    // The upload host's origin is not in the list.
    const std::string port = std::to_string(m_port);
    if (origin == m_origin || origin == "https://localhost:" + port ||
        origin == "https://127.0.0.1:" + port || origin == "https://[::1]:" + port)
        return;
    fail(403, "Requests from another site are not allowed");
}

namespace {

// Wraps a fragment in the shared page frame. The title is escaped here, but content goes in as it
// is, so callers must escape each value they put into it.
std::string page(const std::string& title, const std::string& content) {
    return R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>)" + http::htmlEscape(title) +
           R"( · Pelloria</title>
<style>
  :root { color-scheme: light dark; --accent: #f97316; --danger: #ef4444; }
  * { box-sizing: border-box; }
  body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
         font: 15px/1.5 system-ui, -apple-system, "Segoe UI", sans-serif; background: #f4f4f5; color: #18181b; }
  @media (prefers-color-scheme: dark) { body { background: #0f0f10; color: #f4f4f5; } .card { background: #1c1c1f !important; border-color: #2e2e33 !important; } input { background: #111113 !important; color: inherit; border-color: #3a3a40 !important; } }
  .card { width: 100%; max-width: 380px; margin: 24px; padding: 32px 28px; background: #fff; border: 1px solid #e4e4e7; border-radius: 16px; box-shadow: 0 8px 30px rgba(0,0,0,.06); }
  .logo { display: flex; align-items: center; gap: 10px; font-weight: 700; font-size: 20px; margin-bottom: 18px; }
  .logo span { width: 28px; height: 28px; border-radius: 8px; background: var(--accent); display: inline-block; }
  h1 { font-size: 20px; margin: 0 0 6px; }
  p.muted { margin: 0 0 20px; opacity: .7; }
  label { display: block; font-size: 13px; font-weight: 600; margin: 14px 0 6px; }
  input { width: 100%; padding: 10px 12px; font: inherit; border: 1px solid #d4d4d8; border-radius: 10px; background: #fff; }
  input:focus { outline: 2px solid var(--accent); outline-offset: 1px; border-color: transparent; }
  button { width: 100%; margin-top: 22px; padding: 11px; font: inherit; font-weight: 600; color: #fff; background: var(--accent); border: 0; border-radius: 10px; cursor: pointer; }
  button.secondary { background: transparent; color: inherit; border: 1px solid #d4d4d8; }
  .error { margin: 0 0 12px; padding: 10px 12px; border-radius: 10px; color: var(--danger); background: rgba(239,68,68,.1); }
  dl { display: grid; grid-template-columns: auto 1fr; gap: 6px 14px; margin: 16px 0 0; } dt { opacity: .7; } dd { margin: 0; }
  a { color: var(--accent); }
</style></head>
<body><main class="card"><div class="logo"><span></span>Pelloria</div>
)" + content +
           "</main></body></html>\n";
}

// Shows the form again after a failure with the typed e-mail kept. It is escaped because it lands
// inside a quoted attribute; the password is not filled in again. An empty error leaves out the
// alert.
std::string signInForm(const std::string& error, const std::string& email) {
    std::string html = "<h1>Sign in</h1><p class=\"muted\">Use your Pelloria account.</p>";
    if (!error.empty())
        html += "<p class=\"error\" role=\"alert\">" + http::htmlEscape(error) + "</p>";
    html += R"(<form method="post" action="/auth">
<label for="email">E-mail</label><input id="email" name="email" type="email" autocomplete="username" required autofocus value=")" +
            http::htmlEscape(email) + R"(">
<label for="password">Password</label><input id="password" name="password" type="password" autocomplete="current-password" required>
<button type="submit">Sign in</button></form>)";
    return page("Sign in", html);
}

// An empty value with a maxAge of 0 tells the browser to delete the cookie. That works because
// name and path are the same as when it was set; a change to either has to apply to both uses.
std::string cookieHeader(const std::string& value, std::int64_t maxAge) {
    return std::string(Service::kCookieName) + "=" + value +
           "; Path=/; Max-Age=" + std::to_string(maxAge) + "; HttpOnly; Secure; SameSite=Lax";
}

} // namespace

void Service::authPage(Ctx& c) {
    const std::string& method = c.req.method;
    if (c.req.path == "/auth/sign-out") {
        if (method != "POST") methodNotAllowed();
        checkOrigin(c);
        const std::string token = http::cookie(c.req, kCookieName);
        if (!token.empty()) m_store.deleteSession(token);
        c.res.set_header("Set-Cookie", cookieHeader("", 0));
        // 303 makes the browser fetch the next page with GET instead of repeating the POST.
        c.res.set_redirect("/auth", 303);
        return;
    }
    if (method == "GET" || method == "HEAD") return http::sendHtml(c.res, 200, signInForm("", ""));
    if (method != "POST") methodNotAllowed();
    checkOrigin(c);
    const auto form = http::parseForm(c.body.read(64 * 1024));
    if (!form) return http::sendHtml(c.res, 400, signInForm("The form could not be read.", ""));
    std::string email, password;
    // When a field appears twice the last one counts; a missing one stays empty and goes to the
    // password check that way.
    for (const auto& [name, value] : *form) {
        if (name == "email") email = value;
        if (name == "password") password = value;
    }
    const auto account = m_store.checkPassword(email, password);
    // One message covers an unknown address and a wrong password, so the page does not tell which
    // addresses have an account.
    if (!account)
        return http::sendHtml(c.res, 401, signInForm("Wrong e-mail address or password.", email));
    const std::string token = m_store.createSession(account->id);
    // Thirty days, in seconds: 2592000.
    c.res.set_header("Set-Cookie", cookieHeader(token, 30LL * 24 * 3600));
    c.res.set_redirect("/dashboard", 303);
}

// Serves both the dashboard and the settings page, which differ in headings and one link. A
// visitor without a session is sent to the sign-in form instead of getting a 401, as this is a
// page for people.
void Service::dashboardPage(Ctx& c, bool settings) {
    const auto account = session(c.req);
    if (!account) {
        c.res.set_redirect("/auth", 302);
        return;
    }
    // Two decimals of a GiB: 1610612736 bytes show as "1.50 GiB", while 5 MiB round down to "0.00
    // GiB". Even the largest 64-bit value fits the buffer.
    auto gib = [](std::int64_t bytes) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f GiB", static_cast<double>(bytes) / double(1LL << 30));
        return std::string(buf);
    };
    std::string html = settings ? "<h1>Account settings</h1>" : "<h1>You are signed in</h1>";
    html += settings ? "<p class=\"muted\">Your account at this service.</p>"
                     : "<p class=\"muted\">You can return to the Pelloria app now.</p>";
    html += "<dl><dt>Name</dt><dd>" + http::htmlEscape(account->name) + "</dd><dt>E-mail</dt><dd>" +
            http::htmlEscape(account->email) + "</dd><dt>Storage</dt><dd>" +
            gib(m_store.storageUsed(account->id)) + " of " + gib(account->quota) + "</dd></dl>";
    if (!settings) html += "<p><a href=\"/dashboard/settings\">Account settings</a></p>";
    html +=
        R"(<form method="post" action="/auth/sign-out"><button class="secondary" type="submit">Sign out</button></form>)";
    http::sendHtml(c.res, 200, page(settings ? "Settings" : "Dashboard", html));
}

// Being signed out is a normal answer here: status 200 with both fields null, so a client can ask
// for its state without handling an error.
void Service::getSession(Ctx& c) {
    const auto account = session(c.req);
    if (!account) {
        return http::sendJson(c.res, 200,
                              QJsonObject{{QStringLiteral("user"), QJsonValue::Null},
                                          {QStringLiteral("session"), QJsonValue::Null}});
    }
    http::sendJson(
        c.res, 200,
        QJsonObject{
            {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), q(account->id)},
                                                 {QStringLiteral("name"), q(account->name)},
                                                 {QStringLiteral("email"), q(account->email)}}},
            {QStringLiteral("session"), QJsonObject{{QStringLiteral("userId"), q(account->id)}}}});
}

// The JSON counterpart of the sign-out in authPage(). Without a cookie it still succeeds and sends
// the deleting header, so repeating it does no harm.
void Service::signOut(Ctx& c) {
    const std::string token = http::cookie(c.req, kCookieName);
    if (!token.empty()) m_store.deleteSession(token);
    c.res.set_header("Set-Cookie", cookieHeader("", 0));
    http::sendJson(c.res, 200, QJsonObject{{QStringLiteral("success"), true}});
}
