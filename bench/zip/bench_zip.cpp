// Measures `pelloria-cli zip` against the stand-in service over HTTPS beside unzip and 7-Zip
// on the same local files, and prints the figures side by side. Nothing passes or fails.
#include "devservice.h"
#include "service/api.h"
#include "test_util.h"
#include "zip/remote_zip.h"
#include "zip_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp below, so each measured program starts with this process's environment,
// PATH included.
extern char** environ;

using namespace Qt::StringLiterals;

namespace {

// One run of a child process. The defaults describe a run that yielded nothing: best() reads any
// exit code other than 0 as no result.
struct Measure {
    double seconds = 0;
    // User + system time: unlike wall time, hardly moved by other work on the machine.
    double cpuSeconds = 0;
    // In KiB, the unit of GNU time's %M and of ru_maxrss on Linux, so the callers multiply by 1024
    // before passing it to mib().
    long peakKiB = 0;
    // Stays -1 when the program could not be spawned, and is also -1 when a signal ended it.
    int exitCode = -1;
};

// Runs a program with stdout to /dev/null and returns its wall time and peak RSS. The peak
// comes from GNU time when it is installed: a child spawned straight from this process
// inherits this process's high-water mark through vfork, which would inflate the figure.
Measure measure(const QString& program, const QStringList& args, const QString& dir = {}) {
    static const QString gnuTime =
        QFileInfo::exists(u"/usr/bin/time"_s) ? u"/usr/bin/time"_s : QString();
    // Shared by all calls and removed when the process exits. Each run overwrites the same peak
    // file, so two runs must not overlap.
    static QTemporaryDir scratch;
    const QString peakFile = scratch.filePath(u"peak"_s);
    // Owns the argument bytes. argv holds bare pointers into it, so it has to live until
    // posix_spawnp has returned.
    std::vector<QByteArray> storage;
    if (!gnuTime.isEmpty()) {
        for (const QString& a : {gnuTime, u"-f"_s, u"%M"_s, u"-o"_s, peakFile})
            storage.push_back(a.toLocal8Bit());
    }
    // With GNU time present the command becomes /usr/bin/time -f %M -o peak program args, and
    // argv[0] is then time itself.
    storage.push_back(program.toLocal8Bit());
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    // The spawn call finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output is discarded, so neither a terminal nor a disk slows the run down. GNU time's figure
    // survives because -o sends it to a file instead of stderr.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!dir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.toLocal8Bit().constData());
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    Measure m;
    // The call returns an error number on failure, not -1. The untouched Measure then goes back
    // with exit code -1, and best() leaves it out.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return m;
    int status = 0;
    rusage usage{};
    // Unlike waitpid, wait4 also reports the child's resource use, including that of descendants
    // it has waited for. The CPU time of a program run under GNU time is therefore still counted.
    wait4(pid, &status, 0, &usage);
    m.seconds = t.nsecsElapsed() / 1e9;
    m.peakKiB = usage.ru_maxrss;
    m.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!gnuTime.isEmpty()) {
        QFile f(peakFile);
        // For a command that fails, GNU time writes a message line before the figure, so only the
        // last line is parsed.
        if (f.open(QIODevice::ReadOnly))
            m.peakKiB = f.readAll().trimmed().split('\n').last().toLong();
    }
    // WEXITSTATUS means something only after a normal exit, hence the check first.
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return m;
}

// Best of `n` runs: the least disturbed by other work on the machine.
Measure best(int n, const std::function<Measure()>& run) {
    // Starts with exit code -1, so the first successful run is taken whatever its time. If none
    // succeeds, this empty result is returned.
    Measure b;
    for (int i = 0; i < n; ++i) {
        const Measure m = run();
        if (m.exitCode != 0) {
            std::fprintf(stderr, "  (a run exited with %d and is not counted)\n", m.exitCode);
            continue;
        }
        // The whole Measure is replaced, so CPU time and peak belong to the fastest run and are
        // not minima of their own. Runs of 1.3, 1.1 and 1.2 s give the figures of the second.
        if (b.exitCode != 0 || m.seconds < b.seconds) b = m;
    }
    return b;
}

// Bytes of the ranged GETs the service answered since the last clear.
struct Fetched {
    int requests = 0;
    qint64 bytes = 0;
};
// Sums up the service's request log for download paths. The log grows until clearRequests(), so
// callers clear it just before the runs and divide the totals by the number of runs.
Fetched fetched(DevService& service, qint64 size) {
    static const QRegularExpression range(u"bytes=(\\d+)-(\\d+)"_s);
    Fetched f;
    for (const QJsonValue& v : service.requests(u"/dl/"_s)) {
        const QJsonObject r = v.toObject();
        if (r.value("method"_L1).toString() != "GET"_L1) continue;
        ++f.requests;
        const auto m = range.match(r.value("headers"_L1).toObject().value("range"_L1).toString());
        // Both ends of an HTTP range are inclusive, hence the + 1, and an end past the file is cut
        // to its last byte. For a size of 1000, bytes=900-1999 counts min(1999, 999) - 900 + 1 =
        // 100. A GET without both ends given counts as the full size.
        if (m.hasMatch())
            f.bytes +=
                std::min(m.captured(2).toLongLong(), size - 1) - m.captured(1).toLongLong() + 1;
        else
            f.bytes += size;
    }
    return f;
}

// Stores a large local file in the drive, streamed from disk and without the short time
// limit of the fixture's admin requests.
void putLarge(DevService& service, const QString& email, const QString& key, const QString& path) {
    static QNetworkAccessManager manager;
    QUrl url(service.origin() + u"/__test/files"_s);
    url.setQuery(QUrlQuery{{u"email"_s, email}, {u"key"_s, key}});
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/octet-stream"_s);
    // The body is read from the file while the event loop runs, so the file must stay open until
    // the reply has finished. That is why the wait is in this function.
    QNetworkReply* reply = manager.put(request, &file);
    QTest::qWaitFor([reply] { return reply->isFinished(); }, 900'000);
    // Without an HTTP answer the attribute is invalid and converts to 0, so a lost connection also
    // ends in the exception below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    if (status != 200) throw std::runtime_error("storing " + key.toStdString() + " failed");
}

QString mib(qint64 bytes) {
    return QString::number(bytes / 1048576.0, 'f', 1);
}
void line(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
    // Shows each line at once even when stdout is a pipe or a log, where it would otherwise be
    // held in a buffer through the long runs.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(u"--quick"_s);
    const int runs = quick ? 1 : 3;
    const int listCount = quick ? 20'000 : 100'000;
    const qint64 entrySize = quick ? 32 * 1048576LL : 200 * 1048576LL;
    const QString cli = QStringLiteral(PELLORIA_CLI_BIN);
    const QString sevenZip = zipfx::sevenZip();
    const QString unzip = QStandardPaths::findExecutable(u"unzip"_s);

    QTemporaryDir dir;
    DevService service;
    if (!service.start()) return 1;
    const QString email = u"bench@pelloria.test"_s;
    service.createAccount(email, u"bench-pass-1"_s);
    const QString cookie = service.signIn(email);
    const QStringList common{u"--origin"_s,    service.origin(), u"--ca-file"_s,
                             service.caFile(), u"--cookie"_s,    cookie};
    // Resolves a key to its download address and blocks until the answer is there. Done ahead of
    // the measured runs, so the lookup is not in their time.
    const auto urlOf = [&](const QString& key) { return runTask(Api(cookie).downloadUrl(key)); };

    // --- listing ---
    line(u"== Listing %1 entries"_s.arg(listCount));
    const QString many = dir.filePath(u"many"_s);
    QDir().mkpath(many);
    QByteArray names;
    for (int i = 0; i < listCount; ++i) {
        // Puts 1000 files in each directory: entry 12345 becomes d12/file-12345.txt. The directory
        // is made when i reaches a multiple of 1000, before its first file.
        const QString name = u"d%1/file-%2.txt"_s.arg(i / 1000).arg(i);
        if (i % 1000 == 0) QDir(many).mkpath(u"d%1"_s.arg(i / 1000));
        // Opening for writing is enough to create the empty file; the temporary QFile closes it
        // again at the end of the statement.
        QFile(many + u'/' + name).open(QIODevice::WriteOnly);
        names += name.toUtf8() + '\n';
    }
    // With -@ zip reads the names from its input, since 100,000 of them could exceed the limit on
    // a command line. The names are relative to the folder it runs in, and the archive lands one
    // level up, outside that folder.
    zipfx::run(u"zip"_s, {u"-q"_s, u"-0"_s, u"../many.zip"_s, u"-@"_s}, many, names);
    const QString manyZip = dir.filePath(u"many.zip"_s);
    const qint64 manySize = QFileInfo(manyZip).size();
    service.putFileFromDisk(email, u"many.zip"_s, manyZip);
    const QString manyUrl = urlOf(u"many.zip"_s);

    // Clears away the requests of the upload and the address lookup, so that only the listing runs
    // are counted.
    service.clearRequests();
    const Measure ls = best(runs, [&] {
        return measure(cli, common + QStringList{u"zip"_s, u"ls"_s, manyUrl});
    });
    const Fetched lsFetched = fetched(service, manySize);
    const Measure lsKey = best(runs, [&] {
        return measure(cli, common + QStringList{u"zip"_s, u"ls"_s, u"key:many.zip"_s});
    });
    const Measure unzipL = best(runs, [&] { return measure(unzip, {u"-l"_s, manyZip}); });
    line(u"  archive %1 MiB"_s.arg(mib(manySize)));
    line(u"  pelloria-cli zip ls https://  %1 s   peak %2 MiB"_s.arg(ls.seconds, 0, 'f', 3)
             .arg(mib(ls.peakKiB * 1024)));
    line(u"  pelloria-cli zip ls key:      %1 s"_s.arg(lsKey.seconds, 0, 'f', 3));
    line(u"  unzip -l (local file)         %1 s   peak %2 MiB"_s.arg(unzipL.seconds, 0, 'f', 3)
             .arg(mib(unzipL.peakKiB * 1024)));
    line(u"  time ratio zip ls / unzip -l: %1 (target <= 1.5)"_s.arg(ls.seconds / unzipL.seconds, 0,
                                                                     'f', 2));
    // The log covers all runs together, so each total is divided by the number of runs.
    line(u"  fetched per run: %1 requests, %2 bytes = %3 % of the archive"_s
             .arg(lsFetched.requests / runs)
             .arg(lsFetched.bytes / runs)
             .arg(100.0 * lsFetched.bytes / runs / manySize, 0, 'f', 1));

    // --- extraction ---
    line(u"\n== Extracting one deflated entry of %1 MiB"_s.arg(mib(entrySize)));
    const QString in = dir.filePath(u"big"_s);
    QDir().mkpath(in);
    {
        // Half text, half noise, in 1 MiB blocks: it deflates to about 60 %.
        QFile f(in + u"/big.bin"_s);
        f.open(QIODevice::WriteOnly);
        // Written block by block, so this process holds 1 MiB of the file at a time instead of all
        // 200.
        for (qint64 block = 0; block < entrySize / 1048576; ++block)
            f.write(zipfx::sampleBytes(1048576, static_cast<quint32>(block), block % 2 == 0));
    }
    struct Kind {
        QString name;
        QString tool;
        QStringList args;
        // Empty for an archive without encryption; the password options are then left out of the
        // commands below.
        QString password;
        bool unzipCan;
        double target; // least throughput of zip cat against 7z
    };
    // Each password appears twice, within the options that create the archive and in the field
    // used for reading it. The two must stay the same.
    const QList<Kind> kinds{
        {u"plain"_s, u"zip"_s, {u"-q"_s}, {}, true, 1.2},
        {u"zipcrypto"_s, u"zip"_s, {u"-q"_s, u"-P"_s, u"bench-pw"_s}, u"bench-pw"_s, true, 1.0},
        {u"aes-256"_s,
         sevenZip,
         {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-pbench-pw"_s},
         u"bench-pw"_s,
         false,
         1.0},
    };
    for (const Kind& k : kinds) {
        const QString archive = dir.filePath(k.name + u".zip"_s);
        // Both tools take the archive and then the member after their options, so one call serves
        // zip and 7-Zip alike.
        zipfx::run(k.tool, QStringList(k.args) << archive << u"big.bin"_s, in);
        const qint64 size = QFileInfo(archive).size();
        putLarge(service, email, k.name + u".zip"_s, archive);
        const QString url = urlOf(k.name + u".zip"_s);
        QStringList catArgs = common + QStringList{u"zip"_s, u"cat"_s, url, u"big.bin"_s};
        if (!k.password.isEmpty()) catArgs << u"--password"_s << k.password;

        service.clearRequests();
        const Measure cat = best(runs, [&] { return measure(cli, catArgs); });
        const Fetched catFetched = fetched(service, size);
        // -so writes the entry to stdout, which measure() discards, so no disk writing is timed.
        // 7-Zip wants the password joined to -p.
        QStringList sevenArgs{u"x"_s, u"-so"_s, archive};
        if (!k.password.isEmpty()) sevenArgs << u"-p"_s + k.password;
        const Measure seven = best(runs, [&] { return measure(sevenZip, sevenArgs); });
        Measure unz;
        if (k.unzipCan) {
            // For unzip, lowercase -p means extract to stdout, and the password follows uppercase
            // -P.
            QStringList unzipArgs{u"-p"_s};
            if (!k.password.isEmpty()) unzipArgs << u"-P"_s << k.password;
            unzipArgs << archive << u"big.bin"_s;
            unz = best(runs, [&] { return measure(unzip, unzipArgs); });
        }
        // Throughput counts the unpacked size, not the archive's: 200 MiB in 0.8 s is 250 MiB/s.
        const double mbps = entrySize / 1048576.0 / cat.seconds;
        const double sevenMbps = entrySize / 1048576.0 / seven.seconds;
        line(u"  %1: archive %2 MiB, %3 ranged GETs per run (open + local header + data)"_s
                 .arg(k.name, mib(size))
                 .arg(catFetched.requests / runs));
        line(u"    pelloria-cli zip cat  %1 s  %2 MiB/s  cpu %3 s  peak %4 MiB  (exit %5)"_s
                 .arg(cat.seconds, 0, 'f', 3)
                 .arg(mbps, 0, 'f', 0)
                 .arg(cat.cpuSeconds, 0, 'f', 2)
                 .arg(mib(cat.peakKiB * 1024))
                 .arg(cat.exitCode));
        line(u"    7z x -so (local)      %1 s  %2 MiB/s  cpu %3 s  peak %4 MiB"_s
                 .arg(seven.seconds, 0, 'f', 3)
                 .arg(sevenMbps, 0, 'f', 0)
                 .arg(seven.cpuSeconds, 0, 'f', 2)
                 .arg(mib(seven.peakKiB * 1024)));
        if (k.unzipCan)
            line(u"    unzip -p (local)      %1 s  %2 MiB/s  cpu %3 s  peak %4 MiB"_s
                     .arg(unz.seconds, 0, 'f', 3)
                     .arg(entrySize / 1048576.0 / unz.seconds, 0, 'f', 0)
                     .arg(unz.cpuSeconds, 0, 'f', 2)
                     .arg(mib(unz.peakKiB * 1024)));
        // The entry size cancels out, leaving 7z's time divided by the CLI's, so above 1 the CLI
        // is faster. The CPU ratio below reads the same way.
        line(u"    throughput ratio zip cat / 7z: %1 (target >= %2; peak RSS < 64 MiB)"_s
                 .arg(mbps / sevenMbps, 0, 'f', 2)
                 .arg(k.target, 0, 'f', 1));
        line(u"    cpu ratio 7z / zip cat: %1 (the CLI also speaks TLS; 7z reads a local file)"_s
                 .arg(seven.cpuSeconds / cat.cpuSeconds, 0, 'f', 2));
    }

    // --- requests per open ---
    line(u"\n== Requests per open"_s);
    // Relies on the sections above: the listing made and stored many.zip, and the first kind
    // plain.zip.
    for (const QString& name : {u"plain.zip"_s, u"many.zip"_s}) {
        const Api api(cookie);
        // The callback holds its own copies of api and name, so it does not depend on the loop's
        // variables.
        RemoteZip zip([api, name] { return api.downloadUrl(name); });
        const qint64 size = QFileInfo(dir.filePath(name)).size();
        service.clearRequests();
        runTask(zip.open(size), std::chrono::minutes(5));
        line(u"  %1 (%2 MiB, directory %3 the tail): %4 request(s), %5 entries"_s
                 .arg(name, mib(size))
                 .arg(name == "plain.zip"_L1 ? u"in"_s : u"before"_s)
                 .arg(fetched(service, size).requests)
                 .arg(zip.entries().size()));
    }
    return 0;
}
