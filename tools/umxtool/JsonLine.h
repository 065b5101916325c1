#pragma once
// One JSON object on a line of its own, written field by field as it is
// read: an array of thousands of modules, each named by a long name, never
// sits in memory whole, neither as values nor as text.
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <string_view>

#include "PathText.h"
#include "package/Failure.h"

class JsonLine {
public:
    using Value = nlohmann::ordered_json;

    explicit JsonLine(std::ostream& out) : out_(out) { out_ << '{'; }
    JsonLine(const JsonLine&) = delete;
    JsonLine& operator=(const JsonLine&) = delete;

    void Field(std::string_view key, const Value& value)
    {
        Key(key);
        Write(value);
    }
    void OpenArray(std::string_view key)
    {
        Key(key);
        out_ << '[';
        firstItem_ = true;
    }
    void Item(const Value& value)
    {
        if (!firstItem_)
            out_ << ',';
        firstItem_ = false;
        Write(value);
    }
    void CloseArray() { out_ << ']'; }
    // Ends the object and its line.
    void End() { out_ << "}\n"; }

private:
    void Key(std::string_view key)
    {
        if (!firstField_)
            out_ << ',';
        firstField_ = false;
        Write(Value(std::string(key)));
        out_ << ':';
    }
    void Write(const Value& value)
    {
        // Package text is made UTF-8 before it gets here; anything that is
        // not is replaced, so that the line is always valid JSON.
        out_ << value.dump(-1, ' ', false, Value::error_handler_t::replace);
    }

    std::ostream& out_;
    bool firstField_ = true;
    bool firstItem_ = true;
};

// A failure as JSON's "error" gives it: the message and, where the system
// said why, the reason in brackets, as the line on standard error has them.
inline std::string JsonError(const Failure& failure)
{
    const std::string reason = failure.Reason().empty() ? "" : " (" + failure.Reason() + ")";
    return PathText(failure.what() + reason);
}
