#pragma once

#include <QStringList>

// tovictl diff A B: what differs between two applications, each a file, machine:ADDRESS (the application
// the machine runs, fetched over a session) or history:REF. Exit status as diff(1): 0 the same, 1
// different, 2 trouble (a usage error, a side that cannot be had, a part that could not be compared).
namespace DiffCommand {

int Run(const QStringList& arguments);

} // namespace DiffCommand
