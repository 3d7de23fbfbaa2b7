/*
 * Starts the loopback stream server as a child process joined by two pipes: one carries commands
 * into its standard input, the other brings back the port it announces on its standard output. The
 * constructor blocks until that port line arrives or the pipe ends, and url and open are only
 * useful after it succeeded. The destructor closes the command pipe, which stops the server, and
 * then waits for it to exit.
 */
#include "streamserver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vptest {

StreamServer::StreamServer(const std::string& folder)
{
    std::signal(SIGPIPE, SIG_IGN);  // a server that died must fail the test, not kill it
    int in[2], out[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 copies onto descriptors 0
    // and 1 do not carry the flag, so they survive exec.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {VP_PYTHON, VP_STREAM_SERVER, folder.c_str(), nullptr};
    int rc = posix_spawn(&pid_, VP_PYTHON, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent keeps only the write end of the command pipe and the read end of the reply pipe.
    close(in[0]);
    close(out[1]);
    toServer_ = in[1];
    if (rc != 0) {
        pid_ = -1;
        close(out[0]);
        ADD_FAILURE() << "cannot start " << VP_STREAM_SERVER;
        return;
    }
    FILE* reply = fdopen(out[0], "r");
    // If no "PORT n" line can be read, port_ stays 0, so ok() reports false.
    if (!reply || std::fscanf(reply, "PORT %d", &port_) != 1)
        ADD_FAILURE() << "the stream server did not say its port";
    if (reply)
        std::fclose(reply);
}

StreamServer::~StreamServer()
{
    if (toServer_ >= 0)
        close(toServer_);
    // waitpid returns once the server has seen its input close and exited, so no child outlives
    // the object.
    if (pid_ > 0) {
        int status;
        waitpid(pid_, &status, 0);
    }
}

std::string StreamServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void StreamServer::open(const std::string& gate)
{
    std::string line = "open " + gate + "\n";
    // A write to a server that has died fails instead of raising SIGPIPE, because the constructor
    // ignores that signal, and it shows up here as a test failure.
    if (write(toServer_, line.data(), line.size()) != ssize_t(line.size()))
        ADD_FAILURE() << "cannot reach the stream server";
}

} // namespace vptest
