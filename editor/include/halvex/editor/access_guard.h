// Who may talk to the editor's server. It listens on the loopback address only, but any page
// in the user's browser can send requests there, and a foreign site can rebind its own name to
// 127.0.0.1; so every request must carry the secret token printed with the URL (in the address
// once, then in a cookie), name our address and port as its Host, and, when it comes from a
// page, come from our own origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvex::editor {

// 32 random bytes as 64 hex digits, from the system's random source.
std::string NewToken();

// Equal texts, in time that does not depend on where they differ.
bool SameSecret(std::string_view a, std::string_view b);

class AccessGuard {
public:
    AccessGuard(std::string token, int port);

    const std::string& token() const { return token_; }
    // The cookie's name carries the port: browsers share cookies across a host's ports.
    std::string cookie_name() const;
    // Set-Cookie value that hands the token to the page.
    std::string cookie_header() const;

    // Empty when allowed, else why not (for the 403 message).
    std::string CheckHost(std::string_view host_header) const;
    std::string CheckOrigin(std::string_view origin_header) const;  // an empty header passes
    // The token from the Cookie header or the "token" query value; empty when it matches.
    std::string CheckToken(std::string_view cookie_header, std::string_view query_token) const;

private:
    std::optional<std::string> CookieValue(std::string_view cookie_header) const;

    std::string token_;
    int port_;
};

}  // namespace halvex::editor
