#pragma once

#include "service/api.h"

#include <QString>

// A drive item as a listing would name it, made from its key alone: a key that ends in "/"
// is a folder, and the name is the key's last piece.
inline DriveItem itemOf(const QString& key) {
    DriveItem item;
    item.key = item.path = key;
    item.isFolder = key.endsWith(u'/');
    QString trimmed = key;
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    item.name = trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
    return item;
}
