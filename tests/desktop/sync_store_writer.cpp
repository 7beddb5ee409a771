#include "desktop/desktop_sync.h"

#include <QCoreApplication>
#include <cstdio>

using namespace Qt::StringLiterals;

// Remembers one more uploaded file after another until it is killed: the crash test kills it
// at random moments and reads what it left. Each key goes to stdout, one a line, only once
// the store's call has said it is on disk.
//   sync_store_writer STORE saves    every key followed by a whole write of the store
//   sync_store_writer STORE journal  every key recorded as a finished upload records it
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString store = QString::fromLocal8Bit(argv[1]);
    const QByteArray mode = argv[2];
    if (mode != "saves" && mode != "journal") return 2;
    DesktopSync::_open(store);
    const SyncFolder folder{u"/data/photos"_s, u"PC Backup/photos"_s};
    if (DesktopSync::folders().isEmpty()) {
        // The first run adds the folder, which writes the store, before any upload ends.
        DesktopSync::_setFolders({folder});
        if (!DesktopSync::_saveNow()) return 1;
    }
    if (DesktopSync::folders() != QList<SyncFolder>{folder}) return 1;
    for (int i = DesktopSync::uploadedCount();; ++i) {
        const QString key =
            DesktopSync::fileKey(folder, u"/data/photos/%1.jpg"_s.arg(i));
        bool durable = false;
        if (mode == "journal") {
            durable = DesktopSync::_rememberDone(key);
        } else {
            DesktopSync::_remember(key);
            durable = DesktopSync::_saveNow();
        }
        if (!durable) return 1;
        std::fputs((key.toUtf8() + '\n').constData(), stdout);
        std::fflush(stdout);
    }
}
