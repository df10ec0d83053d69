// The worker's batch merging, its reading of the service's answers and its status poll memory,
// against scripted answers; and the whole loop against a scripted service.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

#include "gui/worker/job_batch.h"
#include "gui/worker/replies.h"
#include "gui/worker/worker.h"

using namespace nimbalo;
using namespace nimbalo::gui;

TEST(JobBatch, MergesByKind) {
    JobBatch b;
    for (uint64_t id = 1; id <= 5; ++id) b.add(job::Search{id, "q" + std::to_string(id)});
    b.add(job::Reindex{});
    b.add(job::Reindex{});
    b.add(job::RefreshStatus{});
    b.add(job::DownloadUpdate{"https://a/1", "x"});
    b.add(job::DownloadUpdate{"https://a/2", "y"});
    ASSERT_TRUE(b.search);
    EXPECT_EQ(b.search->id, 5u);
    EXPECT_EQ(b.search->query, "q5");
    EXPECT_TRUE(b.reindex);
    EXPECT_FALSE(b.self_test);
    EXPECT_FALSE(b.check_update);
    ASSERT_TRUE(b.download);
    EXPECT_EQ(b.download->url, "https://a/2");
    EXPECT_FALSE(b.apply);
}

// Each case gives the service's answer body, where nullopt means there was no answer, and the hits
// and error the reply should carry. Hits stay nullopt when the body is missing, is not JSON, is
// not an object, or has a results member that is not an array.
TEST(WorkerReplies, SearchAnswers) {
    struct Case {
        const char* what;
        std::optional<std::string> body;
        std::optional<std::vector<std::string>> hits;
        std::optional<std::string> error;
    } cases[] = {
        {"no service", std::nullopt, std::nullopt, std::nullopt},
        {"not JSON", "<html>", std::nullopt, std::nullopt},
        {"empty query", R"({"by_path":false,"count":0,"error":"empty query","query":"","results":[]})",
         std::vector<std::string>{}, "empty query"},
        {"non-strings skipped", R"({"error":null,"results":[1,"C:\\a","C:\\b",null]})",
         std::vector<std::string>{"C:\\a", "C:\\b"}, std::nullopt},
        {"results not an array", R"({"results":"C:\\a"})", std::nullopt, std::nullopt},
        {"an array body", R"(["C:\\a"])", std::nullopt, std::nullopt},
    };
    // Id 7 comes back unchanged in every case, failures included, so the reply can always be
    // matched to the query that asked for it.
    for (const auto& c : cases) {
        const auto r = search_results(7, c.body);
        EXPECT_EQ(r.id, 7u) << c.what;
        EXPECT_EQ(r.hits, c.hits) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
    }
    // The query is percent-encoded byte by byte as UTF-8: the space becomes %20, the slash %2F,
    // and ü (bytes C3 BC) becomes %C3%BC.
    EXPECT_EQ(search_path("a b/ü"), "/search?q=a%20b%2F%C3%BC");
}

TEST(WorkerReplies, ProgressAndEntries) {
    // A progress answer is accepted only when done, state and total are all present as
    // non-negative integers. A negative state, a fractional or string done, a missing done, an
    // array or empty text each fail.
    EXPECT_TRUE(parse_progress(R"({"done":5,"state":1,"total":9})"));
    for (const char* bad : {R"({"done":5,"state":-1,"total":9})", R"({"done":5.5,"state":1,"total":9})",
                            R"({"state":1,"total":9})", R"([1,2,3])", "", R"({"done":"5","state":1,"total":9})"})
        EXPECT_FALSE(parse_progress(bad)) << bad;
    // Entries follows the same rule: -1, 1.5, a missing member and non-JSON text all give nothing.
    EXPECT_EQ(parse_entries(R"({"entries":42})"), 42u);
    for (const char* bad : {R"({"entries":-1})", R"({"entries":1.5})", R"({})", "x"}) EXPECT_FALSE(parse_entries(bad)) << bad;
}

namespace {

// A service that answers from a table and records what it was asked.
struct ScriptedService {
    // Answers are keyed by the exact request path, query string included. A path with no key
    // answers nullopt, which the worker sees as no reply.
    std::map<std::string, std::string> answers;
    // Every path asked, in call order and including unanswered ones, so tests can check both which
    // requests were made and how many.
    std::vector<std::string> asked;
    ServiceGet get() {
        // The lambda captures this, so the ScriptedService must outlive every copy of the returned
        // function. The second argument is ignored.
        return [this](std::string_view path, uint32_t) -> std::optional<std::string> {
            asked.emplace_back(path);
            const auto it = answers.find(std::string(path));
            if (it == answers.end()) return std::nullopt;
            return it->second;
        };
    }
};

}  // namespace

TEST(StatusPoller, EntryCountEveryEighthPollUntilBuilt) {
    ScriptedService svc;
    svc.answers["/progress"] = R"({"done":10,"state":1,"total":100})";
    svc.answers["/status"] = R"({"entries":1234})";
    StatusPoller poller;
    // While the state stays 1, each poll asks /progress, and only polls 8 and 16 also ask /status
    // and report an entry count.
    for (int i = 1; i <= 16; ++i) {
        svc.asked.clear();
        const auto s = poller.poll(svc.get());
        EXPECT_EQ(s.state, 1);
        const bool eighth = i % 8 == 0;
        EXPECT_EQ(svc.asked.size(), eighth ? 2u : 1u) << "poll " << i;
        EXPECT_EQ(s.entries.has_value(), eighth) << "poll " << i;
    }
    // Built: every poll asks; a bad entries member keeps the last count, which is still reported.
    svc.answers["/progress"] = R"({"done":100,"state":3,"total":100})";
    // -5 fails parse_entries, so this poll falls back on the count 1234 remembered from poll 16.
    svc.answers["/status"] = R"({"entries":-5})";
    const auto built = poller.poll(svc.get());
    EXPECT_EQ(built.state, 3);
    EXPECT_EQ(built.entries, 1234u);
    // Unreachable: 255, zero counters, no entry count, and /status is not asked.
    svc.answers.clear();
    svc.asked.clear();
    const auto gone = poller.poll(svc.get());
    EXPECT_EQ(gone.state, event::ServiceStatus::kUnreachable);
    EXPECT_EQ(gone.done + gone.total, 0u);
    EXPECT_FALSE(gone.entries);
    // Only /progress is asked: without a progress answer the poller never goes on to /status.
    EXPECT_EQ(svc.asked, std::vector<std::string>{"/progress"});
}

TEST(Worker, BatchOrderAndOneSearchForManyQueued) {
    auto jobs = std::make_shared<Channel<WorkerJob>>();
    Channel<WorkerEvent> events;
    ScriptedService svc;
    // Only q5 has an answer, so a request for an earlier query would appear in asked without
    // producing a hit.
    svc.answers["/search?q=q5"] = R"({"error":null,"results":["C:\\q5"]})";
    // State 3 is the built state, so the poll after the batch asks /status as well, making four
    // requests in all.
    svc.answers["/progress"] = R"({"done":1,"state":3,"total":1})";
    WorkerDeps deps;
    deps.get = svc.get();
    deps.log_line = [](std::string_view) {};
    for (uint64_t id = 1; id <= 5; ++id) jobs->send(job::Search{id, "q" + std::to_string(id)});
    jobs->send(job::Reindex{});
    // Closing the channel before run_worker lets it drain the queue and return on this thread, so
    // no join is needed.
    jobs->close();
    run_worker(*jobs, events, deps);  // returns once the closed channel is drained

    // The reindex goes out before the search, a single search is made for the last query, and a
    // status poll follows the batch.
    EXPECT_EQ(svc.asked, (std::vector<std::string>{"/reindex", "/search?q=q5", "/progress", "/status"}));
    auto first = events.try_receive();
    ASSERT_TRUE(first);
    const auto* results = std::get_if<event::SearchResults>(&*first);
    ASSERT_TRUE(results);
    EXPECT_EQ(results->id, 5u);
    EXPECT_EQ(results->hits, std::vector<std::string>{"C:\\q5"});
    auto second = events.try_receive();
    ASSERT_TRUE(second && std::holds_alternative<event::ServiceStatus>(*second));
    // There are exactly two events: in this run the reindex produces no event of its own.
    EXPECT_FALSE(events.try_receive());
}

TEST(Worker, EndsWhenTheWindowThreadIsGone) {
    Channel<WorkerJob> jobs;
    Channel<WorkerEvent> events;
    // With the receiver closed, the first event the worker tries to send fails.
    events.close();  // the receiver is gone
    WorkerDeps deps;
    int asked = 0;
    deps.get = [&](std::string_view, uint32_t) -> std::optional<std::string> {
        ++asked;
        return std::nullopt;
    };
    jobs.send(job::RefreshStatus{});
    std::thread t([&] { run_worker(jobs, events, deps); });
    t.join();  // ends at the failed send, with the job channel still open
    // One request means one RefreshStatus poll ran, and the worker stopped when sending its result
    // failed, without waiting for more jobs.
    EXPECT_EQ(asked, 1);
}

TEST(Worker, UpdateJobsReportEachStep) {
    Channel<WorkerJob> jobs;
    Channel<WorkerEvent> events;
    WorkerDeps deps;
    deps.get = [](std::string_view, uint32_t) -> std::optional<std::string> { return std::nullopt; };
    std::vector<std::string> log;
    deps.log_line = [&](std::string_view l) { log.emplace_back(l); };
    // The log line below compares this manifest's 0.6.0 with the running version, which is 0.5.5
    // in this build.
    deps.fetch_manifest = [] { return Result<update::UpdateManifest>(update::UpdateManifest{"0.6.0", "https://u/n.exe", "ab", "", 9}); };
    // Each progress callback becomes one progress event, so the download produces two progress
    // events before its ready event.
    deps.download = [](const job::DownloadUpdate& j, const update::ProgressFn& progress) -> Result<std::string> {
        progress(1, 0.5f, "downloading");
        progress(2, 1.0f, "verifying the checksum");
        return j.url + ".saved";
    };
    deps.apply = [](const job::ApplyUpdate&) -> Status { return fail("the file is in use"); };
    jobs.send(job::CheckUpdate{});
    jobs.send(job::DownloadUpdate{"https://u/n.exe", "ab"});
    jobs.send(job::ApplyUpdate{"b", "t"});
    jobs.close();
    run_worker(jobs, events, deps);

    // The variant index of each event, taken in arrival order.
    std::vector<size_t> kinds;
    while (auto e = events.try_receive()) kinds.push_back(e->index());
    // These numbers are positions in the WorkerEvent variant, so reordering its alternatives
    // breaks this test.
    const size_t available = 3, progress = 4, ready = 5, failed = 7, status = 1;
    // The check reports available; the download reports progress twice, then ready; the apply
    // reports one progress and then failed; a final status poll follows the batch.
    EXPECT_EQ(kinds, (std::vector<size_t>{available, progress, progress, ready, progress, failed, status}));
    EXPECT_EQ(log, std::vector<std::string>{"update: 0.5.5 -> 0.6.0 available"});
}
