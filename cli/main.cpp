/*
 * Runs one command per process: it fills the registry, parses the options before the command name,
 * applies origin and CA file, looks for a session and then drives the chosen handler to its end.
 * The session comes from the first source that has one: a cookie option, the environment, the
 * stored session. Usage errors during this start-up are reported by main itself, while run turns
 * the exceptions of a handler into exit codes. The handler's number becomes the exit status of the
 * process.
 */
#include "build_info.h"
#include "cli.h"

#include "net/config.h"
#include "errors.h"
#include "service/session_store.h"

#include <QCoreApplication>
#include <QFile>

#include <QCoroTask>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const char* const kSessionHelp =
    "The session: sign in once in the desktop app (its session for this origin is used), or\n"
    "pass --cookie-file FILE (a file holding the Cookie header value) or set PELLORIA_COOKIE.\n"
    "--cookie TEXT works too, but shows the session to every local user in the process list.";

// The printer is a parameter because help that was asked for goes to cli::out, while help shown
// for a missing command goes to cli::err and so stays out of piped output.
void printHelp(const cli::Registry& registry, void (*print)(const QString&)) {
    print(u"Usage: pelloria-cli [--origin URL] [--ca-file FILE] [--cookie-file FILE | --cookie TEXT]\n"
              "                    [--json] COMMAND [ARGS...]\n"
              "       pelloria-cli --version | --help\n"
              "%1\n"
              "The origin and CA file may also come from PELLORIA_SERVICE_ORIGIN and PELLORIA_CA_FILE.\n"
              "Options go before COMMAND; what follows it is the command's own (\"--\" ends its options).\n"
              "Exit codes: 0 success, 1 refused, 2 usage error, 3 network or TLS error.\n\nCommands:"_s
              .arg(QLatin1StringView(kSessionHelp)));
    QStringList names = registry.keys();
    names.sort();
    for (const QString& n : names) print(u"  %1"_s.arg(registry.value(n).usage));
}

// The parameters are taken by value so that they live in the coroutine's frame. The iterator into
// registry and the reference to context that the handler gets must stay valid while it is
// suspended.
QCoro::Task<int> run(cli::Registry registry, cli::Context context, QString command, QStringList args) {
    try {
        // The lookup comes before the scan for --help, so an unknown name is a usage error even
        // with --help after it.
        const auto it = registry.constFind(command);
        if (it == registry.constEnd()) throw cli::UsageError(u"Unknown command: %1"_s.arg(command));
        // "--json" and "--help" are understood by every command, up to "--".
        QStringList own;
        bool help = false;
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString& a = args.at(i);
            if (a == QLatin1StringView("--")) {
                // The "--" is passed on with the rest, so that the handler's own parsing also sees
                // where options end. "trash -- --json" hands over both words and leaves JSON
                // output off.
                own << args.mid(i);
                break;
            }
            if (a == QLatin1StringView("--json")) context.json = true;
            else if (a == QLatin1StringView("--help") || a == QLatin1StringView("-h")) help = true;
            else own << a;
        }
        if (help) {
            cli::out(u"Usage: pelloria-cli %1"_s.arg(it->usage));
            co_return cli::Ok;
        }
        // The await has to happen inside the try: an exception thrown after the handler was
        // suspended surfaces here and reaches the catch clauses below.
        co_return co_await it->run(context, own);
    } catch (const cli::UsageError& e) {
        // Catch clauses are tried in order, so the narrower types stand before std::exception;
        // behind it, a type derived from it would end as Refused.
        cli::err(QString::fromUtf8(e.what()));
        co_return cli::Usage;
    } catch (const NetworkError& e) {
        cli::err(e.message());
        co_return cli::Network;
    } catch (const std::exception& e) {
        // Refusals of the service, damaged archives, wrong passwords, odd answers.
        cli::err(QString::fromUtf8(e.what()));
        co_return cli::Refused;
    }
}

// The options before the command name.
struct Global {
    QStringList startup; // --origin and --ca-file, for config::parseStartupOptions
    // Optional rather than plain strings, so that an option given with an empty value still counts
    // as given.
    std::optional<QString> cookie;
    std::optional<QString> cookieFile;
    bool json = false;
    bool help = false;
    bool version = false;
    QStringList command; // the command name and its arguments
};

// Splits the command line at the command name. From "--json ls --owner 7" it sets json and keeps
// "ls --owner 7" as the command, whose options are left for run and the handler. A "--" here is
// dropped, not passed on.
Global parseGlobal(const QStringList& args) {
    Global g;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1StringView("--")) {
            g.command = args.mid(i + 1);
            break;
        }
        if (!a.startsWith(u'-') || a.size() == 1) {
            g.command = args.mid(i);
            break;
        }
        if (a == QLatin1StringView("--json")) {
            g.json = true;
            continue;
        }
        if (a == QLatin1StringView("--help") || a == QLatin1StringView("-h")) {
            g.help = true;
            continue;
        }
        if (a == QLatin1StringView("--version")) {
            g.version = true;
            continue;
        }
        // Splits at the first "=" only, since a cookie value holds such signs itself:
        // "--cookie=a=b" gives the name --cookie and the value a=b.
        const qsizetype eq = a.indexOf(u'=');
        const QString name = eq > 0 ? a.left(eq) : a;
        QString value;
        const bool takesValue = name == QLatin1StringView("--origin") || name == QLatin1StringView("--ca-file")
                             || name == QLatin1StringView("--cookie") || name == QLatin1StringView("--cookie-file");
        // Checked before a value is fetched, so an unknown option is named in the error instead of
        // swallowing the next word.
        if (!takesValue) throw cli::UsageError(u"Unknown option %1"_s.arg(a));
        if (eq > 0) value = a.mid(eq + 1);
        else if (i + 1 < args.size()) value = args.at(++i);
        else throw cli::UsageError(u"%1 needs a value"_s.arg(name));
        if (name == QLatin1StringView("--cookie")) g.cookie = value;
        else if (name == QLatin1StringView("--cookie-file")) g.cookieFile = value;
        else g.startup << name << value;
    }
    // Tested after the loop, so the order of the two options doesn't matter. Repeating the same
    // one is allowed, and the last value wins.
    if (g.cookie && g.cookieFile) throw cli::UsageError(u"Give --cookie or --cookie-file, not both"_s);
    return g;
}

// The Cookie header value kept in `path`: its first line, without surrounding blanks.
QString readCookieFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw cli::UsageError(u"Could not read the cookie file %1: %2"_s.arg(path, file.errorString()));
    // Reads at most 64 KiB of the line. Trimming also removes the line end, which must not get
    // into a header value.
    const QString cookie = QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
    // Only the first line counts, so a file that starts with a blank line is reported as empty
    // too.
    if (cookie.isEmpty()) throw cli::UsageError(u"The cookie file %1 is empty"_s.arg(path));
    return cookie;
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before arguments() is asked for and before QCoro::waitFor, which needs an event
    // loop.
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(u"Pelloria"_s);
    QCoreApplication::setApplicationName(u"Pelloria"_s);

    cli::Registry registry;
    cli::registerDriveCommands(registry);
    cli::registerZipCommands(registry);
    cli::registerTransferCommands(registry);
    cli::registerShareCommands(registry);
    cli::registerBackupCommand(registry);

    Global global;
    cli::Context context;
    try {
        global = parseGlobal(QCoreApplication::arguments().mid(1));
        // Version and help are answered before the start-up options are applied or a session is
        // looked for, so they work with a bad origin as well. If both are given, the version wins.
        if (global.version) {
            cli::out(build_info::versionLine(u"pelloria-cli"_s));
            return cli::Ok;
        }
        if (global.help) {
            printHelp(registry, cli::out);
            return cli::Ok;
        }
        if (global.command.isEmpty()) {
            printHelp(registry, cli::err);
            return cli::Usage;
        }
        // The origin is settled before any session is looked for: a stored session is only
        // ever read for the origin that issued it.
        const config::StartupOptions options = config::parseStartupOptions(global.startup);
        // An empty string means success; any other text becomes a usage error.
        if (const QString error = config::applyStartupOptions(options); !error.isEmpty())
            throw cli::UsageError(error);
        context.json = global.json;
        if (global.cookie) context.cookie = global.cookie;
        else if (global.cookieFile) context.cookie = readCookieFile(*global.cookieFile);
    } catch (const cli::UsageError& e) {
        cli::err(QString::fromUtf8(e.what()));
        return cli::Usage;
    }
    if (!context.cookie) {
        // A variable that is set but empty counts as not set, and the search goes on to the stored
        // session.
        const QString fromEnv = qEnvironmentVariable("PELLORIA_COOKIE");
        if (!fromEnv.isEmpty()) context.cookie = fromEnv;
    }
    // Last, the session the desktop app keeps in the credential store for this origin, so a
    // user who signed in there can script the drive.
    if (!context.cookie) context.cookie = QCoro::waitFor(session_store::read());
    // There is at least one word, since an empty command returned above. It is taken off in a
    // statement of its own because the order in which a call's arguments are evaluated is not
    // fixed.
    const QString command = global.command.takeFirst();
    // Blocks in an event loop until the command has finished. The cookie may still be missing
    // here; that is no error at this point, as link get works without a session.
    return QCoro::waitFor(run(registry, context, command, global.command));
}
