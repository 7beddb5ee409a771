/*
 * Decides whether a path inside a folder is excluded by the user's globs. parse() splits a text
 * into patterns, and the constructor normalises each into a glob with two flags. excludes() then
 * walks the path from the top folder down and tests every level, so a match on a parent also
 * covers what lies beneath it. The matching itself is a backtracking search in match(), which
 * leaves bracket sets to matchSet().
 */
#include "desktop/backup_rules.h"

using namespace Qt::StringLiterals;

namespace {

// One character of a set "[...]" starting at p[0] == '['. Returns the length of the set
// (0 when it is not closed, in which case the '[' is an ordinary character).
qsizetype matchSet(QStringView p, QChar c, Qt::CaseSensitivity cs, bool* matched) {
    qsizetype i = 1;
    bool negate = false;
    if (i < p.size() && (p[i] == u'!' || p[i] == u'^')) {
        negate = true;
        ++i;
    }
    // A "]" right at this position is a member, not the end: "[]a]" matches "]" or "a".
    const qsizetype first = i;
    bool hit = false;
    const auto fold = [cs](QChar x) { return cs == Qt::CaseSensitive ? x : x.toCaseFolded(); };
    const QChar fc = fold(c);
    for (; i < p.size(); ++i) {
        // Negation flips the hit, but a slash is refused either way, so "[!a]" cannot cross into
        // another folder. The length counts both brackets: "[a-c]" returns 5.
        if (p[i] == u']' && i > first) {
            *matched = hit != negate && c != u'/';
            return i + 1;
        }
        // A "-" just before the closing bracket is no range, so "[a-]" matches "a" or "-".
        if (i + 2 < p.size() && p[i + 1] == u'-' && p[i + 2] != u']') {
            const QChar lo = fold(p[i]);
            const QChar hi = fold(p[i + 2]);
            if (fc >= lo && fc <= hi) hit = true;
            i += 2;
        } else if (fold(p[i]) == fc) {
            hit = true;
        }
    }
    return 0;
}

// True only when pattern and text are used up together. Plain characters advance in the loop; only
// wildcards recurse, so `depth` counts nested wildcards and not text length.
bool match(QStringView p, QStringView t, Qt::CaseSensitivity cs, int depth) {
    // Patterns come from the user: a pathological one gives up rather than hanging a scan.
    if (depth > 64) return false;
    while (!p.isEmpty()) {
        // Must come before the single "*" test, which would otherwise take the first star and stop
        // at a slash.
        if (p.startsWith(u"**")) {
            qsizetype n = 2;
            while (n < p.size() && p[n] == u'*')
                ++n;
            QStringView rest = p.mid(n);
            if (rest.isEmpty()) return true;
            if (rest.startsWith(u'/')) {
                // Zero or more whole folders.
                rest = rest.mid(1);
                if (match(rest, t, cs, depth + 1)) return true;
                for (qsizetype i = 0; i < t.size(); ++i)
                    if (t[i] == u'/' && match(rest, t.mid(i + 1), cs, depth + 1)) return true;
                return false;
            }
            for (qsizetype i = 0; i <= t.size(); ++i)
                if (match(rest, t.mid(i), cs, depth + 1)) return true;
            return false;
        }
        const QChar c = p[0];
        if (c == u'*') {
            const QStringView rest = p.mid(1);
            for (qsizetype i = 0; i <= t.size(); ++i) {
                if (match(rest, t.mid(i), cs, depth + 1)) return true;
                if (i < t.size() && t[i] == u'/') break;
            }
            return false;
        }
        // Stars are handled above because they can match nothing; from here on, each pattern
        // element needs a character, and t[0] is read.
        if (t.isEmpty()) return false;
        if (c == u'?') {
            if (t[0] == u'/') return false;
        } else if (c == u'[') {
            bool hit = false;
            if (const qsizetype len = matchSet(p, t[0], cs, &hit); len > 0) {
                if (!hit) return false;
                p = p.mid(len);
                t = t.mid(1);
                continue;
            }
            if (t[0] != u'[') return false;
        } else if (QStringView(&c, 1).compare(t.first(1), cs) != 0) {
            return false;
        }
        p = p.mid(1);
        t = t.mid(1);
    }
    return t.isEmpty();
}

} // namespace

bool BackupExclusions::globMatch(QStringView pattern, QStringView text, Qt::CaseSensitivity cs) {
    return match(pattern, text, cs, 0);
}

// Trimming also removes the "\r" of Windows line ends. A "#" later in a line stays part of the
// pattern.
QStringList BackupExclusions::parse(const QString& text) {
    QStringList out;
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#')) continue;
        out << trimmed;
    }
    return out;
}

// "/build/" becomes the glob "build" with both flags set. Backslashes are converted first so that
// the slash tests see them.
BackupExclusions::BackupExclusions(const QStringList& patterns, Qt::CaseSensitivity cs) : m_cs(cs) {
    for (QString glob : patterns) {
        glob = glob.trimmed();
        glob.replace(u'\\', u'/');
        Pattern p;
        while (glob.endsWith(u'/')) {
            p.directoryOnly = true;
            glob.chop(1);
        }
        // A leading slash only says "from the top", which a slash inside says already.
        if (glob.startsWith(u'/')) {
            p.anchored = true;
            while (glob.startsWith(u'/'))
                glob.remove(0, 1);
        }
        // Tested after the trailing slashes are gone, so "node_modules/" still matches at any
        // depth.
        if (glob.contains(u'/')) p.anchored = true;
        // A pattern made only of slashes ends up empty and is dropped.
        if (glob.isEmpty()) continue;
        p.glob = glob;
        m_patterns << p;
    }
}

bool BackupExclusions::excludes(QStringView rel, bool isDirectory) const {
    if (m_patterns.isEmpty()) return false;
    while (rel.startsWith(u'/'))
        rel = rel.mid(1);
    while (rel.endsWith(u'/'))
        rel.chop(1);
    // The backed-up folder itself is never excluded.
    if (rel.isEmpty()) return false;
    // Each folder on the way down, then the entry itself.
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = rel.indexOf(u'/', start);
        const bool last = slash < 0;
        const qsizetype end = last ? rel.size() : slash;
        const QStringView name = rel.mid(start, end - start);
        const QStringView path = rel.first(end);
        // Anything before the last part must be a folder. For the file "a/node_modules/x.js", the
        // second round has the name "node_modules" and this flag true, so "node_modules/" excludes
        // it.
        const bool directory = !last || isDirectory;
        for (const Pattern& p : m_patterns) {
            if (p.directoryOnly && !directory) continue;
            if (globMatch(p.glob, p.anchored ? path : name, m_cs)) return true;
        }
        if (last) return false;
        start = slash + 1;
    }
}
