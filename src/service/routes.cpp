/*
 * Turns one received request's bytes into response bytes. Each call parses the route and
 * parameters, then reads the service's current index or the build counters, or schedules a
 * reindex, and builds the body. too_busy answers a search with an error instead of running it, and
 * passes every other route to answer.
 */
#include "service/routes.h"

#include "indexing/progress.h"
#include "service/http_request.h"
#include "service/http_response.h"

namespace nimbalo {

// With a bound of 3000 ms the text reads "busy: the search waited 3000 ms behind slower ones ...".
std::string too_busy_text(std::chrono::milliseconds bound) {
    return "busy: the search waited " + std::to_string(bound.count()) +
           " ms behind slower ones (regular expressions, full paths) and was not run; try again";
}

std::string Routes::too_busy(std::string_view received) const {
    const http::Request req = http::parse_request(received, port);
    // Only a search is refused; any other route is answered normally, with its arrival taken as
    // now.
    if (req.route != http::Route::Search) return answer(received);
    return http::response(http::search_body(req.params, fail(too_busy_text(costly_bound))));
}

std::string Routes::answer(std::string_view received, SteadyTime arrived) const {
    const http::Request req = http::parse_request(received, port);
    switch (req.route) {
        case http::Route::Search: {
            const auto index = service.current();
            // Without a current index a search gets the fallback body rather than an empty result.
            if (!index) return http::response(http::kFallbackBody);
            return http::response(http::search_body(req.params, search(*index, req.params.q, req.params.limit, req.params.path, arrived)));
        }
        case http::Route::Status: {
            const auto index = service.current();
            return http::response(http::status_body(index ? index->entries.size() : 0));
        }
        case http::Route::Progress:
            return http::response(http::progress_body(build_progress.state.load(std::memory_order_relaxed),
                                                      build_progress.done.load(std::memory_order_relaxed),
                                                      build_progress.total.load(std::memory_order_relaxed)));
        case http::Route::Reindex:
            service.reindex();
            return http::response(http::kReindexBody);
        case http::Route::Health:
            return http::response(http::kHealthBody);
        case http::Route::Fallback:
            break;
    }
    return http::response(http::kFallbackBody);
}

}  // namespace nimbalo
