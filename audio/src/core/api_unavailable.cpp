// Entry points this library does not implement: each answers failure with BASS_ERROR_NOTAVAIL, as
// the interface's contract asks of a call that is not available.
#include "bass.h"
#include "core/errors.h"

extern "C" {

void* BASS_GetDSoundObject(DWORD /*object*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, nullptr);
}

float BASS_GetCPU(void) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, -1.0f);
}

BOOL BASS_SetVolume(float /*volume*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

float BASS_GetVolume(void) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, -1.0f);
}

BOOL BASS_Set3DFactors(float /*distf*/, float /*rollf*/, float /*doppf*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_Get3DFactors(float* /*distf*/, float* /*rollf*/, float* /*doppf*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_Set3DPosition(const BASS_3DVECTOR* /*pos*/, const BASS_3DVECTOR* /*vel*/, const BASS_3DVECTOR* /*front*/, const BASS_3DVECTOR* /*top*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_Get3DPosition(BASS_3DVECTOR* /*pos*/, BASS_3DVECTOR* /*vel*/, BASS_3DVECTOR* /*front*/, BASS_3DVECTOR* /*top*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

void BASS_Apply3D(void) {
    vbass::setError(BASS_ERROR_NOTAVAIL);
}

BOOL BASS_SetEAXParameters(int /*env*/, float /*vol*/, float /*decay*/, float /*damp*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_GetEAXParameters(DWORD* /*env*/, float* /*vol*/, float* /*decay*/, float* /*damp*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

HSAMPLE BASS_SampleLoad(BOOL /*mem*/, const void* /*file*/, QWORD /*offset*/, DWORD /*length*/, DWORD /*max*/, DWORD /*flags*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

HSAMPLE BASS_SampleCreate(DWORD /*length*/, DWORD /*freq*/, DWORD /*chans*/, DWORD /*max*/, DWORD /*flags*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

BOOL BASS_SampleFree(HSAMPLE /*handle*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_SampleSetData(HSAMPLE /*handle*/, const void* /*buffer*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_SampleGetData(HSAMPLE /*handle*/, void* /*buffer*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_SampleGetInfo(HSAMPLE /*handle*/, BASS_SAMPLE* /*info*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_SampleSetInfo(HSAMPLE /*handle*/, const BASS_SAMPLE* /*info*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

HCHANNEL BASS_SampleGetChannel(HSAMPLE /*handle*/, BOOL /*onlynew*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

DWORD BASS_SampleGetChannels(HSAMPLE /*handle*/, HCHANNEL* /*channels*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

BOOL BASS_SampleStop(HSAMPLE /*handle*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

HSTREAM BASS_StreamCreate(DWORD /*freq*/, DWORD /*chans*/, DWORD /*flags*/, STREAMPROC* /*proc*/, void* /*user*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

QWORD BASS_StreamGetFilePosition(HSTREAM /*handle*/, DWORD /*mode*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, static_cast<QWORD>(-1));
}

DWORD BASS_StreamPutData(HSTREAM /*handle*/, const void* /*buffer*/, DWORD /*length*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

DWORD BASS_StreamPutFileData(HSTREAM /*handle*/, const void* /*buffer*/, DWORD /*length*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

BOOL BASS_RecordGetDeviceInfo(DWORD /*device*/, BASS_DEVICEINFO* /*info*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_RecordInit(int /*device*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_RecordSetDevice(DWORD /*device*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

DWORD BASS_RecordGetDevice(void) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

BOOL BASS_RecordFree(void) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_RecordGetInfo(BASS_RECORDINFO* /*info*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

const char* BASS_RecordGetInputName(int /*input*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, nullptr);
}

BOOL BASS_RecordSetInput(int /*input*/, DWORD /*flags*/, float /*volume*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

DWORD BASS_RecordGetInput(int /*input*/, float* /*volume*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

HRECORD BASS_RecordStart(DWORD /*freq*/, DWORD /*chans*/, DWORD /*flags*/, RECORDPROC* /*proc*/, void* /*user*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

BOOL BASS_ChannelSetDevice(DWORD /*handle*/, DWORD /*device*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

DWORD BASS_ChannelFlags(DWORD /*handle*/, DWORD /*flags*/, DWORD /*mask*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

BOOL BASS_ChannelLock(DWORD /*handle*/, BOOL /*lock*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_ChannelSlideAttribute(DWORD /*handle*/, DWORD /*attrib*/, float /*value*/, DWORD /*time*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_ChannelIsSliding(DWORD /*handle*/, DWORD /*attrib*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_ChannelSet3DAttributes(DWORD /*handle*/, int /*mode*/, float /*min*/, float /*max*/, int /*iangle*/, int /*oangle*/, float /*outvol*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_ChannelGet3DAttributes(DWORD /*handle*/, DWORD* /*mode*/, float* /*min*/, float* /*max*/, DWORD* /*iangle*/, DWORD* /*oangle*/, float* /*outvol*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_ChannelSet3DPosition(DWORD /*handle*/, const BASS_3DVECTOR* /*pos*/, const BASS_3DVECTOR* /*orient*/, const BASS_3DVECTOR* /*vel*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_ChannelGet3DPosition(DWORD /*handle*/, BASS_3DVECTOR* /*pos*/, BASS_3DVECTOR* /*orient*/, BASS_3DVECTOR* /*vel*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

DWORD BASS_ChannelGetLevel(DWORD /*handle*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

HDSP BASS_ChannelSetDSP(DWORD /*handle*/, DSPPROC* /*proc*/, void* /*user*/, int /*priority*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

BOOL BASS_ChannelRemoveDSP(DWORD /*handle*/, HDSP /*dsp*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_ChannelSetLink(DWORD /*handle*/, DWORD /*chan*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_ChannelRemoveLink(DWORD /*handle*/, DWORD /*chan*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

HFX BASS_ChannelSetFX(DWORD /*handle*/, DWORD /*type*/, int /*priority*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, 0);
}

BOOL BASS_ChannelRemoveFX(DWORD /*handle*/, HFX /*fx*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_FXSetParameters(HFX /*handle*/, const void* /*params*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_FXGetParameters(HFX /*handle*/, void* /*params*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

BOOL BASS_FXReset(HFX /*handle*/) {
    return vbass::fail(BASS_ERROR_NOTAVAIL, FALSE);
}

} // extern "C"
