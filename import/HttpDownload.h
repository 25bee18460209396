#pragma once
// One HTTP or HTTPS GET written to a file, synchronous for the caller.

#include <QString>
#include <cstdint>
#include <functional>

namespace melodeck::songlist {

// How slow a transfer may be before it is given up.
struct DownloadLimits {
    // A transfer that receives fewer than minBytes (headers and body) in any
    // period of timeoutMs, the connection included, ends with the time-out's
    // failure: a server that stays silent or only drips holds nobody for ever.
    int timeoutMs = 60000;
    std::int64_t minBytes = 1024;
};

// Called on the caller's thread while a transfer runs, at most once a frame
// (about 16 ms): the body bytes received so far and the announced length
// (-1 when the server announces none). It is where the caller processes its
// window messages; nothing else runs on the caller's thread meanwhile.
using DownloadProgress = std::function<void(std::int64_t received, std::int64_t total)>;

// Fetches `url` (http:// or https://) and writes the body to `file`, whatever
// HTTP status the server answered with (an error page is written like a
// list). The file is replaced only when the whole body has arrived, a
// chunked one with its last chunk; after a failure it keeps what it held.
// Redirects are followed, from http to https but never back; certificates
// are always verified against the system's trust store; the proxy comes from
// the environment. Credentials written in the URL (http://user:password@host/)
// are sent as Basic authorisation to that host; a redirect to another host,
// port or scheme does not carry them. Returns "" on success, with the final
// answer's status in *httpStatus, otherwise a description of the failure.
QString DownloadToFile(const QString& url, const QString& file,
                       const DownloadProgress& progress = {}, const DownloadLimits& limits = {},
                       int* httpStatus = nullptr);

} // namespace melodeck::songlist
