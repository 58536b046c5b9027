#pragma once

#include <QStringView>
#include <functional>

// How a command document reaches machines seen by discovery: one UTF-8 datagram, no terminator, on
// every interface, with no log lines and no report of a failure.
using CommandBroadcast = std::function<void(QStringView text)>;

// The workstation's broadcast on the query port.
CommandBroadcast DefaultCommandBroadcast();
