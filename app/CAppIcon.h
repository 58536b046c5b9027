#pragma once

#include <QIcon>

// The program's icon, drawn for it: PNG renderings of app/icons/toviconf.svg at the usual sizes, from the
// Qt resource ":/icons".
class CAppIcon
{
public:
    static constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

    static QIcon Icon();
};
