/*
 * Turns the build's version macros into the text and number that identify a program, parsing the
 * number with the same rule as the self-update check.
 */
#include "build_info.h"

#include "desktop/update.h"

using namespace Qt::StringLiterals;

#ifndef PELLORIA_VERSION
#define PELLORIA_VERSION "0.0.0"
#endif
#ifndef PELLORIA_PRODUCT_VERSION
#define PELLORIA_PRODUCT_VERSION "0"
#endif

namespace build_info {

QString version() { return QStringLiteral(PELLORIA_VERSION); }

qint64 buildNumber() { return UpdateCheck::_buildOf(QStringLiteral(PELLORIA_PRODUCT_VERSION)); }

QString versionLine(const QString& program) {
    return u"%1 %2 (build %3)"_s.arg(program, version()).arg(buildNumber());
}

} // namespace build_info
