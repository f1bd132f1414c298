// The launcher's clean-up of a large work folder against the plainest
// recursive delete (bench/PlainRemoval.h), under Wine: trees of many small
// files made anew before every measured removal, the two programs' turns
// interleaved, medians printed with the ratio and its spread.
//   bench_removal [--runs N] [--large-runs N] [--folder C:\qmbench-removal]
// (--large-runs: pairs of the 100,000 entries, --runs by default)
// Shapes: 4,000 files in 40 folders (the extraction benchmark's small
// payload), and 100,000 entries (1,000 folders of 99 files), more than
// the launcher holds at one time.
#include <windows.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchRun.h"
#include "bench/LauncherCleanUp.h"
#include "bench/PlainRemoval.h"
#include "support/RCTreeClaim.h"

namespace {

struct Shape {
    const char* title;
    int folders;
    int files; // in each folder
    int runs;  // pairs
};

// A tree of one-line files, made with the plain wide calls; false on failure.
bool MakeTree(const std::wstring& top, const Shape& shape)
{
    if (!CreateDirectoryW(top.c_str(), nullptr))
        return false;
    for (int d = 0; d < shape.folders; ++d) {
        const std::wstring folder = top + L"\\d" + std::to_wstring(d);
        if (!CreateDirectoryW(folder.c_str(), nullptr))
            return false;
        for (int f = 0; f < shape.files; ++f) {
            HANDLE file = CreateFileW((folder + L"\\f" + std::to_wstring(f) + L".txt").c_str(), GENERIC_WRITE, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                return false;
            DWORD written = 0;
            const bool ok = WriteFile(file, "x\n", 2, &written, nullptr) != 0;
            if (!CloseHandle(file) || !ok)
                return false;
        }
    }
    return true;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Seconds that one removal of a fresh tree took, or a negative value when
// the tree could not be made or did not go.
double TimedRemoval(bool launcher, const std::string& top, const Shape& shape)
{
    const std::wstring wide = BenchWide(top);
    if (!MakeTree(wide, shape))
        return -1;
    const double start = BenchClock::Wall();
    const bool gone = launcher ? LauncherCleanUp(top.c_str()) : PlainRemoveTree(wide);
    const double seconds = BenchClock::Wall() - start;
    return gone && GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    int largeRuns = 0; // as runs
    std::string folder = "C:\\qmbench-removal";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--large-runs")
            largeRuns = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--folder")
            folder = argv[i + 1];
    }
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string top = folder + "\\tree";
    const Shape shapes[] = {
        {"4,000 small files in 40 folders", 40, 100, runs},
        {"100,000 entries: 1,000 folders of 99 files", 1000, 99, largeRuns > 0 ? largeRuns : runs},
    };
    int status = 0;
    std::printf("clean-up of a tree, the launcher against the plainest recursive delete, in interleaved pairs;\n"
                "the launcher holds %d entries at one time at most\n",
                RCTreeClaim::kMostHeld);
    for (const Shape& shape : shapes) {
        std::vector<double> launcher, plain, ratio;
        for (int run = 0; run < shape.runs; ++run) {
            double seconds[2]; // [0] the launcher, [1] the baseline
            for (int turn = 0; turn < 2; ++turn) {
                const int side = (turn + run) % 2;
                seconds[side] = TimedRemoval(side == 0, top, shape);
            }
            if (seconds[0] < 0 || seconds[1] < 0) {
                std::fprintf(stderr, "bench_removal: a removal failed (%s)\n", shape.title);
                status = 1;
                RemoveDirectoryA(top.c_str());
                continue;
            }
            launcher.push_back(seconds[0]);
            plain.push_back(seconds[1]);
            ratio.push_back(seconds[0] / seconds[1]);
        }
        if (ratio.empty())
            continue;
        const double median = Median(ratio);
        std::printf("\n%s, %d pairs\n  wall clock, median: launcher %.3f s, baseline %.3f s; launcher / baseline %.2f "
                    "(%.2f .. %.2f), target at most 1.5: %s\n",
                    shape.title, shape.runs, Median(launcher), Median(plain), median,
                    *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()),
                    median <= 1.5 ? "met" : "MISSED");
        std::fflush(stdout);
    }
    RemoveDirectoryA(folder.c_str());
    return status;
}
