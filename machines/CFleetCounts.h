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

    // "My machines (12)"; with filters, "My machines (12, 3 shown)" or, when they hide every row, "My
    // machines (12): the filters hide every machine".
    static QString UserTitle(const CFleetCounts& counts, int shown);
    // "On the network (25)", "On the network (25, 1 address conflict)".
    static QString LocalTitle(const CFleetCounts& counts);
    // "My machines: 10 answered, 2 silent; network: 25 answered, 0 silent; 2 address conflicts" for the
    // status bar: both lists' answers since the last refresh and the machines that gave none.
    static QString StatusText(const CFleetCounts& local, const CFleetCounts& user);
};
