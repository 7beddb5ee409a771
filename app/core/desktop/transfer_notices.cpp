/*
 * Compares each look at the transfer lists with the one before and turns the changes into notices,
 * one per batch rather than one per file. Uploads and downloads are tracked apart: endings are
 * counted while anything in that direction runs, and the notice goes out with the first look that
 * finds it idle, after which the batch starts afresh. The first look only records what is there,
 * so update must be called again, with the full lists, for any news to appear.
 */
#include "desktop/transfer_notices.h"

using namespace Qt::StringLiterals;

namespace transfer_notices {

namespace {

QString files(int n) { return n == 1 ? u"1 file"_s : u"%1 files"_s.arg(n); }

// What failed in a batch ("big.iso could not be uploaded"), with the first reason and what went
// well beside it ("3 files uploaded.").
Notice failureNotice(int failed, const QString& firstName, const QString& firstError, int done,
                     const QString& verb, const QString& doneWord) {
    Notice n;
    n.failure = true;
    // A single failure is named, several are counted: two failed and three done give "2 files
    // could not be uploaded", with the first error and "3 files uploaded." in the body.
    n.summary = u"%1 could not be %2"_s.arg(failed == 1 ? firstName : files(failed), verb);
    n.body = firstError;
    if (done > 0) n.body += (n.body.isEmpty() ? QString() : u"\n"_s) + u"%1 %2."_s.arg(files(done), doneWord);
    return n;
}

} // namespace

QList<Notice> Tracker::update(const QList<UploadLook>& uploads, const QList<DownloadLook>& downloads,
                              int backedUp) {
    QList<Notice> out;
    int active = 0;

    // Uploads.
    bool uploadsBusy = false;
    for (const UploadLook& u : uploads) {
        const bool running = u.state == QLatin1String("ENQUEUED") || u.state == QLatin1String("RUNNING");
        uploadsBusy = uploadsBusy || running;
        if (running) ++active;
    }
    // Later batches take their baseline from the reset below; only the first look has to set it
    // here.
    if (!m_started) m_uploads.backedUpAtStart = backedUp;
    if (uploadsBusy) m_uploads.open = true;
    for (const UploadLook& u : uploads) {
        const auto seen = m_uploadStates.constFind(u.id);
        const bool known = seen != m_uploadStates.constEnd();
        // An unknown id counts as changed, so an upload that began and ended between two looks is
        // still counted. The comparison must come before the insert, which overwrites the state
        // being compared.
        const bool changed = !known || *seen != u.state;
        m_uploadStates.insert(u.id, u.state);
        // What had ended before the first look is history, not news.
        if (!m_started || !changed) continue;
        if (u.state == QLatin1String("SUCCEEDED")) {
            ++m_uploads.done;
            m_uploads.lastName = u.name;
        } else if (u.state == QLatin1String("FAILED") && !u.cancelled) {
            // Only the first failure leaves its name and reason; later ones just raise the count.
            // Cancelled uploads never get here.
            if (m_uploads.failed++ == 0) {
                m_uploads.firstFailedName = u.name;
                m_uploads.firstError = u.error;
            }
        }
    }
    // Records the queue no longer shows are forgotten, so the map stays the queue's size.
    if (m_uploadStates.size() > uploads.size()) {
        // By now the map holds every id in the list, so being larger means that some id has gone.
        QMap<QString, QString> kept;
        for (const UploadLook& u : uploads) kept.insert(u.id, u.state);
        m_uploadStates.swap(kept);
    }
    // Idle again, or a file that started and ended between two looks.
    if (!uploadsBusy && (m_uploads.open || m_uploads.done > 0 || m_uploads.failed > 0)) {
        // The counter's rise since the batch began, held at 0 should it have dropped.
        const int backed = qMax(0, backedUp - m_uploads.backedUpAtStart);
        if (m_uploads.failed > 0) {
            out << failureNotice(m_uploads.failed, m_uploads.firstFailedName, m_uploads.firstError, m_uploads.done,
                                 u"uploaded"_s, u"uploaded"_s);
        } else if (m_uploads.done > 0) {
            Notice n;
            // The batch is called backed up only if the rise covers every file: from 10 to 13 with
            // three done reads "3 files backed up", but with four done "4 files uploaded".
            n.summary = backed >= m_uploads.done ? u"%1 backed up"_s.arg(files(m_uploads.done))
                                                 : u"%1 uploaded"_s.arg(files(m_uploads.done));
            if (m_uploads.done == 1) n.body = m_uploads.lastName;
            out << n;
        }
        // The reset happens even when no notice was made, as when every upload was cancelled, and
        // the present count becomes the next batch's baseline.
        m_uploads = Batch{};
        m_uploads.backedUpAtStart = backedUp;
    }
    m_uploadsBusy = uploadsBusy;

    // Downloads.
    bool downloadsBusy = false;
    for (const DownloadLook& d : downloads) {
        if (d.phase == DownloadPhase::Active) {
            downloadsBusy = true;
            ++active;
        }
    }
    if (downloadsBusy) m_downloads.open = true;
    // Filled afresh on each look while the old map serves for comparison; the swap then forgets
    // downloads that left the list.
    QMap<quintptr, DownloadPhase> phases;
    for (const DownloadLook& d : downloads) {
        const auto seen = m_downloadPhases.constFind(d.id);
        const bool changed = seen == m_downloadPhases.constEnd() || *seen != d.phase;
        phases.insert(d.id, d.phase);
        if (!m_started || !changed) continue;
        if (d.phase == DownloadPhase::Saved) {
            ++m_downloads.done;
            m_downloads.lastName = d.name;
            m_downloads.lastPath = d.path;
        } else if (d.phase == DownloadPhase::Failed) {
            if (m_downloads.failed++ == 0) {
                m_downloads.firstFailedName = d.name;
                m_downloads.firstError = d.error;
            }
        }
    }
    m_downloadPhases.swap(phases);
    if (!downloadsBusy && (m_downloads.open || m_downloads.done > 0 || m_downloads.failed > 0)) {
        if (m_downloads.failed > 0) {
            out << failureNotice(m_downloads.failed, m_downloads.firstFailedName, m_downloads.firstError,
                                 m_downloads.done, u"downloaded"_s, u"saved"_s);
        } else if (m_downloads.done > 0) {
            Notice n;
            n.summary = m_downloads.done == 1 ? u"Saved "_s + m_downloads.lastName
                                              : u"%1 saved"_s.arg(files(m_downloads.done));
            n.body = m_downloads.done == 1 ? u"In your download folder"_s : u"Last: "_s + m_downloads.lastName;
            // With several files saved, the notice can reveal only the last one counted, the same
            // one its body names.
            n.reveal = m_downloads.lastPath;
            out << n;
        }
        m_downloads = Batch{};
    }
    m_downloadsBusy = downloadsBusy;
    m_active = active;
    // Set last, because both halves above use it to recognise the first look.
    m_started = true;
    return out;
}

} // namespace transfer_notices
