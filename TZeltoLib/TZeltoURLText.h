// URLs and request heads as they may be shown in a log line or a message: what could be a secret
// (a user and password before the host, the values of the query, an authorization header) is
// replaced by "***", the rest stays readable.
#pragma once

#include <string>
#include <string_view>

class TZeltoURLText {
  public:
    static std::string Masked(std::string_view URL);
    // Header lines as sent: the request line's query and the authorization headers' values.
    static std::string MaskedHead(std::string_view Head);
};
