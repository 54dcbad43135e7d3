#pragma once
// What the configuration has to tell the user: the example file written, a file it cannot read as
// the configuration. The application shows it in its notice box; without a handler the text goes
// to standard error. Main thread only.
#include <QString>

#include <functional>

using TConfigNotice = std::function<void(const QString &Text)>;
void SetConfigNotice(TConfigNotice notice);
void ShowConfigNotice(const QString &Text);
