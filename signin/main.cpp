// pelloria-signin: the service's web sign-in page in a window of its own process, started
// by the app while the user signs in. It talks to the app over its stdin and stdout only
// and ends when the window closes or when the app goes away.
//
//   pelloria-signin --origin URL [--ca-file FILE] [--theme light|dark]

#include "build_info.h"
#include "net/config.h"
#include "net/system_proxy.h"
#include "signin_child.h"
#include "theme_choice.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QNetworkProxy>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", qPrintable(build_info::versionLine(u"pelloria-signin"_s)));
        return 0;
    }
    // The protocol keeps the original stdout to itself; anything else that writes to
    // stdout (the web engine, a library) lands on stderr instead.
    const int protocolFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (protocolFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("pelloria-signin");
        return 2;
    }
    // A closed pipe is an error to handle, not a reason to die before the window goes.
    std::signal(SIGPIPE, SIG_IGN);
    // The web engine's sandbox refuses to run as root; sign-in must still work there.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    QCoreApplication::setOrganizationName(u"Pelloria"_s);
    QCoreApplication::setApplicationName(u"Pelloria"_s);
    // The web engine shares its GL context with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    const QCommandLineOption origin(u"origin"_s, u"Service origin."_s,
                                    u"url"_s);
    const QCommandLineOption caFile(u"ca-file"_s, u"Extra CA file."_s,
                                    u"file"_s);
    const QCommandLineOption themeOption(u"theme"_s, u"light or dark."_s,
                                         u"name"_s, u"light"_s);
    // Lets a test fill the form; the app never passes it.
    const QCommandLineOption testCommands(u"test-commands"_s);
    parser.addOptions({origin, caFile, themeOption, testCommands});
    if (!parser.parse(QApplication::arguments())) {
        std::fprintf(stderr, "pelloria-signin: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    config::StartupOptions options;
    options.origin = parser.value(origin);
    options.caFile = parser.value(caFile);
    if (options.origin.isEmpty()) {
        std::fprintf(stderr, "pelloria-signin: --origin is required\n");
        return 2;
    }
    if (const QString error = config::applyStartupOptions(options); !error.isEmpty()) {
        std::fprintf(stderr, "pelloria-signin: %s\n", qPrintable(error));
        return 2;
    }
    // The web engine takes only the application proxy, not a factory: the sign-in page is on
    // the one origin, so its proxy is the one for that origin.
    if (const std::optional<system_proxy::Proxy> proxy = system_proxy::forUrl(QUrl(config::serviceOrigin()))) {
        QNetworkProxy::setApplicationProxy(QNetworkProxy(
            proxy->scheme == QLatin1String("http") ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy,
            proxy->host, proxy->port, proxy->user, proxy->password));
    } else {
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    ThemeChoice::mode().set(parser.value(themeOption) == QLatin1StringView("dark")
                                ? ThemeMode::Dark
                                : ThemeMode::Light);
    theme::install();

    int code = 0;
    {
        SignInChild child(protocolFd, parser.isSet(testCommands));
        code = QApplication::exec();
    }
    return code;
}
