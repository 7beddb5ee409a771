#pragma once

#include "errors.h"

// Failures of the local side of a transfer: a file or folder that cannot be read or
// written, a download that ended before its announced length. They carry the path they
// concern (empty when there is none to name) beside the text a screen shows.
class FileSystemError : public PelloriaError {
public:
    explicit FileSystemError(const QString& message, QString path = {})
        : PelloriaError(message), path(std::move(path)) {}
    QString path;
};

// A download whose connection broke before the announced length arrived. The screen
// still names it a local failure ("Download was cut off"), but trying again may help: it
// counts as a failure on the network.
class DownloadCutOff : public FileSystemError {
public:
    DownloadCutOff() : FileSystemError(QStringLiteral("Download was cut off")) {}
};

// The user cancelled a download; the download manager shows it as "Cancelled", never as
// a failure.
class DownloadCancelled : public PelloriaError {
public:
    DownloadCancelled() : PelloriaError(QStringLiteral("Download cancelled")) {}
};
