#pragma once

#include "engine.h"
#include "service/api.h"

#include <QCoroTask>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;
class QStackedLayout;

// The fourth tab of the home screen: the signed-in account with its storage use, the
// link-handling hint, the theme, the auto-upload folders, the upload speed limit, the
// community link and sign-out. Its data are fetched when it is made and each time the
// application comes back to the foreground.
class PullToRefresh;

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    SettingsScreen(Api api, std::function<void()> onSignOut, QWidget* parent = nullptr);

    QCoro::Task<void> refresh();
    QCoro::Task<void> _pickSpeed();
    QCoro::Task<void> _signOut();
    void _open(const QString& address);

    // Opens an address in the external browser; replaceable for tests. False on failure.
    static void _setUrlOpener(std::function<bool(const QUrl&)> opener);
    // The community invite address (setting "community_url", else the shipped one).
    [[nodiscard]] static QString communityUrl();
    // The storage bar's value and colour for a usage.
    [[nodiscard]] static qreal storageFraction(qint64 used, qint64 quota);
    [[nodiscard]] static QColor storageColor(qreal fraction);
    // The letter in the account circle.
    [[nodiscard]] static QString initial(const std::optional<Account>& account);

    [[nodiscard]] const std::optional<EngineStatus>& status() const { return m_status; }
    [[nodiscard]] PullToRefresh* pull() const { return m_pull; }

private:
    void redraw();
    QWidget* accountCard();

    Api m_api;
    std::function<void()> m_onSignOut;
    std::optional<EngineStatus> m_status;
    std::optional<Account> m_account;
    std::optional<Usage> m_usage;
    QStackedLayout* m_stack;
    QVBoxLayout* m_list;
    QWidget* m_syncPanel = nullptr;
    PullToRefresh* m_pull = nullptr;
};

// The speed picker: a sheet "Upload speed" with one row per choice, the current one
// checked; completes with the chosen value, or none when dismissed.
QCoro::Task<std::optional<int>> showSpeedPicker(QWidget* from, int current);
