#pragma once

#include <string>

// The benchmarks over a real tovisim fleet of 1,000 machines (TovisimFleet.cpp).
namespace TovisimFleet {

// Moves the calling thread, which must be the only one so far, into a network namespace of its own with
// loopback up; false with the reason (it needs root).
bool EnterPrivateNetwork(std::string& reason);
// Starts and stops tovisim; the benchmarks skip themselves while it does not run.
void Start();
void Stop();

} // namespace TovisimFleet
