/*
 * Runs SQL through SQLite and turns its error codes into exceptions. Database opens and configures
 * the connection; a Statement is prepared on it, bound, stepped, read column by column for the
 * current row, and finalized on destruction. Constraint violations surface as ConstraintError and
 * other failures as std::runtime_error, whether they come from step() or exec().
 */
#include "db.h"

#include <stdexcept>

namespace {
[[noreturn]] void sqlFail(sqlite3* db, int rc) {
    // Extended codes keep the primary code in the low byte: SQLITE_CONSTRAINT_UNIQUE is 2067, and
    // 2067 & 0xff is 19, SQLITE_CONSTRAINT.
    const int primary = rc & 0xff;
    if (primary == SQLITE_CONSTRAINT) throw ConstraintError();
    throw std::runtime_error(std::string("database error: ") + sqlite3_errmsg(db));
}
} // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : m_db(db) {
    const int rc =
        sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) sqlFail(db, rc);
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away before
    // step().
    sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
    sqlite3_bind_null(m_stmt, index);
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : bind(index, std::nullopt);
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlFail(m_db, rc);
}

void Statement::run() {
    // Any rows are stepped over and dropped.
    while (step()) {
    }
}

std::string Statement::text(int column) const {
    // The text call must precede sqlite3_column_bytes, as it may convert the value and change its
    // length. NULL reads as an empty string here; optText() keeps the two apart.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
             : std::string();
}

std::optional<std::string> Statement::optText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Database::Database(const std::string& path) {
    const int rc = sqlite3_open_v2(
        path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. The message belongs to it, so
        // it is copied before the close.
        const std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open database " + path + ": " + msg);
    }
    sqlite3_busy_timeout(m_db, 5000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    // SQLite keeps this setting per connection, so it has to be repeated at each open.
    exec("PRAGMA foreign_keys=ON");
}

Database::~Database() {
    // Statements must be destroyed before this, as sqlite3_close refuses a connection that still
    // has unfinalized ones.
    sqlite3_close(m_db);
}

void Database::exec(const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        // Copied before sqlite3_free releases the text.
        const std::string msg = err ? err : "unknown";
        sqlite3_free(err);
        if ((rc & 0xff) == SQLITE_CONSTRAINT) throw ConstraintError();
        throw std::runtime_error("database error: " + msg);
    }
}
