#pragma once

#include <QString>
#include <QWidget>
#include <functional>

// A file that can't be shown here: an icon, the reason, and the ways out that were given.
class UnavailableView : public QWidget {
    Q_OBJECT
public:
    UnavailableView(const QString& message, std::function<void()> onDownload,
                 std::function<void()> onOpenInBrowser, QWidget* parent = nullptr);
    [[nodiscard]] QString message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_message;
};
