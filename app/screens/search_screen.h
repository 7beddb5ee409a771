/*
 * Holds the state of a search page and declares the steps that change it. Text from the field goes
 * to _changed(), _run() carries out a query as a coroutine, and a stack of three pages shows the
 * outcome. The caller waits on result(), whose optional item tells a choice from leaving without
 * one.
 */
#pragma once

#include "nav/page.h"
#include "service/api.h"
#include "ui/completion.h"

#include <QCoroTask>
#include <QTimer>
#include <optional>

class QLineEdit;
class QStackedWidget;
class QScrollArea;
class FileListModel;
class FileListView;
class ListHeader;
namespace ui {
class Spinner;
class IconButton;
class Text;
} // namespace ui

// Finds files and folders by name while the user types, and hands the chosen item back
// to the files screen.
class SearchScreen : public Page {
    Q_OBJECT
public:
    explicit SearchScreen(Api api, QWidget* parent = nullptr);
    ~SearchScreen() override;

    [[nodiscard]] Completion<std::optional<DriveItem>> result() const { return m_result; }
    // Closes the screen with `item` (or none).
    void finish(std::optional<DriveItem> item);

    [[nodiscard]] QLineEdit* field() const { return m_field; }
    // No value means that there is no list to show, which is not the same as a list without items.
    [[nodiscard]] const std::optional<QList<DriveItem>>& results() const { return m_results; }
    [[nodiscard]] bool searching() const { return m_searching; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] int requestCount() const { return m_counter; }
    [[nodiscard]] QStackedWidget* body() const { return m_body; }
    [[nodiscard]] FileListView* listView() const { return m_list; }
    [[nodiscard]] ListHeader* listHeader() const { return m_header; }
    // QStackedWidget finds its pages by index, so these numbers depend on the order in which the
    // pages are added.
    enum BodyPage { StatePage = 0, SpinnerPage = 1, ListPage = 2 };

    // The debounce after the last keystroke; 300 ms, tests may change it.
    static void setDebounceMs(int ms);

    void _changed(const QString& text);
    // The query is taken by value: a coroutine keeps its own copy across suspensions, while a
    // reference could outlive the caller's string.
    QCoro::Task<void> _run(QString query);

    bool handleBack() override;

signals:
    void stateShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_();
    Api m_api;
    Completion<std::optional<DriveItem>> m_result;
    QTimer m_debounce;
    std::optional<QList<DriveItem>> m_results;
    bool m_searching = false;
    std::optional<QString> m_error;
    int m_counter = 0;
    QString m_pendingQuery;

    QLineEdit* m_field;
    ui::Spinner* m_fieldSpinner;
    ui::IconButton* m_clear;
    QStackedWidget* m_body;
    QScrollArea* m_stateScroll;
    ui::Text* m_caption;
    FileListModel* m_model;
    FileListView* m_list;
    ListHeader* m_header = nullptr;
};
