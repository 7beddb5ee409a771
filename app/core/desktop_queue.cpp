#include "desktop.h"

// The upload queue and the speed limit. The queue is empty until uploads are wired in.

namespace {
int g_uploadLimit = 0;
} // namespace

QCoro::Task<int> Desktop::pickAndUpload(QString, std::optional<QString>) { co_return 0; }
QCoro::Task<int> Desktop::pickFolderAndUpload(QString, std::optional<QString>) { co_return 0; }
void Desktop::cancelAll() {}
QJsonArray Desktop::_visibleRows() { return {}; }

int Desktop::uploadLimit() { return g_uploadLimit; }
void Desktop::_loadUploadLimit() {}
QCoro::Task<void> Desktop::setUploadLimit(int kbps) {
    g_uploadLimit = kbps < 0 ? 0 : kbps;
    co_return;
}
