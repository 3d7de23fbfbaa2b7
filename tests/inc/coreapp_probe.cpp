// A minimal program on CoreApp whose start routine is chosen on the command line:
//   coreapp_probe return N   exitAfterMain set, qMain() answers N
//   coreapp_probe keep N     exitAfterMain clear, qMain() answers N (0 keeps the program running)
// It prints "ready" when its start routine ran and "onQuit" each time the quit hook runs.
#include "coreapp.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace {

class ProbeApp : public CoreApp
{
public:
    ProbeApp(int& argc, char** argv, bool keep, int result)
        : CoreApp(argc, argv)
        , m_result(result)
    {
        exitAfterMain = !keep;
    }

protected:
    int qMain() override
    {
        std::printf("ready\n");
        std::fflush(stdout);
        return m_result;
    }
    void onQuit() override
    {
        std::printf("onQuit\n");
        std::fflush(stdout);
    }

private:
    int m_result;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "return") != 0 && std::strcmp(argv[1], "keep") != 0)) {
        std::fprintf(stderr, "usage: coreapp_probe return|keep N\n");
        return 64;
    }
    const bool keep = std::strcmp(argv[1], "keep") == 0;
    const int result = std::atoi(argv[2]);
    ProbeApp app(argc, argv, keep, result);
    return app.run();
}
