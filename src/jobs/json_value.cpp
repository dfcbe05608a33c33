/*
 * Reads strict JSON into Value trees and writes them back indented. parse builds a Parser that
 * walks the text once with a single position, descending through parseValue into parseArray,
 * parseObject, parseString and parseNumber. Each returns false on the first problem, and fail
 * keeps only that first message, with its line and column. Numbers stay as their source text until
 * wholeNumber converts them, and strings are checked with isUtf8 after their escapes are decoded.
 * write walks the tree with writeValue and writeString, nesting two spaces per level.
 */
#include "jobs/json_value.h"

#include <charconv>
#include <cstdio>

namespace zemlo::jobs::json {

const Object* Value::object() const
{
    // Arrays and objects are held through shared_ptr, so the pointer returned stays valid while
    // this Value or any copy of it lives.
    const auto* o = std::get_if<std::shared_ptr<Object>>(&data);
    return o ? o->get() : nullptr;
}

std::optional<std::int64_t> Value::wholeNumber() const
{
    const auto* n = std::get_if<Number>(&data);
    if (!n)
        return std::nullopt;
    std::int64_t value = 0;
    const char* begin = n->text.data();
    const char* end = begin + n->text.size();
    // Only an integer written without fraction or exponent converts fully: "42" gives 42, while
    // "42.0" or "1e3" stops early and "99999999999999999999" overflows, both giving no value.
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

const char* Value::kindName() const
{
    // The index follows the order of the variant's alternatives: null, bool, Number, string,
    // array, object; the last needs no case of its own.
    switch (data.index()) {
    case 0: return "null";
    case 1: return "真假值";
    case 2: return "数字";
    case 3: return "文本";
    case 4: return "数组";
    default: return "对象";
    }
}

const Value* find(const Object& object, std::string_view key)
{
    // A linear scan in member order; the parser refuses duplicate keys, so in a parsed object the
    // first match is the only one.
    for (const auto& [name, value] : object) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

bool isUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        int more = 0;
        std::uint32_t code = 0;
        // The lead byte fixes how many continuation bytes follow; C0 and C1, which only start
        // overlong forms, and F5 and up, which go past U+10FFFF, are refused here.
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + more, which must lie inside the text: a 3-byte
        // lead two bytes from the end fails.
        if (i + static_cast<size_t>(more) >= text.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            // Six payload bits per continuation byte: E2 82 AC gives (0x2 << 12) | (0x02 << 6) |
            // 0x2C = 0x20AC.
            code = (code << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
        if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

namespace {

class Parser {
public:
    // The text is held as a view, so the caller's text must outlive the parser, which holds for
    // the length of a parse call.
    Parser(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {}

    ParseResult run()
    {
        ParseResult result;
        skipSpace();
        Value value;
        if (!parseValue(value, 0)) {
            result.error = error_;
            return result;
        }
        skipSpace();
        // Anything but whitespace after the single top-level value is refused.
        if (pos_ != text_.size()) {
            result.error = at("文件在 JSON 值之后还有多余的内容");
            return result;
        }
        result.value = std::move(value);
        return result;
    }

private:
    std::string at(const std::string& what) const
    {
        // Counts lines and columns over the text before pos_; continuation bytes are skipped, so a
        // column counts characters, not bytes.
        int line = 1;
        int column = 1;
        for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        return what + "（第 " + std::to_string(line) + " 行第 " + std::to_string(column) + " 列）";
    }

    bool fail(const std::string& what)
    {
        // Only the first failure is recorded; callers up the recursion just return false without
        // overwriting it.
        if (error_.empty())
            error_ = at(what);
        return false;
    }

    void skipSpace()
    {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    bool literal(std::string_view word)
    {
        // substr clamps at the end of the text, so a word cut short fails the comparison rather
        // than reading past it.
        if (text_.substr(pos_, word.size()) != word)
            return fail("不是有效的 JSON");
        pos_ += word.size();
        return true;
    }

    bool parseValue(Value& out, int depth)
    {
        if (pos_ >= text_.size())
            return fail("文件不完整：JSON 在此处中断");
        switch (text_[pos_]) {
        // Depth grows on entering an array or object; the values inside are parsed at that same
        // depth.
        case '{': return parseObject(out, depth + 1);
        case '[': return parseArray(out, depth + 1);
        case '"': {
            std::string s;
            if (!parseString(s))
                return false;
            out = Value(std::move(s));
            return true;
        }
        case 't': out = Value(true); return literal("true");
        case 'f': out = Value(false); return literal("false");
        case 'n': out = Value(nullptr); return literal("null");
        // Any other character goes to parseNumber, which reports it with the same message as a bad
        // literal when no digit starts there.
        default: return parseNumber(out);
        }
    }

    bool parseNumber(Value& out)
    {
        const size_t start = pos_;
        const auto digits = [&] {
            const size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                ++pos_;
            return pos_ > from;
        };
        if (pos_ < text_.size() && text_[pos_] == '-')
            ++pos_;
        // A leading zero stands alone, so "012" reads 0 and the 1 is refused afterwards as extra
        // content or a missing comma.
        if (pos_ < text_.size() && text_[pos_] == '0')
            ++pos_;
        else if (!digits())
            return fail("不是有效的 JSON");
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (!digits())
                return fail("数字不完整");
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
                ++pos_;
            if (!digits())
                return fail("数字不完整");
        }
        // The limit covers the whole written form, sign, fraction and exponent included.
        if (pos_ - start > 64)
            return fail("数字过长");
        out.data = Value::Number{std::string(text_.substr(start, pos_ - start))};
        return true;
    }

    static void appendUtf8(std::string& s, std::uint32_t code)
    {
        if (code < 0x80) {
            s += static_cast<char>(code);
        } else if (code < 0x800) {
            s += static_cast<char>(0xC0 | (code >> 6));
            s += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            s += static_cast<char>(0xE0 | (code >> 12));
            s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (code >> 18));
            s += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool hex4(std::uint32_t& code)
    {
        // pos_ is already past the 'u', so four more characters must remain.
        if (pos_ + 4 > text_.size())
            return fail("文件不完整：JSON 在此处中断");
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return fail("文本中的 \\u 转义无效");
        }
        return true;
    }

    bool parseString(std::string& out)
    {
        ++pos_; // the opening quote
        const size_t start = pos_;
        for (;;) {
            if (pos_ >= text_.size())
                return fail("文件不完整：文本没有结束引号");
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                break;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("文本中有未转义的控制字符");
            if (c != '\\') {
                out += c;
                ++pos_;
                continue;
            }
            if (++pos_ >= text_.size())
                return fail("文件不完整：文本没有结束引号");
            const char e = text_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t code = 0;
                if (!hex4(code))
                    return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (text_.substr(pos_, 2) != "\\u")
                        return fail("文本中的 \\u 转义无效");
                    pos_ += 2;
                    if (!hex4(low))
                        return false;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return fail("文本中的 \\u 转义无效");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return fail("文本中的 \\u 转义无效");
                }
                appendUtf8(out, code);
                break;
            }
            default: return fail("文本中的转义无效");
            }
        }
        // Checked on the decoded text, so raw bytes copied through are tested too; on failure the
        // error points at the string's start.
        if (!isUtf8(out)) {
            pos_ = start;
            return fail("文本不是 UTF-8");
        }
        return true;
    }

    bool parseArray(Value& out, int depth)
    {
        // Checked before the bracket is consumed, so a file nested too deep is refused at the
        // position of that bracket.
        if (depth > maxDepth_)
            return fail("嵌套过深");
        ++pos_;
        Array items;
        skipSpace();
        // An empty array is handled before the loop, which otherwise expects a value after every
        // comma, so "[1,]" is refused.
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            out = Value(std::move(items));
            return true;
        }
        for (;;) {
            skipSpace();
            Value item;
            if (!parseValue(item, depth))
                return false;
            items.push_back(std::move(item));
            skipSpace();
            if (pos_ >= text_.size())
                return fail("文件不完整：JSON 在此处中断");
            if (text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (text_[pos_] != ']')
                return fail("数组中缺少逗号或 ]");
            ++pos_;
            out = Value(std::move(items));
            return true;
        }
    }

    bool parseObject(Value& out, int depth)
    {
        if (depth > maxDepth_)
            return fail("嵌套过深");
        ++pos_;
        Object members;
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            out = Value(std::move(members));
            return true;
        }
        for (;;) {
            skipSpace();
            if (pos_ >= text_.size())
                return fail("文件不完整：JSON 在此处中断");
            if (text_[pos_] != '"')
                return fail("对象的字段名必须是文本");
            std::string key;
            if (!parseString(key))
                return false;
            // Duplicates are searched linearly among the members read so far.
            if (find(members, key))
                return fail("字段 \"" + key + "\" 出现了两次");
            skipSpace();
            if (pos_ >= text_.size() || text_[pos_] != ':')
                return fail(pos_ >= text_.size() ? "文件不完整：JSON 在此处中断" : "字段名后缺少冒号");
            ++pos_;
            skipSpace();
            Value value;
            if (!parseValue(value, depth))
                return false;
            members.emplace_back(std::move(key), std::move(value));
            skipSpace();
            if (pos_ >= text_.size())
                return fail("文件不完整：JSON 在此处中断");
            if (text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (text_[pos_] != '}')
                return fail("对象中缺少逗号或 }");
            ++pos_;
            out = Value(std::move(members));
            return true;
        }
    }

    std::string_view text_;
    int maxDepth_;
    size_t pos_ = 0;
    std::string error_;
};

void writeString(std::string& out, const std::string& s)
{
    out += '"';
    for (const char c : s) {
        switch (c) {
        // Only the quote, the backslash and control characters are escaped; bytes 0x20 and up,
        // non-ASCII UTF-8 included, are copied as they are.
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void writeValue(std::string& out, const Value& value, int indent)
{
    // pad indents members one level deeper than the closing bracket, which sits at the caller's
    // indent.
    const std::string pad(static_cast<size_t>(indent + 2), ' ');
    const std::string closePad(static_cast<size_t>(indent), ' ');
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, Value::Number>) {
                // Numbers go out as the text they were read or built with, unchanged.
                out += v.text;
            } else if constexpr (std::is_same_v<T, std::string>) {
                writeString(out, v);
            } else if constexpr (std::is_same_v<T, std::shared_ptr<Array>>) {
                // Empty containers are written on one line.
                if (v->empty()) {
                    out += "[]";
                    return;
                }
                out += "[\n";
                for (size_t i = 0; i < v->size(); ++i) {
                    out += pad;
                    writeValue(out, (*v)[i], indent + 2);
                    out += i + 1 < v->size() ? ",\n" : "\n";
                }
                out += closePad + "]";
            } else {
                if (v->empty()) {
                    out += "{}";
                    return;
                }
                out += "{\n";
                for (size_t i = 0; i < v->size(); ++i) {
                    out += pad;
                    writeString(out, (*v)[i].first);
                    out += ": ";
                    writeValue(out, (*v)[i].second, indent + 2);
                    out += i + 1 < v->size() ? ",\n" : "\n";
                }
                out += closePad + "}";
            }
        },
        value.data);
}

} // namespace

ParseResult parse(std::string_view text, int maxDepth)
{
    return Parser(text, maxDepth).run();
}

std::string write(const Value& value)
{
    std::string out;
    writeValue(out, value, 0);
    // Only the top-level value gets the final newline; nested values get none of their own.
    out += '\n';
    return out;
}

} // namespace zemlo::jobs::json
