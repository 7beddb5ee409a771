#pragma once

#include <QString>

#include <stdexcept>

// Errors that cross the core's boundary. Every one carries the text a screen shows as is,
// so `what()` is always the user-facing message in UTF-8.
class PelloriaError : public std::runtime_error {
public:
    explicit PelloriaError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    [[nodiscard]] const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// A transport failure of the HTTP client: DNS, TLS, refused or dropped connections and
// time-outs. It is not a refusal of the service, so callers tell it apart from ApiException.
class NetworkError : public PelloriaError {
public:
    enum class Kind { Transport, Timeout };
    explicit NetworkError(const QString& message, Kind kind = Kind::Transport)
        : PelloriaError(message), m_kind(kind) {}
    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    [[nodiscard]] bool isTimeout() const noexcept { return m_kind == Kind::Timeout; }

private:
    Kind m_kind;
};

// A member of an answer had a type its reader cannot take (text where a number belongs,
// a missing required key). Readers fail loudly rather than invent a value.
class TypeError : public PelloriaError {
public:
    using PelloriaError::PelloriaError;
};
