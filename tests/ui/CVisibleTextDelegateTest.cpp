// What the lists draw of a device's text: hidden characters as marks, each text isolated, laid out in the
// order it was sent.

#include "ui/CVisibleTextDelegate.h"

#include <QLocale>
#include <QStandardItemModel>
#include <QTextLayout>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Whether Qt's layout of the text, as a widget draws it, puts every character right of the one before it.
bool ReadsInOrder(const QString& text)
{
    QTextLayout layout(text, QFont());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    for (int i = 1; i < text.size(); ++i) {
        if (line.cursorToX(i) < line.cursorToX(i - 1))
            return false;
    }
    return true;
}

} // namespace

TEST(CVisibleTextDelegate, DrawsHiddenCharactersAsMarksInIsolation)
{
    const CVisibleTextDelegate delegate;
    const QLocale locale;
    const struct
    {
        const char* name;
        QVariant value;
        QString shown;
    } cases[] = {
        {"plain", u"press-01"_s, u"\u2068press-01\u2069"_s},
        {"override", u"press-\u202E10-sserp"_s, u"\u2068press-\u27E8U+202E\u27E910-sserp\u2069"_s},
        {"line break", u"a\nb"_s, u"\u2068a\u27E8U+000A\u27E9b\u2069"_s},
        {"empty", QString(), QString()},
        {"a number is the locale's", 1234, locale.toString(1234)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(delegate.displayText(c.value, locale), c.shown) << c.name;

    // A name whose override would make it read "press-press-01" reads as it was sent.
    const QString hostile = u"press-\u202E10-sserp"_s;
    EXPECT_FALSE(ReadsInOrder(hostile)) << "the override reorders the raw text";
    EXPECT_TRUE(ReadsInOrder(delegate.displayText(hostile, locale)));
}

TEST(CVisibleTextDelegate, ToolTipsArePlainVisibleText)
{
    EXPECT_EQ(CVisibleTextDelegate::ToolTipText(u"<b>Owned</b>\n\u202Eok"_s),
              u"<p style=\"white-space:pre-wrap\">&lt;b&gt;Owned&lt;/b&gt;\n\u27E8U+202E\u27E9ok</p>"_s);
    EXPECT_EQ(CVisibleTextDelegate::ToolTipText(QString()), QString());
}

// In a view (the runner's rows, the journal), the row is drawn exactly as the text's visible form.
TEST(CVisibleTextDelegate, AViewDrawsADeviceTextAsItsVisibleForm)
{
    QStandardItemModel model(1, 2);
    QTreeView view;
    view.setModel(&model);
    view.setItemDelegate(new CVisibleTextDelegate(&view));
    view.resize(500, 80);
    model.setData(model.index(0, 1), u"Up"_s);
    const auto drawn = [&](const QString& name) {
        model.setData(model.index(0, 0), name);
        return view.grab().toImage();
    };
    const QImage visible = drawn(u"press-\u27E8U+202E\u27E910-sserp"_s);
    EXPECT_EQ(drawn(u"press-\u202E10-sserp"_s), visible);
    EXPECT_NE(drawn(u"press-press-01"_s), visible);
}
