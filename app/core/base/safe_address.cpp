#include "safe_address.h"

using namespace Qt::StringLiterals;

namespace safe_address {

QString refusal(const QString& address) {
    static const QString refused =
        u"This address was refused: Pelloria only opens secure https addresses."_s;
    if (address.isEmpty()) return refused;
    for (const QChar c : address) {
        // Browsers and QUrl's tolerant parsing read "\" as "/" and drop spaces and
        // controls, so a text with them can mean a different host to each reader.
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c == u'\\' ||
            c.category() == QChar::Other_Format || c.category() == QChar::Other_Control)
            return refused;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return refused;
    if (url.scheme().compare("https"_L1, Qt::CaseInsensitive) != 0) return refused;
    if (url.host().isEmpty()) return refused;
    if (!url.userInfo().isEmpty() || address.section(u'/', 2, 2).contains(u'@')) return refused;
    return {};
}

QUrl checked(const QString& address) {
    if (const QString why = refusal(address); !why.isEmpty()) throw UnsafeAddress(why);
    return QUrl(address, QUrl::StrictMode);
}

QUrl checked(const QUrl& address) {
    return checked(address.toString(QUrl::FullyEncoded));
}

} // namespace safe_address
