#include "desktop/desktop_sync.h"

#include <QCoreApplication>
#include <cstdio>

// Saves the auto-upload store again and again, one more remembered file each time, until it
// is killed: the crash test kills it at random moments and reads what it left.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString store = QString::fromLocal8Bit(argv[1]);
    DesktopSync::_open(store);
    const SyncFolder folder{QStringLiteral("/data/photos"), QStringLiteral("PC Backup/photos")};
    DesktopSync::_setFolders({folder});
    bool saving = false;
    for (int i = DesktopSync::uploadedCount();; ++i) {
        const QString key =
            DesktopSync::fileKey(folder, QStringLiteral("/data/photos/%1.jpg").arg(i));
        DesktopSync::_remember(key);
        if (!DesktopSync::_saveNow()) return 1;
        if (!saving) {
            // Tells the test that saves are under way, however slowly this process started.
            std::fputs("saving\n", stdout);
            std::fflush(stdout);
            saving = true;
        }
    }
}
