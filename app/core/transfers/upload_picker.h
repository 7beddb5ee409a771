#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

// The system's file dialogs, as the upload queue needs them. The core holds no widgets, so
// the application installs its dialogs here (Desktop::setUploadPicker); tools without a
// screen install none, and then picking queues nothing.
class UploadPicker {
public:
    virtual ~UploadPicker() = default;
    // The files chosen in an open-file dialog with multiple selection; empty when cancelled.
    virtual QCoro::Task<QStringList> pickFiles() = 0;
    // The folder chosen in a choose-folder dialog; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFolder() = 0;
};
