// index.bin save and load at several sizes (a 0.5.5 file's load includes the sort of the name order), on a
// synthetic tree with realistic path lengths. Seeded; every load is checked against the saved index.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "index/lookups.h"
#include "bench_volume.h"
#include "index/build.h"
#include "index/index_file.h"
#include "index/index_file_055.h"
#include "index/index_store.h"
#include "index/parent_links.h"
#include "platform/system.h"

using namespace nimbalo;

namespace {

// The fixed seed makes every run build the same tree; main prints it so a set of figures can be
// matched to the data behind it.
constexpr uint32_t kSeed = 20261209;

// Folders three levels deep with ~30 files each; names drawn from a small vocabulary so lengths
// and shared prefixes resemble a system drive.
Index synthetic(size_t entries) {
    static const char* words[] = {"Windows", "System32", "Program Files", "Users", "AppData", "Local", "Microsoft",
                                  "notepad", "report", "driver", "config", "cache", "setup", "update", "resources",
                                  "fonts", "assets", "build", "node_modules", "src", "include", "Documents"};
    static const char* exts[] = {".dll", ".exe", ".txt", ".json", ".png", ".h", ".cpp", ".xml", ".mui", ".js"};
    std::mt19937 rng(kSeed);
    auto word = [&] { return std::string(words[rng() % std::size(words)]); };
    std::vector<std::string> paths;
    std::vector<PathRow> rows;
    paths.reserve(entries);
    rows.reserve(entries);
    std::string dir;
    // Every 30th path (paths.size() 0, 30, 60, ...) opens a new directory, and the paths after it
    // until the next one are files inside it. The "_" + count suffix keeps directory paths
    // distinct even when all three words repeat: entry 30 might become C:\Users\src\cache_30.
    while (paths.size() < entries) {
        const bool is_dir = paths.size() % 30 == 0;
        if (is_dir) dir = "C:\\" + word() + "\\" + word() + "\\" + word() + "_" + std::to_string(paths.size());
        paths.push_back(is_dir ? dir : dir + "\\" + word() + std::to_string(rng() % 1000) + exts[rng() % std::size(exts)]);
        // Size is below 100000 and the time is a base plus a random offset. The path stays empty
        // here and is filled in by the next loop once every path exists.
        rows.push_back({{}, is_dir, rng() % 100000, 132000000000000000ull + rng()});
    }
    for (size_t i = 0; i < rows.size(); ++i) rows[i].path = paths[i];
    // rebuild_sorted fills the name order, so the index saved in BM_LoadIndex has a sorted vector
    // that a load can be compared against.
    Index ix = *index_from_paths('C', rows);
    rebuild_sorted(ix);
    return ix;
}

std::string bench_path(size_t n) {
    return (std::filesystem::temp_directory_path() / ("nimbalo_bench_index_" + std::to_string(n) + ".bin")).string();
}

void BM_SaveIndex(benchmark::State& state) {
    const Index ix = synthetic(size_t(state.range(0)));
    const std::string path = bench_path(ix.entries.size());
    // Each iteration overwrites the same file. The MB counter below reads the size left by the
    // last save. The file is not removed here; BM_LoadIndex writes the same path again and removes
    // it.
    for (auto _ : state) {
        if (!save_index(ix, path)) state.SkipWithError("save failed");
    }
    state.counters["ns_per_entry"] = benchmark::Counter(double(ix.entries.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["MB"] = double(std::filesystem::file_size(path)) / 1e6;
}

void BM_LoadIndex(benchmark::State& state) {
    const Index ix = synthetic(size_t(state.range(0)));
    const std::string path = bench_path(ix.entries.size());
    // The file is saved once, before timing, so the loop measures load_index alone.
    if (!save_index(ix, path)) state.SkipWithError("save failed");
    for (auto _ : state) {
        auto loaded = load_index(path, 'C');
        // Entries, name arena and name order must all match the saved index. Even a correct but
        // unsorted load fails this check. The break ends the run after the first mismatch.
        if (!loaded || loaded->entries != ix.entries || loaded->names != ix.names || loaded->sorted != ix.sorted) {
            state.SkipWithError("loaded index differs");
            break;
        }
        benchmark::DoNotOptimize(loaded->sorted.data());
    }
    state.counters["ns_per_entry"] = benchmark::Counter(double(ix.entries.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    std::remove(path.c_str());
}

// The same index saved as 0.5.5 did (full paths): converted on load, its name order sorted.
void BM_LoadIndex055(benchmark::State& state) {
    const Index ix = synthetic(size_t(state.range(0)));
    const std::string path = bench_path(ix.entries.size()) + ".055";
    // write_file_atomic stores the 0.5.5 serialization. The same load_index call must read it.
    // Only counts are compared, since the conversion rebuilds the name order instead of reading it
    // back.
    if (!platform::write_file_atomic(path, index_file::serialize_index_055(ix))) state.SkipWithError("save failed");
    for (auto _ : state) {
        auto loaded = load_index(path, 'C');
        if (!loaded || loaded->entries.size() != ix.entries.size() || loaded->sorted.size() != ix.entries.size()) {
            state.SkipWithError("loaded index differs");
            break;
        }
    }
}

// The service's whole set (index, records, state with its checksums) as a restart reads it.
void BM_LoadIndexSet(benchmark::State& state) {
    // This case uses make_records' path-list tree instead of synthetic, so the records and maps
    // resemble a real volume.
    const Index ix = build_index(bench::make_records(size_t(state.range(0))), 'C');
    const std::string folder = bench_path(ix.entries.size()) + ".set";
    std::filesystem::create_directories(folder);
    if (!save_index_set(ix, folder, JournalPosition{1, 2})) state.SkipWithError("save failed");
    for (auto _ : state) {
        auto loaded = load_index_set(folder, 'C');
        // A set without its maps counts as a failed load, not just a shorter one.
        if (!loaded || !loaded->has_maps || loaded->index.entries.size() != ix.entries.size()) {
            state.SkipWithError("loaded set differs");
            break;
        }
    }
    state.counters["MB"] = double(std::filesystem::file_size(std::filesystem::path(folder) / "index.bin")) / 1e6;
}

// The pieces of a load: decoding the image, and the rebuild of the name order.
void BM_ParseIndex(benchmark::State& state) {
    const Index ix = synthetic(size_t(state.range(0)));
    // The image is serialized once outside the loop, so parsing runs from memory and no disk time
    // is included.
    const std::string bytes = serialize_index(ix);
    for (auto _ : state) {
        auto parsed = parse_index_file(bytes, 'C');
        if (!parsed || parsed->entries.size() != ix.entries.size()) state.SkipWithError("parse failed");
    }
    // This rate counter divides the megabytes of one image per iteration by elapsed time. For
    // example, 50 MB parsed in 0.1 s shows 500.
    state.counters["MB_per_s"] = benchmark::Counter(double(bytes.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RebuildSorted(benchmark::State& state) {
    Index ix = synthetic(size_t(state.range(0)));
    // The same index is re-sorted on every iteration, so each run after the first starts from an
    // already sorted order.
    for (auto _ : state) rebuild_sorted(ix);
}

}  // namespace

BENCHMARK(BM_ParseIndex)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RebuildSorted)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveIndex)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadIndex)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadIndex055)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadIndexSet)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// main is written out instead of BENCHMARK_MAIN so the seed line is printed before any benchmark
// output.
int main(int argc, char** argv) {
    std::printf("service_bench: seed %u\n", kSeed);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
