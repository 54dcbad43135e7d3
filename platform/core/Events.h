#pragma once
// Event handler shapes shared by the layer and the components. An empty function means "not assigned".
#include <functional>

class QObject;

using TNotifyEvent = std::function<void(QObject *Sender)>;
