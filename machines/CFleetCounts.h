#pragma once

#include <QString>

class CMachineMap;

// How many machines a list shows and in which state, for the lists' titles and the status bar: those that
// answered (black rows), those not (yet) answering (grey), and those in an address conflict (orange).
struct CFleetCounts
{
    int total = 0;
    int answered = 0;
    int silent = 0;
    int conflicts = 0;

    static CFleetCounts Of(const CMachineMap& machines);

    // "My machines (12)".
    static QString UserTitle(const CFleetCounts& counts);
    // "On the network (25)", "On the network (25, 1 address conflict)".
    static QString LocalTitle(const CFleetCounts& counts);
    // "25 answered, 3 silent, 2 address conflicts" for the status bar (the local list's answers and the
    // user list's machines that gave none).
    static QString StatusText(const CFleetCounts& local, const CFleetCounts& user);
};
