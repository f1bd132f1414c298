/*
 * Draws a one-line progress bar on stderr for a byte count known in advance. Advance adds bytes
 * and redraws, and Finish ends the drawn line and stops any further drawing. The destructor calls
 * Finish, so a drawn bar gets its line ended even when the caller never calls Finish.
 */
#include "tools/ProgressBar.h"

#include <cstdio>

#include "tools/host/HostFile.h"

namespace {
constexpr int kWidth = 30;
}

ProgressBar::ProgressBar(bool enabled, uint64_t total) : enabled_(enabled), total_(total) {}

ProgressBar::~ProgressBar()
{
    Finish();
}

bool ProgressBar::StderrIsTerminal()
{
    return HostFile::IsTerminal(stderr);
}

void ProgressBar::Advance(uint64_t bytes)
{
    done_ += bytes;
    if (done_ > total_)
        done_ = total_; // a file that grew while it was read
    Draw();
}

void ProgressBar::Finish()
{
    if (drawn_) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
    // After Finish, Draw returns at once, so a later Advance cannot draw again on the line that
    // was just ended.
    enabled_ = false;
}

void ProgressBar::Draw()
{
    if (!enabled_)
        return;
    // Progress is counted in tenths of a percent, and an empty total counts as complete: 3 MiB of
    // 8 MiB gives 375, printed as 37.5%.
    int permille = total_ == 0 ? 1000 : static_cast<int>(static_cast<double>(done_) * 1000.0 / static_cast<double>(total_));
    if (permille > 1000)
        permille = 1000;
    // The bar is redrawn only when the tenth changes, which limits output to about a thousand
    // redraws however often Advance is called.
    if (permille == shownPermille_)
        return;
    shownPermille_ = permille;
    char bar[kWidth + 1];
    // At 375, the bar fills 375 * 30 / 1000 = 11 of its 30 cells.
    int filled = permille * kWidth / 1000;
    for (int i = 0; i < kWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // During the first 0.05 s the rate counts as 0, so no time left is printed.
    double rate = seconds > 0.05 ? static_cast<double>(done_) / seconds : 0.0; // bytes per second
    char left[32] = "";
    if (rate > 0.0) {
        // The time left is rounded to whole seconds: 6 MiB left at 2 MiB/s gives 3, printed as
        // 0:03.
        long remaining = static_cast<long>(static_cast<double>(total_ - done_) / rate + 0.5);
        std::snprintf(left, sizeof left, ", %ld:%02ld left", remaining / 60, remaining % 60);
    }
    // The \r returns to the start of the line, and the trailing blanks cover whatever a longer
    // earlier line left there.
    std::fprintf(stderr, "\r[%s] %3d.%d%%  %.1f of %.1f MiB, %.1f MiB/s%s  ", bar, permille / 10, permille % 10,
                 static_cast<double>(done_) / 1048576.0, static_cast<double>(total_) / 1048576.0, rate / 1048576.0,
                 left);
    std::fflush(stderr);
    drawn_ = true;
}
