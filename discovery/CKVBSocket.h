#pragma once

#include "discovery/CKVBComms.h"

#include <netinet/in.h>

// A POSIX socket behind the CKVBComms interface. Owns its descriptor; not thread-safe.
class CKVBSocket : public CKVBComms
{
public:
    CKVBSocket() = default;
    ~CKVBSocket() override;
    CKVBSocket(const CKVBSocket&) = delete;
    CKVBSocket& operator=(const CKVBSocket&) = delete;

    void SetTimeout(int seconds, int milliseconds) override;
    int Send(const void* data, int length) override;
    int Receive(void* buffer, int size) override;
    bool Accept() override;
    int Drain() override;
    // Bytes waiting to be read (the next datagram's size for a datagram socket), -1 on failure.
    int Available() const;

    // When open: shuts down both directions, reads what is left, closes and marks the socket invalid.
    void Close();
    void Shutdown(bool receive, bool send);

    bool IsOpen() const { return socketHandle >= 0; }
    int Handle() const { return socketHandle; }
    // The C library error number of the last failed call.
    int LastError() const { return lastError; }

    // The socket Accept takes connections from (not owned).
    void SetListeningSocket(CKVBSocket* socket) { listening = socket; }
    const sockaddr_in& PeerAddress() const { return peerAddress; }

protected:
    // Records errno as the last error and returns -1.
    int Fail();

    int socketHandle = -1;
    int timeoutMilliseconds = 500;
    int timeoutSeconds = 0;
    sockaddr_in peerAddress{};
    CKVBSocket* listening = nullptr;
    int lastError = 0;
};
