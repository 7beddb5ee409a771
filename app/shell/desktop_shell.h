#pragma once

#include "desktop/transfer_notices.h"
#include "shell/desktop_notifier.h"

#include <QCoroTask>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QShortcut>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>

class QWidget;

// Keeps the app running in the notification area so that uploads and folder backup go on:
// closing the window hides it, the tray icon and its menu bring it back, start a scan or
// quit, and a start with "--hidden" goes straight to the tray. While hidden it gives memory
// back to the system. Where the desktop has no tray, hiding would strand the user, so the
// window then behaves as a normal one: closing quits and "--hidden" shows it (after a short
// wait for a panel that starts after the app). A tray that appears or goes while the app
// runs is followed: the icon is placed, or the window comes back.
class DesktopShell : public QObject {
    Q_OBJECT
public:
    static DesktopShell* instance();

    // Takes over `window` (hidden until now): shows it unless the run starts hidden.
    void init(QWidget* window, const QStringList& args);

    void onWindowClose();
    void onWindowFocus();
    void onTrayMenuItemClick(const QString& key);
    // "Quit Pelloria" and the window's quit shortcut (Ctrl+Q): with uploads or downloads
    // running, asks first in the window ("3 uploads are still running. They continue at the
    // next start.", Quit or Cancel); then stops them without forgetting them, writes the
    // stores and ends the run.
    QCoro::Task<void> _quitAsked();
    // The question's text for `uploads` and `downloads` running; empty when none runs.
    [[nodiscard]] static QString quitQuestion(int uploads, int downloads);
    [[nodiscard]] bool askingToQuit() const { return m_askingToQuit; }
    void _open();
    void _trimSoon();
    // Puts the overall progress of the transfers into the icon's tooltip and look, and tells
    // a user whose window is hidden when a batch of transfers ends.
    void showProgress();
    // The tray icon's look: idle, transferring, or a failure not yet seen in the window.
    enum class TrayState { Idle, Transferring, Error };
    [[nodiscard]] TrayState trayState() const { return m_trayState; }
    // The tray icon for `state`, made from the window's icon.
    [[nodiscard]] static QIcon trayIcon(const QIcon& base, TrayState state);
    [[nodiscard]] DesktopNotifier* notifier();

    [[nodiscard]] bool hidden() const { return m_hidden; }
    [[nodiscard]] bool hasTray() const { return m_tray != nullptr; }
    [[nodiscard]] bool hasWindow() const { return m_window != nullptr; }
    [[nodiscard]] QSystemTrayIcon* tray() const { return m_tray; }
    [[nodiscard]] QMenu* menu() const { return m_menu; }
    // A new menu with the tray's items, owned by the caller; the tray shows one of these.
    [[nodiscard]] QMenu* createMenu();
    [[nodiscard]] bool trimTimerRunning() const;
    // How many trims have run (the 2 second one and every periodic one).
    [[nodiscard]] int trims() const { return m_trims; }
    // What "Quit Pelloria" does after cancelling the uploads and removing the icon; by
    // default it ends the event loop with exit code 0.
    void setQuit(std::function<void()> quit) { m_quit = std::move(quit); }
    // Forgets the window and removes the icon (tests start over with a new window).
    void _reset();
    // Decides whether a tray exists; by default (or when empty) the platform's answer.
    static void _setTrayAvailable(std::function<bool()> available);
    // How often the tray's presence is checked, and how long a "--hidden" start waits for
    // a tray before it shows the window.
    struct TrayTimings {
        int checkMs = 3000;
        int graceMs = 15000;
    };
    static void _setTrayTimings(TrayTimings timings);
    // Places the icon when a tray has appeared, removes it (showing a hidden window) when
    // the tray has gone.
    void _checkTray();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DesktopShell() = default;
    void stopTrimTimer();
    void createTray();
    void removeTray();
    void showWindow();
    void quit();

    QPointer<QWidget> m_window;
    QPointer<QSystemTrayIcon> m_tray;
    QPointer<QMenu> m_menu;
    QPointer<QTimer> m_trimTimer;
    QPointer<QTimer> m_progressTimer;
    QPointer<QTimer> m_trayWatch;
    QPointer<QTimer> m_trayGrace;
    void setTrayState(TrayState state);

    transfer_notices::Tracker m_notices;
    QPointer<DesktopNotifier> m_notifier;
    TrayState m_trayState = TrayState::Idle;
    bool m_unseenFailure = false;
    bool m_awaitingTray = false;
    bool m_hidden = false;
    bool m_quitting = false;
    bool m_askingToQuit = false;
    QPointer<QShortcut> m_quitShortcut;
    int m_trims = 0;
    std::function<void()> m_quit;
};
