/*
 * Opens the drive, reads its MFT while reporting into build_progress, closes the device, then
 * builds the index. Each step's error returns at once, and running out of memory while building
 * comes back as a failed Result.
 */
#include "indexing/index_volume.h"

#include <new>

#include "common/memory_guard.h"
#include "index/build.h"
#include "indexing/progress.h"
#include "mft/mft_reader.h"
#include "mft/volume.h"

namespace nimbalo {

Result<Index> build_index_or_fail(std::vector<MftRecord>&& records, char letter) {
    try {
        return build_index(std::move(records), letter);
    } catch (const std::bad_alloc&) {
        return fail(std::string(kNotEnoughMemory));
    }
}

Result<Index> index_volume(char letter) {
    auto volume = open_volume(letter);
    if (!volume) return std::move(volume).take_error();
    auto records = read_mft(*volume, &build_progress);
    volume->device.reset();  // close the volume on both paths
    if (!records) return std::move(records).take_error();
    build_progress.state.store(BuildProgress::kBuildingIndex, std::memory_order_relaxed);
    auto index = build_index_or_fail(std::move(*records), letter);
    // kBuilt is stored only on success; a failed build leaves the state at kBuildingIndex.
    if (index) build_progress.state.store(BuildProgress::kBuilt, std::memory_order_relaxed);
    return index;
}

}  // namespace nimbalo
