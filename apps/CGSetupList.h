#pragma once

#include "apps/CGSetup.h"

#include <QStringView>
#include <memory>
#include <vector>

class CGXmlNode;

// The setups of an app in document order, at most 16, with unique names; owns them.
class CGSetupList
{
public:
    static constexpr int kMaxSetups = 16;

    // Clears the list and loads the SETUP children of a SETUPS root; the number loaded. A setup
    // whose name is already in the list is not added and does not count.
    int Load(const CGXmlNode* setupsRoot);
    // Clears the list and loads this one SETUP element: 0 or 1.
    int LoadOne(const CGXmlNode* setupElement);
    // Adds a setup unless one of its name exists; false then.
    bool Add(std::unique_ptr<CGSetup> setup);

    CGSetup* Find(QStringView name) const;
    int Count() const { return int(setups.size()); }
    CGSetup* At(int i) const { return setups[size_t(i)].get(); }
    void Clear() { setups.clear(); }

private:
    bool LoadElement(const CGXmlNode* setupElement);

    std::vector<std::unique_ptr<CGSetup>> setups;
};
