/*
 * Prints QString and QStringView values in GoogleTest failure messages as quoted text, converted
 * through std::string.
 */
#pragma once

// Readable GoogleTest output for Qt texts.
#include <QString>
#include <QStringView>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(QStringView text, std::ostream* os)
{
    *os << '"' << text.toString().toStdString() << '"';
}
