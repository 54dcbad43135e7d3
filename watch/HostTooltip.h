#pragma once
// The text shown when the mouse rests on a host row.
#include "watch/HostFigures.h"

#include <QString>

#include <optional>

// Address and name (each bounded by OneLineText), the last result in words, loss and round-trip
// figures over the window, and "up since" or "down since" with the local time.
QString HostTooltip(const QString &host, const QString &name, const std::optional<THostFigures> &figures);
