#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// What a user who keeps the window in the tray should hear about the transfers: one notice when
// a batch of uploads ends ("12 files backed up", or what failed) and one when a batch of
// downloads ends ("Saved report.pdf", with the file to show). A batch is everything that ran
// from the moment the queue got busy to the moment it is idle again, so a folder of a thousand
// files makes one notice, not a thousand. Pure bookkeeping over successive looks at the
// transfers, so that the rules are tested without a desktop.
namespace transfer_notices {

struct UploadLook {
    QString id;
    QString state; // "ENQUEUED", "RUNNING", "SUCCEEDED", "FAILED"
    QString name;
    QString error;
    bool cancelled = false;
};

enum class DownloadPhase { Active, Saved, Failed, Cancelled };

struct DownloadLook {
    quintptr id = 0; // stable for one download
    DownloadPhase phase = DownloadPhase::Active;
    QString name;  // the name it was saved under when saved
    QString path;  // where it was saved
    QString error;
};

struct Notice {
    QString summary;
    QString body;
    QString reveal; // a file to show in its folder when the notice is clicked; empty for none
    bool failure = false;
    bool operator==(const Notice&) const = default;
};

class Tracker {
public:
    // Takes one look at the transfers (`backedUp`: how many files auto-upload has uploaded in
    // this run so far) and returns the notices that became due. The first look only learns
    // what is already there.
    [[nodiscard]] QList<Notice> update(const QList<UploadLook>& uploads, const QList<DownloadLook>& downloads,
                                       int backedUp);
    // Whether any transfer is waiting or running at the last look.
    [[nodiscard]] bool busy() const { return m_uploadsBusy || m_downloadsBusy; }
    [[nodiscard]] int active() const { return m_active; }

private:
    struct Batch {
        bool open = false;
        int done = 0;
        int failed = 0;
        QString firstFailedName;
        QString firstError;
        QString lastName;
        QString lastPath;
        int backedUpAtStart = 0;
    };
    bool m_started = false;
    bool m_uploadsBusy = false;
    bool m_downloadsBusy = false;
    int m_active = 0;
    QMap<QString, QString> m_uploadStates; // id -> last state seen
    QMap<quintptr, DownloadPhase> m_downloadPhases;
    Batch m_uploads;
    Batch m_downloads;
};

} // namespace transfer_notices
