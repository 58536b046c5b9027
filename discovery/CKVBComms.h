#pragma once

// The abstract communication channel of the base library: time-out, send, receive, accept and drain.
class CKVBComms
{
public:
    virtual ~CKVBComms() = default;

    // The time-out of Receive: seconds plus milliseconds.
    virtual void SetTimeout(int seconds, int milliseconds) = 0;
    // Sends every byte; the length, or -1 on failure.
    virtual int Send(const void* data, int length) = 0;
    // Waits up to the time-out for data: the bytes read, 0 when the time-out passed, -1 on failure or
    // when the peer closed the connection.
    virtual int Receive(void* buffer, int size) = 0;
    // Takes one connection from the listening socket; false when none could be taken.
    virtual bool Accept() = 0;
    // Reads and discards everything already waiting; the number of bytes discarded, -1 on failure.
    virtual int Drain() = 0;
};
