// The connection loop of the loopback interface.
// One thread (the caller's) owns every connection until its request is complete: it accepts, and
// reads whatever has arrived on any connection as a readiness poller reports it, so a client that
// sends slowly or not at all costs a socket and a buffer, never a thread. Each request must be
// complete (its head, 8,192 bytes at most) within request_timeout_ms of being accepted, however
// the bytes trickle in. A complete request goes to its lane (request_lanes.h): cheap ones are
// answered at once on threads of their own, costly ones take turns on the process's task pool,
// at most costly_slots at a time, and one that cannot start within costly_bound of its arrival is
// answered as too busy. One that is out of time or whose client ended its sending incomplete is
// answered by the loop itself (the handler refuses an incomplete request without running
// anything). The socket then comes back to the loop, which reads and discards what the client
// still sends for drain_ms so the client reads the answer instead of a reset, and closes it. At
// most max_connections are open at once; beyond that a new connection is closed at once. The stop
// flag is seen within ~20 ms; costly requests still waiting then are dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net.h"
#include "service/request_cost.h"

namespace nimbalo {

// What the loop asks of the service, for a complete (or refused) request's bytes. Called
// concurrently: cost on the loop's thread, the others on the lanes' threads.
struct RequestHandler {
    std::function<RequestCost(std::string_view received)> cost;
    // The response bytes. arrived: when the request was complete; a costly request's own time
    // bound counts from it, so that its wait for a turn counts too.
    std::function<std::string(std::string_view received, std::chrono::steady_clock::time_point arrived)> answer;
    // The response to a costly request that waited out costly_bound without starting.
    std::function<std::string(std::string_view received)> too_busy;
};

struct ServerLimits {
    uint32_t request_timeout_ms = 2000;  // from accept to a complete request head
    uint32_t send_timeout_ms = 5000;
    uint32_t drain_ms = 200;
    size_t max_connections = 60000;
    unsigned costly_slots = 1;                   // costly requests running at once
    std::chrono::milliseconds costly_bound{3000};  // from arrival to the start of a costly request
};

// Runs until stop is set, then closes the listener and every connection it still holds.
void run_accept_loop(platform::Socket listener, const std::atomic<bool>& stop,
                     std::shared_ptr<const RequestHandler> handler, ServerLimits limits = {});

}  // namespace nimbalo
