#pragma once

#include <QJsonArray>
#include <QString>

struct DesktopTransfer;

// The uploads kept across runs (upload_store.cpp): the part of the desktop engine that
// writes the queue's waiting and running records to a file and reads them back at the next
// start, so that a multipart upload continues where it stopped.
namespace Desktop {

// From now on the queue keeps its waiting and running uploads (not those with an onDone:
// their owner finds them again) in the file `path`, and the uploads an earlier run left
// there are read: restoreUploads() queues them, and a file queued again for the same
// drive key adopts its earlier multipart upload.
void useUploadStore(QString path);
// The store of the application: "uploads.json" in the application support folder.
[[nodiscard]] QString defaultUploadStore();
// Queues the uploads an earlier run left (files that still exist), in their order, as
// waiting. Returns how many; later calls find none.
int restoreUploads();
// Whether a file queued again continues its earlier multipart upload (true) or starts
// over, forgetting it.
void setResumeStoredUploads(bool resume);
// Stops every upload at the end of the process without forgetting it: the store keeps
// them for the next start.
void suspendAll();
// Forgets the uploads earlier runs left (sign-out), then cancels all.
void forgetStoredUploads();
// Writes the store now, if one is in use.
void saveUploadStore();
// The entries of the store at `path` as the next start reads them, in queue order.
[[nodiscard]] QJsonArray _readUploadStore(const QString& path);
// A running upload changed what the store keeps of it (a confirmed part, a failure): the
// change is written once the event loop runs again.
void _uploadStoreChanged();
// Takes over the stored multipart upload of a new record's file and drive key.
void _adoptStoredUpload(DesktopTransfer& record);

} // namespace Desktop
