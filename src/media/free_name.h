#pragma once
// Output names that are free in their folder and that its file system can hold.
//
// A name longer than the file system takes is cut at resolution time, so the name people are
// shown is the name written. The search for "<stem>_<n><ext>" is bounded, and it gives up at the
// first name it cannot examine: a folder that cannot be searched or a path that is too long
// answers the same for every number, and trying more numbers would only spin.

#include <cstddef>
#include <functional>
#include <string>

namespace zemlo::media {

// Longest file name, in bytes, the file system of folder takes; 255 where it does not say.
size_t fileNameLimit(const std::string& folder);

// The name within limit bytes: whole UTF-8 characters (or single bytes that are not UTF-8) are
// dropped from the end of its stem; the extension stays.
std::string fitFileName(const std::string& name, size_t limit);

// "<stem>_<n><ext>" of name, its stem cut so that the whole is within limit bytes.
std::string numberedFileName(const std::string& name, int n, size_t limit);

enum class NameState { Free, Taken, Unusable };

// What is at path: nothing, something (a dangling link too), or nobody can tell (lstat failed
// with anything but ENOENT; its errno goes to *errorNumber).
NameState nameState(const std::string& path, int* errorNumber = nullptr);

// How far a search for a numbered name goes.
constexpr int kMaxNameNumber = 10000;

struct NameSearch {
    std::string name;     // the free name, empty when none was found
    std::string error;    // why none was found
    bool stopped = false; // stop() said so
};

// The first of "<stem>_1<ext>", "<stem>_2<ext>", ... of the file name `name`, each within limit
// bytes, that examine() calls Free. examine gets the candidate name and sets *errorNumber when it
// answers Unusable. Ends without a name after kMaxNameNumber tries, at the first Unusable answer,
// or when stop() says so.
NameSearch searchNumberedName(const std::string& name, size_t limit,
                              const std::function<NameState(const std::string&, int* errorNumber)>& examine,
                              const std::function<bool()>& stop = {});

} // namespace zemlo::media
