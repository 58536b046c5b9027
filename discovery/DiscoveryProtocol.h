#pragma once

#include <cstdint>

// Wire facts of discovery: the query text, the ports and the size of a reply.
namespace DiscoveryProtocol {
inline constexpr char kQueryText[] = "Tovi:KnockKnock"; // sent as its 15 bytes, no terminator
inline constexpr uint16_t kSessionPort = 38254;         // TCP, the device session
inline constexpr uint16_t kQueryPort = 38255;           // UDP, machines listen for the query here
inline constexpr uint16_t kReplyPort = 38256;           // UDP, replies and announcements arrive here
inline constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;
inline constexpr int kReceiveBufferBytes = 1024; // a datagram must fit with a terminator
inline constexpr int kPollIntervalMs = 300;
} // namespace DiscoveryProtocol
