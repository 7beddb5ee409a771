#pragma once

#include "blobs.h"
#include "http_util.h"
#include "store.h"
#include "test_control.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <httplib.h>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

// The command line of the service.
struct Options {
    std::filesystem::path dataDir = "devservice-data";
    int port = 8443;
    int uploadPort = -1; // -1: port + 1
    std::string host = "127.0.0.1";
    bool demo = false;
    bool testMode = false;
    std::int64_t downloadTtlSeconds = 3600;
    std::int64_t quotaBytes = 10LL << 30;
    bool allowRemoteImports = false;
};

// The local stand-in for the cloud service: the REST interface, the web sign-in page and
// the download addresses on the main port, the upload host on a port of its own. Both
// are HTTPS servers with worker threads; all shared state lives in the Store (locked)
// and the TestControl (locked).
class Service {
public:
    static constexpr const char* kCookieName = "pelloria.session_token";

    Service(Options options, const std::filesystem::path& certFile,
            const std::filesystem::path& keyFile, std::filesystem::path caFile);
    ~Service();

    // Binds both ports; false (with a message on stderr) when one cannot be bound.
    [[nodiscard]] bool bind();
    // Serves until stop(); returns when both servers have ended.
    void run();
    void stop();

    [[nodiscard]] const std::string& origin() const { return m_origin; }
    [[nodiscard]] const std::string& uploadOrigin() const { return m_uploadOrigin; }

    // Creates the demo accounts and files unless there are accounts already.
    void seedDemo();

private:
    enum class Host { Main, Upload };
    struct Ctx {
        const httplib::Request& req;
        httplib::Response& res;
        Body& body;
        std::string rawPath; // the request target up to "?", still percent-encoded
        // Test mode: how long the handler pauses at the one step where a test needs another
        // request to happen (a "linger" fault).
        int lingerMs = 0;
    };

    void install(httplib::Server& server, Host host);
    void handle(Host host, const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader);
    void route(Host host, Ctx& c);
    void routeApi(Ctx& c);
    void routeUploadHost(Ctx& c);
    void routeAdmin(Ctx& c);

    // --- sessions and pages ---
    [[nodiscard]] std::optional<Account> session(const httplib::Request& req);
    [[nodiscard]] Account requireSession(Ctx& c);
    void checkOrigin(Ctx& c);
    void authPage(Ctx& c);
    void dashboardPage(Ctx& c, bool settings);
    void getSession(Ctx& c);
    void signOut(Ctx& c);

    // --- drive ---
    // The drive a request acts in: the caller's own, or with `ownerId` another account's
    // where a collaboration allows it (for `key`, with `edit` rights when asked); else 403.
    [[nodiscard]] std::string driveOf(const Account& caller,
                                      const std::optional<std::string>& ownerId,
                                      const std::string& key, bool edit);
    // 403 when `key` is a folder that `owner` shared with `caller` as a whole.
    void keepSharedFolder(const Account& caller, const std::string& owner, const std::string& key);
    void listFiles(Ctx& c);
    void search(Ctx& c);
    void createFolder(Ctx& c);
    void rename(Ctx& c);
    void trash(Ctx& c, const std::optional<std::string>& pathKey);
    void usage(Ctx& c);
    void downloadAddress(Ctx& c);
    void uploadAddress(Ctx& c);
    void collaborations(Ctx& c, const std::string& id);
    // GET, POST, PATCH and DELETE of "/api/share": the caller's public links.
    void shareLinks(Ctx& c);
    [[nodiscard]] QJsonObject linkJson(const Link& link) const;

    // --- public links (public_links.cpp): "/s/<token>..." and "/sf/<token>..." ---
    void routePublicLink(Ctx& c);
    // The link behind a token, or 404 (unknown or of the other kind), 403 (disabled),
    // 410 (expired).
    [[nodiscard]] Link openLink(const std::string& token, bool folder);
    // 401 unless the request carries the folder link's password; 429 while the link
    // refuses guesses after too many wrong ones.
    void checkLinkPassword(Ctx& c, const Link& link);
    [[nodiscard]] std::string signedAddress(const Item& item) const;
    void linkFileInfo(Ctx& c, const Link& link);
    void linkFileDownload(Ctx& c, const Link& link);
    void linkFolderList(Ctx& c, const Link& link);
    void linkFolderDownload(Ctx& c, const Link& link, const std::string& itemId);

    // --- transfers ---
    void serveDownload(Ctx& c, const std::string& id);
    void uploadWhole(Ctx& c, const std::string& token);
    void multipartInit(Ctx& c, const std::string& token);
    void multipartPart(Ctx& c, const std::string& uploadId, const std::string& number);
    void multipartComplete(Ctx& c, const std::string& uploadId);
    // The parts an unfinished multipart upload holds, so that a client can resume it.
    void multipartListParts(Ctx& c, const std::string& uploadId);
    // Ends multipart uploads left unfinished for longer than kMultipartLifetimeMs and
    // deletes their parts.
    void expireAbandonedUploads();
    static constexpr std::int64_t kMultipartLifetimeMs = 24LL * 3600 * 1000;
    // Where a part goes when it can be written straight into its range of the upload's
    // assembly: the first attempt at a part number, whose declared length fits the range.
    struct InPlace {
        std::string blob;
        std::int64_t offset = 0;
        std::int64_t length = 0;
    };
    [[nodiscard]] std::optional<InPlace> claimInPlace(const std::string& uploadId, int number,
                                                      const UploadTarget& target, int count,
                                                      std::int64_t declaredLength);
    void releaseInPlace(const std::string& uploadId, int number);
    // Streams the body into a new blob and stores it as `key` of `owner`.
    // `padTo` (tests only) grows the stored file to that size with a hole after the body.
    void storeBody(Ctx& c, const std::string& owner, const std::string& key,
                   const std::string& contentType, std::int64_t expectedSize,
                   std::int64_t padTo = -1);
    void commitFile(const std::string& owner, const std::string& key, const std::string& blob,
                    std::int64_t size, const std::string& contentType);
    [[nodiscard]] std::string signDownload(const std::string& id, std::int64_t expires) const;

    // --- published files: DATA/downloads/ (version file, installers) ---
    void servePublished(Ctx& c);

    // --- imports ---
    void importUrl(Ctx& c);
    void pendingImports(Ctx& c);
    void runImport(std::string id, std::string owner, std::string url, std::string key);

    // --- faults ---
    void applyStall(const httplib::Request& req, httplib::Response& res, const Fault& fault);
    static void dropConnection(const httplib::Request& req);
    static void writeRawAndClose(const httplib::Request& req, const Fault& fault);
    static void writeRaw(const httplib::Request& req, const Fault& fault);

    Options m_options;
    std::filesystem::path m_caFile;
    httplib::SSLServer m_main;
    httplib::SSLServer m_upload;
    int m_port = 0;
    int m_uploadPort = 0;
    std::string m_origin;
    std::string m_uploadOrigin;
    Store m_store;
    BlobStore m_blobs;
    TestControl m_test;
    std::string m_signKey;
    std::atomic<bool> m_stopping{false};
    // Sockets of connections that carried a request: cpp-httplib waits out the keep-alive
    // time of idle ones when it stops, so stop() shuts them down.
    std::mutex m_connectionsMutex;
    std::set<int> m_connections;
    struct ImportThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    struct PasswordAttempts {
        int wrong = 0;
        std::int64_t windowStartMs = 0;
    };
    std::mutex m_attemptsMutex;
    std::map<std::string, PasswordAttempts> m_attempts; // by link id
    // Parts being written into their upload's assembly, and the uploads being completed. A
    // range is written by one request at a time and never once its part is stored, and
    // completing waits for the writes in flight, so that a late or cut-off attempt cannot
    // change bytes that were acknowledged.
    struct AssemblyClaims {
        std::set<int> writing;
        bool completing = false;
    };
    std::mutex m_assemblyMutex;
    std::condition_variable m_assemblyChanged;
    std::map<std::string, AssemblyClaims> m_assemblyClaims; // by upload id
    std::mutex m_importsMutex;
    std::list<ImportThread> m_imports;
};
