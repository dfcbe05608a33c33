#pragma once
// A small JSON reader and writer for the files the programs exchange (user presets). Qt-free, so
// that zemlo-cli, which links no Qt, reads and writes the same files as the window.
//
// Objects keep their members in the order read, so that a file written back keeps the fields
// this program does not know where they were.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zemlo::jobs::json {

struct Value;
using Object = std::vector<std::pair<std::string, Value>>;
using Array = std::vector<Value>;

struct Value {
    // Numbers are kept as written so that a number this program does not read goes back unchanged.
    struct Number {
        std::string text;
    };
    std::variant<std::nullptr_t, bool, Number, std::string, std::shared_ptr<Array>, std::shared_ptr<Object>> data;

    Value() : data(nullptr) {}
    Value(std::nullptr_t) : data(nullptr) {}
    Value(bool b) : data(b) {}
    Value(std::int64_t n) : data(Number{std::to_string(n)}) {}
    Value(int n) : data(Number{std::to_string(n)}) {}
    Value(std::string s) : data(std::move(s)) {}
    Value(const char* s) : data(std::string(s)) {}
    Value(Array a) : data(std::make_shared<Array>(std::move(a))) {}
    Value(Object o) : data(std::make_shared<Object>(std::move(o))) {}

    bool isNull() const { return std::holds_alternative<std::nullptr_t>(data); }
    bool isString() const { return std::holds_alternative<std::string>(data); }
    bool isNumber() const { return std::holds_alternative<Number>(data); }
    bool isObject() const { return std::holds_alternative<std::shared_ptr<Object>>(data); }
    const std::string* string() const { return std::get_if<std::string>(&data); }
    const Object* object() const;
    // The number when it is a whole number an int64 holds.
    std::optional<std::int64_t> wholeNumber() const;
    // "文本", "数字", ...: how a message names the kind of value found.
    const char* kindName() const;
};

// A member of an object; nullptr when absent.
const Value* find(const Object& object, std::string_view key);

struct ParseResult {
    std::optional<Value> value;
    std::string error; // in Chinese, with the place (line:column) it was found
};

// Strict JSON (RFC 8259) of at most `maxDepth` nested arrays and objects; strings must be UTF-8.
ParseResult parse(std::string_view text, int maxDepth = 32);

// Indented by two spaces, non-ASCII text as it is (UTF-8), a newline at the end.
std::string write(const Value& value);

// True when the text is valid UTF-8 throughout.
bool isUtf8(std::string_view text);

} // namespace zemlo::jobs::json
