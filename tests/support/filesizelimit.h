// A full disk for the length of a scope: a file size limit (RLIMIT_FSIZE) fails writes past it as a
// full disk does (a short write, then an error), with SIGXFSZ ignored, since a full disk sends no
// signal. Child processes started meanwhile inherit it. Header only.
#pragma once

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_original) == 0;
        rlimit limit = m_original;
        limit.rlim_cur = bytes;
        m_set = m_set && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isSet() const { return m_set; }
    // Ends the limit before the scope does; true when it is off (or was never set).
    bool lift()
    {
        if (m_set)
            m_set = ::setrlimit(RLIMIT_FSIZE, &m_original) != 0;
        return !m_set;
    }

private:
    rlimit m_original {};
    bool m_set = false;
};
