/*
 * Builds the owned, name-unique list of setups from parsed XML. Load and LoadOne clear the list
 * and pass each SETUP element to LoadElement, which reads the name first and skips a duplicate
 * before reading its entries.
 */
#include "apps/CGSetupList.h"

#include "base/CGXmlNode.h"

int CGSetupList::Load(const CGXmlNode* setupsRoot)
{
    setups.clear();
    if (!setupsRoot)
        return 0;
    // Stops once kMaxSetups are loaded, so later SETUP children are ignored; skipped duplicates
    // never take up a place, since Count only grows on push_back.
    for (const CGXmlNode* child = setupsRoot->GetFirstChild(); child && Count() < kMaxSetups;
         child = child->GetNext()) {
        if (!child->IsAttribute() && child->GetName() == u"SETUP")
            LoadElement(child);
    }
    return Count();
}

int CGSetupList::LoadOne(const CGXmlNode* setupElement)
{
    setups.clear();
    return setupElement && LoadElement(setupElement) ? 1 : 0;
}

bool CGSetupList::LoadElement(const CGXmlNode* setupElement)
{
    auto setup = std::make_unique<CGSetup>(CGSetup::NameOf(setupElement));
    if (Find(setup->Name()))
        return false;
    setup->LoadEntries(setupElement);
    setups.push_back(std::move(setup));
    return true;
}

bool CGSetupList::Add(std::unique_ptr<CGSetup> setup)
{
    if (!setup || Find(setup->Name()))
        return false;
    setups.push_back(std::move(setup));
    return true;
}

CGSetup* CGSetupList::Find(QStringView name) const
{
    for (const auto& setup : setups) {
        if (setup->Name() == name)
            return setup.get();
    }
    return nullptr;
}
