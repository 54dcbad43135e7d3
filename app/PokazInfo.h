#pragma once
// The information box used for notices to the user.
#include "platform/ui/MessageBox.h"

#include <QString>

class QWidget;

// Shows Text in an information box with an OK button. An empty Caption becomes "Informacja";
// without an Owner the application's main window owns the box.
platform::TMsgResult PokazInfo(const QString &Text, QWidget *Owner = nullptr, const QString &Caption = QString());
