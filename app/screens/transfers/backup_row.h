#pragma once

#include "engine.h"

#include <QWidget>
#include <optional>

// The row of the photo backup above the uploads, from the engine status (on the desktop
// always the "off" form).
class BackupRow : public QWidget {
public:
    BackupRow();
    void setStatus(const std::optional<EngineStatus>& status);
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString detail() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on = false;
    QString m_title;
    QString m_detail;
};
