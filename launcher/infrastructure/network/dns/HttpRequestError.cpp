/*
 * Builds the error for an HTTP answer with a failing status. ForStatus puts the code into both the
 * message and the object, so a handler can branch on StatusCode() without reading the text.
 */
#include "launcher/infrastructure/network/dns/HttpRequestError.h"

namespace launcher::infrastructure::network::dns {

std::string HttpRequestError::ReasonPhrase(int32_t statusCode) {
    switch (statusCode) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 416: return "Requested Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
    }
}

// The code is not tested for being a failure: 200 would give the same wording, so the caller
// decides that first.
HttpRequestError HttpRequestError::ForStatus(int32_t statusCode) {
    std::string message = "Response status code does not indicate success: " + std::to_string(statusCode);
    const std::string phrase = ReasonPhrase(statusCode);
    // 404 ends in "404 (Not Found).", while 418, which has no phrase in the table, ends in "418."
    message += phrase.empty() ? "." : " (" + phrase + ").";
    return HttpRequestError(message, statusCode);
}

}  // namespace launcher::infrastructure::network::dns
