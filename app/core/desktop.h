#pragma once

#include <QJsonArray>
#include <QString>

#include <QCoroTask>

#include <optional>

// The desktop engine: the process-wide state behind the engine facade (session cookie,
// upload queue, upload speed limit, self-update). Static members only; each group's state
// lives in its own translation unit, named beside the group below.
class Desktop {
public:
    Desktop() = delete;

    // --- session (desktop_session.cpp) ---
    // Reads the stored session cookie and upload limit into the engine (start-up).
    static QCoro::Task<void> load();
    // The session cookie, or none.
    static QCoro::Task<std::optional<QString>> syncSession();
    static QCoro::Task<void> signOut();
    [[nodiscard]] static std::optional<QString> cookie();
    static void _setCookie(std::optional<QString> cookie);

    // --- upload queue (desktop_queue.cpp) ---
    static QCoro::Task<int> pickAndUpload(QString folder, std::optional<QString> owner);
    static QCoro::Task<int> pickFolderAndUpload(QString folder, std::optional<QString> owner);
    static void cancelAll();
    // The visible upload records as status rows {"id","name","state","pct"}, in order.
    [[nodiscard]] static QJsonArray _visibleRows();

    // --- upload speed limit, KB/s, 0 = none (desktop_queue.cpp) ---
    [[nodiscard]] static int uploadLimit();
    static QCoro::Task<void> setUploadLimit(int kbps);
    // Reads the stored limit; part of load().
    static void _loadUploadLimit();

    // --- self-update (desktop_update.cpp) ---
    static QCoro::Task<void> installUpdate(QString url);
};
