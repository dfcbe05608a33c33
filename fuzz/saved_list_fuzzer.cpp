// The input is a list.json as found on disk, perhaps damaged or written by hand. Reading must
// never fail; a list that reads must save to a text that reads back to the same list.

#include "check.h"
#include "list/list_store.h"

#include <QByteArray>
#include <cstdint>

using zemlo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const zemlo::list::ParsedList parsed = zemlo::list::parseJobs(text);
    if (!parsed.ok) {
        check(parsed.jobs.empty(), "a list that does not read still gave jobs");
        check(!parsed.error.isEmpty(), "a list that does not read gave no reason");
        return 0;
    }
    const QByteArray saved = zemlo::list::serializeJobs(parsed.jobs);
    const zemlo::list::ParsedList reread = zemlo::list::parseJobs(saved);
    check(reread.ok, "the saved list does not read: " + reread.error.toStdString());
    check(zemlo::list::serializeJobs(reread.jobs) == saved, "the list changed on a second trip");
    for (const auto& job : reread.jobs)
        check(!job.source.empty(), "a job without a source");
    return 0;
}
