// The operating system's master volume of the default output, behind one small class per platform.
//
// Contract: one object, used from the thread that made it. open() runs the set-up once and says which
// step failed; level() and setLevel() work on a 0..1 scalar (the caller clamps) and need a successful
// open(). Nothing throws. The platform's file provides create().
#pragma once

#include <memory>

class MasterVolume
{
public:
    // The set-up steps of a mixer device, in order; open() answers the one that failed.
    enum class Setup {
        Ok,
        OpenFailed,       // the mixer cannot be opened
        AttachFailed,     // the default control device cannot be attached
        RegisterFailed,   // the mixer's elements cannot be registered
        LoadFailed,       // the mixer cannot be loaded
        ElementNotFound,  // no playback master element ("Master", else "PCM")
        RangeFailed,      // the element's volume range cannot be read
    };

    static std::unique_ptr<MasterVolume> create();
    virtual ~MasterVolume() = default;

    virtual Setup open() = 0;
    virtual bool level(float* volume) = 0;
    virtual bool setLevel(float volume) = 0;
};
