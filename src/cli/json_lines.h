/*
 * A small JSON reader: Json holds one value in a variant, and JsonReader parses a string by
 * recursive descent, keeping only a position p_ into the text it refers to. jsonLines cuts text at
 * newlines and parses each line as a whole document. The accessors use std::get, so asking for the
 * wrong type throws std::bad_variant_access. Objects are std::map, so keys come back sorted, and
 * when a key appears twice the last value wins.
 */
#pragma once
// Just enough JSON to read zemlo-cli's own output back (results merge, the tests); throws on
// anything malformed. \u escapes stay escaped: names are compared as the writer wrote them.

#include <cctype>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace zemlo::cli {

struct Json {
    std::variant<std::nullptr_t, bool, double, std::string, std::vector<Json>, std::map<std::string, Json>> value;

    bool isNull() const { return std::holds_alternative<std::nullptr_t>(value); }
    double number() const { return std::get<double>(value); }
    const std::string& text() const { return std::get<std::string>(value); }
    bool boolean() const { return std::get<bool>(value); }
    const std::vector<Json>& array() const { return std::get<std::vector<Json>>(value); }
    // Uses map::at, so a missing key throws std::out_of_range instead of adding an entry.
    const Json& operator[](const std::string& key) const { return std::get<std::map<std::string, Json>>(value).at(key); }
};

class JsonReader {
public:
    // Only a reference is stored, so the text must outlive the reader; jsonLines keeps each line
    // alive for the whole parse.
    explicit JsonReader(const std::string& text) : s_(text) {}

    // The whole text must be one value, with only whitespace after it.
    Json document()
    {
        Json j = parse();
        skip();
        if (p_ != s_.size())
            throw std::runtime_error("text after the document");
        return j;
    }

private:
    void skip()
    {
        while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_])))
            ++p_;
    }
    void expect(char c)
    {
        skip();
        if (p_ >= s_.size() || s_[p_] != c)
            throw std::runtime_error(std::string("expected ") + c + " at " + std::to_string(p_));
        ++p_;
    }
    // No whitespace is skipped here; parse has already skipped it before trying the words.
    bool literal(const char* word)
    {
        const std::string w = word;
        if (s_.compare(p_, w.size(), w) != 0)
            return false;
        p_ += w.size();
        return true;
    }
    std::string string()
    {
        expect('"');
        std::string out;
        while (p_ < s_.size() && s_[p_] != '"') {
            const char c = s_[p_++];
            if (static_cast<unsigned char>(c) < 0x20)
                throw std::runtime_error("raw control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = s_.at(p_++);
            if (e == 'u') {
                out += "\\u" + s_.substr(p_, 4); // kept escaped; enough for comparisons here
                p_ += 4;
            } else {
                const std::string from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
                const auto k = from.find(e);
                if (k == std::string::npos)
                    throw std::runtime_error("bad escape");
                out += to[k];
            }
        }
        expect('"');
        return out;
    }
    Json parse()
    {
        skip();
        if (p_ >= s_.size())
            throw std::runtime_error("unexpected end");
        const char c = s_[p_];
        if (c == '{') {
            ++p_;
            std::map<std::string, Json> object;
            skip();
            // at() throws std::out_of_range if the text ends right after "{", rather than reading
            // past the end.
            if (s_.at(p_) == '}')
                return ++p_, Json{object};
            do {
                const std::string key = string();
                expect(':');
                // A repeated key overwrites the earlier value.
                object[key] = parse();
                skip();
            } while (s_.at(p_) == ',' && ++p_);
            expect('}');
            return Json{object};
        }
        if (c == '[') {
            ++p_;
            std::vector<Json> array;
            skip();
            if (s_.at(p_) == ']')
                return ++p_, Json{array};
            do {
                array.push_back(parse());
                skip();
            } while (s_.at(p_) == ',' && ++p_);
            expect(']');
            return Json{array};
        }
        if (c == '"')
            return Json{string()};
        if (literal("null"))
            return Json{nullptr};
        if (literal("true"))
            return Json{true};
        if (literal("false"))
            return Json{false};
        size_t used = 0;
        // Anything not matched above goes to std::stod on up to 40 characters; it throws
        // std::invalid_argument when no number starts at p_.
        const double number = std::stod(s_.substr(p_, 40), &used);
        p_ += used;
        return Json{number};
    }

    const std::string& s_;
    size_t p_ = 0;
};

// Every line of JSON Lines text as a document; throws when a line is not one JSON value.
inline std::vector<Json> jsonLines(const std::string& text)
{
    std::vector<Json> lines;
    std::istringstream in(text);
    // An empty line throws "unexpected end"; a "\r" left at the end of a line is skipped as
    // trailing whitespace.
    for (std::string line; std::getline(in, line);)
        lines.push_back(JsonReader(line).document());
    return lines;
}

inline std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    // Keys come out in the map's sorted order, not the order in the document.
    for (const auto& [key, value] : std::get<std::map<std::string, Json>>(object.value))
        keys.push_back(key);
    return keys;
}

} // namespace zemlo::cli
