#pragma once

#include <QStackedWidget>

// The app's one page stack: every full-screen page (home, search, viewers) is pushed here,
// above the home page, and the platform back action (Escape, Alt+Left, the mouse's back
// button) pops it unless the page keeps it.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);

    // The navigator of the main window, or null before the app root exists.
    [[nodiscard]] static Navigator* instance();

    void push(QWidget* page);
    // Removes the top page (never the first).
    void pop();
    // Puts `page` in place of the top page.
    void replace(QWidget* page);
    void popToFirst();
    // Replaces every page by `page`.
    void reset(QWidget* page);
    [[nodiscard]] int depth() const { return count(); }
    [[nodiscard]] QWidget* top() const { return currentWidget(); }

    // The platform back action; returns whether anything consumed it.
    bool back();

signals:
    void pagesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void removeTop();
};
