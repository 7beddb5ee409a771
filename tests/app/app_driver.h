#pragma once

#include "screens/login_screen.h"
#include "shell/web_session.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <functional>

// Helpers that drive the real app the way a user does: find what is on screen, wait for
// it, and fill the service's sign-in form inside the real web view of the sign-in process.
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

#ifdef PELLORIA_SIGNIN_BIN
// Runs the sign-in program of this build with its test switch, so that tests can fill the
// form in its window.
inline void useSignInProgram() {
    SignInProcess::setProgram(QStringLiteral(PELLORIA_SIGNIN_BIN));
    SignInProcess::setTestArguments({QStringLiteral("--test-commands")});
}
#endif

// Waits until the sign-in process of `login` reports its window shown.
inline bool waitForSignInWindow(LoginScreen* login, int ms = 20000) {
    return QTest::qWaitFor(
        [&] { return login->signInProcess() && login->signInProcess()->windowGeometry(); }, ms);
}

// Waits for the sign-in window of `login` to be shown, then has it fill the form with
// these values and submit it as soon as the page holds the form.
inline bool submitSignInForm(LoginScreen* login, const QString& email, const QString& password,
                             int ms = 20000) {
    if (!waitForSignInWindow(login, ms)) return false;
    login->signInProcess()->_fillSignInForm(email, password);
    return true;
}

} // namespace driver
