#pragma once

// Small helpers shared by the test suites: whole-file reads and writes, and addresses from text.

#include "machines/CIpAddress.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

// The file's bytes; empty when it cannot be read.
inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file's contents; a failure fails the test.
inline void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file only its owner may read, as tovictl wants a password file.
inline void WritePrivate(const QString& path, const QByteArray& bytes)
{
    WriteAll(path, bytes);
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner)) << path.toStdString();
}

inline CIpAddress Ip(const char16_t* text)
{
    CIpAddress address;
    EXPECT_TRUE(address.FromText(QStringView(text)));
    return address;
}
