#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A recognised public link: "s" (a file) or "sf" (a folder), and the link id.
struct LinkTarget {
    QString kind;
    QString id;
    friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

// The intake of public links: from the command line of the first start, from the handoff
// file a later start writes, and from the app itself. A link that arrives before the app's
// navigator exists waits (the newest one only) until `flush`.
class Links {
public:
    Links() = delete;

    static constexpr const char* handoffName = "open-link.txt";
    static constexpr const char* handoffTempName = "open-link.tmp";

    // The last "pelloria:" argument, or the service's address of a shared file or folder,
    // becomes pending; the handoff file left from earlier is
    // taken; the support folder is watched for later ones. Raises PelloriaError when the
    // folder cannot be watched.
    [[nodiscard]] static QCoro::Task<void> initDesktop(QStringList args);
    // Opens a recognised link, or keeps it pending while there is no navigator; drops
    // anything else silently.
    static void handle(const std::optional<QString>& text);
    // The service's address of a shared file or folder, on the service host (or www.),
    // over https; or a "pelloria:" link carrying one in its "url" parameter.
    [[nodiscard]] static std::optional<LinkTarget> parse(const QString& text);
    // Opens the pending link, if any.
    static void flush();
    [[nodiscard]] static std::optional<QString> pending();

    // Opens a recognised link on the app's navigator; answers false while there is none.
    using Router = std::function<bool(const LinkTarget&)>;
    static void setRouter(Router router);

    // The app's support folder, where the handoff file lives.
    [[nodiscard]] static QString supportFolder();
    // Hands `link` to the running instance: writes it to the temporary name and renames it
    // onto the handoff file, so that a reader never sees half a link. False on failure.
    [[nodiscard]] static bool writeHandoff(const QString& link, const QString& folder = supportFolder());
    // Reads, trims and deletes the handoff file, and handles its link. Failures are left
    // alone: a file that could not be read stays for a later attempt.
    static void take();
    // The "pelloria:" link in a later start's arguments: from the first "pelloria:" (exact
    // case) to the end of its argument, cut before a double quote, space or tab; without
    // one, the first argument shaped like a public link's web address. Only the running
    // instance knows the service origin, so it alone checks the host.
    [[nodiscard]] static std::optional<QString> linkFromArguments(const QStringList& args);
    // The arguments a start goes by. A start with a link is one that a browser or another
    // program made, and whoever wrote the link wrote the rest of the line too: it goes by
    // the link alone, so that no "--origin" or "--ca-file" beside it sends the session or
    // the trust elsewhere. The handler registered with the desktop passes the link as
    // "--open-link -- LINK"; only the one argument after "--" counts then.
    [[nodiscard]] static QStringList startArguments(const QStringList& args);
    // An "https" address whose path is "/s/" or "/sf/" and one more piece, on any host.
    [[nodiscard]] static bool isWebLinkShape(const QString& text);

    // Ends the folder watch and forgets the pending link and the router (tests).
    static void _reset();
};
