/*
 * Keeps the service's records in an SQLite database: accounts, sessions, drive items, trash,
 * collaborations, public links, uploads and imports. After the constructor has applied the schema,
 * a method takes m_mutex, runs its statements through m_db and turns rows into plain structs with
 * the read helpers, so no row outlives the lock. Password hashing is slow and runs outside the
 * lock. Changes that take several statements sit in a Transaction, which counts only once commit()
 * is reached; leaving early undoes them. File contents are not stored here: rows hold blob names,
 * and methods that drop or replace such rows may hand the names back so that the caller can deal
 * with the blobs.
 */
#include "store.h"

#include "crypto.h"

#include <algorithm>
#include <chrono>

namespace {

// Accounts store the count they were hashed with, so a new value here leaves their passwords
// valid. Links have no such column: checkLinkPassword uses this constant, so changing it makes the
// stored hashes of existing links stop matching.
constexpr int kPbkdf2Iterations = 100000;
// 30 days are 2,592,000,000 ms, more than a 32-bit int holds; the LL on the first factor makes the
// whole product 64-bit.
constexpr std::int64_t kSessionLifetimeMs = 30LL * 24 * 3600 * 1000;

// Runs at each start, so the statements must be repeatable; IF NOT EXISTS also means that an
// edited column does not reach a table that is already there. Folder keys end in "/" and have a
// NULL blob. UNIQUE (owner_id, key) also gives the index that folderExists searches. The trash has
// no such rule, so one key can lie there several times. SQLite acts on REFERENCES and ON DELETE
// CASCADE only while foreign key enforcement is on for the connection, and the multipart methods
// rely on the cascade. NOCASE ignores case for ASCII letters only.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    name TEXT NOT NULL,
    salt BLOB NOT NULL,
    hash BLOB NOT NULL,
    iterations INTEGER NOT NULL,
    quota INTEGER NOT NULL,
    bandwidth_used INTEGER NOT NULL DEFAULT 0,
    bandwidth_quota INTEGER NOT NULL,
    created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions (
    token_hash TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    expires_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS items (
    id TEXT PRIMARY KEY,
    owner_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    is_folder INTEGER NOT NULL,
    size INTEGER NOT NULL,
    blob TEXT,
    content_type TEXT NOT NULL DEFAULT '',
    modified_ms INTEGER NOT NULL,
    UNIQUE (owner_id, key));
CREATE TABLE IF NOT EXISTS trash (
    id TEXT PRIMARY KEY,
    owner_id TEXT NOT NULL,
    key TEXT NOT NULL,
    is_folder INTEGER NOT NULL,
    size INTEGER NOT NULL,
    blob TEXT,
    content_type TEXT NOT NULL DEFAULT '',
    modified_ms INTEGER NOT NULL,
    trashed_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS collaborations (
    id TEXT PRIMARY KEY,
    owner_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    grantee_email TEXT NOT NULL COLLATE NOCASE,
    target_type TEXT NOT NULL,
    folder_path TEXT NOT NULL DEFAULT '',
    file_id TEXT NOT NULL DEFAULT '',
    file_name TEXT NOT NULL DEFAULT '',
    role TEXT NOT NULL,
    created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS links (
    id TEXT PRIMARY KEY,
    token TEXT NOT NULL UNIQUE,
    owner_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    target_type TEXT NOT NULL,
    folder_path TEXT NOT NULL DEFAULT '',
    file_key TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL DEFAULT '',
    password_salt BLOB,
    password_hash BLOB,
    expires_ms INTEGER,
    enabled INTEGER NOT NULL DEFAULT 1,
    views INTEGER NOT NULL DEFAULT 0,
    created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS upload_tokens (
    token TEXT PRIMARY KEY,
    owner_id TEXT NOT NULL,
    key TEXT NOT NULL,
    content_type TEXT NOT NULL,
    size INTEGER NOT NULL,
    expires_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS multipart_uploads (
    id TEXT PRIMARY KEY,
    owner_id TEXT NOT NULL,
    key TEXT NOT NULL,
    content_type TEXT NOT NULL,
    size INTEGER NOT NULL,
    parts INTEGER NOT NULL,
    created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS upload_parts (
    upload_id TEXT NOT NULL REFERENCES multipart_uploads(id) ON DELETE CASCADE,
    part_number INTEGER NOT NULL,
    blob TEXT NOT NULL,
    size INTEGER NOT NULL,
    etag TEXT NOT NULL,
    PRIMARY KEY (upload_id, part_number));
CREATE TABLE IF NOT EXISTS upload_assemblies (
    upload_id TEXT PRIMARY KEY REFERENCES multipart_uploads(id) ON DELETE CASCADE,
    blob TEXT NOT NULL,
    part_length INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS imports (
    id TEXT PRIMARY KEY,
    owner_id TEXT NOT NULL,
    url TEXT NOT NULL,
    path TEXT NOT NULL,
    filename TEXT NOT NULL,
    status TEXT NOT NULL,
    error TEXT,
    downloaded INTEGER NOT NULL DEFAULT 0,
    total INTEGER NOT NULL DEFAULT 0,
    updated_ms INTEGER NOT NULL);
-- The space a drive uses is summed from this index alone, never from the items' rows.
CREATE INDEX IF NOT EXISTS items_owner_size ON items (owner_id, size);
)sql";

// The column order is a contract with readAccount, which reads by position. The trailing space
// matters because callers append "WHERE ..." directly; the same holds for the SELECT texts below.
const char* const kAccountColumns =
    "SELECT id, email, name, quota, bandwidth_used, bandwidth_quota FROM accounts ";
// Folder rows have a NULL blob, which coalesce turns into an empty string, so readItem can read
// the column as plain text.
const char* const kItemColumns = "SELECT id, owner_id, key, is_folder, size, coalesce(blob, ''), "
                                 "content_type, modified_ms FROM items ";
// The LEFT JOIN keeps invitations to addresses that have no account yet: a.id is NULL for them,
// and an inner join would hide them from the owner. Conditions appended to this text need the "c."
// prefix, since both tables have an id column.
const char* const kCollabColumns =
    "SELECT c.id, c.owner_id, c.grantee_email, a.id, c.target_type, c.folder_path, c.file_id, "
    "c.file_name, c.role, c.created_ms FROM collaborations c "
    "LEFT JOIN accounts a ON a.email = c.grantee_email ";

// Reads only whether a password hash exists, so salt and hash stay out of the Link struct;
// checkLinkPassword fetches them itself.
const char* const kLinkColumns =
    "SELECT id, token, owner_id, target_type, folder_path, file_key, name, "
    "password_hash IS NOT NULL, expires_ms, enabled, views, created_ms FROM links ";

Link readLink(const Statement& s) {
    Link l;
    l.id = s.text(0);
    l.token = s.text(1);
    l.ownerId = s.text(2);
    l.targetType = s.text(3);
    l.folderPath = s.text(4);
    l.fileKey = s.text(5);
    l.name = s.text(6);
    l.hasPassword = s.integer(7) != 0;
    // A NULL expiry leaves expiresMs unset, which means that the link has no end date. Reading it
    // as a number would lose that difference.
    if (!s.isNull(8)) l.expiresMs = s.integer(8);
    l.enabled = s.integer(9) != 0;
    l.views = s.integer(10);
    l.createdMs = s.integer(11);
    return l;
}

// A link token: 16 random bytes in the URL-safe Base64 alphabet, without padding.
std::string newLinkToken() {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const std::string bytes = crypto::randomBytes(16);
    std::string out;
    // `acc` collects bits from the right and `bits` counts those not yet written. Old bits are
    // shifted out at the top of the unsigned value, which does no harm because at most 12 bits are
    // pending at a time.
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        acc = (acc << 8) | c;
        bits += 8;
        // Writes the oldest six pending bits first. A first byte 0xFB gives 251 >> 2 = 62, the
        // character "-", and leaves its low two bits for the next round.
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(acc >> bits) & 63];
        }
    }
    // The 128 bits fill 21 characters with 126 bits; the last 2 are shifted up by 4 to make a 22nd
    // character, so a token is 22 characters long.
    if (bits > 0) out += alphabet[(acc << (6 - bits)) & 63];
    return out;
}

// Reads by position: sessionAccount writes out the same six columns by hand and must keep the same
// order.
Account readAccount(const Statement& s) {
    return Account{s.text(0), s.text(1), s.text(2), s.integer(3), s.integer(4), s.integer(5)};
}

// Positions follow kItemColumns; swapping two text columns there would still compile and mix up
// the fields here.
Item readItem(const Statement& s) {
    return Item{s.text(0),    s.text(1), s.text(2), s.integer(3) != 0,
                s.integer(4), s.text(5), s.text(6), s.integer(7)};
}

// Column 3 is the grantee's account id, read as optional because the LEFT JOIN gives NULL for an
// address without an account.
Collaboration readCollab(const Statement& s) {
    return Collaboration{s.text(0), s.text(1), s.text(2), s.optText(3), s.text(4),
                         s.text(5), s.text(6), s.text(7), s.text(8),    s.integer(9)};
}

// Rows are fetched from the database while this loop steps, so the caller must hold m_mutex until
// it returns.
std::vector<Collaboration> collectCollabs(Statement s) {
    std::vector<Collaboration> out;
    while (s.step())
        out.push_back(readCollab(s));
    return out;
}

} // namespace

// Needs no lock, since no other thread can use the object before its constructor ends. The schema
// has to come first because the update needs the imports table. The update leaves updated_ms
// alone, so the day that imports() keeps a failed entry counts from its last progress, not from
// the restart.
Store::Store(const std::string& path) : m_db(path) {
    m_db.exec(kSchema);
    // Imports that were running when the service stopped will not finish any more.
    m_db.run("UPDATE imports SET status = 'failed', error = 'The service restarted' "
             "WHERE status <> 'failed'");
}

// The clock for expiry checks and stored times: system time plus an adjustable offset. With an
// offset of 3,600,000 a session ends one hour of real time sooner. It reads m_clockOffsetMs
// through load() and does not take m_mutex, so it can be called with the lock held.
std::int64_t Store::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() +
           m_clockOffsetMs.load();
}

// Salt and hash are computed before the lock is taken, so that other requests do not wait for the
// key derivation. There is no lookup for an existing address: the UNIQUE constraint on email
// decides, and it treats "A@x" and "a@x" as the same.
std::string Store::createAccount(const std::string& email, const std::string& password,
                                 const std::string& name, std::int64_t quota) {
    const std::string salt = crypto::randomBytes(16);
    const std::string hash = crypto::pbkdf2(password, salt, kPbkdf2Iterations);
    const std::string id = crypto::randomHex(12);
    std::lock_guard lock(m_mutex);
    // The bandwidth quota is ten times the storage quota: 10 GiB of space comes with 100 GiB of
    // traffic. The iteration count is stored with the hash so that checkPassword can repeat the
    // same computation later.
    m_db.run(
        "INSERT INTO accounts (id, email, name, salt, hash, iterations, quota, bandwidth_quota, "
        "created_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        id, email, name, salt, hash, kPbkdf2Iterations, quota, quota * 10, nowMs());
    return id;
}

// The comparison takes the NOCASE rule of the email column, so the case of ASCII letters in the
// argument does not matter.
std::optional<Account> Store::accountByEmail(const std::string& email) {
    std::lock_guard lock(m_mutex);
    auto s = m_db.query(std::string(kAccountColumns) + "WHERE email = ?1", email);
    if (!s.step()) return std::nullopt;
    return readAccount(s);
}

std::optional<Account> Store::accountById(const std::string& id) {
    std::lock_guard lock(m_mutex);
    auto s = m_db.query(std::string(kAccountColumns) + "WHERE id = ?1", id);
    if (!s.step()) return std::nullopt;
    return readAccount(s);
}

// Works in three steps: read salt, hash and iteration count under the lock, derive the key without
// it, then load the account with accountById, which locks again. An unknown address and a wrong
// password both give nullopt, so the caller cannot tell them apart.
std::optional<Account> Store::checkPassword(const std::string& email, const std::string& password) {
    std::string salt, hash, id;
    int iterations = 0;
    {
        std::lock_guard lock(m_mutex);
        auto s =
            m_db.query("SELECT id, salt, hash, iterations FROM accounts WHERE email = ?1", email);
        if (s.step()) {
            id = s.text(0);
            salt = s.text(1);
            hash = s.text(2);
            iterations = static_cast<int>(s.integer(3));
        }
    }
    // An unknown address costs the same work as a wrong password.
    const std::string computed = crypto::pbkdf2(password, id.empty() ? std::string(16, 'x') : salt,
                                                id.empty() ? kPbkdf2Iterations : iterations);
    // An empty id marks the unknown address; it is tested first because `hash` is then empty too
    // and there is nothing to compare with.
    if (id.empty() || !crypto::equalsConstantTime(computed, hash)) return std::nullopt;
    return accountById(id);
}

// The table holds the SHA-256 of the token, not the token, so the return value is the one chance
// to get it and a copy of the database does not reveal usable tokens. Expired sessions of all
// accounts are cleared here, so the table does not grow with old sign-ins.
std::string Store::createSession(const std::string& accountId) {
    const std::string token = crypto::randomHex(32);
    std::lock_guard lock(m_mutex);
    m_db.run("DELETE FROM sessions WHERE expires_ms < ?1", nowMs());
    m_db.run("INSERT INTO sessions (token_hash, account_id, expires_ms) VALUES (?1, ?2, ?3)",
             crypto::sha256Hex(token), accountId, nowMs() + kSessionLifetimeMs);
    return token;
}

// Hashes the given token and looks the hash up, matching what createSession stored. A session is
// refused from the millisecond of its expiry on, even though its row stays until a later
// createSession removes it.
std::optional<Account> Store::sessionAccount(const std::string& token) {
    if (token.empty()) return std::nullopt;
    std::lock_guard lock(m_mutex);
    auto s =
        m_db.query("SELECT a.id, a.email, a.name, a.quota, a.bandwidth_used, a.bandwidth_quota "
                   "FROM sessions s JOIN accounts a ON a.id = s.account_id "
                   "WHERE s.token_hash = ?1 AND s.expires_ms > ?2",
                   crypto::sha256Hex(token), nowMs());
    if (!s.step()) return std::nullopt;
    return readAccount(s);
}

// Takes the plain token, as the client holds it. Deleting an unknown or already deleted session
// changes nothing.
void Store::deleteSession(const std::string& token) {
    std::lock_guard lock(m_mutex);
    m_db.run("DELETE FROM sessions WHERE token_hash = ?1", crypto::sha256Hex(token));
}

// The addition happens inside the statement, so concurrent transfers cannot overwrite each other's
// count. The quota is not checked here.
void Store::addBandwidth(const std::string& accountId, std::int64_t bytes) {
    std::lock_guard lock(m_mutex);
    m_db.run("UPDATE accounts SET bandwidth_used = bandwidth_used + ?2 WHERE id = ?1", accountId,
             bytes);
}

std::optional<Item> Store::item(const std::string& owner, const std::string& key) {
    std::lock_guard lock(m_mutex);
    auto s = m_db.query(std::string(kItemColumns) + "WHERE owner_id = ?1 AND key = ?2", owner, key);
    if (!s.step()) return std::nullopt;
    return readItem(s);
}

// Searches the drives of all owners, so a result says nothing about whether the caller may see the
// item; compare ownerId or ask mayAccess.
std::optional<Item> Store::itemById(const std::string& id) {
    std::lock_guard lock(m_mutex);
    auto s = m_db.query(std::string(kItemColumns) + "WHERE id = ?1", id);
    if (!s.step()) return std::nullopt;
    return readItem(s);
}

// Compares the beginning of the key with substr rather than LIKE, so "%" and "_" in names are
// ordinary characters and case counts. The prefix should end in "/": "a/" matches "a/" and
// "a/b.txt", while "a" would also match "ab.txt". An empty prefix matches the whole drive.
std::vector<Item> Store::itemsUnder(const std::string& owner, const std::string& prefix) {
    std::lock_guard lock(m_mutex);
    auto s = m_db.query(std::string(kItemColumns) +
                            "WHERE owner_id = ?1 AND substr(key, 1, length(?2)) = ?2 ORDER BY key",
                        owner, prefix);
    std::vector<Item> out;
    while (s.step())
        out.push_back(readItem(s));
    return out;
}

bool Store::folderExists(const std::string& owner, const std::string& folderKey) {
    // The empty key is the root of the drive, which has no row and counts as existing even when
    // the drive is empty.
    if (folderKey.empty()) return true;
    // The keys that start with folderKey are those from it up to (not including) folderKey
    // with its last byte raised by one: a range of the (owner_id, key) index, where a test of
    // each key's beginning would read every item of the drive on each upload.
    std::string end = folderKey;
    const auto last = static_cast<unsigned char>(end.back());
    std::lock_guard lock(m_mutex);
    if (last == 0xFF) { // never the last byte of UTF-8 text
        auto s = m_db.query(
            "SELECT 1 FROM items WHERE owner_id = ?1 AND substr(key, 1, length(?2)) = ?2 LIMIT 1",
            owner, folderKey);
        return s.step();
    }
    // For "docs/" the end is "docs0", because "0" follows "/" in ASCII: "docs/a.txt" lies inside
    // the range and "docs0" outside. A last byte 0xFF would wrap to 0 and give an empty range,
    // hence the branch above.
    end.back() = static_cast<char>(last + 1);
    auto s = m_db.query("SELECT 1 FROM items WHERE owner_id = ?1 AND key >= ?2 AND key < ?3 LIMIT 1",
                        owner, folderKey, end);
    return s.step();
}

// Stores a file under a key and returns the blob name of the file it replaced, or nullopt if there
// was none. After the commit no item row at this key names the old blob, so the caller has to keep
// the result if it wants to remove it.
std::optional<std::string> Store::putFile(const std::string& owner, const std::string& key,
                                          const std::string& blob, std::int64_t size,
                                          const std::string& contentType) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    std::optional<std::string> replaced;
    {
        auto s = m_db.query("SELECT blob FROM items WHERE owner_id = ?1 AND key = ?2", owner, key);
        if (s.step()) replaced = s.optText(0);
    }
    // Deleting and inserting gives the file a new id, so an id obtained before the overwrite no
    // longer finds anything in itemById. Collaborations and links name files by key and carry on
    // working.
    m_db.run("DELETE FROM items WHERE owner_id = ?1 AND key = ?2", owner, key);
    m_db.run(
        "INSERT INTO items (id, owner_id, key, is_folder, size, blob, content_type, modified_ms) "
        "VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6, ?7)",
        crypto::randomHex(16), owner, key, size, blob, contentType, nowMs());
    tx.commit();
    return replaced;
}

// Returns true when the folder is new. The key must end in "/", because the loop makes a row for
// each slash: "a/b/" gives "a/" and "a/b/", but "a/b" would give "a/" alone.
bool Store::createFolder(const std::string& owner, const std::string& folderKey) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    bool existed = false;
    {
        // Has to run before the inserts, which would make it find the new row. It matches by
        // prefix, so a folder implied by a file in it counts as existing too.
        auto s = m_db.query(
            "SELECT 1 FROM items WHERE owner_id = ?1 AND substr(key, 1, length(?2)) = ?2 "
            "LIMIT 1",
            owner, folderKey);
        existed = s.step();
    }
    // The folder and every folder above it get a row of their own: a folder that is only
    // implied by the files in it would vanish with its last file, while one the user made
    // stays until it is trashed itself.
    for (std::size_t slash = folderKey.find('/'); slash != std::string::npos;
         slash = folderKey.find('/', slash + 1)) {
        // OR IGNORE leaves folders that already have a row as they are, with their id and time.
        m_db.run("INSERT OR IGNORE INTO items (id, owner_id, key, is_folder, size, blob, "
                 "modified_ms) VALUES (?1, ?2, ?3, 1, 0, NULL, ?4)",
                 crypto::randomHex(16), owner, folderKey.substr(0, slash + 1), nowMs());
    }
    tx.commit();
    return !existed;
}

// Renames a file, or a folder with its contents, and rewrites the paths in collaborations and
// links in the same transaction, since those refer to their targets by path and would otherwise
// lose them. Whether `from` ends in "/" decides between the two cases. A key that is already taken
// at the destination violates UNIQUE (owner_id, key), so callers should check for that first.
void Store::move(const std::string& owner, const std::string& from, const std::string& to) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    if (!from.empty() && from.back() == '/') {
        // Swaps the prefix and keeps the rest: moving "a/" to "b/" turns "a/x.txt" into "b/" plus
        // "x.txt". `to` must end in "/" as well, or the result would be "bx.txt". Modification
        // times stay as they were, unlike in the single-file case.
        m_db.run("UPDATE items SET key = ?3 || substr(key, length(?2) + 1) "
                 "WHERE owner_id = ?1 AND substr(key, 1, length(?2)) = ?2",
                 owner, from, to);
        // Covers shares of the moved folder and of folders inside it. A share of a folder above is
        // left alone: "top/" does not begin with "top/a/".
        m_db.run(
            "UPDATE collaborations SET folder_path = ?3 || substr(folder_path, length(?2) + 1) "
            "WHERE owner_id = ?1 AND target_type = 'folder' "
            "AND substr(folder_path, 1, length(?2)) = ?2",
            owner, from, to);
        // For file shares file_id holds the key of the file, not the id of its items row, so it
        // has to follow the move too.
        m_db.run(
            "UPDATE collaborations SET file_id = ?3 || substr(file_id, length(?2) + 1) "
            "WHERE owner_id = ?1 AND target_type = 'file' AND substr(file_id, 1, length(?2)) = ?2",
            owner, from, to);
        m_db.run("UPDATE links SET folder_path = ?3 || substr(folder_path, length(?2) + 1) "
                 "WHERE owner_id = ?1 AND target_type = 'folder' "
                 "AND substr(folder_path, 1, length(?2)) = ?2",
                 owner, from, to);
        m_db.run("UPDATE links SET file_key = ?3 || substr(file_key, length(?2) + 1) "
                 "WHERE owner_id = ?1 AND target_type = 'file' "
                 "AND substr(file_key, 1, length(?2)) = ?2",
                 owner, from, to);
    } else {
        // A file has nothing beneath it, so whole keys are compared; a prefix test would also
        // catch "a.txt.bak" when moving "a.txt".
        m_db.run("UPDATE items SET key = ?3, modified_ms = ?4 WHERE owner_id = ?1 AND key = ?2",
                 owner, from, to, nowMs());
        m_db.run(
            "UPDATE collaborations SET file_id = ?3 WHERE owner_id = ?1 AND target_type = 'file' "
            "AND file_id = ?2",
            owner, from, to);
        m_db.run("UPDATE links SET file_key = ?3 WHERE owner_id = ?1 AND target_type = 'file' "
                 "AND file_key = ?2",
                 owner, from, to);
    }
    tx.commit();
}

namespace {
// Parameter 3 is the time of trashing. Conditions appended to this text use ?1 and ?2, so callers
// bind owner, key and time in that order. The row keeps its id, blob and modification time.
const char* const kToTrash =
    "INSERT INTO trash (id, owner_id, key, is_folder, size, blob, content_type, modified_ms, "
    "trashed_ms) "
    "SELECT id, owner_id, key, is_folder, size, blob, content_type, modified_ms, ?3 FROM items ";
}

// Moves all the named files to the trash or none: with "a" present and "b" missing, "a" stays in
// the drive too and the result is 0. A key listed twice has the same effect, because its second
// delete finds no row. Folders are not matched.
int Store::trashFiles(const std::string& owner, const std::vector<std::string>& keys) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    int moved = 0;
    for (const auto& key : keys) {
        m_db.run(std::string(kToTrash) + "WHERE owner_id = ?1 AND key = ?2 AND is_folder = 0",
                 owner, key, nowMs());
        m_db.run("DELETE FROM items WHERE owner_id = ?1 AND key = ?2 AND is_folder = 0", owner,
                 key);
        // changes() reports on the latest statement, so this test must directly follow the DELETE;
        // after another statement it would count the wrong rows.
        if (m_db.changes() == 0) return 0; // rolled back: all or nothing
        ++moved;
    }
    tx.commit();
    return moved;
}

// Copies the rows to the trash first and then deletes them by the same condition, with the
// folder's own row among them. An empty prefix would match the whole drive, so callers must not
// pass one by accident. Collaborations and links on the folder are not touched.
int Store::trashFolder(const std::string& owner, const std::string& prefix) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    m_db.run(std::string(kToTrash) + "WHERE owner_id = ?1 AND substr(key, 1, length(?2)) = ?2",
             owner, prefix, nowMs());
    m_db.run("DELETE FROM items WHERE owner_id = ?1 AND substr(key, 1, length(?2)) = ?2", owner,
             prefix);
    // Counts the rows removed by the DELETE, files and folder rows together, so it can be higher
    // than the number of files.
    const int moved = m_db.changes();
    tx.commit();
    return moved;
}

std::int64_t Store::storageUsed(const std::string& owner) {
    std::lock_guard lock(m_mutex);
    // sum() over no rows is NULL, which coalesce turns into 0 for an empty drive. Folder rows have
    // size 0, and trashed files no longer count because their rows have left this table.
    auto s = m_db.query("SELECT coalesce(sum(size), 0) FROM items WHERE owner_id = ?1", owner);
    return s.step() ? s.integer(0) : 0;
}

// Shares one target with several people in a single transaction and returns the entries in the
// order of `emails`. Only the target's type, paths, file name and role are used from `target`. An
// address listed twice finds the row made for its first mention, so its entry appears twice in the
// result.
std::vector<Collaboration> Store::addCollaborations(const std::string& owner,
                                                    const std::vector<std::string>& emails,
                                                    const Collaboration& target) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    std::vector<std::string> ids;
    for (const auto& email : emails) {
        // Inviting the same person to the same item again changes the role only.
        auto existing =
            m_db.query("SELECT id FROM collaborations WHERE owner_id = ?1 AND grantee_email = ?2 "
                       "AND target_type = ?3 AND folder_path = ?4 AND file_id = ?5",
                       owner, email, target.targetType, target.folderPath, target.fileId);
        if (existing.step()) {
            const std::string id = existing.text(0);
            m_db.run("UPDATE collaborations SET role = ?2 WHERE id = ?1", id, target.role);
            ids.push_back(id);
            continue;
        }
        const std::string id = crypto::randomHex(12);
        m_db.run("INSERT INTO collaborations (id, owner_id, grantee_email, target_type, "
                 "folder_path, file_id, "
                 "file_name, role, created_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                 id, owner, email, target.targetType, target.folderPath, target.fileId,
                 target.fileName, target.role, nowMs());
        ids.push_back(id);
    }
    tx.commit();
    // Read back with the join rather than built from `target`, because the join supplies the
    // grantee's account id. The lock is still held, so the rows cannot change in between.
    std::vector<Collaboration> out;
    for (const auto& id : ids) {
        auto s = m_db.query(std::string(kCollabColumns) + "WHERE c.id = ?1", id);
        if (s.step()) out.push_back(readCollab(s));
    }
    return out;
}

std::vector<Collaboration> Store::collaborationsOn(const std::string& owner,
                                                   const std::string& targetType,
                                                   const std::string& target) {
    std::lock_guard lock(m_mutex);
    // The CASE picks the column that matches the target type: the folder path for "folder", the
    // file's key for other types. Entries made in the same millisecond are ordered by rowid, so
    // the list keeps a stable order.
    return collectCollabs(
        m_db.query(std::string(kCollabColumns) +
                       "WHERE c.owner_id = ?1 AND c.target_type = ?2 AND "
                       "(CASE ?2 WHEN 'folder' THEN c.folder_path ELSE c.file_id END) = ?3 "
                       "ORDER BY c.created_ms, c.rowid",
                   owner, targetType, target));
}

// Matches by email address, so an invitation sent before the person had an account shows up as
// soon as an account with that address exists.
std::vector<Collaboration> Store::sharedWith(const Account& grantee) {
    std::lock_guard lock(m_mutex);
    return collectCollabs(m_db.query(std::string(kCollabColumns) +
                                         "WHERE c.grantee_email = ?1 ORDER BY c.created_ms DESC, c.rowid DESC",
                                     grantee.email));
}

std::optional<Collaboration> Store::collaboration(const std::string& id) {
    std::lock_guard lock(m_mutex);
    auto s = m_db.query(std::string(kCollabColumns) + "WHERE c.id = ?1", id);
    if (!s.step()) return std::nullopt;
    return readCollab(s);
}

// Changes the entry whoever owns it, so the caller must first establish that the request may do
// so. The same goes for deleteCollaboration.
void Store::setCollaborationRole(const std::string& id, const std::string& role) {
    std::lock_guard lock(m_mutex);
    m_db.run("UPDATE collaborations SET role = ?2 WHERE id = ?1", id, role);
}

void Store::deleteCollaboration(const std::string& id) {
    std::lock_guard lock(m_mutex);
    m_db.run("DELETE FROM collaborations WHERE id = ?1", id);
}

// Tells whether one collaboration allows access to the key. A share of "a/" covers "a/b/c.txt" at
// any depth, while a file share needs the exact key. With `edit` set, only the role "editor"
// passes; otherwise the role does not matter. Owners have no row for their own drive, so they must
// be handled before this call.
bool Store::mayAccess(const Account& grantee, const std::string& owner, const std::string& key,
                      bool edit) {
    std::lock_guard lock(m_mutex);
    auto s = m_db.query(
        "SELECT 1 FROM collaborations WHERE owner_id = ?1 AND grantee_email = ?2 "
        "AND (?4 = 0 OR role = 'editor') AND ("
        "(target_type = 'folder' AND substr(?3, 1, length(folder_path)) = folder_path) OR "
        "(target_type = 'file' AND file_id = ?3)) LIMIT 1",
        owner, grantee.email, key, edit);
    return s.step();
}

// True only for the shared folder itself. With a share on "a/", the key "a/b/" gives false here
// although mayAccess allows it.
bool Store::isSharedFolder(const Account& grantee, const std::string& owner,
                           const std::string& key) {
    std::lock_guard lock(m_mutex);
    auto s = m_db.query("SELECT 1 FROM collaborations WHERE owner_id = ?1 AND grantee_email = ?2 "
                        "AND target_type = 'folder' AND folder_path = ?3 LIMIT 1",
                        owner, grantee.email, key);
    return s.step();
}

// Fills in id, token and hasPassword, overwriting what the caller set, and returns the completed
// link. An engaged but empty `password` still makes a protected link; only nullopt leaves it open.
// A nonzero createdMs from the caller is kept.
Link Store::createLink(Link link, const std::optional<std::string>& password) {
    std::optional<std::string> salt, hash;
    if (password) {
        salt = crypto::randomBytes(16);
        hash = crypto::pbkdf2(*password, *salt, kPbkdf2Iterations);
    }
    link.id = crypto::randomHex(12);
    link.token = newLinkToken();
    link.hasPassword = password.has_value();
    if (link.createdMs == 0) link.createdMs = nowMs();
    std::lock_guard lock(m_mutex);
    auto insert = m_db.prepare(
        "INSERT INTO links (id, token, owner_id, target_type, folder_path, file_key, name, "
        "password_salt, password_hash, expires_ms, enabled, views, created_ms) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    // The nine arguments fill ?1 to ?9 in order; the remaining four are bound by number, so adding
    // a column means renumbering them.
    insert.bindAll(link.id, link.token, link.ownerId, link.targetType, link.folderPath,
                   link.fileKey, link.name, salt, hash);
    // A link without an end date is stored as NULL, which readLink turns back into an unset
    // expiresMs.
    if (link.expiresMs) insert.bind(10, *link.expiresMs);
    else insert.bind(10, std::nullopt);
    insert.bind(11, link.enabled).bind(12, link.views).bind(13, link.createdMs);
    insert.run();
    return link;
}

std::vector<Link> Store::links(const std::string& owner) {
    std::lock_guard lock(m_mutex);
    auto s = m_db.query(std::string(kLinkColumns) +
                            "WHERE owner_id = ?1 ORDER BY created_ms DESC, rowid DESC",
                        owner);
    std::vector<Link> out;
    while (s.step())
        out.push_back(readLink(s));
    return out;
}

std::optional<Link> Store::link(const std::string& id) {
    std::lock_guard lock(m_mutex);
    auto s = m_db.query(std::string(kLinkColumns) + "WHERE id = ?1", id);
    if (!s.step()) return std::nullopt;
    return readLink(s);
}

// Returns disabled and expired links too, so that the caller can answer these cases differently
// from an unknown token; it must look at `enabled` and `expiresMs` itself.
std::optional<Link> Store::linkByToken(const std::string& token) {
    std::lock_guard lock(m_mutex);
    auto s = m_db.query(std::string(kLinkColumns) + "WHERE token = ?1", token);
    if (!s.step()) return std::nullopt;
    return readLink(s);
}

void Store::setLinkEnabled(const std::string& id, bool enabled) {
    std::lock_guard lock(m_mutex);
    m_db.run("UPDATE links SET enabled = ?2 WHERE id = ?1", id, enabled);
}

void Store::deleteLink(const std::string& id) {
    std::lock_guard lock(m_mutex);
    m_db.run("DELETE FROM links WHERE id = ?1", id);
}

// Adds within the statement, so views that arrive together are all counted.
void Store::countLinkView(const std::string& id) {
    std::lock_guard lock(m_mutex);
    m_db.run("UPDATE links SET views = views + 1 WHERE id = ?1", id);
}

// False also for an unknown link and for one without a password, so ask hasPassword first: an open
// link does not pass this check. The key is derived after the lock is released, as for accounts.
bool Store::checkLinkPassword(const std::string& id, const std::string& password) {
    std::optional<std::string> salt, hash;
    {
        std::lock_guard lock(m_mutex);
        auto s = m_db.query("SELECT password_salt, password_hash FROM links WHERE id = ?1", id);
        if (s.step()) {
            salt = s.optText(0);
            hash = s.optText(1);
        }
    }
    if (!salt || !hash) return false;
    return crypto::equalsConstantTime(crypto::pbkdf2(password, *salt, kPbkdf2Iterations), *hash);
}

// Issues a token that stands for one upload with a fixed owner, key, type and size, and clears
// expired tokens on the way.
std::string Store::createUploadToken(const UploadTarget& target, std::int64_t ttlMs) {
    const std::string token = crypto::randomHex(24);
    std::lock_guard lock(m_mutex);
    m_db.run("DELETE FROM upload_tokens WHERE expires_ms < ?1", nowMs());
    m_db.run("INSERT INTO upload_tokens (token, owner_id, key, content_type, size, expires_ms) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
             token, target.ownerId, target.key, target.contentType, target.size, nowMs() + ttlMs);
    return token;
}

// A token works once. Reading and deleting happen under one lock and in one transaction, so of two
// requests with the same token the second finds no row. A token is still good in the exact
// millisecond of its expiry, which agrees with the strict "<" in the clean-up above.
std::optional<UploadTarget> Store::takeUploadToken(const std::string& token) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    auto s = m_db.query("SELECT owner_id, key, content_type, size FROM upload_tokens "
                        "WHERE token = ?1 AND expires_ms >= ?2",
                        token, nowMs());
    if (!s.step()) return std::nullopt;
    UploadTarget target{s.text(0), s.text(1), s.text(2), s.integer(3)};
    m_db.run("DELETE FROM upload_tokens WHERE token = ?1", token);
    tx.commit();
    return target;
}

std::string Store::createMultipart(const UploadTarget& target, int parts) {
    const std::string id = crypto::randomHex(16);
    std::lock_guard lock(m_mutex);
    m_db.run(
        "INSERT INTO multipart_uploads (id, owner_id, key, content_type, size, parts, created_ms) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        id, target.ownerId, target.key, target.contentType, target.size, parts, nowMs());
    return id;
}

// The number in the pair is the count of parts announced at the start, not how many have arrived;
// use parts() for those.
std::optional<std::pair<UploadTarget, int>> Store::multipart(const std::string& uploadId) {
    std::lock_guard lock(m_mutex);
    auto s = m_db.query(
        "SELECT owner_id, key, content_type, size, parts FROM multipart_uploads WHERE id = ?1",
        uploadId);
    if (!s.step()) return std::nullopt;
    return std::make_pair(UploadTarget{s.text(0), s.text(1), s.text(2), s.integer(3)},
                          static_cast<int>(s.integer(4)));
}

// Records a part and returns the blob name of an earlier attempt at the same number. Parts written
// into an assembly share its blob name, so the returned name may still be in use by other parts,
// or equal part.blob, and must be checked before deleting the blob.
std::optional<std::string> Store::putPart(const std::string& uploadId, const Part& part) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    std::optional<std::string> replaced;
    {
        auto s =
            m_db.query("SELECT blob FROM upload_parts WHERE upload_id = ?1 AND part_number = ?2",
                       uploadId, part.number);
        if (s.step()) replaced = s.text(0);
    }
    m_db.run("INSERT OR REPLACE INTO upload_parts (upload_id, part_number, blob, size, etag) "
             "VALUES (?1, ?2, ?3, ?4, ?5)",
             uploadId, part.number, part.blob, part.size, part.etag);
    tx.commit();
    return replaced;
}

// Sorted by part number, the order in which endMultipart compares the list with the table.
std::vector<Part> Store::parts(const std::string& uploadId) {
    std::lock_guard lock(m_mutex);
    auto s =
        m_db.query("SELECT part_number, blob, size, etag FROM upload_parts WHERE upload_id = ?1 "
                   "ORDER BY part_number",
                   uploadId);
    std::vector<Part> out;
    while (s.step())
        out.push_back(Part{static_cast<int>(s.integer(0)), s.text(1), s.integer(2), s.text(3)});
    return out;
}

bool Store::hasPart(const std::string& uploadId, int number) {
    std::lock_guard lock(m_mutex);
    return m_db.query("SELECT 1 FROM upload_parts WHERE upload_id = ?1 AND part_number = ?2",
                      uploadId, number)
        .step();
}

std::optional<Assembly> Store::assembly(const std::string& uploadId) {
    std::lock_guard lock(m_mutex);
    auto s = m_db.query("SELECT blob, part_length FROM upload_assemblies WHERE upload_id = ?1",
                        uploadId);
    if (!s.step()) return std::nullopt;
    return Assembly{s.text(0), s.integer(1)};
}

// The first proposal wins: OR IGNORE keeps an existing row, and the row read back is returned.
// Requests for different parts can thus call this at once and agree on one blob. The caller must
// use the returned assembly, and if its blob differs from the proposed one, the proposed blob was
// not recorded.
Assembly Store::startAssembly(const std::string& uploadId, const Assembly& proposed) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    m_db.run("INSERT OR IGNORE INTO upload_assemblies (upload_id, blob, part_length) "
             "VALUES (?1, ?2, ?3)",
             uploadId, proposed.blob, proposed.partLength);
    auto s = m_db.query("SELECT blob, part_length FROM upload_assemblies WHERE upload_id = ?1",
                        uploadId);
    if (!s.step()) throw ConstraintError();
    Assembly held{s.text(0), s.integer(1)};
    tx.commit();
    return held;
}

// Ends an upload only if its parts are still those in `parts`, the list the caller worked from. If
// a part was added or replaced in the meantime, the result is Changed and the upload stays, so the
// caller can read the parts again. Gone means that there is no such upload any more.
Store::Ending Store::endMultipart(const std::string& uploadId, const std::vector<Part>& parts) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    {
        auto s = m_db.query("SELECT part_number, blob FROM upload_parts WHERE upload_id = ?1 "
                            "ORDER BY part_number",
                            uploadId);
        std::size_t i = 0;
        bool same = true;
        while (s.step()) {
            // The size test guards parts[i] and must come first. With parts 1, 2, 3 stored and 1,
            // 2 given, it fails at i = 2. The opposite case, with more given than stored, leaves
            // `same` true and is caught by the count after the loop.
            same = same && i < parts.size() && parts[i].number == s.integer(0) &&
                   parts[i].blob == s.text(1);
            ++i;
        }
        if (!same || i != parts.size()) {
            const bool exists =
                m_db.query("SELECT 1 FROM multipart_uploads WHERE id = ?1", uploadId).step();
            return exists ? Ending::Changed : Ending::Gone;
        }
    }
    // The rows of the parts and of the assembly go by cascade. For an upload that is already gone,
    // an empty list passes the comparison above, so the number of deleted rows decides between
    // Ended and Gone.
    m_db.run("DELETE FROM multipart_uploads WHERE id = ?1", uploadId);
    const bool ended = m_db.changes() > 0;
    tx.commit();
    return ended ? Ending::Ended : Ending::Gone;
}

// Removes uploads by their creation time, however recently a part arrived, and returns the blobs
// they held. The names must be collected before the DELETE, because the cascade takes the rows
// that hold them.
std::vector<std::string> Store::expireMultiparts(std::int64_t createdBeforeMs) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    std::vector<std::string> blobs;
    {
        auto s = m_db.query("SELECT p.blob FROM upload_parts p JOIN multipart_uploads u ON u.id = p.upload_id "
                            "WHERE u.created_ms < ?1",
                            createdBeforeMs);
        while (s.step())
            blobs.push_back(s.text(0));
        auto a = m_db.query("SELECT a.blob FROM upload_assemblies a JOIN multipart_uploads u "
                            "ON u.id = a.upload_id WHERE u.created_ms < ?1",
                            createdBeforeMs);
        while (a.step())
            blobs.push_back(a.text(0));
    }
    // Parts written into an assembly name it as their blob: each name is handed out once.
    std::sort(blobs.begin(), blobs.end());
    // unique() drops neighbouring equals only, hence the sort. Parts 1 and 2 in assembly "B" and
    // part 3 in "C" give B, B, B, C with the assembly's own row, and the result is B, C.
    blobs.erase(std::unique(blobs.begin(), blobs.end()), blobs.end());
    // The parts and the assembly go with their upload (ON DELETE CASCADE).
    m_db.run("DELETE FROM multipart_uploads WHERE created_ms < ?1", createdBeforeMs);
    tx.commit();
    return blobs;
}

// The id is made here and import.id is ignored; the byte counts start at 0 by the column defaults.
std::string Store::createImport(const Import& import) {
    const std::string id = crypto::randomHex(12);
    std::lock_guard lock(m_mutex);
    m_db.run("INSERT INTO imports (id, owner_id, url, path, filename, status, updated_ms) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
             id, import.ownerId, import.url, import.path, import.filename, import.status, nowMs());
    return id;
}

// Overwrites the whole progress state: passing nullopt as `error` clears an earlier message. It
// also renews updated_ms, from which the one-day limit for failed imports is counted. An id that
// has been deleted changes nothing.
void Store::updateImport(const std::string& id, const std::string& status,
                         const std::optional<std::string>& error, std::int64_t downloaded,
                         std::int64_t total) {
    std::lock_guard lock(m_mutex);
    m_db.run(
        "UPDATE imports SET status = ?2, error = ?3, downloaded = ?4, total = ?5, updated_ms = ?6 "
        "WHERE id = ?1",
        id, status, error, downloaded, total, nowMs());
}

void Store::deleteImport(const std::string& id) {
    std::lock_guard lock(m_mutex);
    m_db.run("DELETE FROM imports WHERE id = ?1", id);
}

// Lists one owner's imports, oldest first. The clean-up before it covers the failed imports of all
// owners, so reading a list also writes to the database.
std::vector<Import> Store::imports(const std::string& owner) {
    std::lock_guard lock(m_mutex);
    // Failed imports stay listed for a day so that the user sees why, then go.
    m_db.run("DELETE FROM imports WHERE status = 'failed' AND updated_ms < ?1",
             nowMs() - 24LL * 3600 * 1000);
    auto s = m_db.query(
        "SELECT id, owner_id, url, path, filename, status, error, downloaded, total, updated_ms "
        "FROM imports WHERE owner_id = ?1 ORDER BY rowid",
        owner);
    std::vector<Import> out;
    while (s.step())
        out.push_back(Import{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5),
                             s.optText(6), s.integer(7), s.integer(8), s.integer(9)});
    return out;
}
