/*
 * Declares the viewer's top bar, which reports back clicks by signal and leaves the meaning of its
 * actions to the buttons handed in.
 */
#pragma once

#include "ui/style.h"

#include <QString>
#include <QWidget>

class QLabel;
namespace ui {
class IconButton;
}

namespace viewer_screen {

// A translucent black bar with a back arrow, a one-line title, a subtitle and actions.
class ViewerBar : public QWidget {
    Q_OBJECT
public:
    explicit ViewerBar(QWidget* parent = nullptr, const ui::ViewerBarStyle& s = ui::st::viewerBar);
    void setTexts(const QString& title, const QString& subtitle);
    void setActions(const QList<QWidget*>& actions);
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] ui::IconButton* backButton() const { return m_back; }
    // The screen places the bar by hand and takes its height from here.
    [[nodiscard]] QSize sizeHint() const override { return m_st.size; }

signals:
    void backClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    // Held by reference, so a style passed to the constructor must outlive the bar.
    const ui::ViewerBarStyle& m_st;
    ui::IconButton* m_back;
    QLabel* m_title;
    QLabel* m_subtitle;
    QString m_fullTitle;
    QWidget* m_actions;
};

} // namespace viewer_screen
