/*
 * Supplies the default broadcast as a lambda that passes the text to BroadcastText.
 */
#include "session/CommandBroadcast.h"

#include "discovery/BroadcastText.h"

CommandBroadcast DefaultCommandBroadcast()
{
    return [](QStringView text) { BroadcastText(text, nullptr); };
}
