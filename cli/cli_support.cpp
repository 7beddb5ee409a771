/*
 * Gives the commands their common input and output handling: Args sorts raw words into
 * positionals, values and flags, and Context::api turns the cookie into a client, both throwing
 * UsageError on bad input. Text and JSON leave through writeLine, which escapes control characters
 * only for a terminal, while writeStdout passes bytes through unchanged.
 */
#include "cli.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace cli {

Api Context::api() const {
    if (!cookie || cookie->isEmpty())
        throw UsageError(u"No session: sign in once in the Pelloria app (for this service origin), or pass "
            "--cookie-file FILE or set PELLORIA_COOKIE"_s);
    return Api(cookie);
}

Args::Args(const QStringList& raw, const QStringList& valueOptions, const QStringList& flags) {
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QString& a = raw.at(i);
        // Everything after "--" is positional, even words that begin with a dash.
        if (a == QLatin1StringView("--")) {
            m_positional << raw.mid(i + 1);
            break;
        }
        // A lone "-" counts as positional.
        if (!a.startsWith(QLatin1StringView("-")) || a.size() == 1) {
            m_positional << a;
            continue;
        }
        QString name = a;
        std::optional<QString> inlineValue;
        // Splits at the first equals sign only, so "--to=a=b" gives "--to" the value "a=b".
        if (const qsizetype eq = a.indexOf(u'='); eq > 0 && a.startsWith(QLatin1StringView("--"))) {
            name = a.left(eq);
            inlineValue = a.mid(eq + 1);
        }
        if (valueOptions.contains(name)) {
            // The next word is taken whatever it looks like: "--limit --once" stores "--once" as
            // the limit. A repeated option keeps its last value.
            if (inlineValue) m_values.insert(name, *inlineValue);
            else if (i + 1 < raw.size()) m_values.insert(name, raw.at(++i));
            else throw UsageError(u"%1 needs a value"_s.arg(name));
        } else if (flags.contains(name) && !inlineValue) {
            // A flag given a value, such as "--once=1", falls through to the unknown-option error.
            m_flags << name;
        } else {
            throw UsageError(u"Unknown option %1"_s.arg(a));
        }
    }
}

std::optional<QString> Args::value(const QString& name) const {
    const auto it = m_values.constFind(name);
    if (it == m_values.constEnd()) return std::nullopt;
    return *it;
}

// A negative max means no upper bound. The result refers to a member, so the Args must outlive it.
const QStringList& Args::expect(qsizetype min, qsizetype max, const char* usage) const {
    if (m_positional.size() < min || (max >= 0 && m_positional.size() > max))
        throw UsageError(u"Usage: pelloria-cli %1"_s.arg(QLatin1StringView(usage)));
    return m_positional;
}

QString forTerminal(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = (u < 0x20 && u != u'\n' && u != u'\t') || (u >= 0x7F && u <= 0x9F);
        const bool bidi = u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
                          (u >= 0x2066 && u <= 0x2069);
        if (control || bidi) out += u"\\u%1"_s.arg(int(u), 4, 16, QChar(u'0'));
        else out += c;
    }
    return out;
}

namespace {

void writeLine(std::FILE* stream, const QString& text) {
    // Decided per stream, so redirected stdout stays exact while stderr on a terminal is still
    // escaped.
    const QByteArray b = (::isatty(::fileno(stream)) ? forTerminal(text) : text).toUtf8();
    std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), stream);
    std::fputc('\n', stream);
}

} // namespace

void out(const QString& text) { writeLine(stdout, text); }

void err(const QString& text) { writeLine(stderr, text); }

void printJson(const QJsonValue& v) {
    // Any value that is not an array goes through toObject(), so a bare string or number prints as
    // an empty object.
    const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
    // toJson ends with a line end and writeLine adds its own, hence the trim.
    out(QString::fromUtf8(doc.toJson(QJsonDocument::Indented)).trimmed());
}

QJsonValue dateJson(const std::optional<QDateTime>& when) {
    return when ? QJsonValue(when->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null);
}

DriveItem itemFromKey(const QString& key) {
    DriveItem item;
    item.key = key;
    item.path = key;
    item.isFolder = key.endsWith(u'/');
    QString trimmed = key;
    if (trimmed.endsWith(u'/')) trimmed.chop(1);
    // "a/b/" gives "b"; without a slash lastIndexOf returns -1 and the whole key is the name.
    item.name = trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
    return item;
}

// The flush makes a full disk or closed pipe show up in this result instead of after the call.
bool writeStdout(QByteArrayView bytes) {
    return std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout)
               == static_cast<size_t>(bytes.size())
        && std::fflush(stdout) == 0;
}

} // namespace cli
