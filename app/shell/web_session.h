#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// The sign-in window runs in a process of its own (pelloria-signin), so that the app never
// loads the web engine, its graphics stack or its helper processes: they live only while
// the window is open. The app talks to it over the child's stdin and stdout (see
// signin_protocol.h) and keeps a mirror of the cookies it reports for the service.
namespace web_session {

// Hands the cookie reader and eraser to the engine: the reader returns the cookies the
// running sign-in process last reported; the eraser tells it to delete all of its cookies
// and forgets the mirror. Cheap: starts nothing.
void install();

// The cookies for serviceOrigin that the running sign-in window holds, in the order they
// arrived; empty when no sign-in window runs.
[[nodiscard]] QList<std::pair<QString, QString>> cookiesForService();

} // namespace web_session

// One run of the sign-in process: starts it, sends it commands, reports what it says, and
// makes sure it ends with this object (a process whose parent is gone ends by itself when
// its stdin closes).
class SignInProcess : public QObject {
    Q_OBJECT
public:
    explicit SignInProcess(QObject* parent = nullptr);
    ~SignInProcess() override;

    // Starts the process and opens `url` in its window.
    void start(const QUrl& url);
    // Brings the window to the front.
    void show();
    // Asks the window to close; the process ends after it, and `exited` follows.
    void close();
    void clearCookies();
    // Closes the window and lets the object go once the process ended, without waiting for
    // it: for an owner that goes away now. A process that does not end is killed later.
    void closeAndRelease();

    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] qint64 processId() const;
    // The window's frame as the process reported it once shown.
    [[nodiscard]] std::optional<QRect> windowGeometry() const { return m_geometry; }
    // Whether a page finished loading in the window.
    [[nodiscard]] bool hasLoaded() const { return m_loaded; }
    // Why the process failed to start or ended unasked; empty when it did not.
    [[nodiscard]] QString error() const { return m_error; }

    // The program: pelloria-signin beside the running executable, unless set.
    [[nodiscard]] static QString program();
    static void setProgram(const QString& path);
    // Extra arguments of every later start; tests use it for the process's test switch.
    static void setTestArguments(const QStringList& arguments);
    // Fills and submits the sign-in form; the process obeys only under its test switch.
    void _fillSignInForm(const QString& email, const QString& password);

signals:
    void shown();
    void loadStopped();
    void cookiesChanged();
    // The process ended (window closed, asked to, crashed, or never started); once.
    void exited();

private:
    void send(const QJsonObject& message);
    void readMessages();
    void finish(const QString& error);
    QProcess m_process;
    QByteArray m_buffer;
    std::optional<QRect> m_geometry;
    QString m_error;
    bool m_closedByWindow = false;
    bool m_loaded = false;
    bool m_exited = false;
};
