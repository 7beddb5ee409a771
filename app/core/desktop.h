#pragma once

#include <QJsonArray>
#include <QString>

#include <QCoroTask>

#include <optional>

// The desktop engine: the process-wide state behind the engine facade (session cookie,
// upload queue, upload speed limit, self-update). Static members only; its state lives in
// desktop.cpp and in the units of the transfer engine.
class Desktop {
public:
    Desktop() = delete;

    // --- session ---
    // Reads the stored session cookie and upload limit into the engine (start-up).
    static QCoro::Task<void> load();
    // The session cookie, or none.
    static QCoro::Task<std::optional<QString>> syncSession();
    static QCoro::Task<void> signOut();
    [[nodiscard]] static std::optional<QString> cookie();
    static void _setCookie(std::optional<QString> cookie);

    // --- upload queue ---
    static QCoro::Task<int> pickAndUpload(QString folder, std::optional<QString> owner);
    static QCoro::Task<int> pickFolderAndUpload(QString folder, std::optional<QString> owner);
    static void cancelAll();
    // The visible upload records as status rows {"id","name","state","pct"}, in order.
    [[nodiscard]] static QJsonArray _visibleRows();

    // --- upload speed limit (KB/s, 0 = none) ---
    [[nodiscard]] static int uploadLimit();
    static QCoro::Task<void> setUploadLimit(int kbps);

    // --- self-update ---
    static QCoro::Task<void> installUpdate(QString url);
};
