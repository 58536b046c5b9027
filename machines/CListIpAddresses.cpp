/*
 * Adds an address only when a linear search finds it absent.
 */
#include "machines/CListIpAddresses.h"

bool CListIpAddresses::AppendUnique(CIpAddress address)
{
    if (contains(address))
        return false;
    append(address);
    return true;
}
