/*
 * Collects the built-in PNG images into one icon, skipping sizes that have no resource.
 */
#include "app/AppIcon.h"

#include <QFile>

QIcon NorvelaIcon()
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/app/icons/%1.png").arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon;
}
