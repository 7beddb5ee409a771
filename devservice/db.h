#pragma once

#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>

// A thin layer over SQLite: prepared statements with bound parameters only, so that no
// text a caller sends ever becomes part of an SQL statement.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept : m_db(other.m_db), m_stmt(other.m_stmt) {
        other.m_stmt = nullptr;
    }

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) {
        return bind(index, std::string_view(text));
    }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, std::int64_t(value)); }
    Statement& bind(int index, long long value) { return bind(index, std::int64_t(value)); }
    Statement& bind(int index, bool value) { return bind(index, std::int64_t(value ? 1 : 0)); }
    Statement& bind(int index, std::nullopt_t);
    Statement& bind(int index, const std::optional<std::string>& text);

    // Binds the values to ?1, ?2, ... in order.
    template <typename... Args> Statement& bindAll(const Args&... args) {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    // Next row: true while there is one. Throws on errors (constraint violations too).
    [[nodiscard]] bool step();
    // Runs a statement that yields no rows.
    void run();

    [[nodiscard]] std::string text(int column) const;
    [[nodiscard]] std::optional<std::string> optText(int column) const;
    [[nodiscard]] std::int64_t integer(int column) const;
    [[nodiscard]] bool isNull(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Thrown for a UNIQUE or PRIMARY KEY violation, which callers turn into a conflict.
struct ConstraintError : std::exception {
    const char* what() const noexcept override { return "constraint violation"; }
};

// One SQLite connection, opened in WAL mode; callers serialise access (see Store).
class Database {
public:
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const char* sql);
    [[nodiscard]] Statement prepare(std::string_view sql) { return Statement(m_db, sql); }
    template <typename... Args> Statement query(std::string_view sql, const Args&... args) {
        Statement s(m_db, sql);
        s.bindAll(args...);
        return s;
    }
    template <typename... Args> void run(std::string_view sql, const Args&... args) {
        query(sql, args...).run();
    }
    [[nodiscard]] int changes() const { return sqlite3_changes(m_db); }

private:
    sqlite3* m_db = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
class Transaction {
public:
    explicit Transaction(Database& db) : m_db(db) { m_db.exec("BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (m_done) return;
        try {
            m_db.exec("ROLLBACK");
        } catch (...) {
            // SQLite has rolled back by itself when ROLLBACK fails.
        }
    }
    void commit() {
        m_db.exec("COMMIT");
        m_done = true;
    }

private:
    Database& m_db;
    bool m_done = false;
};
