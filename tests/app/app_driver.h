#pragma once

#include "screens/login_screen.h"

#include <QApplication>
#include <QTest>
#include <QWebEnginePage>
#include <QWidget>
#include <functional>

// Helpers that drive the real app the way a user does: find what is on screen, wait for
// it, and fill the service's sign-in form inside the real web view.
namespace driver {

// The first visible widget of type W under `root` that passes `accept`, waiting up to `ms`.
template <typename W>
W* waitFor(QWidget* root, std::function<bool(W*)> accept = {}, int ms = 15000) {
    W* found = nullptr;
    QTest::qWaitFor(
        [&] {
            for (W* w : root->findChildren<W*>()) {
                if (w->isVisible() && (!accept || accept(w))) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        ms);
    return found;
}

// Waits for the sign-in page in the window of `login`, fills it and submits it.
inline bool submitSignInForm(LoginScreen* login, const QString& email, const QString& password,
                             int ms = 20000) {
    if (!QTest::qWaitFor([&] { return login->signInWindow() != nullptr; }, ms)) return false;
    QWebEnginePage* page = login->signInWindow()->page();
    // The form exists once the page's document has an e-mail field.
    bool ready = false;
    const bool loaded = QTest::qWaitFor(
        [&] {
            page->runJavaScript(QStringLiteral("!!document.querySelector('input[name=email]')"),
                                [&](const QVariant& v) { ready = v.toBool(); });
            QTest::qWait(50);
            return ready;
        },
        ms);
    if (!loaded) return false;
    const QString script =
        QStringLiteral("document.querySelector('input[name=email]').value = %1;"
                       "document.querySelector('input[name=password]').value = %2;"
                       "document.querySelector('input[name=email]').form.submit();")
            .arg(QStringLiteral("'%1'").arg(email), QStringLiteral("'%1'").arg(password));
    page->runJavaScript(script);
    return true;
}

} // namespace driver
