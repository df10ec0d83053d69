// RequestLanes: where the connection loop (server.h) hands complete requests, and how they reach
// a thread that answers them without cheap requests ever waiting behind costly ones.
//
// Two lanes:
//  - Cheap requests (request_cost.h) go at once to the request lane, a fixed set of threads of
//    their own (as many as the task pool has workers). They never wait for a task-pool worker:
//    their scans run on the answering thread, with whatever pool workers are idle helping.
//  - Costly requests take turns through a CostlyQueue: at most `costly_slots` run at once, each on
//    the process's task pool, whose other workers help its scan; the rest wait, and one whose bound
//    passes while it waits is answered as too busy (on the request lane) without running. A costly
//    answer gets the time its request arrived, so that its own time bound counts the wait.
// So the costly requests hold at most the task pool's workers, and however many of them queue,
// a cheap request costs one scan on its own thread, sharing the processor with at most the pool.
//
// Answered sockets go back to the loop through AnsweredSockets. Lanes and sockets are shared with
// the tasks that answer, so a task finishing after the loop has ended finds them still alive; once
// closed, waiting requests are dropped (their sockets close) and none is started.
// Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net.h"
#include "service/costly_queue.h"
#include "service/server.h"

namespace nimbalo {

// Answered sockets on their way back from the answering threads to the loop.
struct AnsweredSockets {
    std::mutex mutex;
    std::vector<platform::Socket> sockets;
    bool closed = false;

    void give_back(platform::Socket s);
    std::vector<platform::Socket> take();
    void close();  // from now on, given-back sockets are closed at once
};

class RequestLanes : public std::enable_shared_from_this<RequestLanes> {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    RequestLanes(std::shared_ptr<const RequestHandler> handler, const ServerLimits& limits,
                 std::shared_ptr<AnsweredSockets> answered);
    RequestLanes(const RequestLanes&) = delete;  // shared with the answering tasks by reference
    RequestLanes& operator=(const RequestLanes&) = delete;

    // A complete request, arrived at `now`.
    void submit(platform::Socket socket, std::string received, TimePoint now);
    // Answer the costly requests that waited out their bound by `now`.
    void expire(TimePoint now);
    std::optional<TimePoint> next_expiry() const;
    // Drop the waiting requests and start nothing more.
    void close();

private:
    struct Job {
        platform::Socket socket;
        std::string received;
        TimePoint arrived;
    };
    // The jobs a change of turns names, taken out of costly_jobs_ (under the lock).
    struct Taken {
        std::vector<std::shared_ptr<Job>> start, expired;
    };
    Taken take_locked(const CostlyQueue::Turns& turns);
    void launch(Taken taken);  // without the lock: costly ones to the task pool, expired to the lane
    void run_costly(Job& job);

    std::shared_ptr<const RequestHandler> handler_;
    uint32_t send_timeout_ms_;
    std::shared_ptr<AnsweredSockets> answered_;

    mutable std::mutex mutex_;
    CostlyQueue costly_;
    std::unordered_map<uint64_t, std::shared_ptr<Job>> costly_jobs_;  // waiting or about to start
    uint64_t next_id_ = 1;
    bool closed_ = false;
};

}  // namespace nimbalo
