#pragma once

#include "apps/CGDBContainer.h"
#include "base/CGXml.h"

#include <QString>
#include <QStringView>

// The block database of an app: its "app" document (root KVBv1), the block tree built from the
// document's first CONTAINER, and the index of the tree's pins by id.
class CGDB : public CGXml
{
public:
    CGDB() = default;

    // Parses the text as an app document; true on success.
    bool LoadApp(QStringView sourceName, const QString& text, QString* error = nullptr);
    // Builds the tree from the first CONTAINER below the root and collects the pin index; false
    // when there is no CONTAINER or it does not load (the database is then to be discarded), with
    // the reason in error.
    bool LoadTree(QString* error = nullptr);
    // The app's VERSION text; empty when there is none.
    QString Version() const;

    // "Main", the names of the blocks down to the pin, and the pin's name, joined by "."; false
    // when the index has no pin of that id.
    bool PinDisplayName(uint32_t pinId, QString& out) const;

    CGDBContainer& Root() { return root; }
    const CGDBContainer& Root() const { return root; }
    const CGDBPinIndex& PinIndex() const { return pinIndex; }
    const CGDBTableList& Tables() const { return tables; }

private:
    CGDBContainer root;
    CGDBPinIndex pinIndex;
    CGDBTableList tables;
};
