// A minimal program on CoreApp whose start routine is chosen on the command line:
//   coreapp_probe return N   exitAfterMain set, qMain() answers N
//   coreapp_probe keep N     exitAfterMain clear, qMain() answers N (0 keeps the program running)
//   coreapp_probe block PATH qMain() opens PATH (a named pipe nobody writes): a start that waits
// It prints "ready" when its start routine ran and "onQuit" each time the quit hook runs.
#include "coreapp.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include <fcntl.h>

namespace {

class ProbeApp : public CoreApp
{
public:
    ProbeApp(int& argc, char** argv, bool keep, int result, const char* blockOn = nullptr)
        : CoreApp(argc, argv)
        , m_result(result)
        , m_blockOn(blockOn)
    {
        exitAfterMain = !keep;
    }

protected:
    int qMain() override
    {
        std::printf("ready\n");
        std::fflush(stdout);
        if (m_blockOn)
            ::open(m_blockOn, O_RDONLY); // waits for a writer that never comes
        return m_result;
    }
    void onQuit() override
    {
        std::printf("onQuit\n");
        std::fflush(stdout);
    }

private:
    int m_result;
    const char* m_blockOn;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3
        || (std::strcmp(argv[1], "return") != 0 && std::strcmp(argv[1], "keep") != 0
            && std::strcmp(argv[1], "block") != 0)) {
        std::fprintf(stderr, "usage: coreapp_probe return|keep N | block PATH\n");
        return 64;
    }
    if (std::strcmp(argv[1], "block") == 0) {
        ProbeApp app(argc, argv, true, 0, argv[2]);
        return app.run();
    }
    const bool keep = std::strcmp(argv[1], "keep") == 0;
    const int result = std::atoi(argv[2]);
    ProbeApp app(argc, argv, keep, result);
    return app.run();
}
