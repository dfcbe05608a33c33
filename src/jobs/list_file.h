#pragma once
// The conversion list as a file: the window's own save between runs, a list exported for another
// machine, and what zemlo-cli run converts. One format for all three, versioned UTF-8 JSON; a
// reader ignores top-level fields it does not know, so older lists still load.
//
// QtCore only (its JSON and byte arrays), so that the window and zemlo-cli share the reader.

#include "jobs/job.h"

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

namespace zemlo::jobs {

inline constexpr int ListFormatVersion = 1;

// The jobs as the file holds them. Progress and ids are not kept. `outputFolder`, when given, is
// where the list was meant to be converted (an exported list carries it; the window's own save
// does not need it).
QByteArray serializeJobs(const std::vector<Job>& jobs, const std::string& outputFolder = {});

// Why a text is no list this program can read.
enum class ListFault {
    None = 0,
    Damaged,  // no JSON, or cut short
    Foreign,  // JSON, but not a conversion list
    Version,  // a conversion list of another format version
    Entry,    // an entry with a missing or wrong field
};

struct ParsedList {
    bool ok = false;
    QString error;                // why the text is no saved list, for a log
    ListFault fault = ListFault::None;
    int version = 0;              // with Version: the one the file claims
    int entry = 0;                // with Entry: its place in the list, from 1
    std::string field;            // with Entry: the field that is missing or wrong
    std::vector<Job> jobs;        // ids 0; a job caught running or paused is waiting again
    std::string outputFolder;     // empty when the file names none
};
ParsedList parseJobs(const QByteArray& text);

// Why a list did not parse, in a sentence for the person running zemlo-cli (English).
std::string ListFaultText(const ParsedList& parsed);

// Writes `data` to a temporary file beside `path`, flushes it to the disk and renames it over
// `path`, then flushes the folder entry. Creates the folder when missing.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

} // namespace zemlo::jobs
