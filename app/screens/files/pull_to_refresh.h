#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <optional>

class QAbstractScrollArea;
namespace ui {
class Spinner;
}

// Pulling a list down past its top (a drag, or the wheel turned up at the top) asks for
// a refresh; an accent spinner turns at the top until the owner says it is done.
class PullToRefresh : public QObject {
    Q_OBJECT
public:
    explicit PullToRefresh(QAbstractScrollArea* area);
    void setRefreshing(bool refreshing);
    [[nodiscard]] bool refreshing() const { return m_refreshing; }
    // The indicator that turns while a refresh runs.
    [[nodiscard]] ui::Spinner* indicator() const { return m_spinner; }

signals:
    void refreshRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void trigger();
    void place();
    QAbstractScrollArea* m_area;
    ui::Spinner* m_spinner;
    bool m_refreshing = false;
    int m_wheel = 0;
    QElapsedTimer m_lastWheel;
    std::optional<QPoint> m_press;
};
