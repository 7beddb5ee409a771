#pragma once

#include "db.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A user of the service; quotas in bytes.
struct Account {
    std::string id;
    std::string email;
    std::string name;
    std::int64_t quota = 0;
    std::int64_t bandwidthUsed = 0;
    std::int64_t bandwidthQuota = 0;
};

// One row of a drive: a file (with its stored contents) or an explicit folder. Folders
// also exist implicitly wherever a deeper key runs through them.
struct Item {
    std::string id;
    std::string ownerId;
    std::string key;
    bool isFolder = false;
    std::int64_t size = 0;
    std::string blob;
    std::string contentType;
    std::int64_t modifiedMs = 0;
};

// An owner's item shared with someone by e-mail address, as viewer or editor.
struct Collaboration {
    std::string id;
    std::string ownerId;
    std::string granteeEmail;
    std::optional<std::string> granteeId;
    std::string targetType; // "folder" or "file"
    std::string folderPath; // folders: the folder key, ending with "/"
    std::string fileId;     // files: the file key
    std::string fileName;
    std::string role; // "viewer" or "editor"
    std::int64_t createdMs = 0;
};

// A public link to an owner's file or folder. Only a salted digest of a folder link's
// password is kept; `token` is the part of the link's address that names it.
struct Link {
    std::string id;
    std::string token;
    std::string ownerId;
    std::string targetType; // "folder" or "file"
    std::string folderPath; // folders: the folder key, ending with "/"
    std::string fileKey;    // files: the file key
    std::string name;       // the target's name when the link was made
    bool hasPassword = false;
    std::optional<std::int64_t> expiresMs;
    bool enabled = true;
    std::int64_t views = 0;
    std::int64_t createdMs = 0;

    [[nodiscard]] bool expired(std::int64_t nowMs) const { return expiresMs && *expiresMs <= nowMs; }
};

// Where an upload lands: handed out with an upload address, carried by a multipart upload.
struct UploadTarget {
    std::string ownerId;
    std::string key;
    std::string contentType;
    std::int64_t size = -1; // -1: not announced
};

// One stored part of a multipart upload, with the tag handed back for it.
struct Part {
    int number = 0;
    std::string blob;
    std::int64_t size = 0;
    std::string etag;
};

// The file a multipart upload's parts are written into where they arrive, each at its
// offset, so that completing it copies at most the few parts that could not go there.
// Parts stored in it name it as their blob.
struct Assembly {
    std::string blob;
    std::int64_t partLength = 0; // the length of every part but the last
};

// A fetch from a web address that has not become a file yet.
struct Import {
    std::string id;
    std::string ownerId;
    std::string url;
    std::string path;
    std::string filename;
    std::string status; // "queued", "downloading", "failed"
    std::optional<std::string> error;
    std::int64_t downloaded = 0;
    std::int64_t total = 0;
    std::int64_t updatedMs = 0;
};

// The service's metadata in SQLite. Every operation takes the one lock, so that the
// server's worker threads see consistent state; file contents are handled by the callers
// outside the lock, and only blob names pass through here.
class Store {
public:
    explicit Store(const std::string& path);

    // Milliseconds since the epoch on the service's clock, which tests may move forward.
    [[nodiscard]] std::int64_t nowMs() const;
    void advanceClock(std::int64_t ms) { m_clockOffsetMs += ms; }

    // --- accounts and sessions ---
    // Throws ConstraintError when the e-mail address is taken.
    [[nodiscard]] std::string createAccount(const std::string& email, const std::string& password,
                                            const std::string& name, std::int64_t quota);
    [[nodiscard]] std::optional<Account> accountByEmail(const std::string& email);
    [[nodiscard]] std::optional<Account> accountById(const std::string& id);
    [[nodiscard]] std::optional<Account> checkPassword(const std::string& email,
                                                       const std::string& password);
    // A new session; returns the token the cookie carries (only its digest is stored).
    [[nodiscard]] std::string createSession(const std::string& accountId);
    [[nodiscard]] std::optional<Account> sessionAccount(const std::string& token);
    void deleteSession(const std::string& token);
    void addBandwidth(const std::string& accountId, std::int64_t bytes);

    // --- drive items ---
    [[nodiscard]] std::optional<Item> item(const std::string& owner, const std::string& key);
    [[nodiscard]] std::optional<Item> itemById(const std::string& id);
    // Every item whose key starts with `prefix` (all of them for an empty prefix).
    [[nodiscard]] std::vector<Item> itemsUnder(const std::string& owner, const std::string& prefix);
    [[nodiscard]] bool folderExists(const std::string& owner, const std::string& folderKey);
    // Stores a file, replacing one with the same key. Returns the blob of the replaced
    // file (for the caller to delete), if any.
    [[nodiscard]] std::optional<std::string> putFile(const std::string& owner,
                                                     const std::string& key,
                                                     const std::string& blob, std::int64_t size,
                                                     const std::string& contentType);
    // Gives the folder, and every folder above it, a row of its own, so that it stays when
    // its last file goes; false when it already existed (explicitly or implied by a key).
    bool createFolder(const std::string& owner, const std::string& folderKey);
    // Renames a file or moves a folder with everything under it; the caller has checked
    // that the destination is free. Collaborations on the moved items follow them.
    void move(const std::string& owner, const std::string& from, const std::string& to);
    // Moves the given file keys (all or nothing) or a whole folder to the trash; returns
    // the number of items moved.
    int trashFiles(const std::string& owner, const std::vector<std::string>& keys);
    int trashFolder(const std::string& owner, const std::string& prefix);
    [[nodiscard]] std::int64_t storageUsed(const std::string& owner);

    // --- collaborations ---
    [[nodiscard]] std::vector<Collaboration>
    addCollaborations(const std::string& owner, const std::vector<std::string>& emails,
                      const Collaboration& target);
    [[nodiscard]] std::vector<Collaboration> collaborationsOn(const std::string& owner,
                                                              const std::string& targetType,
                                                              const std::string& target);
    [[nodiscard]] std::vector<Collaboration> sharedWith(const Account& grantee);
    [[nodiscard]] std::optional<Collaboration> collaboration(const std::string& id);
    void setCollaborationRole(const std::string& id, const std::string& role);
    void deleteCollaboration(const std::string& id);
    // Whether `grantee` may read (or, with `edit`, change) `key` in the drive of `owner`:
    // a collaboration on a folder that contains the key, or on the file itself.
    [[nodiscard]] bool mayAccess(const Account& grantee, const std::string& owner,
                                 const std::string& key, bool edit);
    // Whether `key` is itself a folder that `owner` shared with `grantee`.
    [[nodiscard]] bool isSharedFolder(const Account& grantee, const std::string& owner,
                                      const std::string& key);

    // --- public links ---
    // Stores `link` as given (id and token are made here) with an optional password;
    // returns the stored link.
    [[nodiscard]] Link createLink(Link link, const std::optional<std::string>& password);
    // The owner's links, newest first.
    [[nodiscard]] std::vector<Link> links(const std::string& owner);
    [[nodiscard]] std::optional<Link> link(const std::string& id);
    [[nodiscard]] std::optional<Link> linkByToken(const std::string& token);
    void setLinkEnabled(const std::string& id, bool enabled);
    void deleteLink(const std::string& id);
    void countLinkView(const std::string& id);
    // Whether `password` opens the link; false for a link without one. The digest is
    // compared in constant time.
    [[nodiscard]] bool checkLinkPassword(const std::string& id, const std::string& password);

    // --- uploads ---
    [[nodiscard]] std::string createUploadToken(const UploadTarget& target, std::int64_t ttlMs);
    // Takes a one-time token: it is gone afterwards.
    [[nodiscard]] std::optional<UploadTarget> takeUploadToken(const std::string& token);
    [[nodiscard]] std::string createMultipart(const UploadTarget& target, int parts);
    [[nodiscard]] std::optional<std::pair<UploadTarget, int>>
    multipart(const std::string& uploadId);
    // Stores a part; returns the blob of a part it replaced.
    [[nodiscard]] std::optional<std::string> putPart(const std::string& uploadId, const Part& part);
    [[nodiscard]] std::vector<Part> parts(const std::string& uploadId);
    [[nodiscard]] bool hasPart(const std::string& uploadId, int number);
    [[nodiscard]] std::optional<Assembly> assembly(const std::string& uploadId);
    // The upload's assembly: `proposed` when it had none, else the one it holds. Throws
    // ConstraintError when the upload is gone.
    [[nodiscard]] Assembly startAssembly(const std::string& uploadId, const Assembly& proposed);
    // Ends a multipart upload, only while its parts are still exactly `parts` (the same
    // numbers in the same blobs): a part stored since they were read would otherwise be
    // dropped with the upload and leave its blob behind, or have removed a blob the file is
    // about to be built from.
    enum class Ending { Ended, Gone, Changed };
    [[nodiscard]] Ending endMultipart(const std::string& uploadId, const std::vector<Part>& parts);
    // Ends the multipart uploads begun before `createdBeforeMs` (by the service's clock);
    // returns the blobs of their parts and assemblies, which the caller deletes.
    [[nodiscard]] std::vector<std::string> expireMultiparts(std::int64_t createdBeforeMs);

    // --- imports ---
    [[nodiscard]] std::string createImport(const Import& import);
    void updateImport(const std::string& id, const std::string& status,
                      const std::optional<std::string>& error, std::int64_t downloaded,
                      std::int64_t total);
    void deleteImport(const std::string& id);
    [[nodiscard]] std::vector<Import> imports(const std::string& owner);

private:
    std::mutex m_mutex;
    Database m_db;
    std::atomic<std::int64_t> m_clockOffsetMs{0};
};
