#pragma once

#include "service/api.h"

#include <QCoroTask>
#include <QString>

class QWidget;

namespace share_links {

// Asks whether to delete the share link `id` ("Anyone who has it will no longer be able to
// open `opens`.") and deletes it, showing a failure as a toast: what deleting a link from
// the share sheet and from the Shared tab have in common. True once the link is gone.
[[nodiscard]] QCoro::Task<bool> confirmAndDelete(QWidget* from, Api api, QString id, QString opens);

} // namespace share_links
