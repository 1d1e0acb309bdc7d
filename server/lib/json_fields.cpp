// JSON objects of string fields, read strictly through nlohmann::json's SAX interface.
#include "lib/json_fields.h"

#include <nlohmann/json.hpp>

namespace ddns::server {
namespace {

using Json = nlohmann::json;

// Takes one object whose values are all strings; anything else stops the parse.
class StringFields : public nlohmann::json_sax<Json> {
public:
    std::map<std::string, std::string> fields;

    // Only the first object is let in: the assignment sets started_ and yields true. In {"a":
    // {"b": "c"}} the second call finds started_ already set, returns false and ends the parse.
    bool start_object(std::size_t) override { return !started_ && (started_ = true); }
    bool end_object() override { return true; }
    // The name is held until its value arrives in string(). A repeated name stops the parse here,
    // before its value is read.
    bool key(string_t& name) override {
        name_ = name;
        return !fields.contains(name_);
    }
    // A bare string as the whole text arrives with no object begun, so started_ refuses it.
    bool string(string_t& value) override {
        return started_ && fields.emplace(name_, value).second;
    }
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool started_ = false;
    std::string name_;
};

}  // namespace

std::optional<std::map<std::string, std::string>> ParseStringFields(const std::string& text) {
    StringFields reader;
    // The true makes the parse strict, so text after the object fails it; the false keeps comments
    // a syntax error. An empty object passes and gives an empty map, not nullopt.
    if (!Json::sax_parse(text, &reader, Json::input_format_t::json, true, false))
        return std::nullopt;
    return std::move(reader.fields);
}

}  // namespace ddns::server
