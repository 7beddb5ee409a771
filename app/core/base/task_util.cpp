/*
 * Turns a caught exception into display text by rethrowing it and catching by type.
 */
#include "task_util.h"

#include <QString>

using namespace Qt::StringLiterals;

QString errorText(std::exception_ptr error) {
    try {
        // `error` must not be null.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"Something went wrong"_s;
    }
}
