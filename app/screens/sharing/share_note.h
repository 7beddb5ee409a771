#pragma once

#include <QFrame>
#include <QString>

namespace share_widgets {

// The note under the people card: muted text on the fill colour.
class Note : public QFrame {
    Q_OBJECT
public:
    explicit Note(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace share_widgets
