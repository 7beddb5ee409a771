#include "transfers/desktop.h"

// Downloading and starting an installer comes with the self-update.
QCoro::Task<void> Desktop::installUpdate(QString) { co_return; }
