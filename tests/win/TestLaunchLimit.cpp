// The limit of the wait for what still uses the work folder is time on the
// clock, however long one look takes and however many messages come. A
// claim of a large tree takes seconds under Wine: here a stand-in for the
// tree claim (linked in place of the real one) takes longer than the
// launcher's interval between two looks and never succeeds, as while
// something in the work folder stays open. Meanwhile another thread sends
// the launcher's window messages many times a second.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/RCTreeClaim.h"
#include "tests/win/LaunchScenario.h"
#include "tests/win/WaitScale.h"

namespace {

// Longer than the launcher's 250 ms between two looks.
constexpr DWORD kClaimTakes = 700;
std::atomic<int> claims(0);

} // namespace

RCTreeClaim::RCTreeClaim() = default;
RCTreeClaim::~RCTreeClaim() = default;

RCTreeClaim::Result RCTreeClaim::Claim(void*, const wchar_t*, uint32_t, const RCEntryHandle::Identity*)
{
    ++claims;
    Sleep(kClaimTakes);
    return kInUse;
}

RCTreeClaim::Result RCTreeClaim::Delete()
{
    return kInUse;
}

TEST(LaunchLimit, EndsAtTheLimitHoweverLongALookTakesAndWhateverIsSent)
{
    LaunchScenario scenario("launch-limit", false);
    ASSERT_TRUE(scenario.PlaceInstaller());
    const DWORD limit = testwin::Scaled(3000);
    const HWND window = scenario.Recorder().ProgressWindow();
    ASSERT_NE(window, nullptr);

    // Twenty messages a second; stopped at the latest well after the time
    // that a limit counted in looks would take, so that such a launcher
    // still ends (late) instead of hanging the test.
    std::atomic<bool> stop(false);
    std::atomic<int> answered(0);
    const DWORD began = GetTickCount();
    std::thread sender([&] {
        while (!stop.load() && GetTickCount() - began < 6 * limit + testwin::Scaled(10000)) {
            DWORD_PTR result = 0;
            if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, testwin::Scaled(5000), &result) != 0)
                ++answered;
            Sleep(50);
        }
    });
    scenario.Run(0, false, limit);
    const DWORD returned = GetTickCount();
    stop.store(true);
    sender.join();

    ASSERT_EQ(scenario.CompleteReports(), 1u) << scenario.ReportText();
    EXPECT_EQ(scenario.Recorder().ExitStatus(), 0u);
    EXPECT_GT(claims.load(), 0) << "the work folder was never claimed";
    EXPECT_GT(answered.load(), 0);
    // Nothing removed: the claim never succeeded.
    EXPECT_FALSE(scenario.Removed());
    // From the installer's end: the limit, then at most one more claim
    // and look.
    const uint32_t endedAt = static_cast<uint32_t>(std::stoul(scenario.Reported("tick").at(0)));
    const uint32_t waited = returned - endedAt;
    EXPECT_GE(waited, limit);
    EXPECT_LT(waited, limit + kClaimTakes + testwin::Scaled(1500))
        << claims.load() << " claims of " << kClaimTakes << " ms each";
}
