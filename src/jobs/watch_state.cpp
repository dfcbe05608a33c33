/*
 * Loads and saves a watch state that maps a file's path below the watched folder to its size,
 * modification time, result and output. save writes the map as a small JSON text by hand, storing
 * names that are not UTF-8 as hex. It then replaces the state file through a temporary file, fsync
 * and rename. load reads the whole file, parses it with a minimal recursive parser for objects,
 * arrays, strings, integers, booleans and null, and refills the map. load fails on any record that
 * lacks a required field. find then matches a path only while its size and time still agree.
 */
#include "jobs/watch_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

namespace zemlo::jobs {

namespace {

namespace fs = std::filesystem;

// Checks each lead byte against its count of continuation bytes: 00–7F takes 0, C2–DF takes 1,
// E0–EF takes 2 and F0–F4 takes 3. C0, C1, F5 and above, and stray continuation bytes fail. C3 A9
// passes; a lone C3 at the end fails.
bool validUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 1 : (c & 0xF0) == 0xE0 ? 2
                 : (c & 0xF8) == 0xF0 && c <= 0xF4 ? 3 : -1;
        // For a multibyte lead, the sequence must end inside the string; for ASCII the test is
        // never true, since i < size.
        if (more < 0 || i + static_cast<size_t>(more) >= s.size() + (more ? 0 : 1))
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0xC0) != 0x80)
                return false;
        }
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// Emits two lowercase digits per byte, high nibble first, so byte 0xA5 gives "a5".
std::string hex(const std::string& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char ch : bytes) {
        out += kDigits[static_cast<unsigned char>(ch) >> 4];
        out += kDigits[static_cast<unsigned char>(ch) & 15];
    }
    return out;
}

// Reverses hex: an odd length fails, and each pair must be consumed whole as hex digits, so "a5"
// gives 0xA5 while "ag" fails.
std::optional<std::string> unhex(const std::string& text)
{
    if (text.size() % 2)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (error != std::errc() || end != text.data() + i + 2)
            return std::nullopt;
        out += static_cast<char>(value);
    }
    return out;
}

// A name that JSON cannot hold as text (not UTF-8) goes as the hex of its bytes.
std::string nameField(const char* key, const std::string& name)
{
    // A path holding the byte 0xFF is written as "path_hex":"ff", and name() reads it back from
    // that key.
    if (validUtf8(name))
        return quoted(key) + ":" + quoted(name);
    return quoted(std::string(key) + "_hex") + ":" + quoted(hex(name));
}

// Just enough JSON for the state file: objects, arrays, strings, whole numbers, true, false, null.
struct Value {
    // kind decides which of the fields below holds the value; the others stay empty.
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    std::string text; // a string, or a number's digits
    std::vector<Value> items;
    struct Member; // a name and its value; a pair would need Value complete here
    std::vector<Member> members;

    // Returns the first member with that key, so for a repeated key the first value wins; nullptr
    // when absent.
    const Value* member(const std::string& name) const;
};

struct Value::Member {
    std::string key;
    Value value;
};

const Value* Value::member(const std::string& name) const
{
    for (const auto& [key, value] : members) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

// Recursive-descent parser over a referenced string, which must outlive it, with pos_ only ever
// moving forward. document() requires exactly one value followed by nothing but whitespace.
class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    std::optional<Value> document()
    {
        Value v;
        if (!value(v, 0))
            return std::nullopt;
        space();
        return pos_ == s_.size() ? std::optional<Value>(std::move(v)) : std::nullopt;
    }

private:
    void space()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    // Skips whitespace itself, so callers never need to before punctuation; c is consumed only
    // when it comes next.
    bool take(char c)
    {
        space();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Matches a literal exactly at pos_ without skipping whitespace; compare clamps at the end, so
    // a short tail fails.
    bool word(const char* w)
    {
        const size_t n = std::strlen(w);
        if (s_.compare(pos_, n, w) != 0)
            return false;
        pos_ += n;
        return true;
    }
    // Encodes a code point in one to four bytes: U+00E9 gives C3 A9.
    static void appendUtf8(std::string& out, unsigned cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Requires exactly four hex digits; if from_chars stops early, as at "12g4", this fails.
    bool hex4(unsigned& cp)
    {
        if (pos_ + 4 > s_.size())
            return false;
        const auto [end, error] = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 4, cp, 16);
        if (error != std::errc() || end != s_.data() + pos_ + 4)
            return false;
        pos_ += 4;
        return true;
    }
    // Copies raw bytes up to the closing quote and decodes JSON escapes; an unknown escape or an
    // unterminated string fails.
    bool string(std::string& out)
    {
        if (!take('"'))
            return false;
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size())
                return false;
            const char e = s_[pos_++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = 0;
                if (!hex4(cp))
                    return false;
                if (cp >= 0xD800 && cp < 0xDC00 && word("\\u")) {
                    unsigned low = 0;
                    if (!hex4(low) || low < 0xDC00 || low >= 0xE000)
                        return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, cp);
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    bool value(Value& v, int depth)
    {
        // Each nested object or array adds one to depth, and parsing fails past 16, so deep
        // nesting cannot recurse without bound.
        if (depth > 16)
            return false;
        space();
        if (pos_ >= s_.size())
            return false;
        const char c = s_[pos_];
        if (c == '{') {
            ++pos_;
            v.kind = Value::Kind::Object;
            if (take('}'))
                return true;
            do {
                std::string key;
                Value member;
                if (!string(key) || !take(':') || !value(member, depth + 1))
                    return false;
                // Members keep their file order.
                v.members.push_back({std::move(key), std::move(member)});
            } while (take(','));
            return take('}');
        }
        if (c == '[') {
            ++pos_;
            v.kind = Value::Kind::Array;
            if (take(']'))
                return true;
            do {
                Value item;
                if (!value(item, depth + 1))
                    return false;
                v.items.push_back(std::move(item));
            } while (take(','));
            return take(']');
        }
        if (c == '"') {
            v.kind = Value::Kind::String;
            return string(v.text);
        }
        if (word("true") || word("false")) {
            v.kind = Value::Kind::Bool;
            // word consumed one of the two literals, so its last two characters tell them apart:
            // only "true" ends in "ue".
            v.boolean = s_[pos_ - 1] == 'e' && s_[pos_ - 2] == 'u';
            return true;
        }
        if (word("null"))
            return true;
        // A number is an optional minus followed by digits; a fraction or exponent is left unread
        // and then fails document(). The digits stay as text for number() to convert.
        const size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-')
            ++pos_;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9')
            ++pos_;
        if (pos_ == start)
            return false;
        v.kind = Value::Kind::Number;
        v.text = s_.substr(start, pos_ - start);
        return true;
    }

    const std::string& s_;
    size_t pos_ = 0;
};

// Converts the digits into T, failing on a non-number, an overflow or leftover characters; "-1"
// into the unsigned size fails.
template <typename T>
bool number(const Value* v, T& out)
{
    if (!v || v->kind != Value::Kind::Number)
        return false;
    const auto [end, error] = std::from_chars(v->text.data(), v->text.data() + v->text.size(), out);
    return error == std::errc() && end == v->text.data() + v->text.size();
}

// Prefers the plain string key and otherwise decodes key_hex; nullopt when neither is present as a
// string or the hex is malformed.
std::optional<std::string> name(const Value& v, const std::string& key)
{
    if (const Value* text = v.member(key); text && text->kind == Value::Kind::String)
        return text->text;
    if (const Value* h = v.member(key + "_hex"); h && h->kind == Value::Kind::String)
        return unhex(h->text);
    return std::nullopt;
}

// Writes until every byte is out, retrying EINTR; a failed or zero-length write returns false with
// errno set.
bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool WatchState::load(std::string* error)
{
    // Clearing first means a failed load leaves an empty map.
    records_.clear();
    std::error_code ec;
    // No file yet means a first run, so the empty state counts as success.
    if (!fs::exists(file_, ec))
        return true;
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Reading to the end sets eof; only a failure without eof counts as unreadable.
    if (!in.good() && !in.eof()) {
        *error = file_ + ": cannot be read";
        return false;
    }
    const std::string content = text.str();
    const auto document = Parser(content).document();
    // A parse failure and a document without a files array produce the same error.
    const Value* files = document ? document->member("files") : nullptr;
    if (!files || files->kind != Value::Kind::Array) {
        *error = file_ + ": not a watch state file (move it away to convert every file again)";
        return false;
    }
    for (const Value& item : files->items) {
        WatchRecord record;
        const auto path = name(item, "path");
        const Value* status = item.member("status");
        // One bad record fails the whole load; it is never skipped.
        if (!path || !number(item.member("size"), record.size) || !number(item.member("mtime_ns"), record.mtimeNs) ||
            !status || status->kind != Value::Kind::String) {
            *error = file_ + ": a record without path, size, mtime_ns or status";
            return false;
        }
        // Any status other than "ok" is stored as a failure.
        record.ok = status->text == "ok";
        // The output is optional; a missing or undecodable one becomes empty.
        record.output = name(item, "output").value_or(std::string());
        // A repeated path keeps its last record.
        records_[*path] = std::move(record);
    }
    return true;
}

bool WatchState::save(std::string* error) const
{
    // The map iterates in path order, giving one record per line; failed records carry no output.
    std::string text = "{\"version\":1,\"files\":[";
    bool first = true;
    for (const auto& [path, r] : records_) {
        text += first ? "\n" : ",\n";
        first = false;
        text += "{" + nameField("path", path) + ",\"size\":" + std::to_string(r.size) +
                ",\"mtime_ns\":" + std::to_string(r.mtimeNs) + ",\"status\":" + quoted(r.ok ? "ok" : "failed");
        if (r.ok)
            text += "," + nameField("output", r.output);
        text += "}";
    }
    text += "\n]}\n";

    const fs::path target(file_);
    std::random_device random;
    // The temporary file sits in the target's folder so the rename stays on one file system. The
    // pid and a random number keep concurrent savers apart, and O_EXCL refuses an existing file.
    const std::string temp = (target.parent_path() / (".zemlo-watch." + std::to_string(::getpid()) + "." +
                                                      std::to_string(random()) + ".tmp")).string();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = temp + ": " + std::strerror(errno);
        return false;
    }
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ::close(fd);
    // The rename runs only after a complete, flushed write. The reason carries the rename's errno
    // when the write succeeded, or else the saved write errno, and the temporary file is removed
    // either way.
    if (!written || ::rename(temp.c_str(), file_.c_str()) != 0) {
        *error = file_ + ": " + std::strerror(written ? errno : writeErrno);
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with its folder.
    const std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Returns nullptr when the path is unknown or when its size or time differs, so a changed file
// counts as new.
const WatchRecord* WatchState::find(const std::string& relative, std::uint64_t size, std::int64_t mtimeNs) const
{
    const auto it = records_.find(relative);
    if (it == records_.end() || it->second.size != size || it->second.mtimeNs != mtimeNs)
        return nullptr;
    return &it->second;
}

} // namespace zemlo::jobs
