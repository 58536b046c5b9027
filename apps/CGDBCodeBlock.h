#pragma once

#include "apps/CGDBBlock.h"

// One code block of an app, from a CODEBLOCK element.
class CGDBCodeBlock : public CGDBBlock
{
public:
    // True when the pin is one of its inputs or outputs.
    bool Contains(const CGDBPin* pin, QStringList& names) const override;
};
