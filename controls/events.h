#pragma once

#include <functional>

class QObject;

namespace vorrelind {

// What a control tells its owner: which control it was, and for closing dialogs whether they may
// close (true unless the handler says otherwise).
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TCloseQueryEvent = std::function<void(QObject* Sender, bool& CanClose)>;

}  // namespace vorrelind
