// The checks a session makes of a request, and the front's own plain answers.
#include "lib/http_front_parts.h"

namespace ddns::server::front {

// The path of a request target: origin-form ("/u/?a") as it is, absolute-form
// ("https://host/u/?a") from the first slash after the authority; without the query.
std::string PathOf(const std::string& target) {
    std::string path = target.substr(0, target.find('?'));
    const auto scheme = path.find("://");
    if (scheme != std::string::npos && scheme > 0 && path.find_first_of("/?#") == scheme + 1) {
        const auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    return path;
}

// A request body is framed by Content-Length or by one Transfer-Encoding that is exactly
// "chunked": any other coding, or a list of them, could be read one way here and another by a
// proxy in front, so such a request is refused and its connection closed.
bool FramedPlainly(const http::request_parser<http::string_body>::value_type& head) {
    const auto codings = head.equal_range(http::field::transfer_encoding);
    const auto count = std::distance(codings.first, codings.second);
    if (count == 0)
        return true;
    if (count > 1)
        return false;
    beast::string_view coding = codings.first->value();
    while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t'))
        coding.remove_prefix(1);
    while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t'))
        coding.remove_suffix(1);
    return beast::iequals(coding, "chunked");
}

ServiceResponse Refusal(int status, const char* text, const char* result) {
    ServiceResponse response;
    response.status = status;
    response.body = std::string(text) + "\n";
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    response.log.result = result;
    return response;
}

}  // namespace ddns::server::front
