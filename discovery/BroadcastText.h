#pragma once

#include <QStringView>

class CBroadcastSender;
class CLogSink;
class COperatorPrompt;

// Sends the text as one UTF-8 datagram on every interface with a CBroadcastSender (a default one when
// none is given). With a log: "Broadcasting...", then one "Interface %s : %s" line per interface row,
// or "Broadcast failed". Gives what the sender returned.
int BroadcastText(QStringView text, CLogSink* log, CBroadcastSender* sender = nullptr);

// The same send without a log; when the interface rows cannot be read the operator is shown
// "Broadcast error %d" with the socket error code.
int BroadcastTextWithMessages(QStringView text, COperatorPrompt& prompt, CBroadcastSender* sender = nullptr);
