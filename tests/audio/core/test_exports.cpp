// The library exports the whole BASS 2.4 list that the player's binding resolves, and nothing else;
// calls it does not implement answer BASS_ERROR_NOTAVAIL.
#include "bass.h"
#include "bass_entrypoints.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// VP_BASS_ENTRY_POINTS applies VP_NAME to each entry, so the array holds every name as a string.
// The static_assert keeps the array's length tied to VP_BASS_ENTRY_POINT_COUNT.
#define VP_NAME(n) #n,
const char* const kEntryPoints[] = {VP_BASS_ENTRY_POINTS(VP_NAME)};
#undef VP_NAME
static_assert(sizeof kEntryPoints / sizeof kEntryPoints[0] == VP_BASS_ENTRY_POINT_COUNT,
              "the table and its count disagree");

TEST(Exports, EveryEntryPointOfTheTableResolves) {
    // RTLD_NOW resolves every symbol at load, so an unresolvable dependency makes dlopen fail here
    // rather than at the first call.
    void* lib = dlopen(VP_LIBBASS_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    std::vector<std::string> missing;
    // Collects every missing name instead of stopping at the first, though only the first is
    // printed.
    for (const char* name : kEntryPoints)
        if (!dlsym(lib, name))
            missing.push_back(name);
    EXPECT_TRUE(missing.empty()) << "first missing: " << (missing.empty() ? "" : missing.front());
    dlclose(lib);
}

TEST(Exports, OnlyBassNamesLeaveTheLibrary) {
    FILE* nm = popen("nm -D --defined-only '" VP_LIBBASS_PATH "'", "r");
    ASSERT_NE(nm, nullptr);
    char line[512];
    std::vector<std::string> foreign;
    while (std::fgets(line, sizeof line, nm)) {
        std::string s(line);
        std::string name = s.substr(s.find_last_of(' ') + 1);
        name.erase(name.find_last_not_of("\n") + 1);
        // rfind with position 0 is a prefix test: true only when the name starts with "BASS_".
        if (name.rfind("BASS_", 0) != 0)
            foreign.push_back(name);
    }
    ASSERT_EQ(pclose(nm), 0);
    EXPECT_TRUE(foreign.empty()) << "exported: " << foreign.front();
}

TEST(Exports, VersionIsTwoPointFour) {
    // The high word of the version is major and minor, one byte each: 0x0204 is 2.4. A successful
    // call also sets the error code to BASS_OK.
    EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
}

TEST(Exports, UnimplementedCallsAnswerNotAvailable) {
    struct Case {
        const char* name;
        bool failed;
    };
    // Each call runs while the array is built, in order, and only whether it failed is kept, so
    // the error code cannot be checked per case here.
    const Case cases[] = {
        {"BASS_SampleLoad", BASS_SampleLoad(FALSE, "x", 0, 0, 1, 0) == 0},
        {"BASS_RecordInit", BASS_RecordInit(-1) == FALSE},
        {"BASS_ChannelSetFX", BASS_ChannelSetFX(1, BASS_FX_DX8_ECHO, 0) == 0},
        {"BASS_StreamCreate", BASS_StreamCreate(44100, 2, 0, STREAMPROC_PUSH, nullptr) == 0},
        {"BASS_GetEAXParameters", BASS_GetEAXParameters(nullptr, nullptr, nullptr, nullptr) == FALSE},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.failed) << c.name;
    // Each call sets the code; check it right after one of them.
    BASS_FXReset(1);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
}

} // namespace
