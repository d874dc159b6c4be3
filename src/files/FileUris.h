// The local files that a list of URIs names (text/uri-list, RFC 2483: what a file manager puts
// in a drag), as the bytes of their paths: a file name is any bytes but "/" and NUL, which a
// URI carries percent-encoded, whatever their encoding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One path for each URI of list, in order: the URI's path percent-decoded for a file URI of
// this machine ("file:///a%20b.jpg", "file://localhost/a", "file:/a"; scheme and host in any
// case), and an empty path for any other (another scheme or host, a malformed escape, an
// encoded NUL, no path). Lines end in CRLF or LF; empty lines and those that begin with "#"
// are no URIs. A query or fragment ends the path.
std::vector<std::string> LocalPathsOfUriList(std::string_view list);
