#include "platform/CPrivateFile.h"

#include <QFileInfo>
#include <QSaveFile>

bool CPrivateFile::Open(QSaveFile& file, QIODevice::OpenMode mode)
{
    const bool existed = QFileInfo::exists(file.fileName());
    if (!file.open(mode))
        return false;
    // Set on the temporary file that commit() renames into place.
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}
