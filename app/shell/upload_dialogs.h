#pragma once

#include "transfers/upload_picker.h"

// The system's own open-file and choose-folder dialogs behind the upload queue's picks.
// They open over the active window and are awaited, so the event loop keeps running (and
// uploads keep moving) while the user chooses.
class DialogUploadPicker : public UploadPicker {
public:
    QCoro::Task<QStringList> pickFiles() override;
    QCoro::Task<std::optional<QString>> pickFolder() override;
};
