#pragma once

#include "apps/AppText.h"

#include <QString>
#include <optional>

// One section of an application file: where its data lies, and its text once it has been read.
class CGAppSection
{
public:
    CGAppSection(QString sectionName, qint64 dataOffset, qint64 dataLength)
        : name(std::move(sectionName)), offset(dataOffset), length(dataLength)
    {
    }

    const QString& Name() const { return name; }
    qint64 Offset() const { return offset; }
    qint64 Length() const { return length; }
    bool IsRead() const { return text.has_value(); }
    const std::optional<QString>& Text() const { return text; }
    // The text came through the enciphered layer / the packed layer.
    bool Deciphered() const { return deciphered; }
    bool Unpacked() const { return unpacked; }
    AppText::CodePage CodePage() const { return codePage; }

private:
    friend class CGAppContainer;

    QString name;
    qint64 offset;
    qint64 length;
    std::optional<QString> text;
    bool deciphered = false;
    bool unpacked = false;
    AppText::CodePage codePage = AppText::CodePage::Utf8;
};
