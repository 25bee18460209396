#pragma once
// One HTTP or HTTPS GET written to a file, synchronous for the caller.

#include <QString>
#include <cstdint>
#include <functional>

namespace melodeck::songlist {

// How slow and how large a transfer may be before it is given up.
struct DownloadLimits {
    // A transfer that receives fewer than minBytes (headers and body) in any
    // period of timeoutMs, the connection included, ends with the time-out's
    // failure: a server that stays silent or only drips holds nobody for ever.
    int timeoutMs = 60000;
    std::int64_t minBytes = 1024;
    // The largest list taken, counted as it is written, after any content
    // decoding: a small compressed answer can unpack to any size. A larger
    // announced length ends the transfer before anything is written.
    std::int64_t maxBytes = std::int64_t(1) << 30;
};

// Called on the caller's thread while a transfer runs, at most once a frame
// (about 16 ms): the body bytes received so far and the announced length
// (-1 when the server announces none). It is where the caller processes its
// window messages; nothing else runs on the caller's thread meanwhile.
using DownloadProgress = std::function<void(std::int64_t received, std::int64_t total)>;

// Fetches `url` (http:// or https://) and writes the body to `file`. The
// body goes to a temporary file beside it, which replaces the file only when
// the answer is a list: a status below 400, the whole body (a chunked one
// with its last chunk), no larger than the limit, and no "404 " line. Any
// other ending leaves the file as it was, or absent, and removes the
// temporary one; an error answer's page is not written at all.
// Redirects are followed, from http to https but never back; certificates
// are always verified against the system's trust store; the proxy comes from
// the environment. Credentials written in the URL (http://user:password@host/)
// are sent as Basic authorisation to that host; a redirect to another host,
// port or scheme does not carry them. Returns "" on success, otherwise the
// warning that tells the user why.
QString DownloadToFile(const QString& url, const QString& file,
                       const DownloadProgress& progress = {}, const DownloadLimits& limits = {});

} // namespace melodeck::songlist
