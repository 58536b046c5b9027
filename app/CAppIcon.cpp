#include "app/CAppIcon.h"

QIcon CAppIcon::Icon()
{
    // PNGs only: reading the SVG at run time would need Qt's SVG plug-in; the SVG is installed for the
    // desktop.
    QIcon icon;
    for (const int size : kSizes)
        icon.addFile(QStringLiteral(":/icons/toviconf-%1.png").arg(size), QSize(size, size));
    return icon;
}
