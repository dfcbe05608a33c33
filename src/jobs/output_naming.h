#pragma once
// How an output is named from its source alone: a name pattern with a few fields, and, when the
// tree is kept, the source's folder below the folder it was added with. Names planned this way
// depend on nothing a run finds (the finish order, what another run wrote), so shares of one
// batch, retries and re-runs name every file the same.

#include <optional>
#include <string>

namespace zemlo::jobs {

struct Job;

struct NamingChoices {
    bool keepTree = false; // outputs keep the source's folders below the job's base folder
    std::string pattern;   // empty: the source's own name ("{name}")

    bool operator==(const NamingChoices&) const = default;
    // True when names are planned from the choices rather than kept as each row was given.
    bool planned() const { return keepTree || !pattern.empty(); }
    // True when the pattern is the source's name alone, where clashes are numbered apart.
    bool plainName() const { return pattern.empty() || pattern == "{name}"; }
};

// What a pattern's fields stand for, for one source.
struct NameFields {
    std::string name;   // the source's file name without its extension
    std::string preset; // the preset's title without its "(*.ext)"
    int code = 0;       // the preset's code
    std::string date;   // YYYY-MM-DD, the source's modification day (local time)
    int n = 0;          // the job's place in the whole batch, from 1
};

// Why the pattern cannot name files (an unknown field, an unclosed brace, a slash, nothing
// left); nullopt when it can. The empty pattern names outputs after their sources.
std::optional<std::string> NamePatternProblem(const std::string& pattern);

// The pattern with its fields filled in; "{{" and "}}" stand for single braces. Characters that
// cannot be in a file name become "_". The pattern must have passed NamePatternProblem.
std::string ExpandNamePattern(const std::string& pattern, const NameFields& fields);

NameFields FieldsOf(const std::string& source, int presetCode, int n);

// The folder of `source` below `base`, as "sub/dir/" (empty at the top); nullopt when the source
// is not below base. Both are taken as written, made absolute against the current folder.
std::optional<std::string> RelativeFolder(const std::string& source, const std::string& base);

// The name (with folders below the output folder when the tree is kept) that the job's output
// gets: the pattern over its source, the preset's extension, under the job's relative folder.
// nullopt with *problem when its source is not below its base folder.
std::optional<std::string> PlannedOutputName(const Job& job, const NamingChoices& naming, int n,
                                             std::string* problem);

} // namespace zemlo::jobs
