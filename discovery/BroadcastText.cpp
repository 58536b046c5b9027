/*
 * Broadcasts a text as one UTF-8 datagram through a CBroadcastSender, either the one passed in or
 * one made for the call. One variant writes progress and a line per interface to a log. The other
 * shows an operator message only when the interface rows cannot be read. Both return the sender's
 * result: the byte length, or -1.
 */
#include "discovery/BroadcastText.h"

#include "base/TextCodec.h"
#include "discovery/CBroadcastSender.h"
#include "platform/CLogSink.h"
#include "platform/CNetworkInterfaces.h"
#include "platform/COperatorPrompt.h"
#include "platform/SocketErrors.h"

#include <vector>

int BroadcastText(QStringView text, CLogSink* log, CBroadcastSender* sender)
{
    CBroadcastSender defaultSender;
    // A caller-supplied sender keeps its row source and destination. Otherwise the local default
    // one, on the query port, is used.
    CBroadcastSender& use = sender ? *sender : defaultSender;
    if (log)
        log->AppendLog(u"Broadcasting...", 1);
    QByteArray bytes = ToUtf8(text);
    std::vector<CBroadcastResult> results;
    int sent = use.Send(bytes.constData(), int(bytes.size()), &results);
    // A -1 means the interface rows could not be read, so there are no per-interface results to
    // log.
    if (sent == -1) {
        if (log)
            log->AppendLog(u"Broadcast failed", 1);
        return sent;
    }
    if (log) {
        // Logs one line per interface row, skipped ones included, each with its address and status
        // text.
        for (const CBroadcastResult& result : results)
            log->AppendLog(QStringLiteral("Interface %1 : %2")
                               .arg(CNetworkInterfaces::AddressText(result.nextHop),
                                    CBroadcastSender::StatusText(result.status)),
                           1);
    }
    return sent;
}

int BroadcastTextWithMessages(QStringView text, COperatorPrompt& prompt, CBroadcastSender* sender)
{
    CBroadcastSender defaultSender;
    CBroadcastSender& use = sender ? *sender : defaultSender;
    QByteArray bytes = ToUtf8(text);
    int sent = use.Send(bytes.constData(), int(bytes.size()), nullptr);
    // The sender's errno from the failed row read is converted with WinsockErrorFromErrno before
    // it is shown.
    if (sent == -1)
        prompt.ShowMessage(QStringLiteral("Broadcast error %1").arg(WinsockErrorFromErrno(use.LastError())),
                           COperatorPrompt::Icon::Error);
    return sent;
}
