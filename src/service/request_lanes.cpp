/*
 * Routes each complete request to a thread that answers it. Cheap requests go straight to a
 * dedicated pool. Costly ones pass through a CostlyQueue, whose ids map to jobs held in
 * costly_jobs_. Every change of turns (arrival, expiry, finish) is computed under mutex_, and the
 * named jobs are taken out there. They are then launched after the lock is released. Every
 * answered socket returns to the loop through AnsweredSockets.
 */
#include "service/request_lanes.h"

#include "common/task_pool.h"

namespace nimbalo {

namespace {

using Clock = std::chrono::steady_clock;

// The cheap lane's threads: as many as the task pool has workers, for the life of the process
// (tasks still answering at exit must not race its destruction).
TaskPool& request_lane() {
    // Allocated once at first use and never freed, so it outlives static destruction.
    static TaskPool* lane = new TaskPool(TaskPool::shared().size());
    return *lane;
}

// Send the whole answer, then end our sending side; the loop drains and closes the socket.
void send_answer(platform::Socket& s, const std::string& response, uint32_t send_timeout_ms) {
    // Blocking with timeouts bounds how long a slow reader holds the thread. If either setting
    // fails, nothing is sent, but the send side is still shut.
    if (s.set_blocking(true) && s.set_timeouts(send_timeout_ms, send_timeout_ms)) (void)s.send_all(response);
    s.shutdown_send();
    (void)s.set_blocking(false);
}

}  // namespace

void AnsweredSockets::give_back(platform::Socket s) {
    std::lock_guard lock(mutex);
    // After close the socket is not kept, so it is destroyed when s leaves scope.
    if (!closed) sockets.push_back(std::move(s));
}

std::vector<platform::Socket> AnsweredSockets::take() {
    std::vector<platform::Socket> out;
    std::lock_guard lock(mutex);
    out.swap(sockets);
    return out;
}

void AnsweredSockets::close() {
    std::lock_guard lock(mutex);
    closed = true;
    sockets.clear();
}

RequestLanes::RequestLanes(std::shared_ptr<const RequestHandler> handler, const ServerLimits& limits,
                           std::shared_ptr<AnsweredSockets> answered)
    : handler_(std::move(handler)),
      send_timeout_ms_(limits.send_timeout_ms),
      answered_(std::move(answered)),
      costly_(limits.costly_slots, limits.costly_bound) {}

void RequestLanes::submit(platform::Socket socket, std::string received, TimePoint now) {
    auto job = std::make_shared<Job>(Job{std::move(socket), std::move(received), now});
    // Cheap requests never touch mutex_ or the queue, and they are still answered after close.
    if (handler_->cost(job->received) == RequestCost::Cheap) {
        request_lane().post([self = shared_from_this(), job] {
            send_answer(job->socket, self->handler_->answer(job->received, job->arrived), self->send_timeout_ms_);
            self->answered_->give_back(std::move(job->socket));
        });
        return;
    }
    Taken taken;
    {
        std::lock_guard lock(mutex_);
        // After close the job is discarded, and its socket goes unanswered.
        if (closed_) return;
        // Ids only grow from 1, which keeps each id unique among unfinished requests, as
        // CostlyQueue requires.
        const uint64_t id = next_id_++;
        costly_jobs_.emplace(id, std::move(job));
        taken = take_locked(costly_.arrive(id, now));
    }
    launch(std::move(taken));
}

void RequestLanes::expire(TimePoint now) {
    Taken taken;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || costly_.waiting() == 0) return;
        taken = take_locked(costly_.expire(now));
    }
    launch(std::move(taken));
}

std::optional<RequestLanes::TimePoint> RequestLanes::next_expiry() const {
    std::lock_guard lock(mutex_);
    return costly_.next_expiry();
}

void RequestLanes::close() {
    // Declared before the guard, so the swapped-out jobs are destroyed after mutex_ is released.
    std::unordered_map<uint64_t, std::shared_ptr<Job>> dropped;  // their sockets close outside the lock
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(costly_jobs_);
}

RequestLanes::Taken RequestLanes::take_locked(const CostlyQueue::Turns& turns) {
    Taken taken;
    const auto move_out = [this](uint64_t id, std::vector<std::shared_ptr<Job>>& to) {
        const auto it = costly_jobs_.find(id);
        // An id with no job is skipped; after close, costly_jobs_ has been emptied.
        if (it == costly_jobs_.end()) return;
        to.push_back(std::move(it->second));
        costly_jobs_.erase(it);
    };
    for (const uint64_t id : turns.start) move_out(id, taken.start);
    for (const uint64_t id : turns.expired) move_out(id, taken.expired);
    return taken;
}

void RequestLanes::launch(Taken taken) {
    // Expired requests go to the request lane, so a too-busy answer never waits for a pool worker.
    for (auto& job : taken.start) TaskPool::shared().post([self = shared_from_this(), job] { self->run_costly(*job); });
    for (auto& job : taken.expired) {
        request_lane().post([self = shared_from_this(), job] {
            send_answer(job->socket, self->handler_->too_busy(job->received), self->send_timeout_ms_);
            self->answered_->give_back(std::move(job->socket));
        });
    }
}

void RequestLanes::run_costly(Job& job) {
    const std::string response = handler_->answer(job.received, job.arrived);
    // The slot is free once the work is done; sending the answer is no work of the pool's.
    Taken next;
    {
        std::lock_guard lock(mutex_);
        // finish runs even after close, so the queue's running count still falls; new turns are
        // taken only while open.
        const CostlyQueue::Turns turns = costly_.finish(Clock::now());
        if (!closed_) next = take_locked(turns);
    }
    launch(std::move(next));
    // The slot was freed before sending, so a slow client never holds a costly slot.
    send_answer(job.socket, response, send_timeout_ms_);
    answered_->give_back(std::move(job.socket));
}

}  // namespace nimbalo
