#pragma once
// The application's icon in every size it is drawn in (the installed icons, built in).
#include <QIcon>

QIcon NorvelaIcon();
