#pragma once

// Application files for the browser and install dialog tests, made with the container's own writer.

#include "apps/CGAppContainer.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace AppFileWriter {

struct Part
{
    QString name;
    QByteArray data;
    bool packed = true; // packed and enciphered with the id, as the building tool writes them
};

// Writes a container with an "id" section of that identifier (none when empty), then the parts.
inline void Write(const QString& path, const QString& id, const std::vector<Part>& parts)
{
    CGAppContainer writer;
    ASSERT_TRUE(writer.Create(path)) << path.toStdString();
    if (!id.isEmpty()) {
        ASSERT_TRUE(writer.WritePlainSection(u"id", id.toUtf8()));
    }
    for (const Part& part : parts) {
        if (part.packed && !id.isEmpty()) {
            ASSERT_TRUE(writer.WritePackedSection(part.name, part.data,
                                                  id.left(CGAppContainer::kMaxPassPhrase), true));
        } else {
            ASSERT_TRUE(writer.WritePlainSection(part.name, part.data));
        }
    }
    ASSERT_TRUE(writer.Close());
}

inline QByteArray Info(const QByteArray& children)
{
    return "<INFO>" + children + "</INFO>";
}

// A "setup" document with these setup names and optional SYSTEM children.
inline QByteArray Setups(const std::vector<QByteArray>& names, const QByteArray& system = {})
{
    QByteArray text = "<SETUPS>";
    if (!system.isNull())
        text += "<SYSTEM>" + system + "</SYSTEM>";
    for (const QByteArray& name : names)
        text += "<SETUP><NAME>" + name + "</NAME><INPUTS/></SETUP>";
    return text + "</SETUPS>";
}

} // namespace AppFileWriter
