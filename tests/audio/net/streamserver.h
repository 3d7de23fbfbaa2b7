// The loopback HTTP server of the internet-stream tests (stream_server.py), run as a child
// process that serves the files of one folder on 127.0.0.1. It stops when this object goes away
// (its standard input closes).
#pragma once

#include <string>
#include <sys/types.h>

namespace vptest {

class StreamServer {
public:
    explicit StreamServer(const std::string& folder);
    ~StreamServer();
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    bool ok() const { return port_ > 0; }
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string& path) const;
    // Lets a gated stream go on past the gate of that name.
    void open(const std::string& gate);

private:
    pid_t pid_ = -1;
    int toServer_ = -1;
    int port_ = 0;
};

} // namespace vptest
