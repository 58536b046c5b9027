/*
 * Implements one chunked upload: Begin opens "<target>.part" afresh, each Append writes one chunk
 * and checks it against the chunk limit and the upload's maximum, and the empty chunk closes the
 * part file and renames it onto the target. A refusal deletes the part file and leaves the file
 * closed, so Active() turns false and another upload needs a new Begin.
 */
#include "sim/CSimUpload.h"

#include "sim/SimSessionWire.h"

#include <cstdio>

CSimUpload::~CSimUpload()
{
    Abort();
}

bool CSimUpload::KindFromPayload(QByteArrayView payload, Kind& kind)
{
    // Only the text before the first NUL counts, and a payload without a NUL is compared whole:
    // "UPDATE\0xyz" gives Update, while "UPDATEX" and "update" match nothing.
    const qsizetype end = payload.indexOf('\0');
    const QByteArrayView name = end < 0 ? payload : payload.first(end);
    for (Kind candidate : {Kind::Update, Kind::IoFirmware, Kind::Application}) {
        if (name == KindName(candidate).toLatin1()) {
            kind = candidate;
            return true;
        }
    }
    return false;
}

QString CSimUpload::KindName(Kind kind)
{
    switch (kind) {
    case Kind::Update:
        return QStringLiteral("UPDATE");
    case Kind::IoFirmware:
        return QStringLiteral("IOFIRMWARE");
    case Kind::Application:
        return QStringLiteral("APPLICATION");
    }
    return QString();
}

bool CSimUpload::Begin(Kind newKind, const QString& newTarget, qint64 newMaximum, QString& message)
{
    // The counters are reset before the open, so a failed open leaves Received() and Chunks() at
    // zero and Active() false.
    Abort();
    kind = newKind;
    target = newTarget;
    maximum = newMaximum;
    received = 0;
    chunks = 0;
    file.setFileName(target + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        message = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}

CSimUpload::Result CSimUpload::Append(QByteArrayView data)
{
    if (!Active()) {
        error = QStringLiteral("no upload under way");
        return Result::Refused;
    }
    ++chunks;
    // An oversize chunk ends the whole upload, not just that chunk; it has already been counted,
    // so Chunks() includes it.
    if (data.size() > SimSessionWire::kMaxChunk) {
        error = QStringLiteral("a chunk of %1 bytes, more than %2")
                    .arg(data.size())
                    .arg(SimSessionWire::kMaxChunk);
        Abort();
        return Result::Refused;
    }
    // The sum is checked before writing: with maximum 10 and 8 received, a 3-byte chunk is refused
    // and none of it reaches the file, while a 2-byte one reaching exactly 10 passes.
    if (received + data.size() > maximum) {
        error = QStringLiteral("the upload grows past %1 bytes").arg(maximum);
        Abort();
        return Result::Refused;
    }
    if (!data.isEmpty()) {
        if (file.write(data.data(), data.size()) != data.size()) {
            error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
            Abort();
            return Result::Refused;
        }
        received += data.size();
        return Result::More;
    }
    // The end chunk: the whole file is in; it replaces the last upload of its kind.
    file.close();
    // close() flushes what QFile still buffers, so a write failure can first show here.
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        Abort();
        return Result::Refused;
    }
    // rename() replaces the target in one step: it holds the old upload or the new one, never a part.
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) !=
        0) {
        error = QStringLiteral("cannot move the upload onto %1").arg(target);
        // The file is already closed here, so Abort() would do nothing; the part file is removed
        // directly.
        QFile::remove(file.fileName());
        return Result::Refused;
    }
    return Result::Complete;
}

void CSimUpload::Abort()
{
    if (!file.isOpen())
        return;
    file.close();
    file.remove();
}
