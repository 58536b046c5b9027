#pragma once

// The Windows sockets error number of the same meaning as a C library error number, so that texts and
// codes shown to operators are the ones the machines' documentation lists. Unknown numbers are returned
// unchanged.
int WinsockErrorFromErrno(int error);
