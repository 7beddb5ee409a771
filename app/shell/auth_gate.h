#pragma once

#include "nav/page.h"
#include "service/api.h"

#include <QCoroTask>
#include <QPointer>
#include <optional>

class QStackedLayout;

// The home page of the app root: restores the stored session, checks it with the
// service, and shows the loading page, the sign-in screen or the home screen.
class AuthGate : public Page {
    Q_OBJECT
public:
    explicit AuthGate(QWidget* parent = nullptr);

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] const std::optional<Api>& api() const { return m_api; }
    [[nodiscard]] QWidget* content() const { return m_content; }

    bool handleBack() override;

    QCoro::Task<void> _restore();
    QCoro::Task<void> _signedIn();
    QCoro::Task<void> _signOut();

signals:
    // The shown content changed (loading, sign-in screen, home).
    void stateChanged();

private:
    void rebuild();
    std::optional<Api> m_api;
    bool m_loading = true;
    bool m_signingOut = false;
    QStackedLayout* m_stack;
    QPointer<QWidget> m_content;
};
