#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

// One upload of the desktop queue. Records are shared between the queue and the coroutine
// that uploads them, so that a record dropped from the queue (cancel, pruning) stays valid
// for the upload that still holds it until that upload notices and ends.
struct DesktopTransfer {
    QString id;
    QString name;
    QString remotePath;
    QString file; // local path of the file to read
    QString state = QStringLiteral("ENQUEUED");
    int pct = 0;
    qint64 sent = 0;
    bool finished = false;
    bool cancelled = false;
    // The last failure was on the network (unreachable, cut off, timed out), not a refusal.
    bool networkFailure = false;
    std::optional<QString> owner;
    QString error; // why a failed upload failed, in the words of the refusal or the network
    std::function<void(QString)> onDone;
};

// The queue's rules for a stored file (state, progress, onDone, pruning); called by the
// upload protocol, kept with the queue whose list it prunes.
void desktopUploadSucceeded(const std::shared_ptr<DesktopTransfer>& record);
