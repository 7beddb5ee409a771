#pragma once

#include "service/api.h"

#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

namespace cli {

// Exit codes of pelloria-cli.
enum Exit : int { Ok = 0, Refused = 1, Usage = 2, Network = 3 };

// Wrong or missing arguments; exits with Exit::Usage after printing the message.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// What every command gets: the client for the signed-in session and the output choices.
struct Context {
    std::optional<QString> cookie;
    bool json = false;

    // An Api for the session; UsageError when no session cookie was given.
    [[nodiscard]] Api api() const;
};

// Command arguments after the global options: positional arguments and "--name value"
// options (also "--name=value"); `flags` lists the options that take no value.
class Args {
public:
    Args(const QStringList& raw, const QStringList& valueOptions, const QStringList& flags = {});
    [[nodiscard]] const QStringList& positional() const { return m_positional; }
    [[nodiscard]] std::optional<QString> value(const QString& name) const;
    [[nodiscard]] bool flag(const QString& name) const { return m_flags.contains(name); }
    // The positional arguments, after checking their number.
    const QStringList& expect(qsizetype min, qsizetype max, const char* usage) const;

private:
    QStringList m_positional;
    QHash<QString, QString> m_values;
    QStringList m_flags;
};

using Command = std::function<QCoro::Task<int>(Context&, QStringList)>;

struct CommandInfo {
    Command run;
    QString usage; // one line for the help text
};

using Registry = QHash<QString, CommandInfo>;

void registerDriveCommands(Registry& registry);
void registerZipCommands(Registry& registry);
void registerTransferCommands(Registry& registry);
void registerShareCommands(Registry& registry);
void registerBackupCommand(Registry& registry);
// "link get": a public link read without a session.
[[nodiscard]] QCoro::Task<int> linkGet(Context& ctx, QStringList raw);

// Output helpers: text on stdout/stderr in UTF-8, raw bytes on stdout.
// A line to stdout or stderr. To a terminal, text from outside (names in an archive, the
// service's messages) could set the title, clear the screen or turn text around: there every
// control and direction-changing character shows as its \uXXXX escape (see forTerminal).
void out(const QString& text);
void err(const QString& text);
// `text` with every control character but line end and tab, and every bidirectional control,
// written as "\u" and four hex digits. Inside a JSON string that is the same character, so
// JSON output stays valid and means the same.
[[nodiscard]] QString forTerminal(const QString& text);
[[nodiscard]] bool writeStdout(QByteArrayView bytes);
// Prints an object or array as indented JSON.
void printJson(const QJsonValue& value);
[[nodiscard]] QJsonValue dateJson(const std::optional<QDateTime>& when);

// An item known only by its key (folder keys end with "/"): enough for the requests that
// need its key, kind, name and parent.
[[nodiscard]] DriveItem itemFromKey(const QString& key);

// A password kept in a file, so that it shows neither in the process list nor in the shell's
// history: the file's text with one trailing line end dropped. UsageError when it can't be read
// or is empty.
[[nodiscard]] QString readPassword(const QString& path);

} // namespace cli
