/*
 * Keeps one report per thread: the two report functions each fill their part, and krnFileReport
 * copies it out and resets it, so a second call in a row returns 0.
 */
#include "kernel/open_report.h"

#include <cstring>

#include "zxgif/kernel.h"

namespace zxkrn {
namespace {

struct Report {
    int32_t failure = 0;
    int32_t journal = KRN_JOURNAL_NONE;
    std::string reason;
};

Report& threadReport()
{
    thread_local Report report;
    return report;
}

} // namespace

void reportFailure(int32_t result, const std::string& reason)
{
    threadReport().failure = result;
    threadReport().reason = reason;
}

void reportJournal(int32_t state)
{
    threadReport().journal = state;
}

} // namespace zxkrn

extern "C" ZXKRN_API int32_t krnFileReport(KrnFileReport* report)
{
    zxkrn::Report& now = zxkrn::threadReport();
    int32_t failure = now.failure;
    if (report) {
        report->Failure = failure;
        report->Journal = now.journal;
        // Cuts a long reason short to leave room for the closing zero.
        size_t length = now.reason.size() < sizeof report->Reason - 1 ? now.reason.size() : sizeof report->Reason - 1;
        std::memcpy(report->Reason, now.reason.data(), length);
        report->Reason[length] = '\0';
    }
    // Resets even when report is null.
    now = zxkrn::Report{};
    return failure;
}
