/*
 * Creates the token and checks a request's Host, Origin and token. Each check returns empty text
 * or the reason for refusal and looks at nothing the others cover, so a request must go through
 * all three. The port given to the constructor has to be the one the browser uses, since the
 * accepted hosts, the origins and the cookie name are all built from it.
 */
#include "halvex/editor/access_guard.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace halvex::editor {

std::string NewToken() {
    std::ifstream random("/dev/urandom", std::ios::binary);
    unsigned char bytes[32];
    // A short read fails as well, so a token is never made from partly filled bytes.
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
        throw std::runtime_error("cannot read /dev/urandom for the editor's token");
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

bool SameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Differences are gathered over the full length; returning at the first one would let the time
    // show its position. Only a wrong length ends early.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

AccessGuard::AccessGuard(std::string token, int port) : token_(std::move(token)), port_(port) {}

std::string AccessGuard::cookie_name() const { return "halvex_key_" + std::to_string(port_); }

std::string AccessGuard::cookie_header() const {
    // HttpOnly hides the cookie from page scripts, and SameSite=Strict stops browsers from
    // attaching it to requests that other sites start.
    return cookie_name() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string AccessGuard::CheckHost(std::string_view host_header) const {
    const std::string port = ":" + std::to_string(port_);
    // The match is exact and includes the port: for port 8080, "localhost:8080" passes and plain
    // "localhost" does not.
    if (host_header == "127.0.0.1" + port || host_header == "localhost" + port) return "";
    return "refused: the Host header \"" + std::string(host_header) + "\" is not 127.0.0.1" + port;
}

std::string AccessGuard::CheckOrigin(std::string_view origin_header) const {
    if (origin_header.empty()) return "";
    const std::string port = ":" + std::to_string(port_);
    if (origin_header == "http://127.0.0.1" + port || origin_header == "http://localhost" + port)
        return "";
    return "refused: a request from the page at " + std::string(origin_header);
}

std::optional<std::string> AccessGuard::CookieValue(std::string_view header) const {
    const std::string name = cookie_name();
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find(';', start);
        if (end == std::string_view::npos) end = header.size();
        std::string_view pair = header.substr(start, end - start);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        // The equals sign must follow the name directly, or a search for halvex_key_80 would also
        // match the cookie halvex_key_8080.
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
            pair[name.size()] == '=') {
            return std::string(pair.substr(name.size() + 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string AccessGuard::CheckToken(std::string_view cookie_header,
                                    std::string_view query_token) const {
    // A wrong query token is not final: the cookie is still tried, so an outdated address works in
    // a browser that holds the current cookie.
    if (!query_token.empty() && SameSecret(query_token, token_)) return "";
    const std::optional<std::string> cookie = CookieValue(cookie_header);
    if (cookie && SameSecret(*cookie, token_)) return "";
    return "refused: no valid token (open the address that halvex-key edit printed)";
}

}  // namespace halvex::editor
