#pragma once

#include <QString>
#include <QWidget>

// The header strip of the files panel: "Name" and the summary on the right.
class ListHeader : public QWidget {
    Q_OBJECT
public:
    explicit ListHeader(QWidget* parent = nullptr);
    void setRightText(const QString& text);
    [[nodiscard]] QString rightText() const { return m_right; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_right;
};
