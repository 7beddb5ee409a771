#include "cli.h"

#include "service/config.h"
#include "errors.h"
#include "service/session_store.h"

#include <QCoreApplication>

#include <QCoroTask>

#include <cstdio>

namespace {

void printHelp(const cli::Registry& registry) {
    cli::err(QStringLiteral(
        "Usage: pelloria-cli [--origin URL] [--ca-file FILE] [--cookie TEXT] [--json] COMMAND ...\n"
        "The session cookie may also come from PELLORIA_COOKIE or the desktop app's stored session;\n"
        "the origin and CA file from "
        "PELLORIA_SERVICE_ORIGIN and PELLORIA_CA_FILE.\n\nCommands:"));
    QStringList names = registry.keys();
    names.sort();
    for (const QString& n : names) cli::err(QStringLiteral("  %1").arg(registry.value(n).usage));
}

QCoro::Task<int> run(cli::Registry registry, cli::Context context, QString command, QStringList args) {
    try {
        const auto it = registry.constFind(command);
        if (it == registry.constEnd()) throw cli::UsageError(QStringLiteral("Unknown command: %1").arg(command));
        co_return co_await it->run(context, args);
    } catch (const cli::UsageError& e) {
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pelloria"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelloria"));

    cli::Registry registry;
    cli::registerDriveCommands(registry);
    cli::registerZipCommands(registry);
    cli::registerTransferCommands(registry);
    cli::registerShareCommands(registry);
    cli::registerBackupCommand(registry);

    QStringList args = QCoreApplication::arguments().mid(1);
    const config::StartupOptions options = config::parseStartupOptions(args);
    cli::Context context;
    QStringList rest;
    for (qsizetype i = 0; i < options.rest.size(); ++i) {
        const QString& a = options.rest.at(i);
        if (a == QLatin1StringView("--json")) {
            context.json = true;
        } else if (a == QLatin1StringView("--cookie") && i + 1 < options.rest.size()) {
            context.cookie = options.rest.at(++i);
        } else if (a.startsWith(QLatin1StringView("--cookie="))) {
            context.cookie = a.mid(9);
        } else if (a == QLatin1StringView("--help") || a == QLatin1StringView("-h")) {
            printHelp(registry);
            return cli::Ok;
        } else {
            rest << a;
        }
    }
    if (!context.cookie) {
        const QString fromEnv = qEnvironmentVariable("PELLORIA_COOKIE");
        if (!fromEnv.isEmpty()) context.cookie = fromEnv;
    }
    // Last, the session the desktop app keeps in the credential store, so a user who signed
    // in there can script the drive.
    if (!context.cookie) context.cookie = QCoro::waitFor(session_store::read());
    if (rest.isEmpty()) {
        printHelp(registry);
        return cli::Usage;
    }
    if (const QString error = config::applyStartupOptions(options); !error.isEmpty()) {
        cli::err(error);
        return cli::Usage;
    }
    const QString command = rest.takeFirst();
    return QCoro::waitFor(run(registry, context, command, rest));
}
