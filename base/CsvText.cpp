/*
 * Guards and quotes each field, then joins the fields with commas into rows ended by CR LF.
 */
#include "base/CsvText.h"

namespace CsvText {

QString Field(QString text)
{
    if (!text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front()))
        text.prepend(u'\'');
    // The guard quote is added first, so it lands inside the quotes: =1,x becomes "'=1,x".
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        text = u'"' + text + u'"';
    }
    return text;
}

QString Row(const QStringList& fields)
{
    QStringList row;
    for (const QString& field : fields)
        row << Field(field);
    return row.join(u',') + QStringLiteral("\r\n");
}

} // namespace CsvText
