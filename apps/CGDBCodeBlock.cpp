/*
 * A code block holds a pin only when it is one of its own, and it adds no names to the path.
 */
#include "apps/CGDBCodeBlock.h"

bool CGDBCodeBlock::Contains(const CGDBPin* pin, QStringList&) const
{
    return HoldsOwnPin(pin);
}
