#pragma once

#include "ui/style.h"

#include <QString>
#include <QWidget>
#include <functional>

// A file that can't be shown here: an icon, the reason, and the ways out that were given.
class UnavailableView : public QWidget {
    Q_OBJECT
public:
    UnavailableView(const QString& message, std::function<void()> onDownload,
                 std::function<void()> onOpenInBrowser, QWidget* parent = nullptr,
                    const ui::UnavailablePageStyle& s = ui::st::unavailablePage);
    [[nodiscard]] QString message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ui::UnavailablePageStyle& m_st;
    QString m_message;
};
